// Pieces shared by the Branches and Users screens.
#pragma once
#include <string>
#include <vector>

#include "lib/permissions.h"
#include "pages/page.h"

namespace harvella::web {

inline constexpr const char* kAdminRequired = "Admin access required.";

// Every value of a repeated form field (checkbox lists), in posted order.
inline std::vector<std::string> paramValues(const http::Request& req, const std::string& name) {
  std::vector<std::string> out;
  auto [b, e] = req.params.equal_range(name);
  for (auto it = b; it != e; ++it) out.push_back(it->second);
  return out;
}

// These screens and their actions belong to administrators, whatever the
// guard of the route says. Answers 403 with the error toast and returns
// true for anyone else.
inline bool refusedUnlessAdmin(PageContext& ctx) {
  if (isAdmin(ctx.user())) return false;
  ctx.res.status = 403;
  triggerToast(ctx.res, "error", kAdminRequired);
  return true;
}

}  // namespace harvella::web
