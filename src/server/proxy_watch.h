// Requests that name a client in X-Forwarded-For but come from a peer not
// named with --trusted-proxy: the header is ignored, so everyone behind
// that peer shares its address, and a handful of failed sign-ins there slow
// down signing in for all of them. The first such peer is logged once and
// kept, so that administrators can be told.
#pragma once
#include <mutex>
#include <optional>
#include <string>

namespace harvella {

class ProxyWatch {
 public:
  // A request carried X-Forwarded-For from `peer`, not a trusted proxy.
  // True the first time (when it was logged).
  bool note(const std::string& peer);
  // The first such peer; nullopt while there was none.
  std::optional<std::string> untrustedPeer() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> peer_;
};

}  // namespace harvella
