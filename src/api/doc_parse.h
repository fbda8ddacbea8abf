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
#include <string>
#include <string_view>
#include <vector>

namespace harvella::api {

nlohmann::json parseDocument(std::string_view text);

// The document without the named top-level fields, each replaced by
// "<field>_count": its number of elements, or null when it is not a list. The
// left-out values are checked and stepped over, never built: a list row of an
// order counts its lines without parsing them. Text that parseDocument
// refuses, in a counted field or elsewhere, throws the same error.
nlohmann::json parseDocumentCounting(std::string_view text,
                                     const std::vector<std::string>& countInstead);

}  // namespace harvella::api
