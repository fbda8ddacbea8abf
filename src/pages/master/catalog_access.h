// Who may change the sales catalog: administrators, whatever a screen showed.
#pragma once

#include "base/errors.h"
#include "lib/people/permissions.h"
#include "server/page_context.h"

namespace harvella::web {

inline void requireCatalogEditor(const PageContext& ctx) {
  if (!isAdmin(ctx.user())) throw ForbiddenError("Only administrators can edit the sales catalog.");
}

}  // namespace harvella::web
