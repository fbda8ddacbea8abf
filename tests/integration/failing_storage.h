// A storage that fails on purpose, for the tests that prove a unit of work
// writes nothing when a late statement of it fails.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "api/storage.h"

namespace harvella::testing {

// A storage whose transactions fail at the first statement containing
// `marker`: a fault after everything else of an action has run.
class FailingAt : public api::Storage {
 public:
  FailingAt(std::unique_ptr<api::Storage> inner, std::string marker)
      : inner_(std::move(inner)), marker_(std::move(marker)) {}
  api::Engine engine() const override { return inner_->engine(); }
  void readWithin(const std::function<void(api::Tx&)>& fn,
                  std::chrono::milliseconds limit) override {
    inner_->readWithin(wrap(fn), limit);
  }
  void writeWithin(const std::function<void(api::Tx&)>& fn,
                   std::chrono::milliseconds limit) override {
    inner_->writeWithin(wrap(fn), limit);
  }
  void publish(api::Tx& tx, const std::string& channel, const std::string& payload) override {
    inner_->publish(tx, channel, payload);
  }
  void listen(const std::string& channel,
              std::function<void(const std::string&)> onPayload) override {
    inner_->listen(channel, std::move(onPayload));
  }

 private:
  class Tx : public api::Tx {
   public:
    Tx(api::Tx& inner, const std::string& marker) : inner_(inner), marker_(marker) {}
    api::Engine engine() const override { return inner_.engine(); }
    bool writable() const override { return inner_.writable(); }
    std::vector<api::Row> query(std::string_view sql, const api::Params& p) override {
      check(sql);
      return inner_.query(sql, p);
    }
    int64_t execute(std::string_view sql, const api::Params& p) override {
      check(sql);
      return inner_.execute(sql, p);
    }
    void afterCommit(std::function<void()> fn) override { inner_.afterCommit(std::move(fn)); }

   private:
    void check(std::string_view sql) {
      if (sql.find(marker_) != std::string_view::npos) throw std::runtime_error("disk full");
    }
    api::Tx& inner_;
    const std::string& marker_;
  };
  std::function<void(api::Tx&)> wrap(const std::function<void(api::Tx&)>& fn) {
    return [this, &fn](api::Tx& tx) {
      Tx failing(tx, marker_);
      fn(failing);
    };
  }
  std::unique_ptr<api::Storage> inner_;
  std::string marker_;
};

}  // namespace harvella::testing
