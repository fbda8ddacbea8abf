/*
 * Gathers into one DocumentSources what a document needs beside its record. The document type
 * selects the revision workflow and which people, branches and items are looked up, and every
 * query goes through the caller's Records handle.
 */
#include "services/document_reads.h"

#include "api/records.h"
#include "base/text.h"
#include "services/record_reads.h"

namespace harvella {

using nlohmann::json;

namespace {

// The `workflow` a record's revision diffs carry.
std::string_view revisionWorkflow(pdf::DocumentType type) {
  switch (type) {
    case pdf::DocumentType::Order:
      return "order";
    case pdf::DocumentType::Transfer:
      return "transfer";
    case pdf::DocumentType::Waste:
      return "waste";
    default:
      return {};
  }
}

}  // namespace

pdf::DocumentSources loadDocumentSources(api::Records& r, pdf::DocumentType type, json record,
                                         const json& viewer, TimePoint now) {
  pdf::DocumentSources s;
  const std::string id = textField(record, "id");
  // A type without a workflow, or a record without an id, skips the query and leaves the revisions
  // empty.
  if (auto wf = revisionWorkflow(type); !wf.empty() && !id.empty())
    s.revisions =
        r.select("revision_diffs", {.where = {{"entity_id", id}, {"workflow", std::string(wf)}},
                                    .sort = "created_at",
                                    .limit = 0});
  auto people =
      loadRecordPeople(r, pdf::documentPeople(type, record), pdf::documentBranches(type, record));
  s.users = std::move(people.users);
  s.branches = std::move(people.branches);
  s.items = itemsById(rowsWithIds(r, "items", pdf::documentItemIds(type, record)));
  // Moved only here, because the lookups above still read the record.
  s.record = std::move(record);
  s.viewer = viewer;
  s.now = now;
  return s;
}

}  // namespace harvella
