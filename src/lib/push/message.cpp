/*
 * Builds push requests from notification rows and turns a request into the JSON text a device
 * receives. pushRequestForNotification gathers the recipients and content, pushMessage applies
 * defaults and the link rule, and pushMessageText rebuilds that JSON with shorter fields until it
 * fits.
 */
#include "lib/push/message.h"

#include <algorithm>

#include "base/text.h"

namespace harvella::push {

using nlohmann::json;

std::string localPathOr(std::string_view url, std::string_view fallback) {
  // Browsers read "//host" and "/\host" as another site, so the second character is checked too;
  // the size test comes first because "/" has none.
  const bool local = !url.empty() && url.size() <= 1024 && url.front() == '/' &&
                     (url.size() == 1 || (url[1] != '/' && url[1] != '\\'));
  if (!local) return std::string(fallback);
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\')
      return std::string(fallback);
  return std::string(url);
}

PushRequest pushRequestForNotification(const std::vector<json>& rows) {
  PushRequest r;
  if (rows.empty()) return r;
  auto addOnce = [](std::vector<std::string>& list, std::string value) {
    if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end())
      list.push_back(std::move(value));
  };
  // Recipients come from every row, the content from the first alone. No rows give a request
  // without recipients.
  for (const auto& row : rows) {
    addOnce(r.emails, trimmedField(row, "recipient_email"));
    addOnce(r.roles, trimmedField(row, "recipient_role"));
  }
  const json& first = rows.front();
  r.title = textField(first, "title");
  r.body = textField(first, "message");
  r.url = textField(first, "link").empty() ? "/" : textField(first, "link");
  r.priority = textField(first, "priority");
  r.category = textField(first, "category");
  r.branchId = textField(first, "branch_id");
  const std::string event = textField(first, "event_type");
  if (!event.empty()) r.tag = event + "-" + (r.branchId.empty() ? "x" : r.branchId);
  return r;
}

json pushMessage(const PushRequest& r) {
  json m = {{"body", r.body},
            {"url", localPathOr(r.url)},
            {"priority", r.priority.empty() ? "normal" : r.priority},
            {"category", r.category.empty() ? "system" : r.category}};
  if (!r.title.empty()) m["title"] = r.title;
  if (!r.tag.empty()) m["tag"] = cutUtf8(r.tag, 128);
  return m;
}

namespace {

// By default dump throws on invalid UTF-8; the replace handler writes U+FFFD instead, so one bad
// byte does not lose the push.
std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string pushMessageText(const PushRequest& request, size_t limit) {
  PushRequest r = request;
  std::string text = dumped(pushMessage(r));
  const std::string ellipsis = "…";
  // The title is touched only once the body is empty and the text is still too long.
  for (std::string* field : {&r.body, &r.title}) {
    while (text.size() > limit && !field->empty()) {
      const size_t excess = text.size() - limit;
      // With a 5000-byte plain body, a 5100-byte text and a limit of 3993, keep is 5000 - 1107 - 3
      // - 8 = 3882. Each pass shortens the field by at least the excess plus 8, so the loop ends.
      const size_t keep = field->size() > excess + ellipsis.size() + 8
                              ? field->size() - excess - ellipsis.size() - 8
                              : 0;
      *field = keep == 0 ? std::string() : cutUtf8(*field, keep) + ellipsis;
      text = dumped(pushMessage(r));
    }
  }
  return text;
}

std::string cutUtf8(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  // Steps back while the byte at the cut is a continuation byte: "aé" cut to 2 bytes gives "a".
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::string urgencyOf(std::string_view priority) {
  const std::string p = lowerTrimmed(priority);
  if (p == "urgent" || p == "high") return "high";
  if (p == "low") return "low";
  return "normal";
}

}  // namespace harvella::push
