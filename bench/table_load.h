// What the catalog benches share: medians of timed calls, and rows loaded
// straight into a table in chunks of 500 per INSERT.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/db.h"
#include "api/dialect.h"
#include "scratch.h"

namespace harvella::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;
using nlohmann::json;

double medianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double medianMicros(int reps, F&& f) {
  for (int i = 0; i < std::max(3, reps / 20); ++i) f();
  std::vector<double> wall;
  for (int i = 0; i < reps; ++i) {
    const auto start = SteadyClock::now();
    f();
    wall.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
  }
  return medianOf(wall);
}

// Rows of one table in chunks of 500 per INSERT, in one transaction.
void load(api::Db& db, const std::string& table, int64_t n,
          const std::function<std::pair<std::string, json>(int64_t)>& row) {
  loadDocs(db, table, n, row);
}

// The median time of GET `path` as `clients` kept-alive connections fetch it
// at once, each sending its share of `reps` requests after three warm-up
// ones, and the last status seen.
std::pair<double, int> fetchMedian(int port, const std::string& path, const httplib::Headers& h,
                                   int clients, int reps) {
  std::vector<double> all;
  std::mutex m;
  int statusSeen = 0;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      httplib::Client cli("127.0.0.1", port);
      cli.set_keep_alive(true);
      cli.set_tcp_nodelay(true);
      cli.set_decompress(false);
      std::vector<double> mine;
      for (int i = 0; i < std::max(3, reps / clients) + 3; ++i) {
        const auto start = SteadyClock::now();
        auto res = cli.Get(path, h);
        const double us =
            std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
        if (i >= 3) mine.push_back(us);
        if (res) statusSeen = res->status;
      }
      std::lock_guard<std::mutex> lock(m);
      all.insert(all.end(), mine.begin(), mine.end());
    });
  for (auto& t : threads) t.join();
  return {medianOf(all), statusSeen};
}

}  // namespace
}  // namespace harvella::bench
