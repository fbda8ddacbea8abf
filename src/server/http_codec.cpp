/*
 * Turns raw HTTP text into values: url-encoded fields, multipart bodies, forwarding headers and
 * content-encoding choices. The functions do no I/O and share no state; they work on string views
 * and return results or fill containers the caller passes in. For a multipart request, the
 * boundary comes out of the content type first and is then handed to the body parser. The small
 * helpers at the top do the trimming, ASCII lowercasing and parameter lookup that the rest builds
 * on.
 */
#include "server/http_codec.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

namespace harvella::http::codec {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The result is a view into the caller's buffer, so it must not outlive that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only, so the result does not depend on the process locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The value of `name` in a header's "; name=value" parameters, quotes removed.
std::optional<std::string> headerParam(std::string_view header, std::string_view name) {
  // Scanning starts at the first ';', so the main value ahead of it is never taken for a
  // parameter. `name` must be passed in lower case, since only the header's side is folded; the
  // first match wins.
  size_t pos = header.find(';');
  while (pos != std::string_view::npos) {
    const size_t next = header.find(';', pos + 1);
    std::string_view part =
        trim(header.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1));
    const size_t eq = part.find('=');
    if (eq != std::string_view::npos && lower(trim(part.substr(0, eq))) == name) {
      std::string_view v = trim(part.substr(eq + 1));
      // The size check keeps a lone quote character from counting as both the opening and the
      // closing one.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
    pos = next;
  }
  return std::nullopt;
}

}  // namespace

std::string percentDecode(std::string_view s, bool plusAsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // An escape that is cut short or not hexadecimal stays as literal text: "%41" gives "A", while
    // "%4" and "%zz" come out unchanged.
    if (c == '%' && i + 2 < s.size()) {
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plusAsSpace && c == '+') ? ' ' : c;
  }
  return out;
}

// Adds to `out` without clearing it, and repeated names are all kept. "a=1&&b" adds a="1" and
// b="", the empty piece being skipped.
void parseQuery(std::string_view text, std::multimap<std::string, std::string>& out) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('&', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(pos, end - pos);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      if (eq == std::string_view::npos)
        out.emplace(percentDecode(pair, true), "");
      else
        out.emplace(percentDecode(pair.substr(0, eq), true),
                    percentDecode(pair.substr(eq + 1), true));
    }
    pos = end + 1;
  }
}

bool isUrlEncodedForm(std::string_view contentType) {
  return lower(trim(contentType.substr(0, contentType.find(';')))) ==
         "application/x-www-form-urlencoded";
}

std::optional<std::string> multipartBoundary(std::string_view contentType) {
  const size_t semi = contentType.find(';');
  if (lower(trim(contentType.substr(0, semi))) != "multipart/form-data") return std::nullopt;
  auto b = headerParam(contentType, "boundary");
  if (!b || b->empty() || b->size() > 200) return std::nullopt;
  return b;
}

// Returns true only on reaching the closing delimiter. Parts are stored as they are parsed, so
// after a false return `params` and `files` may already hold the earlier ones.
bool parseMultipart(std::string_view body, std::string_view boundary,
                    std::multimap<std::string, std::string>& params,
                    std::map<std::string, UploadedFile>& files) {
  const std::string delim = "--" + std::string(boundary);
  size_t pos = body.find(delim);
  if (pos == std::string_view::npos) return false;
  for (;;) {
    // At the top of each round `pos` stands on a delimiter; what follows it tells the end of the
    // body from another part.
    pos += delim.size();
    if (body.substr(pos, 2) == "--") return true;  // the closing delimiter
    if (body.substr(pos, 2) != "\r\n") return false;
    pos += 2;
    const size_t headEnd = body.find("\r\n\r\n", pos);
    if (headEnd == std::string_view::npos) return false;
    const std::string_view head = body.substr(pos, headEnd - pos);
    const size_t contentStart = headEnd + 4;
    // The line break before a delimiter belongs to the delimiter, so searching for both together
    // keeps it out of the content.
    const size_t next = body.find("\r\n" + delim, contentStart);
    if (next == std::string_view::npos) return false;
    const std::string_view content = body.substr(contentStart, next - contentStart);

    std::string disposition, partType;
    size_t lp = 0;
    while (lp < head.size()) {
      size_t le = head.find("\r\n", lp);
      if (le == std::string_view::npos) le = head.size();
      const std::string_view line = head.substr(lp, le - lp);
      const size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        const std::string name = lower(trim(line.substr(0, colon)));
        if (name == "content-disposition") disposition = std::string(trim(line.substr(colon + 1)));
        if (name == "content-type") partType = std::string(trim(line.substr(colon + 1)));
      }
      lp = le + 2;
    }
    const auto name = headerParam(disposition, "name");
    if (!name) return false;
    const auto filename = headerParam(disposition, "filename");
    // A part with an absent or empty file name becomes an ordinary field. Repeated fields are all
    // kept, whereas a second file under the same name replaces the first.
    if (filename && !filename->empty())
      files[*name] = UploadedFile{*filename, partType, std::string(content)};
    else
      params.emplace(*name, std::string(content));
    // Skips the line break only, leaving `pos` on the delimiter as the loop expects.
    pos = next + 2;
  }
}

