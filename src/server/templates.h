// Renders the embedded mustache templates with a JSON view model. Templates
// are named by their path under src/ without the extension
// ("pages/login/login", "components/layout/layout"); a template may include
// any other by that name as a partial ({{> components/page_header/page_header}}).
// Values are HTML-escaped unless the template uses triple braces, which only
// markup the server built itself may fill.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace harvella::web {

std::string render(const std::string& name, const nlohmann::json& view);
bool hasTemplate(const std::string& name);

}  // namespace harvella::web
