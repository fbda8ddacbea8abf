// What a record's document reads beside the record, on both engines: every
// revision of the record by its id (not the newest of all records), oldest
// first, and the people, branches and items it names in one read each.
#include "services/document_reads.h"

#include <gmock/gmock.h>

#include "api/records.h"
#include "fixtures.h"

namespace harvella::testing {
namespace {

class DocumentReadsTest : public EngineTest {};

TEST_P(DocumentReadsTest, RevisionsByTheRecordsIdAndOneReadPerDirectory) {
  if (!ready()) return;
  Json order;
  db().transact("fixture", [&](api::Records& r) {
    r.insert("branches", {{"name", "Olaya"}, {"code", "OLY"}});
    const std::string branch = r.select("branches", {})[0]["id"];
    r.insert("users", {{"email", "sara@x.test"},
                       {"full_name", "Sara"},
                       {"assigned_branch_ids", Json::array({branch})}});
    r.insert("users", {{"email", "omar@x.test"}, {"full_name", "Omar"}});
    const std::string item = r.insert("items", {{"item_code", "LID"}, {"name_en", "Lids"}})["id"];
    order = r.insert("orders", {{"reference_number", "SO-1"},
                                {"branch_id", branch},
                                {"submitted_by_email", "Sara@x.test"},
                                {"reviewed_by_email", "omar@x.test"},
                                {"lines", Json::array({{{"item_id", item}}})}});
    // 230 revisions of this order among 230 of another and one of a transfer
    // that happens to carry the same id: older ones must not fall away.
    std::vector<Json> rows;
    for (int i = 0; i < 230; ++i) {
      rows.push_back({{"workflow", "order"},
                      {"entity_id", order["id"]},
                      {"summary_text", "rev " + std::to_string(i)}});
      rows.push_back({{"workflow", "order"}, {"entity_id", "another"}, {"summary_text", "x"}});
    }
    rows.push_back({{"workflow", "transfer"}, {"entity_id", order["id"]}, {"summary_text", "t"}});
    r.insertMany("revision_diffs", rows);
  });

  auto recording = std::make_unique<RecordingStorage>(database().open());
  RecordingStorage& storage = *recording;
  api::Db db2(std::move(recording));
  const auto src = db2.readOnly("document", [&](api::Records& r) {
    return loadDocumentSources(r, pdf::DocumentType::Order, order, Json::object(), now());
  });
  ASSERT_EQ(src.revisions.size(), 230u);
  EXPECT_EQ(src.revisions.front()["summary_text"], "rev 0");
  EXPECT_EQ(src.revisions.back()["summary_text"], "rev 229");
  EXPECT_EQ(src.users.size(), 2u);
  EXPECT_TRUE(src.users.contains("sara@x.test"));
  EXPECT_EQ(src.branches.size(), 1u);
  EXPECT_EQ(src.items.size(), 1u);
  int selects = 0;
  for (const auto& sql : storage.statements())
    if (sql.find("SELECT") != std::string::npos) ++selects;
  EXPECT_EQ(selects, 4) << "revisions, users, branches, items";
}

HARVELLA_BOTH_ENGINES(DocumentReadsTest);

}  // namespace
}  // namespace harvella::testing
