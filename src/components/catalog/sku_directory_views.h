// The SKU directory's pieces as view data: a SKU's card and compact row
// (with its actions menu), from the SKU, its linked item, its facts and its
// family. Laid out by components/catalog/sku_card, sku_list_row and
// sku_actions_menu.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "lib/catalog/sku_readiness.h"

namespace harvella::web {

// The actions menu: "Manage SKU" (admins), "Open in", archive or restore.
nlohmann::json skuActionsMenuView(const std::string& id, const std::string& code, bool recipe,
                                  bool archived, bool canEdit);

// One SKU of the directory: what its card and its compact row show.
nlohmann::json skuDirectoryView(const nlohmann::json& sku, const nlohmann::json& item,
                                const catalog::SkuFacts& facts, const std::string& family,
                                bool canEdit);

}  // namespace harvella::web
