#include "components/layout/layout.h"

#include "lib/clock.h"
#include "lib/display_names.h"
#include "lib/nav.h"
#include "lib/saudi_time.h"
#include "lib/text.h"
#include "server/assets.h"
#include "server/templates.h"

namespace harvella::web {

using nlohmann::json;

std::string scriptJson(const json& j) {
  std::string s = j.dump();
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
  return out;
}

json assetUrls(Assets& a) {
  return {{"bootstrap_css", a.url("bootstrap", "css/bootstrap.min.css")},
          {"bootstrap_js", a.url("bootstrap", "js/bootstrap.bundle.min.js")},
          {"icons_css", a.url("icons", "bootstrap-icons.min.css")},
          {"htmx_js", a.url("htmx", "htmx.min.js")},
          {"app_css", a.url("public", "app.css")},
          {"app_js", a.url("public", "app.js")},
          {"forms_js", a.url("public", "forms.js")}};
}

const json& paletteEntries() {
  static const json entries = json::parse(R"JSON([
    {"label":"Dashboard","path":"/","keywords":"home main"},
    {"label":"Store Orders","path":"/store-orders","keywords":"warehouse supply request"},
    {"label":"New Store Order","path":"/store-orders/new","keywords":"create order warehouse"},
    {"label":"Central Kitchen Orders","path":"/ck-orders","keywords":"bakery coffee ck"},
    {"label":"New CK Order","path":"/ck-orders/new","keywords":"create ck kitchen"},
    {"label":"Order Fulfillment","path":"/fulfillment","keywords":"approve dispatch prepare"},
    {"label":"Receipts","path":"/receipts","keywords":"confirm delivery receive"},
    {"label":"Driver Queue","path":"/driver","keywords":"pickup delivery driver"},
    {"label":"Current Stock","path":"/stock","keywords":"inventory balance on hand"},
    {"label":"Record Sales","path":"/sales","keywords":"sell deduct pos"},
    {"label":"New POS Sale","path":"/sales/new-pos","keywords":"cart pos sell"},
    {"label":"Transfers","path":"/transfers","keywords":"move branch send"},
    {"label":"New Transfer","path":"/transfers/new","keywords":"create transfer send"},
    {"label":"Waste & Damaged","path":"/waste","keywords":"waste damaged expired"},
    {"label":"New Waste Report","path":"/waste/new","keywords":"report waste damage"},
    {"label":"Adjustments","path":"/adjustments","keywords":"adjust stock count"},
    {"label":"Exceptions","path":"/exceptions","keywords":"emergency override"},
    {"label":"Reports","path":"/reports","keywords":"analytics report data"},
    {"label":"Notifications","path":"/notifications","keywords":"alerts messages"},
    {"label":"Audit Log","path":"/audit","keywords":"history log track"},
    {"label":"Stock Items (Master)","path":"/master/items","keywords":"item raw material sku"},
    {"label":"Sales SKUs","path":"/master/sales-skus","keywords":"sellable product menu"},
    {"label":"Channel Pricing","path":"/master/pricing","keywords":"price channel delivery"},
    {"label":"Modifiers","path":"/master/modifiers","keywords":"addon extra shot"},
    {"label":"Catalog Overview","path":"/master/catalog","keywords":"catalog hub overview"},
    {"label":"Branches","path":"/master/branches","keywords":"branch location"},
    {"label":"Users","path":"/master/users","keywords":"team user role invite"}
  ])JSON");
  return entries;
}

std::string userInitial(const json& user) {
  auto first = [](const std::string& s) { return firstCharacter(trimView(s)); };
  std::string i;
  if (user.is_object() && user.contains("full_name") && user["full_name"].is_string())
    i = first(user["full_name"].get<std::string>());
  if (i.empty() && user.is_object() && user.contains("email") && user["email"].is_string())
    i = first(user["email"].get<std::string>());
  return i.empty() ? "U" : i;
}

json layoutView(const json& user, const std::string& path) {
  json nav = json::array();
  for (const auto& section : getNavForUser(user)) {
    json items = json::array();
    for (const auto& item : section.items)
      items.push_back({{"label", item.label},
                       {"path", item.path},
                       {"icon", item.icon},
                       {"active", isNavItemActive(item, path)}});
    nav.push_back({{"group", section.group}, {"heading", section.heading}, {"items", items}});
  }
  std::string name;
  if (user.contains("full_name") && user["full_name"].is_string())
    name = user["full_name"].get<std::string>();
  if (name.find_first_not_of(' ') == std::string::npos && user.contains("email") &&
      user["email"].is_string())
    name = user["email"].get<std::string>();
  return {{"nav", nav},
          {"user",
           {{"initial", userInitial(user)}, {"name", name}, {"role_label", getRoleLabel(user)}}},
          {"clock", formatSaudi(now())},
          {"palette_json", scriptJson(paletteEntries())}};
}

std::string renderDocument(Assets& assets, const DocumentParts& parts, const std::string& body) {
  return render("components/layout/document", {{"title", parts.title},
                                               {"csrf", parts.csrf},
                                               {"assets", assetUrls(assets)},
                                               {"flash_json", scriptJson(parts.flash)},
                                               {"body_class", parts.bodyClass},
                                               {"body", body}});
}

std::string renderInLayout(Assets& assets, const DocumentParts& parts, const json& user,
                           const std::string& path, const std::string& contentHtml) {
  json view = layoutView(user, path);
  view["content"] = contentHtml;
  view["csrf"] = parts.csrf;
  return renderDocument(assets, parts, render("components/layout/layout", view));
}

}  // namespace harvella::web
