// Who the desktop program is, the one window it opens and where that window
// points. Nothing here touches GTK, so it can be checked on its own.
#pragma once
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace harvella::shell {

inline constexpr std::string_view kProductName = "Harvella Inventory";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kBundleIdentifier = "com.harvella.inventory";
inline constexpr std::string_view kPackageName = "harvella-inventory";
inline constexpr std::string_view kAuthors = "Harvella";
inline constexpr std::string_view kDescription = "Harvella Inventory & Operations — desktop shell";
inline constexpr std::array<std::string_view, 5> kBundleIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};

struct WindowSettings {
  std::string_view label;
  std::string_view title;
  int width;
  int height;
  int minWidth;
  int minHeight;
};

// The only window the program ever creates.
inline constexpr WindowSettings kMainWindow{"main", kProductName, 1400, 900, 900, 600};

// Appended to the deployment's base address to form the address the window opens.
inline constexpr std::string_view kStartPath = "/?source=desktop";

// The program's own URI scheme, serving the packaged front-end.
inline constexpr std::string_view kAppScheme = "harvella-app";

// The deployment's base address followed by "/?source=desktop"; slashes that
// end the base are dropped first so the result never has a doubled slash.
std::string startAddress(std::string_view base);

// The deployment base address built into this program (the CMake setting
// HARVELLA_DEPLOYMENT_URL); empty when the build names none.
std::string_view builtInDeploymentUrl();

// The deployment the window opens: the command line's --url, else the
// environment's HARVELLA_URL, else the built-in one; the first that is not
// empty wins. Empty when none names one (the shell then runs its own server).
// Throws std::invalid_argument when the chosen address is not an http(s)
// address of a host, or carries a query or fragment.
std::string chooseDeploymentUrl(std::string_view commandLine, std::string_view environment,
                                std::string_view builtIn);

// Where a stand-alone shell keeps its data: $XDG_DATA_HOME/harvella-inventory,
// or ~/.local/share/harvella-inventory when XDG_DATA_HOME is unset or not an
// absolute path. Throws std::runtime_error when neither is known.
std::filesystem::path userDataDirectory(std::string_view xdgDataHome, std::string_view home);

// The address of a packaged file, e.g. "/index.html" -> "harvella-app://app/index.html".
std::string packagedAddress(std::string_view path);

}  // namespace harvella::shell
