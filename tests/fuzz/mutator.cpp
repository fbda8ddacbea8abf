#include "mutator.h"

#include <algorithm>

namespace harvella::fuzz {

namespace {

// Bytes that sit on the edges of parsers' cases.
constexpr unsigned char kInteresting[] = {0x00, 0x01, 0x1f, 0x20, 0x7f, 0x80, 0xbf, 0xc0,
                                          0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xff};

}  // namespace

Mutator::Mutator(std::uint64_t seed, std::vector<std::string> tokens)
    : rng_(seed), tokens_(std::move(tokens)) {}

std::size_t Mutator::below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }

std::string Mutator::mutate(std::string_view input, const std::vector<std::string>& corpus,
                            std::size_t maxSize) {
  std::string s(input);
  for (std::size_t n = 1 + below(4); n > 0; --n) mutateOnce(s, corpus);
  if (s.size() > maxSize) s.resize(maxSize);
  return s;
}

void Mutator::mutateOnce(std::string& s, const std::vector<std::string>& corpus) {
  const std::size_t at = below(s.size() + 1);
  // A short range from `at`, mostly a few bytes, sometimes long.
  const auto span = [&] { return std::min(s.size() - at, oneIn(8) ? below(256) : 1 + below(8)); };
  switch (below(11)) {
    case 0:  // flip a bit
      if (at < s.size()) s[at] = static_cast<char>(s[at] ^ (1 << below(8)));
      break;
    case 1:  // a random byte
      if (at < s.size()) s[at] = static_cast<char>(below(256));
      break;
    case 2:  // a byte on an edge
      if (at < s.size()) s[at] = static_cast<char>(kInteresting[below(sizeof kInteresting)]);
      break;
    case 3:  // cut a range
      s.erase(at, span());
      break;
    case 4: {  // repeat a range
      const std::string piece = s.substr(at, span());
      for (std::size_t k = 1 + below(oneIn(8) ? 64 : 3); k > 0; --k) s.insert(at, piece);
      break;
    }
    case 5:  // random bytes in
      for (std::size_t k = 1 + below(4); k > 0; --k)
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(below(256)));
      break;
    case 6:  // a token in
      if (!tokens_.empty()) s.insert(at, tokens_[below(tokens_.size())]);
      break;
    case 7:  // a token over a range
      if (!tokens_.empty()) s.replace(at, span(), tokens_[below(tokens_.size())]);
      break;
    case 8: {  // a piece of another input in
      if (corpus.empty()) break;
      const std::string& other = corpus[below(corpus.size())];
      const std::size_t from = below(other.size());
      s.insert(at, other.substr(from, 1 + below(64)));
      break;
    }
    case 9: {  // this input's head, another input's tail
      if (corpus.empty()) break;
      const std::string& other = corpus[below(corpus.size())];
      s = s.substr(0, at) + other.substr(below(other.size() + 1));
      break;
    }
    default:  // cut short
      s.resize(at);
  }
}

std::string printable(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace harvella::fuzz
