// New Transfer (/transfers/new): the source's on-hand stock picker, the
// destination (a select, or the area manager's in-area / out-of-area chips
// with their exceptions), the dispatch photo, and the submit that creates the
// transfer through workflow/transfer_actions.h.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pages/page.h"

namespace harvella::web {

// The area manager's destination chips: {in: [...], out: [...], counts}.
// `allowed` are the area manager's own branch ids; `exceptions` their own
// transfer exceptions, newest first. A branch with an approved exception
// from `sourceId` is offered in the area (approved tone); out-of-area chips
// are locked and carry "Pending", "Approved" or "Request" (a link to the
// request page with from and to).
nlohmann::json destinationChips(const std::vector<nlohmann::json>& activeBranches,
                                const std::string& sourceId,
                                const std::vector<std::string>& allowed,
                                const std::vector<nlohmann::json>& exceptions,
                                const std::string& chosenId);

PageView transferNewPage(PageContext& ctx);
void transferCreateAction(PageContext& ctx);

}  // namespace harvella::web
