// What the server asks to push, and the message a device receives for it:
// JSON with title, body, url, tag, priority and category.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::push {

// People by e-mail and roles (resolved to their members when sent), and the
// message. Only server-side code builds one; no request supplies it.
struct PushRequest {
  std::vector<std::string> emails{};
  std::vector<std::string> roles{};
  std::string title{};
  std::string body{};
  std::string url{};       // an in-application path; anything else becomes "/"
  std::string tag{};       // empty: none (the device makes one up)
  std::string priority{};  // "low", "normal", "high", "urgent"; empty = "normal"
  std::string category{};  // empty = "system"
  // The branch the event concerns: members of a role who are scoped to
  // branches get it only when it is one of theirs. Empty: no branch.
  std::string branchId{};
};

// The push for the notification rows one event wrote (one row per person,
// `recipient_email`, and one per role, `recipient_role`; the same title,
// message, link, category, priority, event_type and branch_id on each): the
// people and roles of the rows, the body from `message`, the url from `link`
// ("/" when empty), and the tag made of the event type, "-" and the branch
// id ("x" without a branch), or no tag without an event type.
PushRequest pushRequestForNotification(const std::vector<nlohmann::json>& rows);

// The path itself when it is a path of this application ("/orders/1", at
// most 1024 characters), else "/": a push never leads to another site.
std::string localPathOr(std::string_view url, std::string_view fallback = "/");

// The message JSON. Empty title and tag are left out (the device's defaults
// apply).
nlohmann::json pushMessage(const PushRequest& request);

// The message as sent: at most `limit` bytes, the body (then the title)
// shortened to fit.
std::string pushMessageText(const PushRequest& request, size_t limit);

// `text` cut to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string cutUtf8(std::string_view text, size_t bytes);

// The Urgency header for a priority: "urgent" and "high" are high, "low" is
// low, anything else normal.
std::string urgencyOf(std::string_view priority);

}  // namespace harvella::push
