/*
 * Talks JSON-RPC to the ERP over HTTPS, one blocking request at a time. The public reads build a
 * body with a fresh id and hand it to call, which posts it, parses the answer against that id and
 * repeats lost requests. Each post checks the configured address again and connects only to the
 * address that check returned. Every failure raised here is an ErpFailure whose kind tells the
 * cause. The uid returned by authenticate is what allProducts needs, so the login comes first.
 */
#include "services/erp_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <thread>

#include "lib/erp/address.h"

namespace harvella::erp {

namespace {

// Collects the answer body and remembers whether the size cap cut it off, since curl's own result
// code would show only a write error.
struct Sink {
  std::string data;
  bool overflow = false;
};

// An answer of exactly kMaxAnswerBytes still fits. The chunk that would pass the cap is dropped
// whole, so data never grows beyond it.
size_t keepCapped(char* data, size_t size, size_t n, void* out) {
  auto* s = static_cast<Sink*>(out);
  if (s->data.size() + size * n > kMaxAnswerBytes) {
    s->overflow = true;
    return 0;  // curl stops with a write error
  }
  s->data.append(data, size * n);
  return size * n;
}

// True for a numeric IPv4 or IPv6 address. The 16-byte buffer fits the larger of the two, and its
// content is not used.
bool isLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// What a lost answer may be retried after (reads only).
struct Transient : ErpFailure {
  using ErpFailure::ErpFailure;
};

}  // namespace

ErpClient::ErpClient(ErpConnection connection, ErpServerSettings server, push::Resolver resolve)
    : connection_(std::move(connection)),
      server_(std::move(server)),
      resolve_(std::move(resolve)) {}

// Sends one request and returns the raw body of a 2xx answer. Transient is thrown only for
// failures that call may repeat, and any other failure is final.
std::string ErpClient::post(const std::string& body) {
  if (!connection_.complete())
    throw ErpFailure(ErpFailure::Kind::NotConfigured,
                     "The ERP connection is not set up: enter its address, database, login and "
                     "API key on the Odoo console");
  const auto checked = checkErpAddress(connection_.baseUrl, server_.allowedHosts, resolve_);
  if (!checked.ok()) throw ErpFailure(ErpFailure::Kind::Refused, checked.problem);
  std::unique_ptr<CURL, void (*)(CURL*)> c(curl_easy_init(), curl_easy_cleanup);
  if (!c) throw ErpFailure(ErpFailure::Kind::Network, "The HTTP client is not available");
  CURL* h = c.get();
  const std::string url = connection_.baseUrl + "/jsonrpc";
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Accept: application/json");
  // An empty Expect header stops curl from sending "Expect: 100-continue" and waiting for the
  // server's go-ahead before a larger body.
  headers = curl_slist_append(headers, "Expect:");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headersOwned(headers, curl_slist_free_all);
  curl_slist* pin = nullptr;
  // Pins the host name to the checked address, so curl does not resolve it a second time and reach
  // a different one. The entry reads host:port:address, with brackets around an IPv6 address
  // because it contains colons itself. A literal host needs no lookup and so no pin.
  if (!isLiteral(checked.endpoint.host)) {
    const std::string addr = checked.address.find(':') != std::string::npos
                                 ? "[" + checked.address + "]"
                                 : checked.address;
    pin = curl_slist_append(
        nullptr,
        (checked.endpoint.host + ":" + std::to_string(checked.endpoint.port) + ":" + addr).c_str());
  }
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> pinOwned(pin, curl_slist_free_all);
  Sink sink;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  if (pin) curl_easy_setopt(h, CURLOPT_RESOLVE, pin);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // The empty string also turns off proxies named in the environment. Through a proxy, the pinned
  // address would no longer decide where the connection goes.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // Keeps curl from using signals for its timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!server_.caFile.empty()) {
    // The extra authority beside the system's own.
    curl_easy_setopt(h, CURLOPT_CAINFO, server_.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(connection_.connectTimeoutSeconds) * 1000L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(connection_.timeoutSeconds) * 1000L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // curl keeps only this pointer, so body must outlive the transfer. The explicit size below
  // spares it from looking for a terminating null.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keepCapped);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(h);
  // Tested before rc, because an overflow also ends the transfer with an error and would otherwise
  // be reported as an unreachable ERP.
  if (sink.overflow)
    throw ErpFailure(ErpFailure::Kind::TooLarge,
                     "The ERP's answer is larger than this server accepts");
  if (rc == CURLE_OPERATION_TIMEDOUT)
    throw ErpFailure(
        ErpFailure::Kind::Timeout,
        "The ERP did not answer within " + std::to_string(connection_.timeoutSeconds) + " s");
  if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR ||
      rc == CURLE_SEND_ERROR)
    throw Transient(ErpFailure::Kind::Network,
                    std::string("Could not reach the ERP: ") + curl_easy_strerror(rc));
  if (rc != CURLE_OK)
    throw ErpFailure(ErpFailure::Kind::Network,
                     std::string("Could not reach the ERP: ") + curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300 && status < 400)
    throw ErpFailure(ErpFailure::Kind::Redirect,
                     "The ERP answered with a redirect (HTTP " + std::to_string(status) +
                         "); check its address. Redirects are not followed.");
  if (status == 502 || status == 503 || status == 504)
    throw Transient(ErpFailure::Kind::Http, "The ERP answered HTTP " + std::to_string(status));
  if (status < 200 || status >= 300)
    throw ErpFailure(ErpFailure::Kind::Http, "The ERP answered HTTP " + std::to_string(status));
  return std::move(sink.data);
}

// Makes at most three attempts, pausing 300 ms after the first and 600 ms after the second.
// Timeouts, refusals and RPC errors are not Transient and leave at once.
nlohmann::json ErpClient::call(const nlohmann::json& body, int64_t id, bool idempotent) {
  const std::string text = body.dump();
  for (int attempt = 0;; ++attempt) {
    try {
      auto answer = parseRpcAnswer(post(text), id);
      if (answer.error)
        throw ErpFailure(ErpFailure::Kind::Rpc, "The ERP refused: " + *answer.error);
      return std::move(answer.result);
    } catch (const Transient& e) {
      // Rethrown as a plain ErpFailure with the same kind and message, since Transient is known
      // only inside this file.
      if (!idempotent || attempt >= 2) throw ErpFailure(e.kind(), e.what());
      std::this_thread::sleep_for(std::chrono::milliseconds(300 * (attempt + 1)));
    }
  }
}

// Needs no login call first, but post still demands a complete connection. An answer without a
// text version gives an empty string.
std::string ErpClient::serverVersion() {
  const int64_t id = nextId_++;
  auto r = call(versionCall(id), id, true);
  if (r.is_object() && r.contains("server_version") && r["server_version"].is_string())
    return r["server_version"].get<std::string>();
  return {};
}

// Odoo answers a wrong login with false rather than an RPC error, so anything but a positive
// integer counts as denied.
int64_t ErpClient::authenticate() {
  const int64_t id = nextId_++;
  auto r = call(authenticateCall(connection_.database, connection_.login, connection_.apiKey, id),
                id, true);
  if (!r.is_number_integer() || r.get<int64_t>() <= 0)
    throw ErpFailure(ErpFailure::Kind::Denied,
                     "The ERP refused the login or API key for database " + connection_.database);
  return r.get<int64_t>();
}

std::vector<ErpProduct> ErpClient::allProducts(int64_t uid) {
  std::vector<ErpProduct> out;
  const std::vector<std::string> fields(std::begin(kProductFields), std::end(kProductFields));
  for (int64_t offset = 0;; offset += kProductPageSize) {
    const int64_t id = nextId_++;
    auto rows =
        call(searchReadCall(connection_.database, uid, connection_.apiKey, "product.product",
                            nlohmann::json::array(), fields, offset, kProductPageSize, id),
             id, true);
    if (!rows.is_array())
      throw ErpFailure(ErpFailure::Kind::Rpc, "The ERP's product list is not a list");
    auto page = productsFromRows(rows);
    out.insert(out.end(), page.begin(), page.end());
    // Checked after each page, so an oversized catalogue stops the loop early instead of being
    // read to its end.
    if (static_cast<int64_t>(out.size()) > kMaxProducts)
      throw ErpFailure(ErpFailure::Kind::TooLarge,
                       "The ERP holds more than " + std::to_string(kMaxProducts) +
                           " products; this matcher reads at most that many");
    // A short page is the last one. The raw rows are counted, not the parsed products, so a row
    // yielding no product could not end the loop too soon. A catalogue filling exactly two pages
    // takes a third request, which returns no rows.
    if (static_cast<int64_t>(rows.size()) < kProductPageSize) break;
  }
  return out;
}

}  // namespace harvella::erp
