// A create under its form's one-time key (api/form_keys.h) as one call: the
// key is claimed first in the create's transaction, the create writes, the
// key keeps what the post answered, and the create's effects follow the
// commit. A repeat of the post (a double click, a browser's resend, a retry
// whose first try committed) writes nothing, runs no effect and answers with
// the first post's record and answer.
//
//   const CreatedOnce done = createOnce(
//       ctx.db, {.label = "waste.submit", .table = "waste", .key = key},
//       [&](api::Records& r) -> Creation {
//         json report = r.insert("waste", ...);
//         return {std::move(report), {{"toast", toast}}};
//       },
//       [&](const json& created) { afterCreate(ctx, created, auditOf(created), notice); });
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "api/form_keys.h"

namespace harvella::api {
class Db;
class Records;
}  // namespace harvella::api

namespace harvella::workflow {

struct OnceCreate {
  std::string label{};  // names the transaction: "waste.submit"
  std::string table{};  // the created record's table: a repeat answers with its row
  api::FormKey key{};   // as posted; an empty key creates on every post
};

// What a create wrote: its record, and whatever else its post answers with
// (the toast, say), kept with the key for a repeat.
struct Creation {
  nlohmann::json record;
  nlohmann::json answer = nlohmann::json::object();
};

struct CreatedOnce {
  nlohmann::json record;  // as created; for a repeat, as stored now
  nlohmann::json answer;  // as the first post gave it
  bool repeated = false;
};

// Runs `create` in one transaction under the key; after the commit of a
// first post, `after` (may be null) gets the created record. A repeat whose
// record is gone since is refused with ConflictError; a key of another
// person or action, or a malformed one, with UserError (api/form_keys.h).
CreatedOnce createOnce(api::Db& db, const OnceCreate& c,
                       const std::function<Creation(api::Records&)>& create,
                       const std::function<void(const nlohmann::json& created)>& after = nullptr);

}  // namespace harvella::workflow
