// Our own small HTTP surface: request, response and router. The HTTP library
// stays inside http_server.cpp; handlers only see these types.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::http {

struct UploadedFile {
  std::string filename;
  std::string contentType;
  std::string content;
};

struct Request {
  std::string method;
  std::string path;  // without the query
  std::string body;
  std::string remoteAddr;
  // The client reached us over HTTPS: this server's own TLS, or a trusted
  // proxy saying so (X-Forwarded-Proto).
  bool viaHttps = false;
  // The peer's address when it sent X-Forwarded-For without being a trusted
  // proxy (the header was ignored); empty otherwise.
  std::string untrustedForwarder;
  std::vector<std::string> matches;                 // the route pattern's groups; [0] = whole path
  std::multimap<std::string, std::string> headers;  // names lower-case
  std::multimap<std::string, std::string> params;   // query and url-encoded form fields
  std::multimap<std::string, std::string> form;     // the body's fields only (no query)
  std::map<std::string, UploadedFile> files;        // multipart parts with a file name
  // Non-zero when the declared body was larger than this limit: the body was
  // not read, and only the router's body-too-large handler sees the request.
  std::size_t bodyLimitExceeded = 0;

  std::string header(const std::string& name) const;
  std::string param(const std::string& name) const;
  // A field of the body (url-encoded or multipart), never of the query.
  std::string formField(const std::string& name) const;
  bool hasParam(const std::string& name) const { return params.count(name) > 0; }
  std::string cookie(const std::string& name) const;
  // The token of "Authorization: Bearer <token>", empty when absent.
  std::string bearerToken() const;
};

// The open end of a streamed answer (server-sent events): the application
// writes to it from any thread, after the handler has returned.
class EventChannel {
 public:
  virtual ~EventChannel() = default;
  // Queues text for the client; false once the connection is gone (nothing is
  // queued then).
  virtual bool send(std::string text) = 0;
  virtual bool open() const = 0;
  // Ends the answer and the connection.
  virtual void close() = 0;
  // Runs `f` once when the connection ends, whoever ended it (at once when it
  // already has). `f` runs on an I/O thread and must not block.
  virtual void onClose(std::function<void()> f) = 0;
};

struct Response {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;

  void json(int code, const nlohmann::json& j);
  void html(int code, std::string markup);
  void redirect(const std::string& location, int code = 303);
  void setHeader(const std::string& name, const std::string& value);

  // An answer whose bytes outlive the server (embedded assets), with copies
  // compressed in advance: the server sends the one the client accepts and
  // ignores `body`. An empty view means no such copy.
  struct Stored {
    std::string_view identity;
    std::string_view brotli;
    std::string_view gzip;
  };
  std::optional<Stored> stored;

  // A streamed answer: the head goes out with the status, type and headers
  // set here and no length, uncompressed; then `stream` receives the channel.
  // The connection is not reused afterwards.
  std::function<void(std::shared_ptr<EventChannel>)> stream;
};

using Handler = std::function<void(const Request&, Response&)>;
// A handler that runs on the I/O thread that read the request, without the
// hop to the worker pool: it must not block (no database, no disk, no lock
// held for long). It returns false to pass the request on to the route's
// pooled handler instead (e.g. /healthz?deep=1).
using QuickHandler = std::function<bool(const Request&, Response&)>;

// Routes are regular expressions over the path (anchored), tried in the
// order they were added.
class Router {
 public:
  struct Route {
    std::string method;
    std::string pattern;
    Handler handler;  // on the worker pool; may be empty when `quick` always answers
    QuickHandler quick;
  };
  void get(const std::string& pattern, Handler h) { add("GET", pattern, std::move(h)); }
  void post(const std::string& pattern, Handler h) { add("POST", pattern, std::move(h)); }
  void add(const std::string& method, const std::string& pattern, Handler h) {
    routes_.push_back({method, pattern, std::move(h), {}});
  }
  // A GET answered on the I/O thread; `pooled` takes what `quick` passes on.
  void getQuick(const std::string& pattern, QuickHandler quick, Handler pooled = {}) {
    routes_.push_back({"GET", pattern, std::move(pooled), std::move(quick)});
  }
  void addRoute(Route r) { routes_.push_back(std::move(r)); }
  const std::vector<Route>& routes() const { return routes_; }

  // Answers a request whose body is over its limit (Request::bodyLimitExceeded),
  // whatever its path; without one the server answers a JSON 413 itself.
  void onBodyTooLarge(Handler h) { bodyTooLarge_ = std::move(h); }
  const Handler& bodyTooLarge() const { return bodyTooLarge_; }

 private:
  std::vector<Route> routes_;
  Handler bodyTooLarge_;
};

struct ServerOptions {
  int ioThreads = 0;  // threads reading and writing sockets; 0 = one per core, at most 4
  int workers = 16;   // threads running handlers (they may block on the database)
  std::size_t maxBodyBytes = 12 * 1024 * 1024;
  // Url-encoded forms: a form holding 1 MB of text passes, an order form
  // with many lines stays far below.
  std::size_t maxFormBytes = 2 * 1024 * 1024;
  std::size_t maxHeaderBytes = 64 * 1024;
  // A request's head must arrive within this time of its first byte (else 408).
  std::chrono::milliseconds headerTimeout{10'000};
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idleTimeout{60'000};
  std::chrono::milliseconds bodyTimeout{120'000};
  std::chrono::milliseconds writeTimeout{60'000};
  int maxConnections = 10'000;
  // Open connections one address may hold; trusted proxies are not limited. 0 = no limit.
  int maxConnectionsPerClient = 1'024;
  // Peers whose X-Forwarded-For names the client (exact addresses).
  std::vector<std::string> trustedProxies;
  // PEM files; both set = the server speaks HTTPS only.
  std::string tlsCertFile;
  std::string tlsKeyFile;
  // Answers of at least this many bytes are compressed when the client accepts
  // it. They are compressed on every request, so at fast settings, and gzip is
  // preferred: at level 1 it takes a half to three quarters of Brotli quality
  // 2's time on our pages for about the same size (Brotli quality 4 took three
  // times quality 2's). Brotli serves clients that accept only Brotli; stored
  // assets keep their Brotli form, made once at the slowest setting.
  std::size_t compressMinBytes = 1024;
  int brotliQuality = 2;
  int gzipLevel = 1;
};

class Server {
 public:
  Server();
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Installs the routes; call before listening.
  void mount(const Router& router);
  // Binds (port 0 = any free port) and returns the port.
  int bind(const std::string& host, int port);
  // Serves until stop(); blocks.
  void serve();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace harvella::http
