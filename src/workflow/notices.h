// The notifications a committed workflow step sends, named after the event
// functions of the notification module (`notifyOrderPreparing`, ...), with
// the record the event concerns and the function's extra arguments by name.
//
// Steps call announce() from their after-commit effects only, so nothing a
// request posts chooses a notification's text, audience or link. announce()
// hands the notice to the notification module's function of that name and
// never throws.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace harvella::api {
class Db;
}

namespace harvella::workflow {

struct Notice {
  std::string event;  // "notifyOrderPreparing"
  nlohmann::json record;
  // Extra arguments: "area_manager_emails" (array), "reason", "driver_email",
  // "lines" (array), "marked_by", "variance" (snapshot), "new_status".
  nlohmann::json args = nlohmann::json::object();
};

// Sends the notice. Never throws; failures are logged.
void announce(api::Db& db, const Notice& notice) noexcept;

// Tests watch the notices steps send: every notice also goes to the sink
// (null: none). Not for production use.
using NoticeSink = std::function<void(const Notice&)>;
void setNoticeSink(NoticeSink sink);

}  // namespace harvella::workflow
