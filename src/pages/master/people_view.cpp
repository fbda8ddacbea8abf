/*
 * Turns stored branch and user records into the JSON that the two list screens draw, working only
 * from the records it is given. Each list is one pass that builds a row object per record, with
 * blanks already replaced by a dash, an empty text or a flag. Branch records go through the branch
 * form's own reader first, so the table and the form read a branch alike. User rows also need the
 * branch records, because a user holds only branch ids, which are looked up for their codes and
 * names.
 */
#include "pages/master/people_view.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "base/text.h"
#include "lib/branches/branch_form.h"
#include "lib/people/area_managers.h"
#include "lib/people/permissions.h"

namespace harvella::web {

using nlohmann::json;

namespace {
const char* roleTone(const std::string& role) {
  // The map is built once, on the first call. A role that is not listed gets the "muted" tone, so
  // a new role still draws.
  static const std::map<std::string, const char*, std::less<>> tones = {
      {"super_admin", "red"},     {"admin", "red"},          {"operations_manager", "indigo"},
      {"area_manager", "violet"}, {"store_manager", "blue"}, {"store_staff", "sky"},
      {"ck_manager", "amber"},    {"ck_staff", "orange"},    {"branch_manager", "emerald"},
      {"branch_staff", "teal"},   {"driver", "cyan"},        {"quality", "fuchsia"},
      {"auditor", "slate"}};
  auto it = tones.find(role);
  return it == tones.end() ? "muted" : it->second;
}

}  // namespace

std::string userInitials(const json& user) {
  // Each source is trimmed before the test, so a name of only spaces falls through to the next
  // one.
  std::string source = trim(textField(user, "display_name"));
  if (source.empty()) source = trim(textField(user, "full_name"));
  if (source.empty()) source = trim(textField(user, "email"));
  std::string out;
  size_t pos = 0;
  for (int words = 0; words < 2; ++words) {
    pos = source.find_first_not_of(" \t\r\n", pos);
    if (pos == std::string::npos) break;
    // Takes one character from each of at most two words and skips runs of spaces, so "  Sara   Al
    // Ali" gives "SA" and a single word gives one letter. With no name or e-mail at all the result
    // is empty.
    const auto end = source.find_first_of(" \t\r\n", pos);
    out += firstCharacter(source.substr(pos, end == std::string::npos ? end : end - pos));
    if (end == std::string::npos) break;
    pos = end;
  }
  return out;
}

std::string userVisibleName(const json& user) {
  for (const char* key : {"display_name", "full_name"}) {
    const std::string name = trim(textField(user, key));
    if (!name.empty()) return name;
  }
  const std::string email = trim(textField(user, "email"));
  // Without an at-sign find gives npos, and substr then keeps the whole text.
  const std::string local = trim(email.substr(0, email.find('@')));
  return local.empty() ? "—" : local;
}

json branchesListView(const std::vector<json>& branches) {
  json rows = json::array();
  for (const auto& b : branches) {
    const BranchFormInput f = branchFormFromRecord(b);
    json days = json::array();
    // The day number is used directly as an index, so it has to lie within WEEKDAY_SHORT.
    for (int d : f.allowed_store_order_days) days.push_back(WEEKDAY_SHORT[d]);
    const size_t managers = branchAreaManagerEmails(b).size();
    rows.push_back({{"id", textField(b, "id")},
                    {"code", f.code},
                    {"name", f.name},
                    {"type", f.branch_type},
                    {"days", days},
                    {"no_days", days.empty()},
                    {"managers", managers ? std::to_string(managers) + " assigned" : std::string()},
                    {"managers_missing", managers == 0},
                    {"ck_daily", f.can_order_central_kitchen_daily ? "✓" : "—"},
                    {"delivery", f.supports_delivery ? "Apps" : "—"},
                    {"active", f.active},
                    {"active_label", f.active ? "Active" : "Inactive"}});
  }
  return {{"subtitle", std::to_string(branches.size()) + " branches configured"},
          {"rows", rows},
          {"empty", rows.empty()}};
}

json usersListView(const std::vector<json>& users, const std::vector<json>& branches,
                   const std::string& q, int64_t total) {
  // The map points into `branches` instead of copying the records, so that vector must stay
  // unchanged while rows are built. If an id occurs twice, emplace keeps the first record.
  std::map<std::string, const json*> byId;
  for (const auto& b : branches)
    if (!textField(b, "id").empty()) byId.emplace(textField(b, "id"), &b);
  json rows = json::array();
  for (const auto& u : users) {
    std::string role = textField(u, "app_role");
    if (role.empty()) role = std::string(role::kBranchStaff);
    const auto label = labelForRole(role);
    json chips = json::array();
    std::string more;
    int extra = 0;
    for (const auto& id : getAssignedBranchIds(u)) {
      auto it = byId.find(id);
      // An assigned id without a matching branch is skipped and not counted. A user whose ids all
      // miss is shown as having no branches.
      if (it == byId.end()) continue;
      const std::string code = textField(*it->second, "code"),
                        name = textField(*it->second, "name");
      // The first three branches become chips and the rest go into the title text, one per line:
      // five branches give three chips and "+2 more".
      if (chips.size() < 3) {
        chips.push_back({{"code", code}, {"name", name}});
      } else {
        ++extra;
        more += (more.empty() ? "" : "\n") + code + " · " + name;
      }
    }
    json row = {{"id", textField(u, "id")},
                {"initials", userInitials(u)},
                {"name", userVisibleName(u)},
                {"email", textField(u, "email")},
                {"role_label", label ? std::string(*label) : role},
                {"role_tone", roleTone(role)},
                {"chips", chips},
                {"no_branches", chips.empty()}};
    if (extra) {
      row["more_label"] = "+" + std::to_string(extra) + " more";
      row["more_title"] = more;
    }
    rows.push_back(std::move(row));
  }
  // A negative total means the caller did not count, so the rows given stand for the whole result.
  const int64_t n = total < 0 ? static_cast<int64_t>(rows.size()) : total;
  json view = {{"q", q},
               {"count_label", std::to_string(n) + (n == 1 ? " user" : " users")},
               {"empty", rows.empty()}};
  view["rows"] = std::move(rows);
  return view;
}

}  // namespace harvella::web
