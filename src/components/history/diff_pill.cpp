/*
 * Wraps an optional pill for its partial, with null standing for none.
 */
#include "components/history/diff_pill.h"

namespace harvella::web {

nlohmann::json diffPillView(const std::optional<DiffPill>& pill, bool small) {
  if (!pill) return {{"pill", nullptr}};
  return {{"pill", {{"text", pill->text}, {"tone", pill->tone}, {"small", small}}}};
}

}  // namespace harvella::web
