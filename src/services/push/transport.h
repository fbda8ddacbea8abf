// Posting one push message to a push service.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "lib/push/endpoint.h"

namespace harvella::push {

struct PushPost {
  std::string url;
  Endpoint endpoint;
  std::string address;               // the checked address to connect to
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
};

struct PushPostResult {
  int status = 0;     // 0: no answer (connection, TLS or timeout failure)
  std::string error;  // why there was no answer
};

using PushTransport = std::function<PushPostResult(const PushPost&)>;

// libcurl: connects to the checked address only (the name is not looked up
// again), https only unless the endpoint is the tests' loopback http service,
// no redirects, no proxy, 5 s to connect and 10 s in all.
PushPostResult curlPost(const PushPost& post);

// What one answer means for the delivery.
enum class DeliveryOutcome {
  Delivered,  // 2xx
  Gone,       // 404, 410: the subscription has expired or was withdrawn
  Retry,      // no answer, 429, 5xx
  Failed,     // any other answer: trying again would not help
};
DeliveryOutcome outcomeOf(int status);

}  // namespace harvella::push
