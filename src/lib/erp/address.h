// The ERP's address is typed by an administrator and the server connects to
// it: a way into the company network. Only https; the host is resolved and
// every address must be public unicast, unless the operator allowlisted the
// host in the server's configuration (an ERP on the company network). The
// client then connects to the address that was checked.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "lib/push/endpoint.h"

namespace harvella::erp {

struct CheckedErpAddress {
  push::Endpoint endpoint;
  std::string path;     // the base address's path, without a trailing "/"
  std::string address;  // the numeric address to connect to
  std::string problem;  // empty when allowed; otherwise the message for the console
  bool ok() const { return problem.empty(); }
};

CheckedErpAddress checkErpAddress(std::string_view baseUrl,
                                  const std::vector<std::string>& allowedHosts,
                                  const push::Resolver& resolve = push::resolveHost);

}  // namespace harvella::erp
