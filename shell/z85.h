// Z85 text for binary keys, and the per-launch key the shell makes at start.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace harvella::shell {

// Every four bytes become five base-85 digits, most significant first.
// Throws std::invalid_argument when the length is not a multiple of four.
std::string z85Encode(std::span<const std::uint8_t> bytes);

// Fills the buffer completely or throws.
using RandomFill = std::function<void(std::span<std::uint8_t>)>;

// Random bytes from the operating system: getrandom(2), or /dev/urandom where
// the kernel lacks that call. Throws std::runtime_error when neither gives them.
void osRandomBytes(std::span<std::uint8_t> out);

// The key of one launch: 16 random bytes as 20 characters of Z85.
std::string launchKey(const RandomFill& fill = osRandomBytes);

}  // namespace harvella::shell
