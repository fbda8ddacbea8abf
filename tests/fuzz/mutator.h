// A small deterministic mutation engine for the fuzz runs: from a seed and a
// corpus of real inputs it makes damaged variants (bytes changed, cut,
// repeated, tokens of the format put in, pieces of two inputs joined). The
// same seed gives the same inputs on every machine.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::fuzz {

class Mutator {
 public:
  // `tokens`: pieces of the format under test ("{{#", "\r\n", "\\u"), put in
  // whole where a mutation inserts or overwrites.
  Mutator(std::uint64_t seed, std::vector<std::string> tokens);

  // One to four mutations of `input`; `corpus` lends pieces to splice in.
  // The result is at most `maxSize` bytes.
  std::string mutate(std::string_view input, const std::vector<std::string>& corpus,
                     std::size_t maxSize = 1 << 16);

  std::mt19937_64& rng() { return rng_; }
  // A number in [0, n); 0 when n is 0.
  std::size_t below(std::size_t n);
  bool oneIn(std::size_t n) { return below(n) == 0; }

 private:
  void mutateOnce(std::string& s, const std::vector<std::string>& corpus);

  std::mt19937_64 rng_;
  std::vector<std::string> tokens_;
};

// The text with control and non-ASCII bytes escaped, for reports.
std::string printable(std::string_view s);

}  // namespace harvella::fuzz
