// The administrators' banner about a proxy in front that is not trusted
// (server/proxy_watch.h): everyone behind it shares one address for the
// sign-in throttle.
#pragma once
#include <string>

namespace harvella::web {

// The banner's markup for the untrusted peer's address.
std::string proxyNotice(const std::string& peer);

}  // namespace harvella::web
