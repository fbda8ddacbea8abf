#include "pages/records/record_pages.h"

#include "api/db.h"
#include "api/records.h"
#include "components/common/components.h"
#include "lib/errors.h"
#include "lib/record_access.h"
#include "lib/text.h"
#include "server/app.h"

namespace harvella::web {

namespace {

using AccessRule = bool (*)(const nlohmann::json&, const nlohmann::json&);

// Reads the record and lets the page go on only for those the rule admits;
// nothing of the record is drawn for anyone else.
nlohmann::json admittedRecord(PageContext& ctx, std::string_view table, AccessRule rule,
                              const char* missing, std::string_view refused) {
  const std::string id = ctx.param("id");
  auto record = ctx.app.db().readOnly(std::string(table) + ".get", [&](api::Records& r) {
    return r.get(table, id);
  });
  if (!record) throw NotFoundError(missing);
  if (!rule(ctx.user(), *record)) throw ForbiddenError(std::string(refused));
  return *record;
}

PageView recordPlaceholder(const std::string& title, const nlohmann::json& record) {
  std::string heading = textField(record, "reference_number");
  if (heading.empty()) heading = title;
  return {heading, "pages/system/placeholder",
          pageHeader(heading, textField(record, "branch_name"))};
}

}  // namespace

PageView wasteDetailPage(PageContext& ctx) {
  auto waste = admittedRecord(ctx, "waste", canViewWaste, "Not found", kNoWasteAccess);
  return recordPlaceholder("Waste Report", waste);
}

}  // namespace harvella::web
