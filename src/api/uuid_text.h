// The text form of a 16-byte UUID: 8-4-4-4-12 lowercase hex digits.
#pragma once

#include <string>

namespace harvella::api {

std::string uuidText(const unsigned char bytes[16]);

}  // namespace harvella::api
