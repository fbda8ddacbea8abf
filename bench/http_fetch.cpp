/*
 * Times page fetches from a local server: each connection gets its own thread, and their latencies
 * in microseconds are pooled after all threads join, then reduced to a median and 95th percentile.
 * Status, size and encoding come from one sample response.
 */
#include "http_fetch.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "server/web_session.h"

namespace harvella::bench {

std::string sessionCookie(const std::string& token) {
  std::string out(web::kSessionCookie);
  out += '=';
  out += token;
  return out;
}

double micros(Steady::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // An even count gives the upper middle value: four samples take index 2.
  return v[v.size() / 2];
}

double percentile95(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // The index rounds down: 10 samples take index 9, the largest.
  return v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

Latency fetch(int port, const std::string& path, const httplib::Headers& headers, int conns,
              int reps) {
  // One vector per connection, so threads append without a lock.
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
      // Untimed warm-up, at least three requests, keeps connection setup out of the figures.
      for (int i = 0; i < std::max(3, reps / 10); ++i) (void)cli.Get(path, headers);
      for (int i = 0; i < reps; ++i) {
        const auto start = Steady::now();
        auto res = cli.Get(path, headers);
        times[static_cast<size_t>(c)].push_back(micros(Steady::now() - start));
        // If this one request fails, status stays 0, though its time still counts.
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
