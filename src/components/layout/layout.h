// The signed-in frame: sidebar of the role, top bar, offline banner, and the
// page inside it; and the bare document that standalone screens use.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace harvella::web {

class Assets;

struct DocumentParts {
  std::string title;
  std::string csrf;
  nlohmann::json flash = nlohmann::json::array();  // toasts to show on load
  std::string bodyClass;
};

// The asset addresses every document loads.
nlohmann::json assetUrls(Assets& assets);

// The view model of the layout for a user on a path.
nlohmann::json layoutView(const nlohmann::json& user, const std::string& path);

// The sign-in initial: first letter of the full name, else of the e-mail, else "U".
std::string userInitial(const nlohmann::json& user);

// The KSA clock of the top bar: {"time": "…"} for components/layout/clock.
nlohmann::json clockView();

// Renders a whole document around `bodyHtml` (markup the server built).
std::string renderDocument(Assets& assets, const DocumentParts& parts, const std::string& bodyHtml);
// Renders the layout with the page content inside, as a whole document.
std::string renderInLayout(Assets& assets, const DocumentParts& parts, const nlohmann::json& user,
                           const std::string& path, const std::string& contentHtml);

// The layout's page area (#hv-page) with the page content inside: the answer
// to an htmx request that targets the whole page area ("Try again").
std::string renderPageArea(const nlohmann::json& user, const std::string& path,
                           const std::string& contentHtml);

// JSON for a <script type="application/json"> block ("<" escaped).
std::string scriptJson(const nlohmann::json& j);

}  // namespace harvella::web
