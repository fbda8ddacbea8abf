/*
 * Asks the PDF module which modes a record offers and turns each into a menu entry with a link
 * under the record's own page.
 */
#include "components/documents/document_menu.h"

namespace harvella::web {

using nlohmann::json;

json documentMenuView(pdf::DocumentType type, const json& record, const std::string& path,
                      bool inRow) {
  json items = json::array();
  for (auto mode : pdf::offeredModes(type, record)) {
    // Any mode other than Final gets the operational wording, so a further mode would need its own
    // label and hint here.
    const bool final = mode == pdf::DocumentMode::Final;
    items.push_back({{"href", path + "/pdf?mode=" + std::string(pdf::documentModeName(mode))},
                     {"mode", pdf::documentModeName(mode)},
                     {"label", final ? "Final / Archive PDF" : "Operational PDF"},
                     {"hint", final ? "Completed record for audit & archive"
                                    : "For print, delivery & signatures"}});
  }
  // With no offered mode the menu is still returned, with an empty item list.
  return {{"document_menu",
           {{"button", "Export PDF"},
            {"heading", "Branded Document"},
            {"note", "Generated as branded Harvella document"},
            {"in_row", inRow},
            {"items", std::move(items)}}}};
}

}  // namespace harvella::web
