// The notification center's side of the `notifications` table: which rows a
// person sees, which of them they have read, and marking them read. The rule
// is decided in SQL for reading, counting and marking alike, and every limit
// applies after it, so a busy chain never pushes a person's own entries out of
// reach.
//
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

#include "lib/notify/notify_inbox.h"

namespace harvella::api {
class Records;
}

namespace harvella {

// The reader's rows of a tab, newest first; each row carries `read` as it is
// for this reader.
std::vector<nlohmann::json> inboxRows(api::Records& r, const InboxReader& reader, InboxTab tab,
                                      int64_t limit, int64_t offset = 0);
// How many rows a tab holds for the reader, counting at most `cap` (0: all);
// with `priority`, only rows of that priority.
struct InboxCountQuery {
  InboxTab tab = InboxTab::All;
  int64_t cap = 0;
  std::string priority{};
};
// Several counts in one statement, in the order asked.
std::vector<int64_t> inboxCounts(api::Records& r, const InboxReader& reader,
                                 const std::vector<InboxCountQuery>& queries);
inline int64_t inboxCount(api::Records& r, const InboxReader& reader, InboxTab tab, int64_t cap = 0,
                          const std::string& priority = {}) {
  return inboxCounts(r, reader, {{tab, cap, priority}})[0];
}
// The reader's unread rows, counting at most `cap` (0: all).
inline int64_t unreadCount(api::Records& r, const InboxReader& reader, int64_t cap = 0) {
  return inboxCount(r, reader, InboxTab::Unread, cap);
}
// Whether some unread row of the reader is "urgent".
inline bool hasUnreadUrgent(api::Records& r, const InboxReader& reader) {
  return inboxCount(r, reader, InboxTab::Unread, 1, "urgent") > 0;
}

// What the bell shows: the unread rows counted up to `cap`, and whether one
// of them is "urgent" — one statement.
struct BellState {
  int64_t unread = 0;
  bool urgent = false;
};
BellState bellState(api::Records& r, const InboxReader& reader, int64_t cap);

// Marks one row read for the reader. The row is found by its id among the
// reader's own rows only; returns false when it is not one of them or was
// read already. Needs a write transaction.
bool markRead(api::Records& r, const InboxReader& reader, const std::string& id);
// Marks every row of the reader read, at once; returns how many changed.
// Needs a write transaction.
int64_t markAllRead(api::Records& r, const InboxReader& reader);

// The role rows older than a person's cut-off count as read for them. The
// cut-off of "Mark all read" trails the clock by this much, so that a row
// stamped earlier but committed after the marking is never taken as read.
inline constexpr int kCursorLagMinutes = 10;

}  // namespace harvella
