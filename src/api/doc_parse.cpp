#include "api/doc_parse.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace harvella::api {

namespace {

using json = nlohmann::json;

// Thrown inside the fast parser only: the text goes to nlohmann's instead.
struct NotMine {};

// Where a string's characters go when they are only checked, not kept.
struct Discard {
  void append(const char*, size_t) {}
  void operator+=(char) {}
};

// A position in the text and the steps both readers below share: the
// grammar of JSON's strings, numbers and words, as the library accepts them.
class Cursor {
 protected:
  explicit Cursor(std::string_view s) : p_(s.data()), end_(s.data() + s.size()) {}

  // Bounds the recursion through value, object and array, so deep text cannot exhaust the stack.
  // The outermost value has depth 0: 257 nested empty lists still pass, one more goes to the
  // library.
  static constexpr int kMaxDepth = 256;

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Leaves p_ on the character it returns, so the caller has to step over it. Blank space is
  // skipped first, which makes this right between tokens and wrong inside a string, where blanks
  // are data.
  char peek() {
    skipSpace();
    if (p_ == end_) throw NotMine{};
    return *p_;
  }

  // Only blank space may follow.
  void finish() {
    skipSpace();
    if (p_ != end_) throw NotMine{};
  }

  // The length is compared first, so a text cut off in mid-word is refused without reading past
  // its end. What follows the word is left to the caller: "truex" fails at the next delimiter
  // check.
  void expect(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      throw NotMine{};
    p_ += word.size();
  }

  // From the opening quote to just past the closing one; the characters, with
  // escapes decoded, go to `out`.
  template <class Out>
  void string(Out& out) {
    ++p_;  // opening quote
    while (true) {
      const char* run = p_;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      out.append(run, static_cast<size_t>(p_ - run));
      if (p_ == end_) throw NotMine{};
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return;
      }
      if (c < 0x20) throw NotMine{};
      if (c >= 0x80) {
        utf8Sequence(out);
        continue;
      }
      // An escape.
      if (++p_ == end_) throw NotMine{};
      const char e = *p_++;
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = codeUnit();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            expect("\\u");
            const unsigned low = codeUnit();
            if (low < 0xDC00 || low > 0xDFFF) throw NotMine{};
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            throw NotMine{};
          }
          appendUtf8(out, cp);
          break;
        }
        default:
          throw NotMine{};
      }
    }
  }

  // JSON's number grammar from p_; false for a fraction or an exponent.
  bool numberText(const char*& start, bool& negative) {
    start = p_;
    negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') throw NotMine{};
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    bool whole = true;
    if (p_ != end_ && *p_ == '.') {
      whole = false;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') throw NotMine{};
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      whole = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') throw NotMine{};
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    return whole;
  }

  // The kind as the library chooses it: a whole number in range of the
  // integers, else a double.
  json number() {
    const char* start;
    bool negative;
    if (numberText(start, negative)) {
      if (negative) {
        std::int64_t v;
        auto [ptr, ec] = std::from_chars(start, p_, v);
        if (ec == std::errc() && ptr == p_) return v;
      } else {
        std::uint64_t v;
        auto [ptr, ec] = std::from_chars(start, p_, v);
        if (ec == std::errc() && ptr == p_) return v;
      }
    }
    double d;
    auto [ptr, ec] = std::from_chars(start, p_, d);
    // Out of a double's range the library refuses the text; so do we.
    if (ec != std::errc() || ptr != p_) throw NotMine{};
    return d;
  }

  // The next unread character and the end of the text. The text is borrowed, so it must outlive
  // the reader, and p_ may be read only while it differs from end_.
  const char* p_;
  const char* end_;

 private:
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw NotMine{};
  }

  unsigned codeUnit() {
    if (end_ - p_ < 4) throw NotMine{};
    unsigned u = 0;
    for (int i = 0; i < 4; ++i) u = u * 16 + static_cast<unsigned>(hex(*p_++));
    return u;
  }

  template <class Out>
  static void appendUtf8(Out& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One well-formed UTF-8 sequence starting at p_ (its first byte >= 0x80),
  // copied to `out`; anything else is not ours (the library refuses it).
  template <class Out>
  void utf8Sequence(Out& out) {
    const auto b0 = static_cast<unsigned char>(*p_);
    int n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 2;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      throw NotMine{};
    }
    if (end_ - p_ <= n) throw NotMine{};
    for (int i = 1; i <= n; ++i) {
      const auto b = static_cast<unsigned char>(p_[i]);
      if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) throw NotMine{};
    }
    out.append(p_, static_cast<size_t>(n + 1));
    p_ += n + 1;
  }
};

