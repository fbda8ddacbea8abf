// The server's signing key: one random key kept in the database, so that
// every server process on the same database signs and checks alike. It signs
// the device passes of sign-in and the form tokens of the web pages.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace harvella::api {

class Db;

class SigningKey {
 public:
  // `key` holds the raw key bytes (32).
  explicit SigningKey(std::string key);
  // The stored key, made on first use; `limit` bounds the transaction.
  static SigningKey loadOrCreate(Db& db, std::chrono::milliseconds limit = {});

  // HMAC-SHA256 of the message for one purpose (a key signs several kinds of
  // things; a signature of one kind never passes for another), base64url.
  std::string sign(std::string_view purpose, std::string_view message) const;
  bool verify(std::string_view purpose, std::string_view message, std::string_view mac) const;

 private:
  std::string key_;
};

}  // namespace harvella::api
