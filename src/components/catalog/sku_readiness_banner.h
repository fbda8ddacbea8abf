// The SKU readiness banner: one pill per check and the overall verdict.
#pragma once
#include <nlohmann/json.hpp>

#include "lib/catalog/sku_readiness.h"

namespace harvella::web {

// {title, tone, checks: [{text, tone, icon}]} for
// components/catalog/sku_readiness_banner.
nlohmann::json skuReadinessBannerView(const catalog::ReadinessBanner& b);

// A check's level as a badge tone: ok green, warn amber, fail red.
const char* readinessTone(const std::string& level);

// The badge class suffix of a rule's tone ("green", "amber", "red", "grey").
const char* badgeTone(const std::string& tone);

}  // namespace harvella::web
