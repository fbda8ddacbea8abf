/*
 * Checks a typed ERP address in stages: parse it, require https, extract the path, resolve the
 * host and classify every resolved address. The first failure sets problem and returns, so address
 * is filled only on success.
 */
#include "lib/erp/address.h"

#include <algorithm>

#include "base/text.h"

namespace harvella::erp {

CheckedErpAddress checkErpAddress(std::string_view baseUrl,
                                  const std::vector<std::string>& allowedHosts,
                                  const push::Resolver& resolve) {
  CheckedErpAddress out;
  auto parsed = push::parseEndpoint(baseUrl);
  if (!parsed) {
    out.problem = "The ERP address is not a valid address";
    return out;
  }
  out.endpoint = *parsed;
  if (out.endpoint.scheme != "https") {
    out.problem = "The ERP address must start with https://";
    return out;
  }
  // The path after the authority, if the ERP is served under one.
  const std::string url(baseUrl);
  const size_t authority = url.find("://") + 3;
  // A host followed by "/base/" gives the path "/base"; a lone "/" gives an empty path.
  const size_t slash = url.find('/', authority);
  if (slash != std::string::npos) {
    out.path = url.substr(slash);
    while (!out.path.empty() && out.path.back() == '/') out.path.pop_back();
  }
  const std::vector<std::string> addresses = resolve(out.endpoint.host);
  if (addresses.empty()) {
    out.problem = "The ERP host " + out.endpoint.host + " cannot be resolved";
    return out;
  }
  // Allowlist entries are trimmed and lowercased before the comparison. A match lifts only the
  // public-address rule; https and a resolvable host are still required.
  const bool allowlisted =
      std::any_of(allowedHosts.begin(), allowedHosts.end(),
                  [&](const std::string& h) { return lowerTrimmed(h) == out.endpoint.host; });
  // One non-public address among several rejects the host, whichever is listed first.
  for (const auto& a : addresses) {
    if (!allowlisted && push::classifyAddress(a) != push::AddressKind::Public) {
      out.problem = "The ERP host " + out.endpoint.host +
                    " is on a private, loopback or link-local address; the server's "
                    "configuration must allow it (HARVELLA_ERP_ALLOW_HOSTS)";
      return out;
    }
  }
  out.address = addresses.front();
  return out;
}

}  // namespace harvella::erp
