// The console's ERP settings, kept with the server's secrets (app_secrets,
// one row per setting, shared by every server on the database). The API key
// is stored there like the server's other keys and is never read back into a
// page: the console only learns whether one is set.
#pragma once
#include "lib/erp/settings.h"

namespace harvella::api {
class Db;
}

namespace harvella::erp {

ErpConnection loadErpConnection(api::Db& db);
// Every setting in one transaction.
void saveErpConnection(api::Db& db, const ErpConnection& connection);

}  // namespace harvella::erp
