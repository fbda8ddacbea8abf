// View models of the shared screen pieces. Each has a partial of the same
// name under components/common/ that lays it out.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::web {

// {"header": {...}} for components/common/page_header.
nlohmann::json pageHeader(const std::string& title, const std::string& subtitle = {},
                          const std::string& icon = {}, const std::string& actionsHtml = {});
// {"empty": {...}} for components/common/empty_state.
nlohmann::json emptyState(const std::string& title, const std::string& description = {},
                          const std::string& icon = {}, const std::string& actionHtml = {});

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
// decimals (within 1e-9), otherwise the shortest text.
std::string stepperDisplay(std::optional<double> v);

nlohmann::json photoUpload(const std::string& name, const std::string& value,
                           const std::string& label = "Upload photo", bool required = false);

}  // namespace harvella::web
