// One-time form keys: a form that creates a record (an order, a transfer, a
// waste report, a request, a sale, an adjustment) carries a random key
// rendered with it. The create claims the key inside its own transaction,
// under the key's unique index; a repeat of the same post (a double click, a
// retry after a time-out whose first try committed, a resend from the browser)
// finds the key taken and answers with the first result, writing nothing.
//
//   auto done = db.transact("waste.create", [&](api::Records& r) {
//     if (auto first = claimFormKey(r, key)) return replay(*first);
//     Json created = r.insert("waste", ...);
//     rememberFormKeyResult(r, key, {{"id", created["id"]}});
//     return created;
//   });
//
// Two posts of one key at once: on SQLite write transactions run one after
// the other; on PostgreSQL the second insert waits for the first transaction
// and then sees its row. A create that rolls back releases its key with it.
#pragma once
#include <optional>
#include <string>

#include "api/storage.h"

namespace harvella::api {

class Records;

// The key a form carries, as posted (`_form_key`), and who sends it.
struct FormKey {
  std::string key;         // empty: the post carries none (no repeat protection)
  std::string action;      // "waste.create": a key answers only for the action it was made for
  std::string user_email;  // the signed-in person; a key answers only for them
};

// A fresh key for a rendered form: 128 random bits, URL-safe base64 (22
// characters).
std::string newFormKey();

// Whether `key` has the shape newFormKey makes (16–64 characters of
// A–Z a–z 0–9 - _).
bool isWellFormedFormKey(const std::string& key);

// Claims the key for this transaction. Returns nullopt when the key is new
// (the transaction now holds it and should store its result), or the result
// the first post stored. An empty key claims nothing and returns nullopt.
// Throws UserError for a malformed key, and for a key used before by another
// person or for another action (a forged or reused key).
std::optional<Json> claimFormKey(Records& r, const FormKey& k);

// Stores what a repeat of the post answers with (the created record's id,
// its reference, the toast). No-op for an empty key.
void rememberFormKeyResult(Records& r, const FormKey& k, const Json& result);

}  // namespace harvella::api
