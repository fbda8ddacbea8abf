// Change events: subscribers per table receive every committed insert,
// update and delete, from this process and — on PostgreSQL — from every
// other server process on the same database.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "api/record_types.h"
#include "api/storage.h"

namespace harvella::api {

class ChangeBus {
 public:
  using Callback = std::function<void(const ChangeEvent&)>;

  ChangeBus();
  // Returns the unsubscribe operation (safe to call more than once).
  std::function<void()> subscribe(const std::string& table, Callback cb);
  // Delivers a committed change to this process's subscribers.
  void dispatch(const ChangeEvent& ev);

  // Starts receiving other processes' changes and makes writes announce
  // their own. Only PostgreSQL has this; on SQLite it does nothing.
  void attach(Storage& s);
  bool crossProcess() const { return storage_ != nullptr; }
  const std::string& origin() const { return origin_; }

  static constexpr const char* kChannel = "harvella_changes";

 private:
  void receive(const std::string& payload);

  std::mutex mu_;
  int64_t nextId_ = 1;
  std::unordered_map<std::string, std::vector<std::pair<int64_t, Callback>>> subs_;
  std::string origin_;
  Storage* storage_ = nullptr;
};

Json eventToJson(const ChangeEvent& ev);

}  // namespace harvella::api
