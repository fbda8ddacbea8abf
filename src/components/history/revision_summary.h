// The revision summary shown inside a timeline entry: the one-line summary
// with count chips, expanding to the list of line and field changes.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace harvella::web {

// {"revision": {...}} for components/history/revision_summary from a
// revision: a `revision_diffs` row, or anything with its fields
// (`summary_text` or `summary`, `totals`, `line_diffs`, `request_diffs`,
// `decision`). Counts come from `totals`, else from the line diffs; a
// rejection is shown in the rose tone.
nlohmann::json revisionSummaryView(const nlohmann::json& revision);

}  // namespace harvella::web
