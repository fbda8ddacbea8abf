// The views of the ERP console and mapping screens that have rules worth a
// test: the settings form (never the key), a connection test's card, a
// matcher's result box, the mapping rows and the auto-match dialog's states.
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/erp/settings.h"

namespace harvella::web {

// The settings card: the stored values (the key only as `key_set`), or the
// posted ones with their messages.
nlohmann::json erpSettingsView(const erp::ErpConnection& stored,
                               const erp::ErpSettingsForm* posted = nullptr,
                               const std::map<std::string, std::string>& errors = {});

// The connection test card: "Connected" or "Failed" and our own result as
// formatted text.
nlohmann::json connectionTestView(const nlohmann::json& result);

// The item matcher's result box: "Preview", "Applied" or "Failed", figures,
// the three tabs.
nlohmann::json itemMatchView(const nlohmann::json& result, bool overwrite);

// The auto-match dialog after a run: `preview`, `done` or `error` with their
// texts (the time-out and failure messages of a preview or an apply).
nlohmann::json autoMatchView(const nlohmann::json& result, bool dryRun, bool overwrite);

// A mapping row of one SKU.
nlohmann::json mappingRowView(const nlohmann::json& sku, bool canEdit);

}  // namespace harvella::web
