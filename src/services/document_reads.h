// What a record's document prints beside the record, read in the caller's
// transaction: its revision diffs by the record's id (every one, oldest
// first), the people and branches it names (one read of each) and the master
// items of its lines (pack rules).
#pragma once

#include <nlohmann/json.hpp>

#include "lib/pdf/documents.h"

namespace harvella::api {
class Records;
}

namespace harvella {

// `record` is the admitted record; `viewer` the person who prints it.
pdf::DocumentSources loadDocumentSources(api::Records& r, pdf::DocumentType type,
                                         nlohmann::json record, const nlohmann::json& viewer,
                                         TimePoint now);

}  // namespace harvella
