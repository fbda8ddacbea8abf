// The HTTP layer: event-driven sockets (Boost.Asio, requests parsed by
// Boost.Beast) feeding a bounded pool of handler threads. Waiting connections
// cost a little memory and no thread; only a complete request takes a worker.
#define BOOST_BEAST_USE_STD_STRING_VIEW
#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <limits>
#include <mutex>
#include <regex>
#include <thread>

#include "base/text.h"
#include "server/compression.h"
#include "server/http.h"
#include "server/http_codec.h"

namespace harvella::http {

// toRequest() stores header names in lower case, so the name asked for is lowered to match. An
// absent header and an empty one both give "".
std::string Request::header(const std::string& name) const {
  std::string key = name;
  for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = headers.find(key);
  return it == headers.end() ? "" : it->second;
}

// Names are matched exactly, case included. Query and form values share this map, and a parameter
// without a value looks the same as an absent one.
std::string Request::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

std::string Request::formField(const std::string& name) const {
  auto it = form.find(name);
  return it == form.end() ? "" : it->second;
}

// Walks the Cookie header piece by piece: in "a=1; b=2" the second piece is " b=2", which loses
// its leading space before the name is compared. The first match wins and its value is returned as
// sent, without decoding.
std::string Request::cookie(const std::string& name) const {
  const std::string all = header("cookie");
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(pos, end - pos);
    size_t b = part.find_first_not_of(' ');
    if (b != std::string::npos) part = part.substr(b);
    auto eq = part.find('=');
    if (eq != std::string::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
    pos = end + 1;
  }
  return "";
}

std::string Request::bearerToken() const {
  const std::string h = header("authorization");
  // The length test makes a scheme with nothing after it count as no token.
  if (h.size() > 7 && (h.rfind("Bearer ", 0) == 0 || h.rfind("bearer ", 0) == 0))
    return h.substr(7);
  return "";
}

void Response::json(int code, const nlohmann::json& j) {
  status = code;
  // dump() throws on strings that are not valid UTF-8; in a route handler that ends in the 500
  // answer of runRoutes().
  body = j.dump();
  contentType = "application/json";
}

void Response::html(int code, std::string markup) {
  status = code;
  body = std::move(markup);
  contentType = "text/html; charset=utf-8";
}

void Response::redirect(const std::string& location, int code) {
  status = code;
  setHeader("Location", location);
}

// Appends without replacing, so two Set-Cookie calls give two header lines. Names and values are
// checked for line breaks later, in serialize().
void Response::setHeader(const std::string& name, const std::string& value) {
  headers.emplace_back(name, value);
}

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct CompiledRoute {
  std::string method;
  // A pattern without regular-expression characters is compared as text.
  std::optional<std::string> literal;
  std::regex pattern;
  Handler handler;
  QuickHandler quick;
};

bool literalPattern(const std::string& p) {
  return p.find_first_of(".*+?()[]{}|^$\\") == std::string::npos;
}

// What the sessions share with the server; kept alive by each session so a
// connection may finish after the server object is gone.
struct Shared {
  ServerOptions options;
  std::vector<CompiledRoute> routes;
  bool anyQuick = false;
  Handler bodyTooLarge;
  std::unique_ptr<asio::thread_pool> workers;
  // How often a connection looks at its deadline.
  std::chrono::milliseconds tick{1000};
  std::optional<asio::ssl::context> tls;

  // Guards the two counters below, which connections on different I/O threads change.
  std::mutex mu;
  int open = 0;
  std::unordered_map<std::string, int> perClient;

  // Compares the address as text, so an entry must be written just as welcome() formats the peer.
  bool trusted(const std::string& addr) const {
    const auto& p = options.trustedProxies;
    return std::find(p.begin(), p.end(), addr) != p.end();
  }
  // Counts a new connection; false when it is over a limit.
  bool admit(const std::string& addr) {
    std::lock_guard lk(mu);
    if (open >= options.maxConnections) return false;
    // A trusted proxy speaks for many clients, so the per-client limit does not apply to it,
    // though its connections still count towards `open`. With a limit of 2, an address holding 2
    // connections is refused a third.
    if (options.maxConnectionsPerClient > 0 && !trusted(addr) &&
        perClient[addr] >= options.maxConnectionsPerClient)
      return false;
    ++open;
    ++perClient[addr];
    return true;
  }
  // Undoes one successful admit(); the session's destructor calls it. Erasing an entry that
  // reaches zero keeps the map to addresses with an open connection.
  void release(const std::string& addr) {
    std::lock_guard lk(mu);
    --open;
    if (auto it = perClient.find(addr); it != perClient.end() && --it->second <= 0)
      perClient.erase(it);
  }
};

// A line break inside a name or value would end the header there and turn the rest into a header
// of its own.
bool headerSafe(std::string_view v) { return v.find_first_of("\r\n") == std::string_view::npos; }

// A short answer of the connection layer itself; the connection closes after it.
std::string plainAnswer(int status, std::string_view text) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " +
                    std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(status))) +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                    std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n";
  out += text;
  return out;
}

