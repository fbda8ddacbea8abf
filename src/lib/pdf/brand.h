// The brand every document and report file carries: name, tagline, logo and
// colours.
#pragma once

#include <cstdint>
#include <string_view>

namespace harvella::pdf {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

namespace brand {
inline constexpr std::string_view kName = "Harvella";
inline constexpr std::string_view kTagline = "Inventory System";
// Under web/public, as the site serves it at /brand/harvella-logo.png.
inline constexpr std::string_view kLogoFile = "brand/harvella-logo.png";

inline constexpr Rgb kBordeaux{119, 26, 42};
inline constexpr Rgb kDeepBordeaux{85, 18, 30};
inline constexpr Rgb kIvory{250, 246, 239};
inline constexpr Rgb kInk{30, 22, 22};
inline constexpr Rgb kText{48, 44, 44};
inline constexpr Rgb kMuted{110, 104, 104};
inline constexpr Rgb kLine{220, 213, 205};
inline constexpr Rgb kSoftLine{236, 230, 222};
inline constexpr Rgb kWhite{255, 255, 255};
}  // namespace brand

}  // namespace harvella::pdf
