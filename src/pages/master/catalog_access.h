// Who may open the catalog's dialogs and tabs: administrators only (the
// frame refuses their posts the same way).
#pragma once

#include "base/errors.h"
#include "lib/people/permissions.h"
#include "pages/page.h"

namespace harvella::web {

inline void requireCatalogEditor(const PageContext& ctx) {
  if (!isAdmin(ctx.user())) throw ForbiddenError("Only administrators can edit the sales catalog.");
}

}  // namespace harvella::web
