/*
 * Draws random bytes from the kernel and writes them as base-85 text. launchKey joins the two
 * halves: it has its fill function load a 16-byte buffer, then passes that to z85Encode. Both
 * random readers loop until the buffer is full and throw otherwise, so no partly filled key is
 * returned.
 */
#include "shell/z85.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace harvella::shell {

namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

[[noreturn]] void noRandomness(const char* what) {
  throw std::runtime_error(std::string("the operating system supplied no random bytes (") + what +
                           ": " + std::strerror(errno) + ")");
}

void readUrandom(std::span<std::uint8_t> out) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) noRandomness("/dev/urandom");
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file sets no errno, so EIO gives the message a reason.
      if (n == 0) errno = EIO;
      // close may overwrite errno, which noRandomness still has to report.
      const int saved = errno;
      ::close(fd);
      errno = saved;
      noRandomness("/dev/urandom");
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

std::string z85Encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0)
    throw std::invalid_argument("Z85 needs a multiple of four bytes, got " +
                                std::to_string(bytes.size()));
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // Widening first keeps the 24-bit shift of a byte of 0x80 or more out of a signed int's sign
    // bit.
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char digits[5];
    // Digits come out last first. Bytes 0, 0, 0, 86 give value 86, hence digits 0, 0, 0, 1, 1 and
    // the text "00011".
    for (int d = 4; d >= 0; --d) {
      digits[d] = kAlphabet[value % 85];
      value /= 85;
    }
    text.append(digits, 5);
  }
  return text;
}

void osRandomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Only the part still unfilled is handed on.
      if (errno == ENOSYS) return readUrandom(out.subspan(done));
      noRandomness("getrandom");
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string launchKey(const RandomFill& fill) {
  std::array<std::uint8_t, 16> bytes{};
  fill(bytes);
  return z85Encode(bytes);
}

}  // namespace harvella::shell
