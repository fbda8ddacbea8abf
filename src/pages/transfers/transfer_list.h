// The transfers list (/transfers): one page of the transfers within the
// user's reach, newest first, with status tabs and a search, read in SQL.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "api/record_types.h"
#include "pages/page.h"

namespace harvella::web {

// The rows a user may see: drivers the transfers they carry; branch-scoped
// users those from or to their branches plus the loads they carry as area
// manager; everyone else all. A known `status` filters to it; `q` searches
// the reference and both branch names.
api::ListQuery transferListQuery(const nlohmann::json& user, const std::string& status,
                                 const std::string& q, int64_t page, int64_t pageSize);

PageView transfersPage(PageContext& ctx);

}  // namespace harvella::web
