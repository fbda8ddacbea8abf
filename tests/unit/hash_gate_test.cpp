// The line in front of password hashing: no more than its slots at once,
// the rest in turn, and a refusal (nothing run) once the wait is over.
#include "api/hash_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace harvella::api {
namespace {

TEST(HashGate, RunsNoMoreThanItsSlotsAtOnceAndEveryoneInTurn) {
  for (int slots : {1, 3}) {
    HashGate gate(slots, std::chrono::seconds(30));
    std::atomic<int> now{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i)
      threads.emplace_back([&] {
        EXPECT_TRUE(gate.run([&] {
          const int n = ++now;
          int seen = most.load();
          while (n > seen && !most.compare_exchange_weak(seen, n)) {
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          --now;
          ++done;
        }));
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(done.load(), 12) << slots;
    EXPECT_LE(most.load(), slots) << slots;
    EXPECT_EQ(gate.busy(), 0) << slots;
  }
}

TEST(HashGate, RefusesWithoutRunningOnceTheWaitIsOverAndFreesTheSlotAfterAThrow) {
  HashGate gate(1, std::chrono::milliseconds(50));
  std::atomic<bool> holding{false}, release{false};
  std::thread holder([&] {
    gate.run([&] {
      holding = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool ran = false;
  EXPECT_FALSE(gate.run([&] { ran = true; }));
  EXPECT_FALSE(ran);
  release = true;
  holder.join();

  EXPECT_THROW(gate.run([] { throw std::runtime_error("hash failed"); }), std::runtime_error);
  EXPECT_TRUE(gate.run([&] { ran = true; }));  // the slot came back
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace harvella::api
