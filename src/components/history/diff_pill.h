// The pill beside a changed quantity, laid out by
// components/history/diff_pill from the revisions module's diffPill.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>

#include "lib/audit/revisions.h"

namespace harvella::web {

// {"pill": {"text", "tone", "small"}}, or {"pill": null} when there is no
// pill to show (the partial then renders nothing).
nlohmann::json diffPillView(const std::optional<DiffPill>& pill, bool small = false);

}  // namespace harvella::web
