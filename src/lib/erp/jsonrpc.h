// The ERP's JSON-RPC external API, as messages: a call to a service's
// method (POST <base>/jsonrpc, JSON-RPC 2.0, method "call"), and the answer
// read back into a result or an error. Pure; services/erp_client sends them.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace harvella::erp {

// {"jsonrpc": "2.0", "method": "call", "params": {"service", "method", "args"}, "id"}.
nlohmann::json rpcCall(const std::string& service, const std::string& method, nlohmann::json args,
                       int64_t id);

// common.authenticate(db, login, key, {}): the user id, or false.
nlohmann::json authenticateCall(const std::string& db, const std::string& login,
                                const std::string& key, int64_t id);
// common.version().
nlohmann::json versionCall(int64_t id);
// object.execute_kw(db, uid, key, model, method, args, kwargs).
nlohmann::json executeKwCall(const std::string& db, int64_t uid, const std::string& key,
                             const std::string& model, const std::string& method,
                             nlohmann::json args, nlohmann::json kwargs, int64_t id);
// search_read over `model` with `domain`, one page: fields, offset, limit, order by id.
nlohmann::json searchReadCall(const std::string& db, int64_t uid, const std::string& key,
                              const std::string& model, nlohmann::json domain,
                              const std::vector<std::string>& fields, int64_t offset, int64_t limit,
                              int64_t id);

// An answer: the result, or the error's message (the server's own words,
// e.g. "Access Denied", never the request).
struct RpcAnswer {
  nlohmann::json result;
  std::optional<std::string> error;
};
// A body that is not a JSON-RPC answer to `id` is an error too.
RpcAnswer parseRpcAnswer(const std::string& body, int64_t id);

// A product of the ERP (product.product), as the matchers need it.
struct ErpProduct {
  int64_t id = 0;
  std::string name;
  std::string defaultCode;  // the Internal Reference; empty when the ERP has none (false)
};
// The rows of a search_read over product.product; rows without a whole id
// above zero are left out.
std::vector<ErpProduct> productsFromRows(const nlohmann::json& rows);

inline constexpr const char* kProductFields[] = {"id", "name", "default_code"};

}  // namespace harvella::erp
