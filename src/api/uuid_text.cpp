/*
 * Writes the 16 bytes in order, two digits each, with a dash before bytes 4, 6, 8 and 10.
 */
#include "api/uuid_text.h"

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

}  // namespace harvella::api