// An answer ready to be written. The body is held either in `owned` or as a view of stored bytes,
// so a stored file is sent without being copied.
struct Outgoing {
  std::string head;
  std::string owned;
  std::string_view stored;  // bytes that outlive the server (Response::stored)
  bool fromStore = false;
  bool sendBody = true;
  std::function<void(std::shared_ptr<EventChannel>)> stream;
  // Computed on demand because moving the object may move the bytes of `owned`; take the view only
  // once the object is in its final place.
  std::string_view body() const {
    if (!sendBody) return {};
    return fromStore ? stored : std::string_view(owned);
  }
};

// The most a request body of this media type may hold.
std::size_t bodyLimitFor(const ServerOptions& options, std::string_view contentType) {
  return codec::isUrlEncodedForm(contentType) ? options.maxFormBytes : options.maxBodyBytes;
}

Request toRequest(bhttp::request<bhttp::string_body>&& msg, const std::string& peer,
                  const Shared& shared, std::size_t limitExceeded, bool& malformed) {
  Request q;
  q.method = std::string(msg.method_string());
  const std::string_view target = msg.target();
  const size_t qm = target.find('?');
  q.path = codec::percentDecode(target.substr(0, qm), false);
  for (const auto& f : msg) {
    std::string key(f.name_string());
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    q.headers.emplace(std::move(key), std::string(f.value()));
  }
  q.remoteAddr =
      codec::clientAddress(peer, q.header("x-forwarded-for"), shared.options.trustedProxies);
  if (!q.header("x-forwarded-for").empty() && !shared.trusted(peer)) q.untrustedForwarder = peer;
  q.viaHttps = shared.tls.has_value() || codec::forwardedHttps(peer, q.header("x-forwarded-proto"),
                                                               shared.options.trustedProxies);
  if (qm != std::string_view::npos) codec::parseQuery(target.substr(qm + 1), q.params);
  if (limitExceeded) {
    q.bodyLimitExceeded = limitExceeded;
    return q;
  }
  const std::string type = q.header("content-type");
  if (auto boundary = codec::multipartBoundary(type)) {
    malformed = !codec::parseMultipart(msg.body(), *boundary, q.form, q.files);
  } else {
    q.body = std::move(msg.body());
    if (codec::isUrlEncodedForm(type)) codec::parseQuery(q.body, q.form);
  }
  q.params.insert(q.form.begin(), q.form.end());
  return q;
}

// A request whose body was over its limit: the router's own answer, or a
// JSON 413.
void answerTooLarge(const Shared& shared, const Request& q, Response& r) {
  if (shared.bodyTooLarge) {
    try {
      shared.bodyTooLarge(q, r);
      return;
    } catch (const std::exception& e) {
      spdlog::error("{} {}: {}", q.method, q.path, e.what());
      // Drops whatever the failed handler had already set, so the JSON answer starts clean.
      r = Response{};
    }
  }
  r.json(413, nlohmann::json{{"error", "The request is too large (more than " +
                                           sizeText(q.bodyLimitExceeded) + ")"}});
}

// The route that answers `method` (HEAD as GET) on `path`, its groups in `matches`.
const CompiledRoute* findRoute(const Shared& shared, std::string_view method,
                               const std::string& path, std::vector<std::string>& matches) {
  if (method == "HEAD") method = "GET";
  for (const auto& route : shared.routes) {
    if (route.method != method) continue;
    if (route.literal) {
      if (*route.literal != path) continue;
      matches.assign(1, path);
      return &route;
    }
    std::smatch m;
    if (!std::regex_match(path, m, route.pattern)) continue;
    matches.clear();
    for (const auto& g : m) matches.push_back(g.str());
    return &route;
  }
  return nullptr;
}

void failedHandler(const Request& q, Response& r, const char* what) {
  spdlog::error("{} {}: {}", q.method, q.path, what);
  r = Response{};
  r.json(500, nlohmann::json{{"error", "Internal server error"}});
}

