/*
 * Hands change events to callbacks registered per table, and on PostgreSQL brings in changes
 * announced by other processes. Local changes enter at dispatch; remote ones reach receive as a
 * notification, which loads the event row and passes it to the same dispatch. The origin id tells
 * the two apart.
 */
#include "api/events.h"

#include <spdlog/spdlog.h>

#include "api/uuid_text.h"

namespace harvella::api {

ChangeBus::ChangeBus() : origin_(newId()) {}

std::function<void()> ChangeBus::subscribe(const std::string& table, Callback cb) {
  if (!cb) return [] {};
  std::lock_guard lk(mu_);
  const int64_t id = nextId_++;
  subs_[table].emplace_back(id, std::move(cb));
  return [this, table, id] {
    std::lock_guard g(mu_);
    auto& v = subs_[table];
    v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& p) { return p.first == id; }),
            v.end());
  };
}

void ChangeBus::dispatch(const ChangeEvent& ev) {
  // Callbacks are copied under the lock and run after its release: one that subscribes or
  // unsubscribes takes mu_ again and would otherwise deadlock.
  std::vector<Callback> targets;
  {
    std::lock_guard lk(mu_);
    auto it = subs_.find(ev.table);
    if (it == subs_.end()) return;
    for (auto& [_, cb] : it->second) targets.push_back(cb);
  }
  for (auto& cb : targets) {
    try {
      cb(ev);
    } catch (const std::exception& e) {
      spdlog::warn("change subscriber on {} failed: {}", ev.table, e.what());
    }
  }
}

Json eventToJson(const ChangeEvent& ev) {
  return {{"type", ev.type}, {"table", ev.table}, {"new", ev.newRow}, {"old", ev.oldRow}};
}

void ChangeBus::attach(Storage& s) {
  if (s.engine() != Engine::Postgres || storage_) return;
  // Set before listening, because receive reads through storage_.
  storage_ = &s;
  s.listen(kChannel, [this](const std::string& payload) { receive(payload); });
}

void ChangeBus::receive(const std::string& payload) {
  // The notification names the event row; the row holds the full images,
  // which may be larger than a notification can carry.
  Json note = Json::parse(payload, nullptr, false);
  // Text that is not JSON parses to a discarded value, which is no object. Our own notes are
  // dropped so a local change is not dispatched twice.
  if (!note.is_object() || note.value("origin", "") == origin_) return;
  std::vector<Row> rows;
  storage_->read([&](Tx& tx) {
    rows = tx.query("SELECT payload FROM change_events WHERE seq = ?", {note.value("seq", 0)});
  });
  if (rows.empty()) return;
  Json ev = Json::parse(text(rows[0], 0), nullptr, false);
  if (!ev.is_object()) return;
  dispatch({ev.value("type", ""), ev.value("table", ""), ev.value("new", Json()),
            ev.value("old", Json())});
}

}  // namespace harvella::api
