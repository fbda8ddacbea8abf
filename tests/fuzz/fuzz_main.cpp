// fuzz_tests [--iterations N] [--seed S] [--corpus DIR] [--templates DIR] [TARGET...]
//
// Runs each target (documents, templates, requests; all by default) for N
// inputs (default: a count of its own, about two seconds) from seed S
// (default 1). Real inputs come from
// DIR/<target>/ and, for templates, every *.mustache under --templates. The
// same arguments try the same inputs again.
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "fuzz.h"

namespace harvella::fuzz {

namespace {

std::string current;
const char* currentTarget = "";

void printCurrent() {
  std::fprintf(stderr, "fuzz: %s: the input was: \"%s\"\n", currentTarget,
               printable(current).c_str());
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files under `dir` (with `ext`, when given), in name order so that every
// machine seeds alike.
std::vector<std::string> readAll(const std::filesystem::path& dir, const std::string& ext = "") {
  std::vector<std::filesystem::path> paths;
  if (std::filesystem::is_directory(dir))
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.is_regular_file() && (ext.empty() || e.path().extension() == ext))
        paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(readFile(p));
  return out;
}

std::uint64_t mix(std::uint64_t seed, std::string_view name) {
  std::uint64_t h = seed * 0x9E3779B97F4A7C15ull;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  return h;
}

}  // namespace

void trying(std::string_view input) { current.assign(input); }

void finding(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s: %s\n", currentTarget, what.c_str());
  printCurrent();
  std::exit(1);
}

}  // namespace harvella::fuzz

int main(int argc, char** argv) {
  using namespace harvella::fuzz;
  long iterations = 0;  // each target's own
  std::uint64_t seed = 1;
  std::filesystem::path corpus, templates;
  std::vector<std::string> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--iterations" && hasValue) {
      iterations = std::atol(argv[++i]);
    } else if (a == "--seed" && hasValue) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--corpus" && hasValue) {
      corpus = argv[++i];
    } else if (a == "--templates" && hasValue) {
      templates = argv[++i];
    } else if (!a.starts_with("--")) {
      chosen.push_back(a);
    } else {
      std::cerr << "usage: fuzz_tests [--iterations N] [--seed S] [--corpus DIR] "
                   "[--templates DIR] [documents|templates|requests ...]\n";
      return 2;
    }
  }
  __sanitizer_set_death_callback(printCurrent);

  // Each target's default count takes about two seconds on a quiet core.
  struct Target {
    const char* name;
    std::string (*run)(Run&);
    long iterations;
  };
  const Target targets[] = {{"documents", fuzzDocuments, 25000},
                            {"templates", fuzzTemplates, 20000},
                            {"requests", fuzzRequests, 150000}};
  for (const Target& t : targets) {
    if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), t.name) == chosen.end())
      continue;
    currentTarget = t.name;
    std::vector<std::string> inputs = readAll(corpus / t.name);
    if (std::string_view(t.name) == "templates")
      for (auto& text : readAll(templates, ".mustache")) inputs.push_back(std::move(text));
    if (inputs.empty()) {
      std::cerr << "fuzz: " << t.name << ": no real inputs under " << corpus << "\n";
      return 2;
    }
    Run run{mix(seed, t.name), iterations > 0 ? iterations : t.iterations, std::move(inputs)};
    const auto start = std::chrono::steady_clock::now();
    const std::string summary = t.run(run);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("fuzz: %s: %ld inputs in %.1f s (seed %llu): %s\n", t.name, run.iterations,
                took.count(), static_cast<unsigned long long>(seed), summary.c_str());
  }
  return 0;
}
