// URL-safe Base64 without padding, the form the Push API and JWTs use.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace harvella::push {

std::string base64UrlEncode(std::string_view bytes);

// Reads URL-safe Base64 with or without "=" padding; the standard alphabet's
// "+" and "/" are read too. nullopt for anything else.
std::optional<std::string> base64UrlDecode(std::string_view text);

}  // namespace harvella::push