class Parser : Cursor {
 public:
  explicit Parser(std::string_view s) : Cursor(s) {}

  json document() {
    json v = value(0);
    finish();
    return v;
  }

 private:
  json value(int depth) {
    if (depth > kMaxDepth) throw NotMine{};
    switch (peek()) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"': {
        // The characters are written straight into the string inside the JSON value, which saves
        // building one outside and moving it in.
        json s(json::value_t::string);
        string(s.get_ref<std::string&>());
        return s;
      }
      case 't':
        expect("true");
        return true;
      case 'f':
        expect("false");
        return false;
      case 'n':
        expect("null");
        return nullptr;
      default:
        return number();
    }
  }

  json object(int depth) {
    ++p_;  // {
    json out(json::value_t::object);
    auto& members = out.get_ref<json::object_t&>();
    if (peek() == '}') {
      ++p_;
      return out;
    }
    std::string key;
    while (true) {
      if (peek() != '"') throw NotMine{};
      key.clear();
      string(key);
      if (peek() != ':') throw NotMine{};
      ++p_;
      // Assigning rather than inserting makes a repeated key keep its last value, as the library
      // does. Nested objects fill a key buffer of their own, so this one survives the recursive
      // call.
      members.insert_or_assign(key, value(depth + 1));
      const char c = peek();
      ++p_;
      if (c == '}') return out;
      if (c != ',') throw NotMine{};
    }
  }

  json array(int depth) {
    ++p_;  // [
    json out(json::value_t::array);
    auto& items = out.get_ref<json::array_t&>();
    if (peek() == ']') {
      ++p_;
      return out;
    }
    while (true) {
      items.push_back(value(depth + 1));
      const char c = peek();
      ++p_;
      if (c == ']') return out;
      if (c != ',') throw NotMine{};
    }
  }
};

// Steps over the top-level members of an object as raw text: enough to cut
// some of them out without building them. Anything unusual throws NotMine.
class Skimmer : Cursor {
 public:
  explicit Skimmer(std::string_view s) : Cursor(s) {}

  // For each member, asks counted(key) whether it is one counted instead of
  // kept. A kept member goes to keep(key, raw value text), only delimited:
  // parsing the kept text checks it. A counted one is checked here, since
  // nothing else reads it, and goes to count(key, element count or -1).
  template <class IsCounted, class Keep, class Count>
  void members(IsCounted&& counted, Keep&& keep, Count&& count) {
    if (peek() != '{') throw NotMine{};
    ++p_;
    if (peek() == '}') {
      ++p_;
      return finish();
    }
    while (true) {
      if (peek() != '"') throw NotMine{};
      const char* keyStart = ++p_;
      while (p_ != end_ && *p_ != '"' && *p_ != '\\') ++p_;
      if (p_ == end_ || *p_ == '\\') throw NotMine{};  // escaped keys: the slow way
      const std::string_view key(keyStart, static_cast<size_t>(p_ - keyStart));
      ++p_;
      if (peek() != ':') throw NotMine{};
      ++p_;
      skipSpace();
      if (counted(key)) {
        count(key, checkedValue(1));
      } else {
        const char* valueStart = p_;
        delimitValue();
        keep(key, std::string_view(valueStart, static_cast<size_t>(p_ - valueStart)));
      }
      const char c = peek();
      ++p_;
      if (c == '}') return finish();
      if (c != ',') throw NotMine{};
    }
  }

 private:
  // From an opening quote to just past its closing one. memchr finds each
  // quote; an escaped one (an odd run of backslashes before it) goes on.
  void skipString() {
    ++p_;
    while (true) {
      const void* q = std::memchr(p_, '"', static_cast<size_t>(end_ - p_));
      if (!q) throw NotMine{};
      const char* quote = static_cast<const char*>(q);
      size_t backslashes = 0;
      // In "a\"b" one backslash precedes the middle quote, so the search goes on; in "a\\" two
      // precede the last one, so it closes. Counting stops at p_, which keeps it inside this
      // string.
      for (const char* b = quote; b > p_ && b[-1] == '\\'; --b) ++backslashes;
      p_ = quote + 1;
      if (backslashes % 2 == 0) return;
    }
  }

