/*
 * Writes 16 bytes as UUID text and makes random version 4 identifiers, drawing the bytes from
 * libsodium.
 */
#include "api/uuid_text.h"

#include <sodium.h>

namespace harvella::api {

std::string uuidText(const unsigned char bytes[16]) {
  static const char* hex = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[bytes[i] >> 4];
    s += hex[bytes[i] & 15];
  }
  return s;
}

std::string newId() {
  static const int init = sodium_init();
  (void)init;
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  return formatUuidV4(b);
}

std::string formatUuidV4(unsigned char b[16]) {
  // Overwrites the caller's array: 0xff becomes 0x4f here and 0xbf in byte 8.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  return uuidText(b);
}

}  // namespace harvella::api
