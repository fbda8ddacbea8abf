// Parsing stored documents: every row a page reads is parsed, so this is on
// the path of every request.
//
// `parseDocument` gives exactly what nlohmann::json::parse gives (the same
// values and number kinds: a non-negative whole number is unsigned, a negative
// one signed, anything else or out of range a double; a repeated key keeps its
// last value) without the library's token-by-token lexer. Text it does not
// accept — malformed, or nested unusually deep — goes to nlohmann's parser,
// which throws its usual errors.
#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace harvella::api {

nlohmann::json parseDocument(std::string_view text);

}  // namespace harvella::api
