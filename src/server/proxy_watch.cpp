/*
 * Keeps the first peer noted for the life of the object, with a mutex guarding it across threads.
 */
#include "server/proxy_watch.h"

#include <spdlog/spdlog.h>

namespace harvella {

bool ProxyWatch::note(const std::string& peer) {
  {
    // Test and set share one lock, so of several threads arriving together one logs, after
    // unlocking.
    std::lock_guard lk(mu_);
    if (peer_) return false;
    peer_ = peer;
  }
  spdlog::warn(
      "requests carry X-Forwarded-For from {}, which is not a trusted proxy: the header is "
      "ignored and every client behind it shares that address, so failed sign-ins by some "
      "make all of them wait. If {} is your reverse proxy, name it with --trusted-proxy. "
      "(Logged once.)",
      peer, peer);
  return true;
}

std::optional<std::string> ProxyWatch::untrustedPeer() const {
  std::lock_guard lk(mu_);
  return peer_;
}

}  // namespace harvella
