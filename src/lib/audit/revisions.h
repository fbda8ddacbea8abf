// Revision diffs: the structured difference a review made to a request's
// lines, its totals and its one-line summary, and the pill shown beside a
// changed quantity. Pure functions; recording the diff is the caller's job.
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace harvella {

// Short role labels stamped on revision rows (`actor_role_label`).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> ROLE_SHORT{{
    {"branch_staff", "Branch"},
    {"branch_manager", "Branch"},
    {"area_manager", "AM"},
    {"store_manager", "SM"},
    {"ck_manager", "CK Manager"},
    {"operations_manager", "Ops"},
    {"quality", "Quality"},
    {"driver", "Driver"},
    {"admin", "Admin"},
    {"super_admin", "Admin"},
}};

// The short label of a role key; "User" for any other key.
std::string roleShortLabel(std::string_view role);

// The line diffs between the lines before and after a review, as a JSON
// array of objects with `item_id`, `item_code`, `name_en`, `name_ar`, `unit`,
// `change_type` ("added", "removed", "increased", "reduced", "unchanged"),
// `before_qty`, `after_qty` and `delta` (0 for removed lines).
//
// Lines are matched by `item_id` (lines without one are left out; within one
// list the first line of an id counts). Diffs follow the order of the lines
// before, then the lines only present after. A quantity is read from
// `qtyField`; for the before side of a line, and for removed lines, a blank
// quantity (null, missing, empty text) falls back to `prevField` when one is
// given. Quantities with no value or no number read as 0. Item details come
// from the line after, or from the line before for removed lines.
nlohmann::json diffLines(const nlohmann::json& before, const nlohmann::json& after,
                         std::string_view qtyField, std::string_view prevField = "");

// The totals of a set of line diffs: `lines_added`, `lines_removed`,
// `lines_increased`, `lines_reduced`, `lines_unchanged`, `qty_increased`,
// `qty_reduced`, `net_qty_delta`, `request_fields_changed`.
nlohmann::json totalsFromLineDiffs(const nlohmann::json& diffs, std::size_t requestDiffCount = 0);

// The one-line summary ("Revised 6 lines · +3 added · 1 removed · +182 net
// units"); with nothing to say, "Approved without changes" (decision
// "approved"), "Rejected", "Received" or "No changes". `requestDiffs` is the
// JSON array of field-level changes (anything else counts as none).
std::string summaryText(const nlohmann::json& totals, const nlohmann::json& requestDiffs,
                        std::string_view decision);

struct DiffPill {
  std::string text;
  std::string tone;  // "green", "rose", "sky", "amber", "slate"
};

// The pill beside a quantity: increased "+5" (green; "Increased" without a
// delta), reduced "−5" with U+2212 (rose; "Reduced" without a delta), added
// "Added by AM" / "Added" (sky), removed "Removed by SM" / "Removed"
// (amber), unchanged "Unchanged" (slate) only when `showUnchanged`; nullopt
// for no or an unknown change type.
std::optional<DiffPill> diffPill(std::string_view changeType,
                                 std::optional<double> delta = std::nullopt,
                                 std::optional<std::string> stageLabel = std::nullopt,
                                 bool showUnchanged = false);

}  // namespace harvella
