#include "components/common/components.h"

#include <cmath>
#include <map>
#include <sstream>

#include "lib/permissions.h"

namespace harvella::web {

using nlohmann::json;

json pageHeader(const std::string& title, const std::string& subtitle, const std::string& icon,
                const std::string& actionsHtml) {
  return {{"header",
           {{"title", title}, {"subtitle", subtitle}, {"icon", icon}, {"actions_html", actionsHtml}}}};
}

json emptyState(const std::string& title, const std::string& description, const std::string& icon,
                const std::string& actionHtml) {
  return {{"empty",
           {{"title", title},
            {"description", description},
            {"icon", icon},
            {"action_html", actionHtml}}}};
}

std::string_view statusTone(std::string_view status) {
  static const std::map<std::string_view, std::string_view> tones = {
      {"Draft", "muted"},
      {"Submitted", "blue"},
      {"Submitted to Quality", "blue"},
      {"Pending Quality Review", "blue"},
      {"Received by Quality", "blue"},
      {"Received by Store Team", "indigo"},
      {"Pending Store Manager Review", "indigo"},
      {"Preparing", "amber"},
      {"Pending Delivery Method", "amber"},
      {"Approved", "emerald"},
      {"Approved by Store Manager", "emerald"},
      {"Partially Approved", "orange"},
      {"Ready for Dispatch", "violet"},
      {"Ready for Pickup", "violet"},
      {"Pending Driver Assignment", "violet"},
      {"Dispatched", "purple"},
      {"Out for Delivery", "purple"},
      {"In Transit", "purple"},
      {"Pending Area Manager Review", "sky"},
      {"Rejected by Area Manager", "red"},
      {"Rejected by Store Manager", "red"},
      {"Rejected", "red"},
      {"Rejected by Quality", "red"},
      {"Approved by Area Manager", "cyan"},
      {"Area Manager Assigned", "cyan"},
      {"Driver Assigned", "fuchsia"},
      {"Driver Accepted", "fuchsia"},
      {"Picked Up by Driver", "fuchsia"},
      {"Picked Up", "fuchsia"},
      {"Delivered to Branch", "teal"},
      {"Received by Branch", "teal"},
      {"Received", "teal"},
      {"Received by Destination Branch", "teal"},
      {"Closed", "slate"},
      {"Used", "slate"},
      {"Expired", "zinc"},
  };
  auto it = tones.find(status);
  return it == tones.end() ? "muted" : it->second;
}

json statusBadge(const std::string& status) {
  return {{"badge", {{"status", status}, {"tone", statusTone(status)}}}};
}

json branchPicker(const json& user, const std::vector<json>& branches,
                  const BranchPickerOptions& o) {
  json options = json::array();
  for (const auto& b : branches) {
    if (b.contains("active") && b["active"].is_boolean() && !b["active"].get<bool>()) continue;
    // Rows written elsewhere may hold nulls; they show as empty text.
    auto text = [&b](const char* key) {
      auto it = b.find(key);
      return it != b.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string id = text("id");
    if (id.empty() || !canSeeBranch(user, id)) continue;
    options.push_back(
        {{"id", id}, {"name", text("name")}, {"code", text("code")}, {"selected", id == o.selected}});
  }
  return {{"picker",
           {{"name", o.name},
            {"id", o.id},
            {"placeholder", o.placeholder},
            {"include_all", o.includeAll},
            {"all_selected", o.selected == "__all__"},
            {"required", o.required},
            {"options", options}}}};
}

std::string stepperDisplay(std::optional<double> v) {
  if (!v || std::isnan(*v)) return "";
  double r = std::round(*v);
  if (std::fabs(*v - r) < 1e-9) {
    std::ostringstream ss;
    ss << static_cast<long long>(r);
    return ss.str();
  }
  std::ostringstream ss;
  ss.precision(15);
  ss << *v;
  return ss.str();
}

json stepper(const StepperOptions& o) {
  return {{"stepper",
           {{"name", o.name},
            {"value", stepperDisplay(o.value)},
            {"integer", o.integerOnly},
            {"min", stepperDisplay(o.min)},
            {"has_max", o.max.has_value()},
            {"max", o.max ? stepperDisplay(*o.max) : ""},
            {"disabled", o.disabled},
            {"compact", o.compact},
            {"suffix", o.suffix},
            {"error", o.error},
            {"label", o.label}}}};
}

json photoUpload(const std::string& name, const std::string& value, const std::string& label,
                 bool required) {
  return {{"photo", {{"name", name}, {"value", value}, {"label", label}, {"required", required}}}};
}

}  // namespace harvella::web
