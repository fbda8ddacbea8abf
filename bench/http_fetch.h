// Timing pages as a browser fetches them: kept-alive connections, every
// request timed on its own, medians and 95th percentiles.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace harvella::bench {

using Steady = std::chrono::steady_clock;

inline double micros(Steady::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double percentile95(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

struct Latency {
  double p50 = 0, p95 = 0;
  int status = 0;
  size_t bytes = 0;
  std::string encoding;
};

// `reps` requests of `path` over each of `conns` kept-alive connections at
// once, every request timed on its own.
inline Latency fetch(int port, const std::string& path, const httplib::Headers& headers, int conns,
                     int reps) {
  std::vector<std::vector<double>> times(static_cast<size_t>(conns));
  Latency out;
  std::mutex m;
  std::vector<std::thread> threads;
  for (int c = 0; c < conns; ++c)
    threads.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", port);
      cli.set_keep_alive(true);
      cli.set_tcp_nodelay(true);
      cli.set_decompress(false);  // a browser's time ends when the bytes are in
      for (int i = 0; i < std::max(3, reps / 10); ++i) (void)cli.Get(path, headers);
      for (int i = 0; i < reps; ++i) {
        const auto start = Steady::now();
        auto res = cli.Get(path, headers);
        times[static_cast<size_t>(c)].push_back(micros(Steady::now() - start));
        if (c == 0 && i == 0 && res) {
          std::lock_guard<std::mutex> lock(m);
          out.status = res->status;
          out.bytes = res->body.size();
          out.encoding = res->get_header_value("Content-Encoding");
        }
      }
    });
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& t : times) all.insert(all.end(), t.begin(), t.end());
  out.p50 = median(all);
  out.p95 = percentile95(all);
  return out;
}

}  // namespace harvella::bench
