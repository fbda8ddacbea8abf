/*
 * Sends one prepared message with a blocking libcurl request and sorts the answer into what the
 * sender should do next. curlPost() reports failures in its result, where status 0 stands for no
 * answer, and outcomeOf() turns that status into a retry.
 */
#include "services/push/transport.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

namespace harvella::push {
namespace {

// Keeps at most 512 bytes for the error text but reports all as taken, since libcurl aborts the
// transfer on a smaller count. With 500 held and 100 arriving, 12 are kept and 100 returned.
size_t keepSome(char* data, size_t size, size_t n, void* out) {
  auto* s = static_cast<std::string*>(out);
  if (s->size() < 512) s->append(data, std::min(size * n, 512 - s->size()));
  return size * n;
}

// A numeric host is connected to as it is; a name is pinned to its address.
bool isLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

PushPostResult curlPost(const PushPost& post) {
  PushPostResult out;
  std::unique_ptr<CURL, void (*)(CURL*)> c(curl_easy_init(), curl_easy_cleanup);
  if (!c) {
    out.error = "curl is not available";
    return out;
  }
  CURL* h = c.get();
  curl_slist* headers = nullptr;
  for (const auto& line : post.headers) headers = curl_slist_append(headers, line.c_str());
  // A header name with no value removes libcurl's own Expect header, so the body is not held back
  // for a 100 answer.
  headers = curl_slist_append(headers, "Expect:");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headersOwned(headers, curl_slist_free_all);
  curl_slist* resolve = nullptr;
  if (!isLiteral(post.endpoint.host)) {
    // The entry has the form host:port:address. An IPv6 address, known by its colons, is put in
    // brackets to keep it apart from the separators.
    const std::string addr =
        post.address.find(':') != std::string::npos ? "[" + post.address + "]" : post.address;
    resolve = curl_slist_append(
        nullptr,
        (post.endpoint.host + ":" + std::to_string(post.endpoint.port) + ":" + addr).c_str());
  }
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> resolveOwned(resolve, curl_slist_free_all);
  std::string answer;
  curl_easy_setopt(h, CURLOPT_URL, post.url.c_str());
  // Fills libcurl's name cache for this host and port. The URL keeps the name, so the certificate
  // is still checked against it.
  if (resolve) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, post.endpoint.scheme == "http" ? "http" : "https");
  // Following a redirect would lead to a host that was not checked; a 3xx answer ends as Failed
  // instead.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // The empty string also switches off proxies set in the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl does not copy the body, so `post` must live until the transfer ends. The explicit size
  // matters because encrypted bytes may include zeros.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, post.body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keepSome);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  const CURLcode rc = curl_easy_perform(h);
  // out.status is still 0 here, which outcomeOf() maps to Retry.
  if (rc != CURLE_OK) {
    out.error = curl_easy_strerror(rc);
    return out;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  out.status = static_cast<int>(status);
  if (status >= 300) out.error = answer.substr(0, 200);
  return out;
}

// The order of tests leaves Failed for the rest: 400 and 413 end the delivery, while 429 and 503
// bring another attempt.
DeliveryOutcome outcomeOf(int status) {
  if (status >= 200 && status < 300) return DeliveryOutcome::Delivered;
  if (status == 404 || status == 410) return DeliveryOutcome::Gone;
  if (status == 0 || status == 429 || status >= 500) return DeliveryOutcome::Retry;
  return DeliveryOutcome::Failed;
}

}  // namespace harvella::push
