// The HTTP request codec on damaged requests. Each raw request goes through
// the parser the server uses (Boost.Beast, with the server's limits), and a
// request it reads is decoded the way the server decodes it: the path and
// query, the client address, the form or multipart body, the encodings.
// Every request ends as a 4xx answer or as a decoded request; nothing
// decoded is made up (every part is taken from the request).
#define BOOST_BEAST_USE_STD_STRING_VIEW
#include <boost/beast/http.hpp>
#include <map>

#include "fuzz.h"
#include "server/http_codec.h"

namespace harvella::fuzz {

namespace {

namespace bhttp = boost::beast::http;
namespace codec = http::codec;

constexpr std::size_t kHeaderLimit = 64 * 1024;  // ServerOptions::maxHeaderBytes
constexpr std::size_t kBodyLimit = 256 * 1024;

bool contains(std::string_view whole, std::string_view part) {
  return whole.find(part) != std::string_view::npos;
}

// The status the connection layer answers for a parse error (as the server
// maps them), or 0 when the request was read whole.
int parse(std::string_view raw, bhttp::request_parser<bhttp::string_body>& p) {
  p.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
  p.body_limit(kBodyLimit);
  p.eager(true);
  boost::beast::error_code ec;
  while (!p.is_done()) {
    const std::size_t used = p.put(boost::asio::buffer(raw.data(), raw.size()), ec);
    raw.remove_prefix(used);
    if (ec == bhttp::error::need_more) ec = {};
    if (ec) break;
    if (used == 0 && !p.is_done()) {  // all there is has been read: the client is gone
      p.put_eof(ec);
      if (!ec && !p.is_done()) ec = bhttp::error::partial_message;
      break;
    }
  }
  if (!ec) return 0;
  if (ec == bhttp::error::body_limit) return 413;
  if (ec == bhttp::error::header_limit) return 431;
  return 400;
}

// percentDecode never lengthens a text and changes nothing without escapes.
std::string decoded(std::string_view s, bool plusAsSpace) {
  std::string out = codec::percentDecode(s, plusAsSpace);
  if (out.size() > s.size()) finding("percentDecode made the text longer");
  if (!contains(s, "%") && !(plusAsSpace && contains(s, "+")) && out != s)
    finding("percentDecode changed a text without escapes");
  return out;
}

void query(std::string_view text, std::multimap<std::string, std::string>& params) {
  const std::size_t before = params.size();
  codec::parseQuery(text, params);
  const auto pairs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) + 1;
  if (params.size() - before > pairs) finding("parseQuery found more fields than the text has");
}

// The server's decoding of a request read whole; 400 for a malformed
// multipart body, else 0.
int decode(const bhttp::request<bhttp::string_body>& msg) {
  const std::string_view target = msg.target();
  const size_t qm = target.find('?');
  std::multimap<std::string, std::string> params;
  (void)decoded(target.substr(0, qm), false);
  if (qm != std::string_view::npos) query(target.substr(qm + 1), params);

  std::map<std::string, std::string> headers;
  for (const auto& f : msg) {
    std::string key(f.name_string());
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headers.emplace(std::move(key), std::string(f.value()));
  }
  auto header = [&](const char* name) {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  };

  const std::string peer = "10.0.0.1";
  const std::string forwarded = header("x-forwarded-for");
  const std::string client = codec::clientAddress(peer, forwarded, {peer, "10.0.0.2"});
  if (client != peer && !contains(forwarded, client))
    finding("clientAddress answered an address the request does not hold: " + client);

  const std::string accept = header("accept-encoding");
  const bool none = codec::preferredEncoding(accept) == codec::Encoding::Identity;
  if (none != (codec::fastEncoding(accept) == codec::Encoding::Identity))
    finding("preferredEncoding and fastEncoding disagree on whether anything is accepted");

  const std::string type = header("content-type");
  (void)codec::compressible(type);
  const std::string& body = msg.body();
  if (auto boundary = codec::multipartBoundary(type)) {
    std::multimap<std::string, std::string> fields;
    std::map<std::string, http::UploadedFile> files;
    if (!codec::parseMultipart(body, *boundary, fields, files)) return 400;
    for (const auto& [name, file] : files)
      if (!contains(body, name) || !contains(body, file.content) || !contains(body, file.filename))
        finding("a multipart file holds bytes the body does not");
    for (const auto& [name, value] : fields)
      if (!contains(body, name) || !contains(body, value))
        finding("a multipart field holds bytes the body does not");
  } else if (codec::isUrlEncodedForm(type)) {
    query(body, params);
  }
  return 0;
}

const std::vector<std::string> kTokens = {
    "\r\n",
    "\r\n\r\n",
    ": ",
    "; ",
    "=",
    "&",
    "%",
    "%2",
    "%zz",
    "%25",
    "+",
    "?",
    "--",
    "--X",
    "--X--",
    "\"",
    ",",
    ";q=0",
    ";q=0.5",
    ";q=1e999",
    ";q=nan",
    "br",
    "gzip",
    "*",
    "Content-Length: 0\r\n",
    "Content-Length: 99999999999999999999\r\n",
    "Transfer-Encoding: chunked\r\n",
    "Content-Type: multipart/form-data; boundary=X\r\n",
    "Content-Type: application/x-www-form-urlencoded\r\n",
    "Content-Disposition: form-data; name=\"f\"; filename=\"a.png\"\r\n",
    "X-Forwarded-For: 10.0.0.2, 203.0.113.9\r\n",
    "Accept-Encoding: br;q=0, gzip\r\n",
    "0\r\n\r\n",
    "ffffffffffffffff\r\n",
    " HTTP/1.1\r\n",
    "\t",
};

}  // namespace

std::string fuzzRequests(Run& run) {
  Mutator m(run.seed, kTokens);
  std::map<int, long> answers;
  for (long i = 0; i < run.iterations; ++i) {
    const std::string raw = m.mutate(run.corpus[m.below(run.corpus.size())], run.corpus);
    trying(raw);
    bhttp::request_parser<bhttp::string_body> p;
    int status = parse(raw, p);
    if (status == 0) status = decode(p.get());
    if (status != 0 && (status < 400 || status > 499))
      finding("answered " + std::to_string(status));
    ++answers[status];

    // The codec on the raw bytes too, which the parser would mostly refuse.
    std::multimap<std::string, std::string> params;
    std::map<std::string, http::UploadedFile> files;
    (void)decoded(raw, m.oneIn(2));
    query(raw, params);
    (void)codec::parseMultipart(raw, m.oneIn(2) ? "X" : raw.substr(0, m.below(8)), params, files);
    (void)codec::multipartBoundary(raw);
    (void)codec::preferredEncoding(raw);
    (void)codec::clientAddress("10.0.0.1", raw, {"10.0.0.1"});
  }
  std::string summary = std::to_string(answers[0]) + " decoded";
  for (const auto& [status, n] : answers)
    if (status) summary += ", " + std::to_string(n) + " answered " + std::to_string(status);
  return summary;
}

}  // namespace harvella::fuzz
