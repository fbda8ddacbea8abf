// The parts of HTTP the server decodes itself, apart from any socket: paths
// and query strings, url-encoded and multipart forms, the client address
// behind a proxy, and the encodings a client accepts.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"

namespace harvella::http::codec {

// %XX decoded; with plusAsSpace also '+' (query strings and forms, not paths).
// A malformed escape is kept as it is.
std::string percentDecode(std::string_view s, bool plusAsSpace);

// "a=1&b=2&a=3" into the multimap (a name without "=" gets an empty value).
void parseQuery(std::string_view text, std::multimap<std::string, std::string>& out);

// Whether the media type is "application/x-www-form-urlencoded" (any case,
// parameters ignored).
bool isUrlEncodedForm(std::string_view contentType);

// The boundary of a "multipart/form-data; boundary=..." type; nullopt when the
// type is not multipart or names no boundary.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// Splits a multipart/form-data body: parts with a file name go to `files`, the
// others to `params`. False when the body is malformed.
bool parseMultipart(std::string_view body, std::string_view boundary,
                    std::multimap<std::string, std::string>& params,
                    std::map<std::string, UploadedFile>& files);

// The client's address: the peer itself, unless the peer is one of the
// trusted proxies; then the nearest address in X-Forwarded-For that is not a
// trusted proxy (read from the right, as each proxy appends its peer).
std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies);
// Whether a trusted proxy says the client reached it over HTTPS
// (X-Forwarded-Proto "https", the first value when it lists several).
bool forwardedHttps(const std::string& peer, std::string_view forwardedProto,
                    const std::vector<std::string>& trustedProxies);

enum class Encoding { Identity, Brotli, Gzip };
// The best encoding an Accept-Encoding value allows among brotli and gzip
// (q=0 refuses one); Identity when neither.
Encoding preferredEncoding(std::string_view acceptEncoding);
// For answers compressed as they are sent: gzip whenever it is accepted (the
// faster of the two at equal size), else brotli, else Identity.
Encoding fastEncoding(std::string_view acceptEncoding);

// Whether a body of this media type gains from compression.
bool compressible(std::string_view contentType);

}  // namespace harvella::http::codec