// Runs the route of `q`: its quick handler first, then the pooled one when the
// quick one passes. On the I/O thread (`quickOnly`) the pooled handler is not
// run: false then means the request must go to the pool.
bool runRoutes(const Shared& shared, Request& q, Response& r, bool quickOnly = false) {
  const CompiledRoute* route = findRoute(shared, q.method, q.path, q.matches);
  if (!route) {
    r.status = 404;
    r.contentType.clear();
    return true;
  }
  if (quickOnly && !route->quick) return false;
  try {
    if (route->quick && route->quick(q, r)) return true;
    if (quickOnly) {
      r = Response{};
      return false;
    }
    if (route->handler) {
      route->handler(q, r);
    } else {
      r.status = 404;
      r.contentType.clear();
    }
  } catch (const std::exception& e) {
    failedHandler(q, r, e.what());
  } catch (...) {
    failedHandler(q, r, "unknown failure");
  }
  return true;
}

// The bytes of an answer: status line, headers and the body in the encoding
// the client accepts.
Outgoing serialize(const Shared& shared, const Request& q, Response& r, bool keepAlive) {
  Outgoing out;
  const auto& opt = shared.options;
  // These statuses carry no body by the HTTP standard, so neither Content-Type nor Content-Length
  // is written for them.
  const bool noBody = r.status == 204 || r.status == 304 || (r.status >= 100 && r.status < 200);
  const auto accepted = codec::preferredEncoding(q.header("accept-encoding"));
  std::string encoding;
  bool varies = false;
  bool hasEncoding = false;
  for (const auto& [k, v] : r.headers) {
    std::string key = k;
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A handler that set Content-Encoding itself has encoded the body already; compressing it
    // again would leave the header untrue.
    if (key == "content-encoding") hasEncoding = true;
  }
  if (r.stream) {
    // Events go out as they come: no length, no compression, no reuse.
    out.stream = std::move(r.stream);
    keepAlive = false;
  } else if (r.stored) {
    const auto& st = *r.stored;
    out.fromStore = true;
    out.stored = st.identity;
    // Vary is sent whenever a compressed variant exists, even if this client gets the plain bytes,
    // since a cache must not hand one client's variant to another.
    varies = !st.brotli.empty() || !st.gzip.empty();
    if (accepted == codec::Encoding::Brotli && !st.brotli.empty()) {
      out.stored = st.brotli;
      encoding = "br";
    } else if (accepted != codec::Encoding::Identity && !st.gzip.empty()) {
      out.stored = st.gzip;
      encoding = "gzip";
    }
  } else {
    out.owned = std::move(r.body);
    if (!noBody && !hasEncoding && out.owned.size() >= opt.compressMinBytes &&
        codec::compressible(r.contentType)) {
      // Set before the encoding is chosen: a client that accepts neither still gets an answer that
      // would differ for others.
      varies = true;
      // These bytes are compressed anew for each answer, hence the fast ranking and not the
      // preferred one.
      const auto fast = codec::fastEncoding(q.header("accept-encoding"));
      if (fast == codec::Encoding::Gzip) {
        out.owned = gzipCompress(out.owned, opt.gzipLevel);
        encoding = "gzip";
      } else if (fast == codec::Encoding::Brotli) {
        out.owned = brotliCompress(out.owned, opt.brotliQuality);
        encoding = "br";
      }
    }
  }

  std::string& h = out.head;
  h.reserve(256);
  h += "HTTP/1.1 ";
  h += std::to_string(r.status);
  h += ' ';
  h += bhttp::obsolete_reason(static_cast<bhttp::status>(r.status));
  h += "\r\n";
  if (!noBody) {
    if (!r.contentType.empty() && headerSafe(r.contentType))
      h += "Content-Type: " + r.contentType + "\r\n";
    // Taken after compression, so the length is that of the bytes sent. A streamed answer has no
    // known length; the closing of the connection marks its end.
    if (!out.stream) h += "Content-Length: " + std::to_string(out.body().size()) + "\r\n";
  }
  if (!encoding.empty()) h += "Content-Encoding: " + encoding + "\r\n";
  if (varies) h += "Vary: Accept-Encoding\r\n";
  for (const auto& [k, v] : r.headers) {
    // Leaves out a header that would break the framing and sends the rest of the answer.
    if (!headerSafe(k) || !headerSafe(v) || k.empty()) continue;
    h += k;
    h += ": ";
    h += v;
    h += "\r\n";
  }
  h += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  // Must come after the head is built: body() is empty once sendBody is false, and a HEAD answer
  // would then announce length 0 instead of the length GET would have.
  if (noBody || q.method == "HEAD") {
    out.sendBody = false;
    out.stream = nullptr;
  }
  return out;
}

