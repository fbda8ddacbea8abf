/*
 * Works out which deployment the window opens, the addresses built from it and the data directory.
 * chooseDeploymentUrl picks and checks a base address, and startAddress later appends the start
 * path to such a base. All results depend on the arguments and compile-time constants alone.
 */
#include "shell/shell_config.h"

#include <stdexcept>

#ifndef HARVELLA_DEPLOYMENT_URL
#define HARVELLA_DEPLOYMENT_URL ""
#endif

namespace harvella::shell {

std::string startAddress(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string address(base);
  address += kStartPath;
  return address;
}

std::string_view builtInDeploymentUrl() { return HARVELLA_DEPLOYMENT_URL; }

namespace {

// The scheme must be lower case. A path after the host is allowed, but a query or fragment would
// swallow the "/?source=desktop" that startAddress appends.
void checkDeploymentUrl(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    throw std::invalid_argument("the deployment address must start with http:// or https://: " +
                                std::string(url));
  }
  if (rest.empty() || rest.front() == '/')
    throw std::invalid_argument("the deployment address names no host: " + std::string(url));
  if (rest.find_first_of("?#") != std::string_view::npos)
    throw std::invalid_argument("the deployment address cannot carry a query or fragment: " +
                                std::string(url));
}

}  // namespace

std::string chooseDeploymentUrl(std::string_view commandLine, std::string_view environment,
                                std::string_view builtIn) {
  // Only the first non-empty candidate is checked, so a malformed command-line address throws
  // instead of falling back to the environment.
  for (std::string_view url : {commandLine, environment, builtIn}) {
    if (url.empty()) continue;
    checkDeploymentUrl(url);
    return std::string(url);
  }
  return {};
}

std::filesystem::path userDataDirectory(std::string_view xdgDataHome, std::string_view home) {
  std::filesystem::path base;
  // A relative XDG value such as "data" is ignored: with home "/home/u" the result is
  // "/home/u/.local/share/harvella-inventory". The directory is not created here.
  if (!xdgDataHome.empty() && std::filesystem::path(xdgDataHome).is_absolute()) {
    base = xdgDataHome;
  } else if (!home.empty()) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    throw std::runtime_error("neither XDG_DATA_HOME nor HOME is set");
  }
  return base / kPackageName;
}

std::string packagedAddress(std::string_view path) {
  std::string address(kAppScheme);
  address += "://app";
  if (!path.starts_with('/')) address += '/';
  address += path;
  return address;
}

}  // namespace harvella::shell