  // Steps over one value in a single flat pass, finding only where it ends.
  void delimitValue() {
    const char open = peek();
    if (open == '"') return skipString();
    if (open != '[' && open != '{') {
      const char* start = p_;
      while (p_ != end_ && *p_ != ',' && *p_ != '}' && *p_ != ']' && *p_ != ' ' && *p_ != '\n' &&
             *p_ != '\r' && *p_ != '\t')
        ++p_;
      if (p_ == start) throw NotMine{};
      return;
    }
    int depth = 0;
    while (p_ < end_) {
      const char c = *p_;
      if (c == '"') {
        skipString();
        continue;
      }
      ++p_;
      if (c == '[' || c == '{') {
        if (++depth > kMaxDepth) throw NotMine{};
      } else if (c == ']' || c == '}') {
        if (--depth == 0) return;
      }
    }
    throw NotMine{};
  }

  // Steps over one value, checking it as the parser would read it, without
  // building it; a list's element count, else -1.
  long checkedValue(int depth) {
    if (depth > kMaxDepth) throw NotMine{};
    switch (peek()) {
      case '{': {
        ++p_;
        if (peek() == '}') {
          ++p_;
          return -1;
        }
        Discard key;
        while (true) {
          if (peek() != '"') throw NotMine{};
          string(key);
          if (peek() != ':') throw NotMine{};
          ++p_;
          checkedValue(depth + 1);
          const char c = peek();
          ++p_;
          if (c == '}') return -1;
          if (c != ',') throw NotMine{};
        }
      }
      case '[': {
        ++p_;
        if (peek() == ']') {
          ++p_;
          return 0;
        }
        long elements = 0;
        while (true) {
          checkedValue(depth + 1);
          ++elements;
          const char c = peek();
          ++p_;
          if (c == ']') return elements;
          if (c != ',') throw NotMine{};
        }
      }
      case '"': {
        Discard text;
        string(text);
        return -1;
      }
      case 't':
        expect("true");
        return -1;
      case 'f':
        expect("false");
        return -1;
      case 'n':
        expect("null");
        return -1;
      default:
        number();
        return -1;
    }
  }
};

}  // namespace

nlohmann::json parseDocumentCounting(std::string_view text,
                                     const std::vector<std::string>& countInstead) {
  if (countInstead.empty()) return parseDocument(text);
  std::vector<json> counts(countInstead.size());  // null unless a list is found
  try {
    std::string kept = "{";
    auto counted = [&](std::string_view key) {
      return std::find(countInstead.begin(), countInstead.end(), key) != countInstead.end();
    };
    auto keep = [&](std::string_view key, std::string_view raw) {
      if (kept.size() > 1) kept += ',';
      kept += '"';
      kept += key;
      kept += "\":";
      kept += raw;
    };
    auto count = [&](std::string_view key, long elements) {
      const size_t i = static_cast<size_t>(
          std::find(countInstead.begin(), countInstead.end(), key) - countInstead.begin());
      counts[i] = elements >= 0 ? json(static_cast<std::uint64_t>(elements)) : json(nullptr);
    };
    Skimmer(text).members(counted, keep, count);
    kept += '}';
    json doc = Parser(kept).document();
    for (size_t i = 0; i < countInstead.size(); ++i)
      doc[countInstead[i] + "_count"] = std::move(counts[i]);
    return doc;
  } catch (const NotMine&) {
    // The slow way, with the same result: parse everything, then count.
    json doc = parseDocument(text);
    for (const auto& f : countInstead) {
      auto it = doc.find(f);
      json count = it != doc.end() && it->is_array() ? json(it->size()) : json(nullptr);
      if (it != doc.end()) doc.erase(it);
      doc[f + "_count"] = std::move(count);
    }
    return doc;
  }
}

nlohmann::json parseDocument(std::string_view text) {
  try {
    return Parser(text).document();
  } catch (const NotMine&) {
    // Starts again from the beginning of the text; nothing of the abandoned attempt is reused.
    return json::parse(text);
  }
}

}  // namespace harvella::api
