// The system reset: what it clears, what it keeps, the typed phrase that
// guards it and the view of its result. Pure; the deletion itself is
// services/system_reset.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace harvella {

// The phrase an administrator types to enable the reset.
inline constexpr std::string_view kResetPhrase = "YNRHG NLCFOAJJ";

// Exactly the phrase: case-sensitive, nothing trimmed.
bool resetPhraseMatches(std::string_view typed);

// A table the reset empties and the name its count is shown under.
struct ClearedTable {
  std::string_view table;
  std::string_view label;
  bool listed;  // shown under "Will be cleared"; the others are what would be left as ghosts
};

// In the order they are locked and emptied: the workflow records first (the
// tables a workflow step locks before it touches stock), then stock, then
// what hangs off them.
const std::vector<ClearedTable>& clearedTables();

// The labels of "Will be preserved".
const std::vector<std::string_view>& preservedLabels();

// One finished reset.
struct ResetOutcome {
  std::vector<std::pair<std::string, int64_t>>
      counts;  // table → rows deleted, in clearedTables order
  int64_t totalCleared = 0;
  std::string finishedAt;  // ISO-8601 UTC
  std::string resetBy;     // the administrator's address
};

// The newest reset as system_resets keeps it.
struct LastReset {
  std::string resetBy;
  std::string resetAt;
  int64_t totalCleared = 0;
};

// The result as the page's card shows it: `total_cleared`, `finished_at`,
// `finished_label` (Riyadh date and time), `tiles` (label, count).
nlohmann::json resetResultView(const ResetOutcome& outcome);

}  // namespace harvella
