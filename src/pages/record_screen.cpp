/*
 * Loads one record for a screen described by a RecordScreen. Existence is checked first, then
 * canView, and only an admitted record has its revisions, people and branches loaded, all through
 * the same `r`.
 */
#include "pages/record_screen.h"

#include "api/records.h"
#include "base/errors.h"
#include "services/record_reads.h"

namespace harvella::web {

using nlohmann::json;

json admittedRecord(api::Records& r, const RecordScreen& s, const json& user,
                    const std::string& id) {
  auto record = r.get(std::string(s.table), id);
  if (!record) throw NotFoundError(std::string(s.notFound));
  if (!s.canView(user, *record)) throw ForbiddenError(std::string(s.noAccess));
  return *record;
}

RecordRead readRecord(api::Records& r, const RecordScreen& s, const json& user,
                      const std::string& id) {
  RecordRead d;
  d.record = admittedRecord(r, s, user, id);
  d.revisions = loadRevisions(r, id);
  // `people` and `branches` may be null in the declaration; an empty set then stands in for the
  // missing callback.
  auto people = loadRecordPeople(r, s.people ? s.people(d.record) : std::set<std::string>{},
                                 s.branches ? s.branches(d.record) : std::set<std::string>{});
  d.users = std::move(people.users);
  d.branches = std::move(people.branches);
  return d;
}

}  // namespace harvella::web
