// The text form of a 16-byte UUID: 8-4-4-4-12 lowercase hex digits, and new
// random identifiers in that form.
#pragma once

#include <string>

namespace harvella::api {

std::string uuidText(const unsigned char bytes[16]);
// A random identifier (UUID v4 text).
std::string newId();
// UUID v4 text from 16 bytes (version and variant bits are set here).
std::string formatUuidV4(unsigned char bytes[16]);

}  // namespace harvella::api