std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
  auto trusted = [&](std::string_view a) {
    return std::find(trustedProxies.begin(), trustedProxies.end(), a) != trustedProxies.end();
  };
  // The header counts only when the direct peer is a listed proxy; otherwise a client could name
  // any address it liked.
  if (forwardedFor.empty() || !trusted(peer)) return peer;
  std::vector<std::string_view> hops;
  size_t pos = 0;
  while (pos <= forwardedFor.size()) {
    size_t end = forwardedFor.find(',', pos);
    if (end == std::string_view::npos) end = forwardedFor.size();
    if (auto a = trim(forwardedFor.substr(pos, end - pos)); !a.empty()) hops.push_back(a);
    pos = end + 1;
  }
  std::string result = peer;
  // Each proxy appends the address it saw, so the walk goes from the right and stops at the first
  // hop not listed. With proxies P and Q listed, peer P and header "x, c, Q" give c; "x" is never
  // looked at. If every hop is listed, the leftmost is returned.
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    result = std::string(*it);
    if (!trusted(*it)) break;
  }
  return result;
}

bool forwardedHttps(const std::string& peer, std::string_view forwardedProto,
                    const std::vector<std::string>& trustedProxies) {
  if (std::find(trustedProxies.begin(), trustedProxies.end(), peer) == trustedProxies.end())
    return false;
  // With a comma-separated list, the first entry decides. The length check comes first because the
  // view is not null-terminated.
  const std::string_view first = trim(forwardedProto.substr(0, forwardedProto.find(',')));
  return first.size() == 5 && strncasecmp(first.data(), "https", 5) == 0;
}

namespace {

// The weights an Accept-Encoding value gives brotli and gzip (-1: not named;
// "*" stands for an encoding not named).
struct Weights {
  double br = -1, gzip = -1;
};

Weights encodingWeights(std::string_view acceptEncoding) {
  double br = -1, gz = -1, star = -1;
  size_t pos = 0;
  while (pos < acceptEncoding.size()) {
    size_t end = acceptEncoding.find(',', pos);
    if (end == std::string_view::npos) end = acceptEncoding.size();
    std::string_view item = trim(acceptEncoding.substr(pos, end - pos));
    double q = 1;
    if (auto qv = headerParam(item, "q")) {
      // A weight is 0 to 1; "nan" or "-1" refuse the encoding, "1e9" is 1.
      q = std::strtod(qv->c_str(), nullptr);
      q = q >= 0 ? std::min(q, 1.0) : 0;
    }
    const std::string name = lower(trim(item.substr(0, item.find(';'))));
    if (name == "br") br = q;
    if (name == "gzip" || name == "x-gzip") gz = q;
    if (name == "*") star = q;
    pos = end + 1;
  }
  // "*" fills in only for encodings not named, so an explicit 0 still refuses: "gzip;q=0, *" gives
  // gzip 0 and brotli 1.
  return {br < 0 ? star : br, gz < 0 ? star : gz};
}

}  // namespace

Encoding preferredEncoding(std::string_view acceptEncoding) {
  const Weights w = encodingWeights(acceptEncoding);
  // Brotli wins a tie: "gzip, br" picks it, while "br;q=0.5, gzip" picks gzip. An encoding neither
  // named nor covered by "*" stays at -1 and fails the test above zero.
  if (w.br > 0 && w.br >= w.gzip) return Encoding::Brotli;
  if (w.gzip > 0) return Encoding::Gzip;
  return Encoding::Identity;
}

// Takes gzip whenever it is accepted at all, whatever its weight against brotli: "gzip;q=0.1, br"
// still gives gzip.
Encoding fastEncoding(std::string_view acceptEncoding) {
  const Weights w = encodingWeights(acceptEncoding);
  if (w.gzip > 0) return Encoding::Gzip;
  if (w.br > 0) return Encoding::Brotli;
  return Encoding::Identity;
}

bool compressible(std::string_view contentType) {
  const std::string t = lower(contentType.substr(0, contentType.find(';')));
  // Matching on the ending also covers suffixed types such as "application/problem+json".
  return t.starts_with("text/") || t.ends_with("json") || t.ends_with("javascript") ||
         t.ends_with("xml") || t == "image/svg+xml" || t == "image/x-icon";
}

}  // namespace harvella::http::codec
