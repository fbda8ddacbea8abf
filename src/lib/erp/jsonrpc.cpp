/*
 * Builds JSON-RPC 2.0 requests for the ERP and reads its answers. The call builders all end in
 * rpcCall, and searchReadCall goes through executeKwCall. The id given to a builder must also be
 * given to parseRpcAnswer, which checks it; productsFromRows then turns a result into products.
 */
#include "lib/erp/jsonrpc.h"

namespace harvella::erp {

using nlohmann::json;

json rpcCall(const std::string& service, const std::string& method, json args, int64_t id) {
  return {{"jsonrpc", "2.0"},
          {"method", "call"},
          {"params", {{"service", service}, {"method", method}, {"args", std::move(args)}}},
          {"id", id}};
}

json authenticateCall(const std::string& db, const std::string& login, const std::string& key,
                      int64_t id) {
  return rpcCall("common", "authenticate", json::array({db, login, key, json::object()}), id);
}

json versionCall(int64_t id) { return rpcCall("common", "version", json::array(), id); }

json executeKwCall(const std::string& db, int64_t uid, const std::string& key,
                   const std::string& model, const std::string& method, json args, json kwargs,
                   int64_t id) {
  return rpcCall("object", "execute_kw",
                 json::array({db, uid, key, model, method, std::move(args), std::move(kwargs)}),
                 id);
}

json searchReadCall(const std::string& db, int64_t uid, const std::string& key,
                    const std::string& model, json domain, const std::vector<std::string>& fields,
                    int64_t offset, int64_t limit, int64_t id) {
  // The domain is wrapped in an array because it is a single positional argument. The fixed order
  // by id keeps pages consistent: offset 200 with limit 100 continues where offset 100 ended.
  return executeKwCall(
      db, uid, key, model, "search_read", json::array({std::move(domain)}),
      {{"fields", fields}, {"offset", offset}, {"limit", limit}, {"order", "id asc"}}, id);
}

RpcAnswer parseRpcAnswer(const std::string& body, int64_t id) {
  RpcAnswer out;
  // With exceptions turned off, malformed text yields a discarded value, which fails the object
  // check below.
  const json j = json::parse(body, nullptr, false);
  if (!j.is_object() || j.value("jsonrpc", "") != "2.0") {
    out.error = "The ERP's answer is not JSON-RPC";
    return out;
  }
  // Checked before the id, because JSON-RPC allows an error answer to carry a null id. An error
  // member that is null counts as no error.
  if (auto e = j.find("error"); e != j.end() && !e->is_null()) {
    std::string message;
    if (e->is_object()) {
      // The message inside data is preferred over the general one; if both are empty, a fixed text
      // keeps out.error from being empty.
      if (auto d = e->find("data"); d != e->end() && d->is_object())
        message = d->value("message", "");
      if (message.empty()) message = e->value("message", "");
    }
    out.error = message.empty() ? "The ERP reported an error" : message;
    return out;
  }
  if (!j.contains("id") || j["id"] != json(id)) {
    out.error = "The ERP's answer does not match the request";
    return out;
  }
  if (!j.contains("result")) {
    out.error = "The ERP's answer has no result";
    return out;
  }
  out.result = j["result"];
  return out;
}

// Rows without a positive integer id are skipped, so the list can be shorter than the page
// received.
std::vector<ErpProduct> productsFromRows(const json& rows) {
  std::vector<ErpProduct> out;
  if (!rows.is_array()) return out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    if (!r.is_object()) continue;
    const auto id = r.find("id");
    if (id == r.end() || !id->is_number_integer() || id->get<int64_t>() <= 0) continue;
    ErpProduct p;
    p.id = id->get<int64_t>();
    // Odoo sends false for an empty text field, so a value that is not a string leaves the member
    // empty.
    if (auto n = r.find("name"); n != r.end() && n->is_string()) p.name = n->get<std::string>();
    if (auto c = r.find("default_code"); c != r.end() && c->is_string())
      p.defaultCode = c->get<std::string>();
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace harvella::erp
