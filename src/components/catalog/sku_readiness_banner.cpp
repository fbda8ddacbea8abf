/*
 * Maps readiness levels and rule tones to badge colours and builds the banner from them, with one
 * entry per check in the order given.
 */
#include "components/catalog/sku_readiness_banner.h"

namespace harvella::web {

using nlohmann::json;

const char* readinessTone(const std::string& level) {
  // A level other than ok or warn turns red, so an unknown one shows as a failure.
  return level == "ok" ? "emerald" : level == "warn" ? "amber" : "red";
}

const char* badgeTone(const std::string& tone) {
  if (tone == "green") return "emerald";
  if (tone == "amber") return "amber";
  if (tone == "red") return "red";
  // Unlike a level, an unknown tone is neutral; "grey" ends here.
  return "muted";
}

json skuReadinessBannerView(const catalog::ReadinessBanner& b) {
  json checks = json::array();
  for (const auto& c : b.checks)
    checks.push_back({{"text", c.label + " · " + c.detail},
                      {"tone", readinessTone(c.level)},
                      {"icon", c.level == "ok"     ? "bi-check-circle"
                               : c.level == "warn" ? "bi-exclamation-circle"
                                                   : "bi-x-circle"}});
  return {{"title", b.title}, {"tone", readinessTone(b.level)}, {"checks", std::move(checks)}};
}

}  // namespace harvella::web