// One connection: waits for a request without holding a thread, hands the
// complete request to a worker, writes the answer, and waits again.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  // timer_ takes its executor from stream_, so stream_ must stay declared before it. That executor
  // is the strand made in Impl::accept(): completion handlers run there one at a time, which is
  // why the members below need no lock.
  Session(std::shared_ptr<Shared> shared, Stream stream, std::string peer)
      : shared_(std::move(shared)),
        stream_(std::move(stream)),
        timer_(socket().get_executor()),
        peer_(std::move(peer)) {}
  // Each pending operation holds a shared pointer to the session, so this runs once the last one
  // is done and gives back the place taken by admit().
  ~Session() { shared_->release(peer_); }

  void start() {
    // The handshake has the same deadline as a request head, so a client that connects and stays
    // silent does not hold its place for good.
    if constexpr (kTls) {
      arm(shared_->options.headerTimeout);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](boost::system::error_code ec) {
                                self->disarm();
                                if (ec) return self->close();
                                self->waitForRequest();
                              });
    } else {
      waitForRequest();
    }
  }

 private:
  // Any stream other than a bare socket is taken for a TLS stream with the socket as its next
  // layer.
  static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

  tcp::socket& socket() {
    if constexpr (kTls)
      return stream_.next_layer();
    else
      return stream_;
  }

  // The deadline of the current step: when it passes, the pending operation
  // is cancelled and its handler sees timedOut_. One timer per connection
  // looks at the deadline now and then (an eighth of the shortest limit, at
  // most a second) instead of being set and cancelled at every step, which
  // cost a system call and a wake-up each time.
  void arm(std::chrono::milliseconds d) {
    timedOut_ = false;
    deadline_ = Clock::now() + d;
    if (!ticking_) tick();
  }
  void disarm() { deadline_ = Clock::time_point::max(); }

  void tick() {
    ticking_ = true;
    timer_.expires_after(shared_->tick);
    timer_.async_wait([self = this->shared_from_this()](boost::system::error_code ec) {
      self->ticking_ = false;
      // Cancelled (the connection closed), or nothing to watch until the next arm.
      if (ec || self->deadline_ == Clock::time_point::max()) return;
      if (Clock::now() < self->deadline_) return self->tick();
      self->deadline_ = Clock::time_point::max();
      self->timedOut_ = true;
      boost::system::error_code ignored;
      self->socket().cancel(ignored);
    });
  }

  // Idle until the next request's first byte: no deadline but the idle one.
  void waitForRequest() {
    // A client may send its next request before the last answer is out. Those bytes are already in
    // the buffer, and waiting on the socket for them could last until the idle deadline.
    if (buffer_.size() > 0) return readHead();
    arm(shared_->options.idleTimeout);
    stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](
                                                       boost::system::error_code ec, size_t n) {
      self->disarm();
      if (ec) return self->close();
      // Bytes read into prepare() count as content only after commit(); discard() and watchPeer()
      // skip it to drop what they read.
      self->buffer_.commit(n);
      self->readHead();
    });
  }

  void readHead() {
    // A Beast parser serves one message, so each request gets a new one.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_->options.maxHeaderBytes));
    // The limit depends on the body's type: known once the head is read.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    arm(shared_->options.headerTimeout);
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](boost::system::error_code ec, size_t) {
          self->disarm();
          if (ec) return self->failed(ec);
          self->readBody();
        });
  }

  void readBody() {
    const auto& req = parser_->get();
    const std::size_t limit = bodyLimitFor(shared_->options, req[bhttp::field::content_type]);
    // A declared length over the limit: the body is not read, the routes
    // answer from the head alone (a readable message), and what the client
    // still sends is dropped.
    if (auto declared = parser_->content_length(); declared && *declared > limit)
      return dispatch(limit);
    parser_->body_limit(limit);  // a chunked body is counted as it comes
    // A request without a body, such as a plain GET, is complete with its head.
    if (parser_->is_done()) return dispatch();
    // Comes after the length check, so a client that declared too much gets its final answer
    // without being invited to send. The text sits in a shared pointer because it must outlive the
    // asynchronous write.
    if (beast::iequals(req[bhttp::field::expect], "100-continue")) {
      // The client waits for this before it sends the body.
      auto cont = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      arm(shared_->options.writeTimeout);
      asio::async_write(
          stream_, asio::buffer(*cont),
          [self = this->shared_from_this(), cont](boost::system::error_code ec, size_t) {
            self->disarm();
            if (ec) return self->close();
            self->readRest();
          });
      return;
    }
    readRest();
  }

  void readRest() {
    arm(shared_->options.bodyTimeout);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = this->shared_from_this()](boost::system::error_code ec, size_t) {
                        self->disarm();
                        if (ec) return self->failed(ec);
                        self->dispatch();
                      });
  }

  // Turns a read error into an answer. The limits are tested first, and timedOut_ before the
  // end-of-stream errors, so a passed deadline gives 408. A client that has simply gone gets no
  // answer.
  void failed(boost::system::error_code ec) {
    if (ec == bhttp::error::body_limit) return answerAndClose(413, "Payload too large\n", true);
    if (ec == bhttp::error::header_limit)
      return answerAndClose(431, "Request header fields too large\n", false);
    if (timedOut_ || ec == asio::error::operation_aborted)
      return answerAndClose(408, "Request timeout\n", false);
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset)
      return close();
    answerAndClose(400, "Bad request\n", false);
  }

  // Answers from the connection layer, then closes. With `drain`, what the
  // client still sends is read and dropped first, so it sees the answer
  // instead of a reset connection.
  void answerAndClose(int status, std::string_view text, bool drain) {
    // Owned by the completion handler, as the write needs the bytes after this function returns.
    auto bytes = std::make_shared<std::string>(plainAnswer(status, text));
    arm(shared_->options.writeTimeout);
    asio::async_write(
        stream_, asio::buffer(*bytes),
        [self = this->shared_from_this(), bytes, drain](boost::system::error_code ec, size_t) {
          self->disarm();
          if (ec || !drain) return self->close();
          self->drainThenClose();
        });
  }

  void drainThenClose() {
    if constexpr (!kTls) {
      boost::system::error_code ignored;
      // Tells the client that the answer is complete while its own data can still be read.
      socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
    // One deadline for the whole drain: discard() does not arm again, so a client that keeps
    // sending cannot prolong it.
    arm(std::chrono::milliseconds(5000));
    discard();
  }

  void discard() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(64 * 1024), [self = this->shared_from_this()](
                                                            boost::system::error_code ec, size_t) {
      // The deadline may pass when a read has just succeeded and there is nothing left to cancel,
      // so the flag is tested along with the error.
      if (ec || self->timedOut_) {
        self->disarm();
        return self->close();
      }
      self->discard();
    });
  }

  // Answers the request here when its route has a quick handler that takes
  // it (a GET without a body); otherwise hands it to a worker.
  // `limitExceeded`: the body was over this limit and is still unread; the
  // connection closes after the answer.
  void dispatch(std::size_t limitExceeded = 0) {
    auto msg = parser_->release();
    parser_.reset();
    const bool keepAlive = msg.keep_alive() && !limitExceeded;
    const bool drain = limitExceeded != 0;
    const auto verb = msg.method();
    if (shared_->anyQuick && !limitExceeded && msg.body().empty() &&
        (verb == bhttp::verb::get || verb == bhttp::verb::head))
      return answerQuickly(std::move(msg), keepAlive);
    asio::post(*shared_->workers, [self = this->shared_from_this(), msg = std::move(msg), keepAlive,
                                   drain, limitExceeded]() mutable {
      Outgoing out;
      try {
        bool malformed = false;
        Request q =
            toRequest(std::move(msg), self->peer_, *self->shared_, limitExceeded, malformed);
        Response r;
        if (limitExceeded)
          answerTooLarge(*self->shared_, q, r);
        else if (malformed)
          r.json(400, nlohmann::json{{"error", "Malformed multipart body"}});
        else
          runRoutes(*self->shared_, q, r);
        out = serialize(*self->shared_, q, r, keepAlive);
      } catch (const std::exception& e) {
        return self->answerFailure(e);
      }
      self->sendFromWorker(std::move(out), keepAlive, drain);
    });
  }

  void answerQuickly(bhttp::request<bhttp::string_body>&& msg, bool keepAlive) {
    bool malformed = false;
    auto q = std::make_shared<Request>();
    Outgoing out;
    try {
      *q = toRequest(std::move(msg), peer_, *shared_, 0, malformed);
      Response r;
      if (!runRoutes(*shared_, *q, r, true)) {
        // The route needs the pool (it may block).
        asio::post(*shared_->workers, [self = this->shared_from_this(), q, keepAlive] {
          Outgoing out;
          try {
            Response r;
            runRoutes(*self->shared_, *q, r);
            out = serialize(*self->shared_, *q, r, keepAlive);
          } catch (const std::exception& e) {
            return self->answerFailure(e);
          }
          self->sendFromWorker(std::move(out), keepAlive, false);
        });
        return;
      }
      out = serialize(*shared_, *q, r, keepAlive);
    } catch (const std::exception& e) {
      spdlog::error("answering a request: {}", e.what());
      out = Outgoing{};
      out.head = plainAnswer(500, "Internal server error\n");
      return write(std::move(out), false);
    }
    const bool reuse = keepAlive && !out.stream;
    write(std::move(out), reuse);
  }

  // From a worker thread: the answer goes out on the connection's own executor.
  void sendFromWorker(Outgoing out, bool keepAlive, bool drain) {
    // A streamed answer holds the connection to its end.
    const bool reuse = keepAlive && !out.stream;
    asio::post(socket().get_executor(),
               [self = this->shared_from_this(), out = std::move(out), reuse, drain]() mutable {
                 self->write(std::move(out), reuse, drain);
               });
  }

  void answerFailure(const std::exception& e) {
    spdlog::error("answering a request: {}", e.what());
    Outgoing out;
    out.head = plainAnswer(500, "Internal server error\n");
    asio::post(socket().get_executor(),
               [self = this->shared_from_this(), out = std::move(out)]() mutable {
                 self->write(std::move(out), false);
               });
  }

  void write(Outgoing out, bool keepAlive, bool drain = false) {
    // The answer moves into the member first and the views are taken after, since both buffers
    // must stay valid until the write completes.
    out_ = std::move(out);
    const std::string_view body = out_.body();
    // Head and body go out as two buffers in one write, which spares joining them.
    std::array<asio::const_buffer, 2> bufs{asio::buffer(out_.head),
                                           asio::buffer(body.data(), body.size())};
    arm(shared_->options.writeTimeout);
    asio::async_write(
        stream_, bufs,
        [self = this->shared_from_this(), keepAlive, drain](boost::system::error_code ec, size_t) {
          self->disarm();
          // Taken out before out_ is reset; the reset frees the body, so an idle connection does
          // not hold on to its last answer.
          auto stream = std::move(self->out_.stream);
          self->out_ = Outgoing{};
          if (!ec && stream) return self->startStream(std::move(stream));
          if (!ec && drain) return self->drainThenClose();
          if (ec || !keepAlive) return self->close();
          self->waitForRequest();
        });
  }

  void close() {
    boost::system::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
    disarm();
    timer_.cancel();
  }

  // ---- streamed answers (server-sent events) ----

  // The application's end of a streamed answer. It holds the connection only
  // weakly: a client that left is gone, whoever still holds the channel.
  class Channel final : public EventChannel {
   public:
    explicit Channel(std::weak_ptr<Session> s) : session_(std::move(s)) {}
    // May be called from any thread. True means that the text was handed to the session's
    // executor, not that the client received it.
    bool send(std::string text) override {
      if (closed_.load()) return false;
      auto s = session_.lock();
      if (!s) return false;
      asio::post(s->socket().get_executor(),
                 [s, text = std::move(text)]() mutable { s->queue(std::move(text)); });
      return true;
    }
    bool open() const override { return !closed_.load(); }
    void close() override {
      if (auto s = session_.lock()) asio::post(s->socket().get_executor(), [s] { s->endStream(); });
    }
    void onClose(std::function<void()> f) override {
      {
        // Testing closed_ under the lock that ended() also takes means a hook is either in the
        // list when it is swapped out or run here at once, never lost between the two.
        std::lock_guard lk(mu_);
        if (!closed_.load()) {
          hooks_.push_back(std::move(f));
          return;
        }
      }
      f();
    }
    // The exchange lets only the first call through. The hooks run after the lock is dropped, so
    // one may call onClose() again without deadlock, and one that throws does not keep the others
    // from running.
    void ended() {
      std::vector<std::function<void()>> hooks;
      {
        std::lock_guard lk(mu_);
        if (closed_.exchange(true)) return;
        hooks.swap(hooks_);
      }
      for (auto& f : hooks) {
        try {
          f();
        } catch (const std::exception& e) {
          spdlog::warn("closing an event stream: {}", e.what());
        }
      }
    }

   private:
    std::weak_ptr<Session> session_;
    std::mutex mu_;
    std::atomic<bool> closed_{false};
    std::vector<std::function<void()>> hooks_;
  };

  // Messages a slow client may have waiting before it is let go.
  static constexpr std::size_t kMaxQueuedEvents = 256;

  // Called from the write handler, so the application's callback runs on an I/O thread and not on
  // a worker; it should hand over the channel and return quickly.
  void startStream(std::function<void(std::shared_ptr<EventChannel>)> stream) {
    channel_ = std::make_shared<Channel>(this->weak_from_this());
    // The pending read also keeps the session alive: the channel refers to it only weakly, and
    // between messages nothing else would hold it.
    watchPeer();
    try {
      stream(channel_);
    } catch (const std::exception& e) {
      spdlog::warn("starting an event stream: {}", e.what());
      endStream();
    }
  }

  // The client sends nothing more on a streamed answer: a read that ends
  // means it left.
  void watchPeer() {
    // Drops anything the client sent ahead; this connection does not go back to reading requests.
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](
                                                       boost::system::error_code ec, size_t) {
      if (ec) return self->endStream();
      self->watchPeer();
    });
  }

  void queue(std::string text) {
    if (ended_) return;
    // Counts the waiting messages only. With 256 waiting and one more being written, the next one
    // ends the stream.
    if (pending_.size() >= kMaxQueuedEvents) return endStream();
    pending_.push_back(std::move(text));
    // A write in progress picks up the new message itself through writeNext(); starting a second
    // one would mix the bytes of two messages.
    if (!writing_) writeNext();
  }

  void writeNext() {
    if (pending_.empty() || ended_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    // The text moves to a member because its place in the queue is removed while the write still
    // needs the bytes.
    sending_ = std::move(pending_.front());
    pending_.pop_front();
    arm(shared_->options.writeTimeout);
    asio::async_write(stream_, asio::buffer(sending_),
                      [self = this->shared_from_this()](boost::system::error_code ec, size_t) {
                        self->disarm();
                        if (ec) return self->endStream();
                        self->writeNext();
                      });
  }

  void endStream() {
    // Closing the socket makes the pending read or write fail, and their handlers call this again;
    // the flag makes the later calls do nothing.
    if (ended_) return;
    ended_ = true;
    // Leaves sending_ alone, since a write that has not completed may still refer to it.
    pending_.clear();
    if (channel_) channel_->ended();
    close();
  }

  std::shared_ptr<Shared> shared_;
  Stream stream_;
  asio::steady_timer timer_;
  std::string peer_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  Outgoing out_;
  std::shared_ptr<Channel> channel_;
  std::deque<std::string> pending_;
  std::string sending_;
  bool writing_ = false;
  bool ended_ = false;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool ticking_ = false;
  bool timedOut_ = false;
};

}  // namespace

