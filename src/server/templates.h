// Renders the embedded mustache templates with a JSON view model. Templates
// are named by their path under src/ without the extension
// ("pages/login/login", "components/layout/layout"); a template may include
// any other by that name as a partial ({{> components/page_header/page_header}}).
// Values are HTML-escaped unless the template uses triple braces, which only
// markup the server built itself may fill.
#pragma once
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harvella::web {

std::string render(const std::string& name, const nlohmann::json& view);
// The same, with markup placed by triple-brace tags of the given names
// (e.g. a page's HTML inside the layout) without copying it into the view.
std::string renderWith(const std::string& name, const nlohmann::json& view,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> html);
bool hasTemplate(const std::string& name);

// The names of every template built into the binary.
std::vector<std::string> templateNames();
// The template's text as written (its partials not expanded); empty when
// there is none of that name.
std::string templateSource(const std::string& name);
// Compiles the template (partials expanded) as rendering would; throws
// std::runtime_error naming the template and the fault when it is not valid.
void compileTemplate(const std::string& name);

}  // namespace harvella::web
