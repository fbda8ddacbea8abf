// View models of the shared screen pieces. Each has a partial of the same
// name under components/common/ that lays it out.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::web {

// A button of a page header or an empty state, drawn by
// components/common/action_button: a link (href), an htmx GET into the
// dialog slot (dialog) or an htmx POST that swaps nothing (post).
struct ActionButton {
  std::string label{};
  std::string icon{};
  bool primary = false;
  std::string href{};
  std::string dialog{};
  std::string post{};
  std::string busyLabel{};  // shown while a post runs
};
nlohmann::json actionButton(const ActionButton& b);

// {"header": {...}} for components/common/page_header.
nlohmann::json pageHeader(const std::string& title, const std::string& subtitle = {},
                          const std::string& icon = {},
                          const std::vector<ActionButton>& actions = {});
// {"empty": {...}} for components/common/empty_state.
nlohmann::json emptyState(const std::string& title, const std::string& description = {},
                          const std::string& icon = {},
                          const std::optional<ActionButton>& action = std::nullopt);

// {"pager": {...}} for components/common/pager: "from–to of total" and the
// previous/next links of a list shown `pageSize` rows at a time. `page` is
// 1-based; `query` the list's other parameters (already encoded, may be
// empty); `target` the element htmx swaps. With totalIsAtLeast the count
// stopped early and reads "total+".
nlohmann::json pager(const std::string& path, const std::string& query, int64_t page,
                     int64_t pageSize, int64_t total, const std::string& target,
                     bool totalIsAtLeast = false);
// The 1-based page number of a request's "page" parameter (1 when absent or bad).
int64_t pageNumber(const std::string& param);

// Moves the parts of a piece's view into the page's view (update() would
// copy them).
void addTo(nlohmann::json& view, nlohmann::json&& part);

// The colour family of a status ("muted" for unknown ones).
std::string_view statusTone(std::string_view status);
// {"badge": {"status", "tone"}}
nlohmann::json statusBadge(const std::string& status);

// Branches the picker offers: active (`active` not false) and visible to the
// user, each as name with its code.
struct BranchPickerOptions {
  std::string name = "branch_id";
  std::string id;
  std::string placeholder = "Select branch";
  bool includeAll = false;  // first entry "All branches" = "__all__"
  std::string selected;
  bool required = false;
};
nlohmann::json branchPicker(const nlohmann::json& user, const std::vector<nlohmann::json>& branches,
                            const BranchPickerOptions& opts);

struct StepperOptions {
  std::string name;
  double value = 0;
  bool integerOnly = false;
  double min = 0;
  std::optional<double> max;
  bool disabled = false;
  bool compact = false;
  std::string suffix;
  bool error = false;
  std::string label;
};
nlohmann::json stepper(const StepperOptions& o);
// The stepper's display of a number: empty for NaN, whole numbers without
// decimals (within 1e-9, of any size), otherwise up to 15 significant digits.
std::string stepperDisplay(std::optional<double> v);

nlohmann::json photoUpload(const std::string& name, const std::string& value,
                           const std::string& label = "Upload photo", bool required = false);

}  // namespace harvella::web
