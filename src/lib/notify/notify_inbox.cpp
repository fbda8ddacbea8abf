/*
 * Builds a reader from a user's profile, tests notification rows against it, and maps inbox tabs
 * to keys and categories through one table. A list is filtered with a single reader, so the
 * profile is read once however many rows follow. A profile without a role yields a reader with an
 * empty e-mail, which matches no row.
 */
#include "lib/notify/notify_inbox.h"

#include <algorithm>

#include "base/text.h"
#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;

InboxReader inboxReader(const json& user) {
  InboxReader r;
  const auto role = getAppRole(user);
  if (!role) return r;
  r.email = lowerTrimmed(textField(user, "email"));
  r.role = *role;
  r.branchScoped = isBranchScoped(user) && !isAdmin(user);
  if (r.branchScoped) r.branches = getAssignedBranchIds(user);
  return r;
}

bool isForReader(const json& row, const InboxReader& reader) {
  if (reader.email.empty() || !row.is_object()) return false;
  const std::string email = textField(row, "recipient_email");
  // An address settles the matter here: on a mismatch the row is refused even if its role and
  // branch would fit.
  if (!email.empty()) return email == reader.email;
  const std::string role = textField(row, "recipient_role");
  if (role.empty() || role != reader.role) return false;
  if (!reader.branchScoped) return true;
  // A branch-scoped reader with no assigned branches still sees role rows that name no branch.
  const std::string branch = textField(row, "branch_id");
  return branch.empty() ||
         std::find(reader.branches.begin(), reader.branches.end(), branch) != reader.branches.end();
}

std::vector<json> visibleNotifications(const std::vector<json>& rows, const json& user) {
  const InboxReader reader = inboxReader(user);
  std::vector<json> out;
  for (const auto& row : rows)
    if (isForReader(row, reader)) out.push_back(row);
  return out;
}

namespace {

struct TabInfo {
  InboxTab tab;
  const char* key;
  const char* category;
};

// All must stay first, because info() falls back to entry 0 for a tab it cannot find.
constexpr TabInfo kTabs[] = {
    {InboxTab::All, "all", ""},
    {InboxTab::Unread, "unread", ""},
    {InboxTab::Orders, "orders", "order"},
    {InboxTab::Transfers, "transfers", "transfer"},
    {InboxTab::Waste, "waste", "waste"},
    {InboxTab::Exceptions, "exceptions", "exception"},
};

const TabInfo& info(InboxTab tab) {
  for (const auto& t : kTabs)
    if (t.tab == tab) return t;
  return kTabs[0];
}

}  // namespace

InboxTab inboxTabFromKey(const std::string& key) {
  for (const auto& t : kTabs)
    if (key == t.key) return t.tab;
  return InboxTab::All;
}

const char* inboxTabKey(InboxTab tab) { return info(tab).key; }
const char* inboxTabCategory(InboxTab tab) { return info(tab).category; }

}  // namespace harvella
