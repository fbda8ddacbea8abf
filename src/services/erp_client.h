// The ERP's JSON-RPC external API over libcurl. Every request goes to the
// address lib/erp/address checked (https only, public addresses unless the
// host is allowlisted), pinned with CURLOPT_RESOLVE; redirects are not
// followed; an answer past kMaxAnswerBytes is refused; connect and total
// time-outs come from the console's settings. Reads are retried on a lost
// connection or a 502/503/504, at most twice; a write is never retried.
// Nothing of a request or answer is logged (they carry the API key).
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/erp/jsonrpc.h"
#include "lib/erp/settings.h"
#include "lib/push/endpoint.h"

namespace harvella::erp {

inline constexpr size_t kMaxAnswerBytes = 16u << 20;
inline constexpr int64_t kProductPageSize = 500;
inline constexpr int64_t kMaxProducts = 100'000;

class ErpFailure : public std::runtime_error {
 public:
  enum class Kind {
    NotConfigured,
    Refused,
    Timeout,
    Network,
    Http,
    Redirect,
    TooLarge,
    Rpc,
    Denied
  };
  ErpFailure(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }
  bool timedOut() const { return kind_ == Kind::Timeout; }

 private:
  Kind kind_;
};

class ErpClient {
 public:
  ErpClient(ErpConnection connection, ErpServerSettings server,
            push::Resolver resolve = push::resolveHost);

  // common.version: the server's version text ("17.0").
  std::string serverVersion();
  // common.authenticate: the API user's id. Denied for a wrong login or key.
  int64_t authenticate();
  // Every product.product (id, name, default_code), paged, at most kMaxProducts.
  std::vector<ErpProduct> allProducts(int64_t uid);

  const ErpConnection& connection() const { return connection_; }

 private:
  nlohmann::json call(const nlohmann::json& body, int64_t id, bool idempotent);
  std::string post(const std::string& body);

  ErpConnection connection_;
  ErpServerSettings server_;
  push::Resolver resolve_;
  int64_t nextId_ = 1;
};

}  // namespace harvella::erp
