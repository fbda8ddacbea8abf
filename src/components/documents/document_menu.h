// The "Export PDF" menu of a record: the modes its document offers, in menu
// order, each a download link. View for the partial
//   components/documents/document_menu  {document_menu: {...}}
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "lib/pdf/documents.h"

namespace harvella::web {

// {"document_menu": {button, heading, note, items: [{href, label, hint,
// mode}]}}; `path` is the record's page ("/orders/42"), the links are
// "{path}/pdf?mode={mode}". `inRow` places the menu on a table row.
nlohmann::json documentMenuView(pdf::DocumentType type, const nlohmann::json& record,
                                const std::string& path, bool inRow = false);

}  // namespace harvella::web
