/*
 * Fills the proxy notice template with the peer's address and returns the rendered result.
 */
#include "components/common/proxy_notice.h"

#include "server/templates.h"

namespace harvella::web {

std::string proxyNotice(const std::string& peer) {
  return render("components/common/proxy_notice", {{"peer", peer}});
}

}  // namespace harvella::web
