// Deterministic benchmark data: the chain's branches and stock items, an order
// history and a stock ledger built from a chain's working days. Everything is
// drawn from one seeded generator, so the same seed gives the same records on
// every machine (row ids assigned by the storage layer at insert excepted).
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace harvella::bench {

using Json = nlohmann::json;

// xoshiro256** seeded through splitmix64: small, fast and identical on every
// platform (unlike the standard distributions).
class Rng {
 public:
  explicit Rng(uint64_t seed);
  uint64_t next();
  // Uniform in [0, n); n > 0.
  uint64_t below(uint64_t n);
  // Uniform in [lo, hi].
  int64_t between(int64_t lo, int64_t hi);
  // Uniform in [0, 1).
  double unit();
  bool chance(double p) { return unit() < p; }
  // A random UUID v4 text.
  std::string uuid();
  // k distinct indexes of [0, n), in random order; k ≤ n.
  std::vector<size_t> sample(size_t n, size_t k);

 private:
  uint64_t s_[4];
};

// Mixes a seed with a stream number into an independent seed.
uint64_t mixSeed(uint64_t seed, uint64_t stream);

// Day 0 of every generated history: 2023-01-01 00:00 in Riyadh.
TimePoint historyStart();

class Generator {
 public:
  explicit Generator(uint64_t seed = 42);

  uint64_t seed() const { return seed_; }

  // The 16 branches and 130 stock items of the chain, each with an "id" the
  // generator chose (insert them with that id as the forced id).
  const std::vector<Json>& branches() const { return branches_; }
  const std::vector<Json>& items() const { return items_; }
  // Indexes into items() by source ("Store" or "Central Kitchen").
  const std::vector<size_t>& itemsOfSource(const std::string& source) const;

  // Order slots: every Riyadh day each branch may place one order of each
  // type, so slot i is day i / 32, branch (i / 2) % 16 and type i % 2.
  static constexpr uint64_t kOrderSlotsPerDay = 32;

  // The order of slot i, deterministic in the seed and i alone (batches can
  // be generated in any order). No "id": the storage layer assigns it. Most
  // orders of the history are closed; about one in twenty was rejected and
  // about one in ten is still on its way.
  Json order(uint64_t i) const;
  // The Riyadh date "YYYY-MM-DD" of slot i's requested_date.
  static std::string orderDate(uint64_t i);

  // Sale slots: a sale is recorded every few minutes somewhere in the chain,
  // so slot i falls on day i / kSaleSlotsPerDay and at branch i % 16. Most
  // are a cart of 1–6 lines; about one in sixty is a branch's day entry of
  // 40–60 items. No "id"; "created_at" is the moment it was recorded.
  static constexpr uint64_t kSaleSlotsPerDay = 400;
  Json sale(uint64_t i) const;

  // An order of branch b, type t (0 store, 1 kitchen), requested on `day`
  // (days since historyStart()), with daily sequence seq, taken along the
  // current flow up to `status`. Used by order() and by LedgerStream.
  Json buildOrder(Rng& rng, int64_t day, size_t branch, int type, int64_t seq,
                  const std::string& status) const;

 private:
  uint64_t seed_;
  std::vector<Json> branches_;
  std::vector<Json> items_;
  std::vector<size_t> storeItems_;
  std::vector<size_t> kitchenItems_;
};

// A reference (order, sale, …) whose movements were generated, with the
// number of ledger rows they wrote.
struct LedgerReference {
  std::string id;
  std::string reference_number;
  int rows = 0;
};

// The stock ledger of the chain, day by day: every branch's daily sales entry
// (40–60 items, so one sale reference carries about 50 rows), receipts of the
// orders delivered that day, transfers between branches, approved waste and
// adjustments, with the running balance of each branch and item in
// balance_after. Sequential: rows come out in movement order.
class LedgerStream {
 public:
  explicit LedgerStream(const Generator& g);

  // Appends the next n rows to out.
  void next(size_t n, std::vector<Json>& out);

  // The received orders whose receipt rows were generated so far and that
  // have not been taken yet, each with the "id" the ledger refers to.
  std::vector<Json> takeOrders();

  const std::vector<LedgerReference>& sales() const { return sales_; }
  const std::vector<LedgerReference>& orderReceipts() const { return receipts_; }
  int64_t day() const { return day_; }

 private:
  struct Movement;
  // A generated row; the last row of a sale or an order receipt carries the
  // reference, which counts as generated once that row is handed out.
  struct Pending {
    Json row;
    int kind = 0;  // 1 sale, 2 order receipt
    LedgerReference ref;
  };
  void generateDay();

  const Generator& g_;
  Rng rng_;
  int64_t day_ = 0;
  std::deque<Pending> pending_;
  std::vector<Json> orders_;
  std::vector<LedgerReference> sales_;
  std::vector<LedgerReference> receipts_;
  // Balance per (branch index, item index), in tenths of the base unit.
  std::map<std::pair<size_t, size_t>, int64_t> balances_;
};

}  // namespace harvella::bench