struct Server::Impl {
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  // One event loop a thread, each connection on one of them: the threads
  // share no queue (one shared loop spent a fifth of a small answer's time
  // waking threads through its lock). `io` holds the acceptor; `more` the
  // other threads' loops.
  asio::io_context io{1};
  std::vector<std::unique_ptr<asio::io_context>> more;
  std::size_t nextLoop = 0;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> retry;
  std::mutex mu;
  bool stopped = false;
  bool serving = false;

  void accept() {
    const std::size_t k = nextLoop++ % (more.size() + 1);
    asio::io_context& loop = k == 0 ? io : *more[k - 1];
    acceptor->async_accept(loop, [this](boost::system::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
      if (ec) {
        // Out of descriptors and the like: try again shortly rather than
        // spin.
        spdlog::warn("accept: {}", ec.message());
        retry.emplace(io, std::chrono::milliseconds(50));
        retry->async_wait([this](boost::system::error_code e) {
          if (!e) accept();
        });
        return;
      }
      welcome(std::move(socket));
      accept();
    });
  }

  void welcome(tcp::socket socket) {
    boost::system::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (ec) return;
    auto addr = remote.address();
    if (addr.is_v6() && addr.to_v6().is_v4_mapped())
      addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
    std::string peer = addr.to_string();
    if (!shared->admit(peer)) {
      // Best effort: a fresh socket's send buffer takes this without blocking.
      const std::string busy = plainAnswer(503, "Too many connections\n");
      socket.non_blocking(true, ec);
      socket.send(asio::buffer(busy), 0, ec);
      socket.close(ec);
      return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    // The connection starts on its own loop's thread.
    auto executor = socket.get_executor();
    if (shared->tls) {
      auto s = std::make_shared<Session<asio::ssl::stream<tcp::socket>>>(
          shared, asio::ssl::stream<tcp::socket>(std::move(socket), *shared->tls), std::move(peer));
      asio::post(executor, [s] { s->start(); });
    } else {
      auto s = std::make_shared<Session<tcp::socket>>(shared, std::move(socket), std::move(peer));
      asio::post(executor, [s] { s->start(); });
    }
  }
};

Server::Server() : Server(ServerOptions{}) {}

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  auto& sh = *impl_->shared;
  sh.options = std::move(options);
  sh.workers = std::make_unique<asio::thread_pool>(std::max(1, sh.options.workers));
  const auto shortest = std::min({sh.options.headerTimeout, sh.options.idleTimeout,
                                  sh.options.bodyTimeout, sh.options.writeTimeout});
  sh.tick = std::clamp(shortest / 8, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
  if (!sh.options.tlsCertFile.empty() || !sh.options.tlsKeyFile.empty()) {
    if (sh.options.tlsCertFile.empty() || sh.options.tlsKeyFile.empty())
      throw std::runtime_error("HTTPS needs both a certificate and a key file");
    sh.tls.emplace(asio::ssl::context::tls_server);
    sh.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    try {
      sh.tls->use_certificate_chain_file(sh.options.tlsCertFile);
      sh.tls->use_private_key_file(sh.options.tlsKeyFile, asio::ssl::context::pem);
    } catch (const std::exception& e) {
      throw std::runtime_error("cannot load the TLS certificate or key: " + std::string(e.what()));
    }
  }
}

// Stops the I/O first, then waits for handlers already running on the workers, which use the
// shared options and routes.
Server::~Server() {
  stop();
  if (impl_) impl_->shared->workers->join();
}

void Server::mount(const Router& router) {
  if (router.bodyTooLarge()) impl_->shared->bodyTooLarge = router.bodyTooLarge();
  auto& sh = *impl_->shared;
  for (const auto& route : router.routes()) {
    CompiledRoute c{route.method, std::nullopt, {}, route.handler, route.quick};
    if (literalPattern(route.pattern))
      c.literal = route.pattern;
    else
      c.pattern = std::regex(route.pattern, std::regex::ECMAScript);
    sh.anyQuick = sh.anyQuick || static_cast<bool>(route.quick);
    sh.routes.push_back(std::move(c));
  }
}

int Server::bind(const std::string& host, int port) {
  auto& im = *impl_;
  try {
    tcp::resolver resolver(im.io);
    const auto results = resolver.resolve(host, std::to_string(port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service);
    if (results.empty()) throw std::runtime_error("no address");
    // Only the first address the host resolves to is used.
    const auto endpoint = results.begin()->endpoint();
    tcp::acceptor a(im.io);
    a.open(endpoint.protocol());
    // On POSIX systems this lets a restarted server take its port while old connections are still
    // in TIME_WAIT.
    a.set_option(asio::socket_base::reuse_address(true));
    a.bind(endpoint);
    a.listen(asio::socket_base::max_listen_connections);
    // With port 0 the system picks a free port; this is the one it chose.
    const int bound = a.local_endpoint().port();
    // Stored only once it listens, so after a failed bind() no half-open acceptor is left for
    // serve() to use.
    im.acceptor.emplace(std::move(a));
    return bound;
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + " (" +
                             e.what() + ")");
  }
}

void Server::serve() {
  auto& im = *impl_;
  int n = im.shared->options.ioThreads;
  if (n <= 0) n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
  std::vector<Guard> guards;
  {
    std::lock_guard lk(im.mu);
    if (im.stopped || !im.acceptor) return;
    im.serving = true;
    for (int i = 1; i < n; ++i) im.more.push_back(std::make_unique<asio::io_context>(1));
  }
  guards.push_back(asio::make_work_guard(im.io));
  for (auto& loop : im.more) guards.push_back(asio::make_work_guard(*loop));
  asio::post(im.io, [&im] { im.accept(); });
  std::vector<std::thread> threads;
  for (auto& loop : im.more) threads.emplace_back([l = loop.get()] { l->run(); });
  im.io.run();
  for (auto& t : threads) t.join();
}

void Server::stop() {
  if (!impl_) return;
  auto& im = *impl_;
  std::lock_guard lk(im.mu);
  im.stopped = true;
  if (!im.serving) return;
  asio::post(im.io, [&im] {
    boost::system::error_code ec;
    if (im.acceptor) im.acceptor->close(ec);
  });
  im.io.stop();
  for (auto& loop : im.more) loop->stop();
}

}  // namespace harvella::http
