// Who sees a notification row, as plain rules (the SQL that applies them is
// services/notify_inbox.h):
// Who sees a row:
//   - a direct row (non-empty `recipient_email`): the person with exactly
//     that e-mail;
//   - a role row (empty `recipient_email`): everyone whose role
//     (getAppRole) is the row's `recipient_role` — administrators always,
//     branch-scoped people only when the row has no `branch_id` or one of
//     their assigned branches, everyone else always.
//
// Read marks are per person. A direct row keeps its own `read` field. A role
// row is shared by the whole role, so whether one person has read it is kept
// beside it (`notification_reads`, one row per person and notification);
// one person's reading never hides the entry from the others. "Mark all
// read" also moves the person's cut-off (`notification_cursors`): every role
// row older than it counts as read for them, which keeps counting bounded by
// what arrived since.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace harvella {

// The signed-in person as the notification center sees them.
struct InboxReader {
  std::string email;  // lower-case; empty: sees nothing
  std::string role;   // the effective role (getAppRole)
  bool branchScoped = false;
  std::vector<std::string> branches;  // assigned branches, when branch-scoped
};

// From the session's profile. Administrators are never branch-scoped here.
InboxReader inboxReader(const nlohmann::json& user);

// Pure form of the rule above, for one stored row.
bool isForReader(const nlohmann::json& row, const InboxReader& reader);
// The rows of `rows` the user may see, in their order.
std::vector<nlohmann::json> visibleNotifications(const std::vector<nlohmann::json>& rows,
                                                 const nlohmann::json& user);

enum class InboxTab { All, Unread, Orders, Transfers, Waste, Exceptions };
// "all", "unread", "orders", "transfers", "waste", "exceptions"; anything else: All.
InboxTab inboxTabFromKey(const std::string& key);
const char* inboxTabKey(InboxTab tab);
// The category a tab shows ("" for All and Unread).
const char* inboxTabCategory(InboxTab tab);

}  // namespace harvella
