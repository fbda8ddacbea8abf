/*
 * Keeps the form key, the new record and the stored answer in one transaction, so a create that
 * throws leaves no claimed key behind and the form can be sent again.
 */
#include "workflow/create_once.h"

#include "api/db.h"
#include "api/records.h"
#include "base/errors.h"

namespace harvella::workflow {

using nlohmann::json;

CreatedOnce createOnce(api::Db& db, const OnceCreate& c,
                       const std::function<Creation(api::Records&)>& create,
                       const std::function<void(const json& created)>& after) {
  CreatedOnce done = db.transact(c.label, [&](api::Records& r) -> CreatedOnce {
    if (auto first = api::claimFormKey(r, c.key)) {
      auto stored = r.get(c.table, first->value("id", std::string()));
      if (!stored) throw ConflictError("This form was already sent. Reload the page to see it.");
      return {std::move(*stored), first->value("answer", json::object()), true};
    }
    Creation made = create(r);
    // Stores the id, not the row, since a repeat reads the row afresh. It must come before the
    // return, which moves `made` away.
    api::rememberFormKeyResult(r, c.key,
                               {{"id", made.record.value("id", json())}, {"answer", made.answer}});
    return {std::move(made.record), std::move(made.answer), false};
  });
  if (!done.repeated && after) after(done.record);
  return done;
}

}  // namespace harvella::workflow
