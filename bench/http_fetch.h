// Timing pages as a browser fetches them: requests over kept-alive
// connections at once, each timed on its own, and the figures of a run.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <vector>

namespace harvella::bench {

using Steady = std::chrono::steady_clock;

double micros(Steady::duration d);
double median(std::vector<double> v);
double percentile95(std::vector<double> v);

struct Latency {
  double p50 = 0, p95 = 0;
  int status = 0;
  size_t bytes = 0;
  std::string encoding;
};

// `reps` requests of `path` over each of `conns` kept-alive connections at
// once, every request timed on its own.
// The Cookie header value of a signed-in session.
std::string sessionCookie(const std::string& token);

Latency fetch(int port, const std::string& path, const httplib::Headers& headers, int conns,
              int reps);

}  // namespace harvella::bench
