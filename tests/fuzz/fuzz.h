// Short, seeded fuzz runs of the pieces that read what others wrote: the
// document reader, the template renderer and the HTTP request codec. Built
// with the address and undefined-behaviour sanitizers, so that a fault shows
// as a report; a wrong answer shows as a finding.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mutator.h"

namespace harvella::fuzz {

struct Run {
  std::uint64_t seed;  // for the target's own Mutator
  long iterations;
  std::vector<std::string> corpus;  // the target's real inputs
};

// The input being tried: a finding or a sanitizer report prints it.
void trying(std::string_view input);

// Reports what went wrong with the input being tried and ends the run (exit 1).
[[noreturn]] void finding(const std::string& what);

// Each runs `iterations` inputs and returns a line of what it saw.
std::string fuzzDocuments(Run& run);
std::string fuzzTemplates(Run& run);
std::string fuzzRequests(Run& run);

}  // namespace harvella::fuzz
