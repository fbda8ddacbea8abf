// The HTTP layer on loopback: slow and idle clients cost no worker, limits
// answer with the right status, forms and uploads decode as handlers expect,
// answers and assets are compressed, HTTPS, and the built binary serving its
// own front-end from a directory with no web/ beside it.
#include <arpa/inet.h>
#include <brotli/decode.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "fixtures.h"
#include "server/assets.h"
#include "server/http.h"
#include "server/http_codec.h"

namespace harvella::testing {
namespace {

using Clock = std::chrono::steady_clock;

// --- raw sockets -----------------------------------------------------------------

class Socket {
 public:
  explicit Socket(int port) {
    // Close-on-exec keeps an open test connection from leaking into a program started with fork
    // and exec, where it would stay open after this object is gone.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Moving leaves -1 behind, so the moved-from object's destructor does not close a descriptor
  // that now belongs to the new owner. The tests that keep sockets in a vector depend on this when
  // the vector grows.
  Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)), connected_(o.connected_) {}
  Socket(const Socket&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view s) {
    // MSG_NOSIGNAL turns a write to a connection the peer has closed into a false result. Without
    // it SIGPIPE would end the whole test binary. A partial write counts as failure too.
    return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  // Reads until `done` holds, the peer closes or the time is up.
  std::string readUntil(const std::function<bool(const std::string&)>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // `done` is asked again after each received block, so the result can run past the point it
    // looks for, and those extra bytes are not kept for a later call. On a timeout the text so far
    // is returned and closedByPeer_ stays as it was. A predicate that is always false therefore
    // means: read until the peer closes or the limit passes.
    std::string got;
    const auto end = Clock::now() + limit;
    while (!done(got)) {
      // Recomputed from the fixed end on each round, so a peer that trickles bytes cannot stretch
      // the limit. The check below also keeps a negative value from reaching poll, which would
      // take it as "wait forever".
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero is an orderly close and a negative value an error such as a reset; both count as
      // closed by the peer.
      if (n <= 0) {
        closedByPeer_ = true;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // One whole answer with a Content-Length.
  std::string readAnswer(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return readUntil(
        [](const std::string& s) {
          // The head ends at the first blank line, whose four bytes are the 4 added below. With
          // the blank line at offset 100 and Content-Length 11, the answer is whole once 115 bytes
          // are in.
          const auto end = s.find("\r\n\r\n");
          if (end == std::string::npos) return false;
          std::smatch m;
          // The match results point into this string, so it has to be a named variable that
          // outlives them. Searching the head alone also keeps text in the body from passing for a
          // header.
          const std::string head = s.substr(0, end);
          // Without a length the end of the body cannot be known here, so the answer counts as
          // complete once its head is in.
          if (!std::regex_search(head, m, std::regex("Content-Length: (\\d+)", std::regex::icase)))
            return true;
          return s.size() >= end + 4 + std::stoul(m[1]);
        },
        limit);
  }
  bool closedByPeer() const { return closedByPeer_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closedByPeer_ = false;
};

// --- a server with a few routes of its own ----------------------------------------

std::string bigPage() {
  std::string page = "<!doctype html><ul>";
  // The items bring the page to 11,514 bytes of repetitive markup, which the server compresses,
  // unlike the few bytes of /ping.
  for (int i = 0; i < 400; ++i) page += "<li class=\"row\">Item " + std::to_string(i) + "</li>";
  return page + "</ul>";
}

// Runs a real server on a loopback port for the lifetime of the object. The constructor mounts the
// routes, binds and then serves on a thread of its own; the destructor stops and joins it.
// Handlers capture `this` and run on the server's threads, so what they share with the test is
// either atomic or guarded by streamsMu or holdMu.
class TestServer {
 public:
  explicit TestServer(http::ServerOptions options = {}, web::Assets* assets = nullptr)
      : server_(std::move(options)) {
    http::Router r;
    r.get("/ping", [](const http::Request&, http::Response& s) { s.json(200, {{"ok", true}}); });
    r.get("/page", [](const http::Request&, http::Response& s) { s.html(200, bigPage()); });
    r.get("/who", [](const http::Request& q, http::Response& s) {
      s.json(200, {{"addr", q.remoteAddr}});
    });
    // matches[0] is the whole path and the groups follow from 1, so /echo/abc/42 gives three
    // entries.
    r.get(R"(/echo/([a-z]+)/(\d+))", [](const http::Request& q, http::Response& s) {
      nlohmann::json params = nlohmann::json::object();
      for (const auto& [k, v] : q.params) params[k] = v;
      s.json(200, {{"path", q.path}, {"matches", q.matches}, {"params", params}});
    });
    r.post("/form", [](const http::Request& q, http::Response& s) {
      nlohmann::json params = nlohmann::json::object(), files = nlohmann::json::object();
      // Long values are answered by their length, so a 1 MB field comes back as "1048576" instead
      // of being echoed in full.
      for (const auto& [k, v] : q.params) params[k] = v.size() > 64 ? std::to_string(v.size()) : v;
      for (const auto& [k, f] : q.files)
        files[k] = {{"name", f.filename}, {"type", f.contentType}, {"content", f.content}};
      s.json(200, {{"params", params}, {"files", files}});
    });
    r.get("/events", [this](const http::Request&, http::Response& s) {
      s.contentType = "text/event-stream";
      s.stream = [this](std::shared_ptr<http::EventChannel> ch) {
        // The greeting goes out before the channel is stored below, so a client can read it while
        // stream(i) still returns null. Tests therefore wait for the channel with eventually().
        ch->send(": open\n\n");
        ch->onClose([this] { ++streamsEnded; });
        std::lock_guard lk(streamsMu);
        streams.push_back(std::move(ch));
      };
    });
    r.get("/fail", [](const http::Request&, http::Response&) {
      throw std::runtime_error("handler failure");
    });
    // Answered on the I/O thread unless asked for ?deep; /hold keeps a worker
    // until release().
    r.getQuick(
        "/quick",
        [](const http::Request& q, http::Response& s) {
          // The result decides who answers: true means this handler has filled in the response,
          // false hands the request to the second handler on the pool.
          if (q.hasParam("boom")) throw std::runtime_error("quick failure");
          if (q.hasParam("deep")) return false;
          s.json(200, {{"from", "io"}});
          return true;
        },
        [](const http::Request&, http::Response& s) {
          s.json(200, {{"from", "pool"}});
        });
    r.get("/hold", [this](const http::Request&, http::Response& s) {
      // wait() gives up holdMu while it sleeps, which lets further requests enter and release()
      // take the lock. `released` is never reset, so a /hold arriving after release() returns at
      // once.
      std::unique_lock lk(holdMu);
      ++holding;
      holdCv.notify_all();
      holdCv.wait(lk, [this] { return released; });
      s.json(200, {{"held", true}});
    });
    // Without assets the route is not mounted. The groups are package, hash and file path; the
    // first and the last are what serveHashed looks up.
    if (assets)
      r.get(R"(/assets/([a-z]+)/([A-Za-z0-9]+)/(.+))",
            [assets](const http::Request& q, http::Response& s) {
              if (!assets->serveHashed(q.matches[1], q.matches[3], s)) s.status = 404;
            });
    server_.mount(r);
    // Port 0 lets the system pick a free port, so test servers do not collide. Binding comes
    // before the thread starts, so port_ is final when the constructor returns and is not written
    // while others read it.
    port_ = server_.bind("127.0.0.1", 0);
    thread_ = std::thread([this] { server_.serve(); });
  }
  ~TestServer() {
    // stop() has to come first: join() waits for serve() to return.
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::shared_ptr<http::EventChannel> stream(size_t i) {
    std::lock_guard lk(streamsMu);
    // Channels are numbered in the order their handlers stored them; null means that one is not
    // there yet.
    return i < streams.size() ? streams[i] : nullptr;
  }
  std::atomic<int> streamsEnded{0};
  // Waits until `n` requests hold a worker in /hold.
  bool holdingWorkers(int n) {
    std::unique_lock lk(holdMu);
    // Gives false after five seconds, so a request that never reaches a worker fails the test
    // instead of hanging it.
    return holdCv.wait_for(lk, std::chrono::seconds(5), [&] { return holding >= n; });
  }
  void release() {
    std::lock_guard lk(holdMu);
    released = true;
    holdCv.notify_all();
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(2);
    c.set_read_timeout(10);
    // Leaves bodies as they came over the wire, so the tests can check Content-Encoding and unpack
    // them with decoded().
    c.set_decompress(false);
    return c;
  }

 private:
  std::mutex streamsMu;
  std::vector<std::shared_ptr<http::EventChannel>> streams;
  std::mutex holdMu;
  std::condition_variable holdCv;
  int holding = 0;
  bool released = false;
  // Declared after the stream and hold members, so it is destroyed before them: its handlers and
  // close callbacks still refer to them.
  http::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// HTTP/1.1 without a Connection header keeps the connection open, so one socket can send this
// several times.
const std::string kPing = "GET /ping HTTP/1.1\r\nHost: t\r\n\r\n";

// --- slow and idle clients ---------------------------------------------------------

TEST(HttpLayer, IdleAndTricklingConnectionsLeaveTheServerAnswering) {
  http::ServerOptions o;
  o.workers = 2;  // far fewer than the connections: waiting must not hold one
  TestServer server(o);

  std::vector<Socket> idle, trickling;
  for (int i = 0; i < 300; ++i) {
    Socket s(server.port());
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.send(kPing));
    // Reading each answer before opening the next socket proves the connection was served and now
    // sits idle. If an idle connection held a worker, the third socket would already get no
    // answer.
    ASSERT_THAT(s.readAnswer(), ::testing::StartsWith("HTTP/1.1 200")) << "idle socket " << i;
    idle.push_back(std::move(s));
  }
  for (int i = 0; i < 100; ++i) {
    Socket s(server.port());
    ASSERT_TRUE(s.connected());
    // The blank line that ends the head is missing, so the server has to keep waiting for more.
    ASSERT_TRUE(s.send("GET /ping HTTP/1.1\r\nHost: t\r\n"));  // and never the rest
    trickling.push_back(std::move(s));
  }

  // Taken before connecting, so the two seconds cover accepting the connection as well as
  // answering on it.
  const auto start = Clock::now();
  Socket fresh(server.port());
  ASSERT_TRUE(fresh.send(kPing));
  EXPECT_THAT(fresh.readAnswer(std::chrono::seconds(2)), ::testing::StartsWith("HTTP/1.1 200"));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

  // The kept-alive ones are still usable.
  ASSERT_TRUE(idle.front().send(kPing));
  EXPECT_THAT(idle.front().readAnswer(), ::testing::StartsWith("HTTP/1.1 200"));
}

TEST(HttpLayer, AHeadTooSlowGets408AndTheConnectionCloses) {
  http::ServerOptions o;
  o.headerTimeout = std::chrono::milliseconds(300);
  TestServer server(o);
  Socket s(server.port());
  ASSERT_TRUE(s.send("GET /ping HTTP/1.1\r\n"));
  // Reads to the close or the five-second limit. closedByPeer() below tells the two apart, since a
  // 408 on a connection left open would produce the same text.
  const std::string got = s.readUntil([](const std::string&) { return false; });
  EXPECT_THAT(got, ::testing::StartsWith("HTTP/1.1 408"));
  EXPECT_TRUE(s.closedByPeer());
}

TEST(HttpLayer, ConnectionsPerClientAreCapped) {
  http::ServerOptions o;
  o.maxConnectionsPerClient = 3;
  TestServer server(o);
  std::vector<Socket> held;
  for (int i = 0; i < 3; ++i) {
    held.emplace_back(server.port());
    ASSERT_TRUE(held.back().send(kPing));
    ASSERT_THAT(held.back().readAnswer(), ::testing::StartsWith("HTTP/1.1 200"));
  }
  Socket over(server.port());  // answered at once, before it sends anything
  EXPECT_THAT(over.readUntil([](const std::string&) { return false; }),
              ::testing::StartsWith("HTTP/1.1 503"));

  held.pop_back();  // a closed connection frees its place
  // The server learns of the close in its own time, so the first tries may still be refused. Each
  // try closes its socket when the lambda returns, so the retries do not use up the places
  // themselves.
  EXPECT_TRUE(eventually([&] {
    Socket again(server.port());
    return again.send(kPing) && again.readAnswer().starts_with("HTTP/1.1 200");
  }));
}

// --- streamed answers ----------------------------------------------------------------

TEST(HttpLayer, EventStreamsCarryWhatTheServerSendsAndEndWithTheirClient) {
  TestServer server;
  // Offers compression on purpose: only then does the missing Content-Encoding below show that
  // streams are left uncompressed.
  const std::string ask = "GET /events HTTP/1.1\r\nHost: t\r\nAccept-Encoding: br, gzip\r\n\r\n";
  Socket first(server.port());
  ASSERT_TRUE(first.send(ask));
  // The head carries no Content-Length, so readAnswer() could return before the first event is in;
  // waiting for the event text itself avoids that.
  const std::string head =
      first.readUntil([](const std::string& s) { return s.ends_with(": open\n\n"); });
  EXPECT_THAT(head, ::testing::StartsWith("HTTP/1.1 200"));
  EXPECT_THAT(head, ::testing::HasSubstr("Content-Type: text/event-stream"));
  EXPECT_THAT(head, ::testing::Not(::testing::HasSubstr("Content-Length")));
  EXPECT_THAT(head, ::testing::Not(::testing::HasSubstr("Content-Encoding")));

  // Sent from any thread, after the handler is long done, in order.
  ASSERT_TRUE(eventually([&] { return server.stream(0) != nullptr; }));
  // The thread holds its own shared_ptr to the channel, and joining it means all three events have
  // been handed over before the client reads.
  std::thread([ch = server.stream(0)] {
    for (int i = 0; i < 3; ++i) ch->send("data: " + std::to_string(i) + "\n\n");
  }).join();
  // An exact comparison of raw bytes: it proves the order and also that nothing, such as chunk
  // sizes, stands between the events.
  EXPECT_EQ(first.readUntil([](const std::string& s) { return s.ends_with("data: 2\n\n"); }),
            "data: 0\n\ndata: 1\n\ndata: 2\n\n");

  // A second stream meanwhile, and plain requests still answered.
  Socket second(server.port());
  ASSERT_TRUE(second.send(ask));
  second.readUntil([](const std::string& s) { return s.ends_with(": open\n\n"); });
  EXPECT_EQ(server.client().Get("/ping")->status, 200);

  // The client leaves: the application hears of it and sending stops.
  { Socket gone = std::move(first); }
  // The block above closed the socket by ending the life of its new owner. The server notices this
  // asynchronously, so the channel's state is checked only after the close callback has run.
  ASSERT_TRUE(eventually([&] { return server.streamsEnded.load() == 1; }));
  EXPECT_FALSE(server.stream(0)->open());
  EXPECT_FALSE(server.stream(0)->send("data: late\n\n"));

  // The server ends the other one: its client sees the connection close.
  ASSERT_TRUE(eventually([&] { return server.stream(1) != nullptr; }));
  server.stream(1)->close();
  // Nothing more is expected, so this only reads on until the close sets closedByPeer().
  second.readUntil([](const std::string&) { return false; }, std::chrono::seconds(3));
  EXPECT_TRUE(second.closedByPeer());
  EXPECT_TRUE(eventually([&] { return server.streamsEnded.load() == 2; }));
}

// --- requests as handlers see them -------------------------------------------------

TEST(HttpLayer, QuickRoutesAnswerWhileEveryWorkerIsBusy) {
  http::ServerOptions o;
  // With a single worker, one /hold request is enough to block the whole pool.
  o.workers = 1;
  TestServer server(o);
  // Needs its own thread, since Get() does not return until release() is called.
  std::thread held([&] {
    auto r = server.client().Get("/hold");
    EXPECT_TRUE(r && r->status == 200);
  });
  // Only from here on is the worker known to be taken; a quick answer before that would prove
  // nothing.
  ASSERT_TRUE(server.holdingWorkers(1));

  auto quick = server.client().Get("/quick");
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->status, 200);
  EXPECT_EQ(nlohmann::json::parse(quick->body)["from"], "io");
  auto head = server.client().Head("/quick");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
  // An exception on the I/O thread must become a 500 and leave that thread running; the ?deep
  // request that follows still has to pass through it.
  auto failed = server.client().Get("/quick?boom=1");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);

  // What the quick handler passes on waits for the pool, then gets its answer.
  std::atomic<bool> answered{false};
  std::thread deep([&] {
    auto r = server.client().Get("/quick?deep=1");
    answered = true;
    ASSERT_TRUE(r);
    EXPECT_EQ(nlohmann::json::parse(r->body)["from"], "pool");
  });
  // Time enough for a wrongly early answer to show up. The flag must still be false, because the
  // only worker sits in /hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(answered.load());
  // Has to come before the joins: both requests need the worker that /hold is keeping.
  server.release();
  held.join();
  deep.join();
  EXPECT_TRUE(answered.load());
}

TEST(HttpLayer, PathQueryAndRouteGroupsAreDecoded) {
  TestServer server;
  // %62 is "b", and the route accepts only [a-z]+ there, so a match shows that the path is decoded
  // before routing. %C3%A9 is the UTF-8 form of é, and a name without "=" arrives with an empty
  // value.
  auto r = server.client().Get("/echo/a%62c/42?x=1+2&y=%C3%A9&x=3&flag");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const auto j = nlohmann::json::parse(r->body);
  EXPECT_EQ(j["path"], "/echo/abc/42");
  EXPECT_EQ(j["matches"], nlohmann::json({"/echo/abc/42", "abc", "42"}));
  EXPECT_EQ(j["params"]["y"], "\xC3\xA9");
  EXPECT_EQ(j["params"]["flag"], "");

  EXPECT_EQ(server.client().Get("/echo/ABC/42")->status, 404);  // anchored, case matters
  EXPECT_EQ(server.client().Post("/ping", "", "text/plain")->status, 404);
  auto failed = server.client().Get("/fail");
  EXPECT_EQ(failed->status, 500);
  // The fixed text shows that the exception's own message does not reach the client.
  EXPECT_EQ(failed->body, R"({"error":"Internal server error"})");
}

TEST(HttpLayer, FormsUploadsAndBodyLimits) {
  TestServer server;
  auto c = server.client();

  // A 1 MB url-encoded form is an ordinary form.
  const std::string big(1024 * 1024, 'a');
  auto form = c.Post("/form", "name=Latte+large&notes=" + big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  auto j = nlohmann::json::parse(form->body);
  EXPECT_EQ(j["params"]["name"], "Latte large");
  EXPECT_EQ(j["params"]["notes"], std::to_string(big.size()));

  // Multipart: a part with a file name is a file, one without is a field.
  const httplib::MultipartFormDataItems items = {
      {"file", "PNG\r\n--bytes", "shot.png", "image/png"}, {"bucket", "photos", "", ""}};
  auto up = c.Post("/form", items);
  // The file content holds a line break followed by two dashes, the way a boundary line begins. It
  // must come through whole, so the decoder has to compare the full boundary.
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 200);
  j = nlohmann::json::parse(up->body);
  EXPECT_EQ(
      j["files"]["file"],
      nlohmann::json({{"name", "shot.png"}, {"type", "image/png"}, {"content", "PNG\r\n--bytes"}}));
  EXPECT_EQ(j["params"]["bucket"], "photos");

  // Over the 12 MB cap: 413, whether the client announced the size or not.
  auto tooBig = c.Post("/form", std::string(12 * 1024 * 1024 + 1, 'x'), "application/octet-stream");
  ASSERT_TRUE(tooBig) << httplib::to_string(tooBig.error());
  EXPECT_EQ(tooBig->status, 413);

  // Chunked encoding announces no total, so the server can only find the excess by counting what
  // arrives.
  Socket chunked(server.port());
  chunked.send("POST /form HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk(1024 * 1024, 'y');
  char size[32];
  // Chunk sizes are written in hexadecimal: 1,048,576 becomes "100000".
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  // Thirteen chunks of 1 MB pass the 12 MB cap, and the closing zero chunk is never sent, so the
  // 413 cannot depend on the end of the body. A failed send just ends the loop, as the server may
  // close while data is still coming.
  for (int i = 0; i < 13; ++i)
    if (!chunked.send(size) || !chunked.send(chunk) || !chunked.send("\r\n")) break;
  EXPECT_THAT(chunked.readUntil([](const std::string& s) { return s.find("\r\n\r\n") != s.npos; }),
              ::testing::StartsWith("HTTP/1.1 413"));
}

TEST(HttpLayer, ForwardedForCountsOnlyFromTrustedProxies) {
  for (const bool trusted : {false, true}) {
    http::ServerOptions o;
    if (trusted) o.trustedProxies = {"127.0.0.1"};
    TestServer server(o);
    auto r = server.client().Get("/who", {{"X-Forwarded-For", "203.0.113.9, 127.0.0.1"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(nlohmann::json::parse(r->body)["addr"], trusted ? "203.0.113.9" : "127.0.0.1");
  }
}

TEST(HttpCodec, ClientAddressBehindProxies) {
  const std::vector<std::string> proxies = {"10.0.0.1", "10.0.0.2"};
  struct Case {
    std::string peer, forwarded, expected;
  };
  const Case cases[] = {
      {"198.51.100.7", "203.0.113.9", "198.51.100.7"},                // not a proxy: header ignored
      {"10.0.0.1", "", "10.0.0.1"},                                   // proxy without the header
      {"10.0.0.1", "203.0.113.9", "203.0.113.9"},                     // one hop
      {"10.0.0.1", "1.2.3.4, 203.0.113.9, 10.0.0.2", "203.0.113.9"},  // spoofed left part skipped
      {"10.0.0.1", " 10.0.0.2 , 10.0.0.1", "10.0.0.2"},               // only proxies: the furthest
  };
  for (const auto& c : cases)
    EXPECT_EQ(http::codec::clientAddress(c.peer, c.forwarded, proxies), c.expected)
        << c.peer << " / " << c.forwarded;
}

TEST(HttpCodec, PreferredEncoding) {
  using E = http::codec::Encoding;
  // The higher q wins, Brotli wins a tie, and q=0 rules an encoding out. So "br;q=0.5, gzip;q=0.8"
  // gives gzip, while "*" allows both and gives Brotli.
  const std::pair<std::string, E> cases[] = {
      {"", E::Identity},         {"gzip, deflate, br", E::Brotli},  {"gzip", E::Gzip},
      {"br;q=0, gzip", E::Gzip}, {"br;q=0.5, gzip;q=0.8", E::Gzip}, {"*", E::Brotli},
      {"identity", E::Identity}, {"gzip;q=0", E::Identity},
  };
  for (const auto& [header, expected] : cases)
    EXPECT_EQ(http::codec::preferredEncoding(header), expected) << header;
  // Answers compressed as they go out take gzip whenever it is allowed.
  const std::pair<std::string, E> fast[] = {
      {"", E::Identity},
      {"gzip, deflate, br", E::Gzip},
      {"br", E::Brotli},
      {"*", E::Gzip},
      {"br;q=1, gzip;q=0.1", E::Gzip},
      {"br, gzip;q=0", E::Brotli},
      {"identity", E::Identity},
  };
  for (const auto& [header, expected] : fast)
    EXPECT_EQ(http::codec::fastEncoding(header), expected) << header;
}

// --- compression -------------------------------------------------------------------

std::string unbrotli(const std::string& in) {
  // Room for 16 MB of output. `n` goes in as the capacity and comes back as the size used.
  // Anything larger or damaged yields the marker text, which makes the caller's comparison fail.
  std::string out(16 * 1024 * 1024, '\0');
  size_t n = out.size();
  if (BrotliDecoderDecompress(in.size(), reinterpret_cast<const uint8_t*>(in.data()), &n,
                              reinterpret_cast<uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS)
    return "<not brotli>";
  out.resize(n);
  return out;
}

std::string ungzip(const std::string& in) {
  z_stream zs{};
  // 15 is the largest window, and adding 16 tells zlib to expect a gzip header and trailer instead
  // of its own format.
  inflateInit2(&zs, 15 + 16);
  std::string out(16 * 1024 * 1024, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // One call has to do all the work, so only Z_STREAM_END counts as success; truncated input or
  // output that does not fit ends in the marker text.
  const int rc = inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "<not gzip>";
}

// Dereferences the result, so callers assert first that there is one. It also needs a client that
// does not decompress by itself, as TestServer::client() sets up.
std::string decoded(const httplib::Result& r) {
  const auto enc = r->get_header_value("Content-Encoding");
  if (enc == "br") return unbrotli(r->body);
  if (enc == "gzip") return ungzip(r->body);
  return r->body;
}

std::string readFile(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string. The start-up test below relies on that
  // while its log does not exist yet.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(HttpLayer, AnswersAndEmbeddedAssetsAreCompressedAsTheClientAccepts) {
  web::Assets assets{std::filesystem::path()};  // the copy built into the program
  // Declared after the assets, so the server stops before they are destroyed; its route keeps a
  // plain pointer to them.
  TestServer server({}, &assets);
  const std::string cssUrl = assets.url("bootstrap", "css/bootstrap.min.css");
  ASSERT_THAT(cssUrl, ::testing::Not(::testing::HasSubstr("missing")));
  // The source file is the reference: after unpacking, each variant served must equal it byte for
  // byte.
  const std::string css = readFile(std::filesystem::path(HARVELLA_SOURCE_DIR) /
                                   "web/node_modules/bootstrap/dist/css/bootstrap.min.css");
  ASSERT_FALSE(css.empty());

  // Pages are compressed as they go out (gzip first, the faster); assets were
  // compressed once (brotli first, the smaller).
  struct Case {
    std::string accept, pageEncoding, encoding;
  };
  // The last case refuses Brotli and does not name gzip, so nothing may be compressed.
  const Case cases[] = {{"br, gzip", "gzip", "br"},
                        {"gzip", "gzip", "gzip"},
                        {"br", "br", "br"},
                        {"identity", "", ""},
                        {"br;q=0", "", ""}};
  for (const auto& c : cases) {
    const httplib::Headers h = {{"Accept-Encoding", c.accept}};
    auto page = server.client().Get("/page", h);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Encoding"), c.pageEncoding) << c.accept;
    // Expected even when the page goes out uncompressed, since a cache must keep the variants
    // apart in either case.
    EXPECT_EQ(page->get_header_value("Vary"), "Accept-Encoding");
    EXPECT_EQ(decoded(page), bigPage()) << c.accept;

    auto asset = server.client().Get(cssUrl, h);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->status, 200);
    EXPECT_EQ(asset->get_header_value("Content-Encoding"), c.encoding) << c.accept;
    EXPECT_EQ(asset->get_header_value("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(decoded(asset), css) << c.accept;
  }

  // Small answers go out as they are.
  auto small = server.client().Get("/ping", {{"Accept-Encoding", "br, gzip"}});
  EXPECT_EQ(small->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(small->body, R"({"ok":true})");
  // HEAD: the headers of GET, no body.
  auto head = server.client().Head(cssUrl, {{"Accept-Encoding", "identity"}});
  EXPECT_EQ(head->status, 200);
  // With identity the length must be that of the plain file, though no body follows.
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(css.size()));
  EXPECT_TRUE(head->body.empty());
}

// --- HTTPS -------------------------------------------------------------------------

TEST(HttpLayer, ServesHttpsWithTheConfiguredCertificate) {
  TempDir dir;
  const auto cert = dir.path() / "cert.pem", key = dir.path() / "key.pem";
  // The key is written without a passphrase, so the server can load it unattended. The certificate
  // is self-signed, which is why the client below turns verification off.
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
      "-keyout '" +
      key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a test certificate";
  http::ServerOptions o;
  o.tlsCertFile = cert.string();
  o.tlsKeyFile = key.string();
  TestServer server(o);

  httplib::SSLClient c("127.0.0.1", server.port());
  c.enable_server_certificate_verification(false);
  c.set_connection_timeout(2);
  auto r = c.Get("/ping");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"ok":true})");
  // Plain HTTP on the HTTPS port gets nowhere.
  EXPECT_FALSE(server.client().Get("/ping"));

  // A certificate without its key must be refused in the constructor, before any port is bound.
  o.tlsKeyFile.clear();
  EXPECT_THROW(http::Server{o}, std::runtime_error);
}

// --- the built program, away from the source tree ----------------------------------

TEST(HttpLayer, TheBinaryServesItsFrontEndFromAnotherDirectory) {
  TempDir dir;
  const auto bin = dir.path() / "harvella";
  // A copy in an empty directory has no web/ beside it, so the front-end can only come from the
  // program itself.
  std::filesystem::copy_file(HARVELLA_BINARY, bin);
  std::filesystem::create_directories(dir.path() / "data");
  const auto log = dir.path() / "log.txt";

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Until exec the child is a copy of the test process. It leaves with _exit, because a normal
    // exit would run the parent's exit handlers and flush its buffered output a second time.
    if (::chdir(dir.path().c_str()) != 0) _exit(126);
    // Takes both output streams of the program; the parent reads the port from it and prints it
    // when a check fails.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::unsetenv("HARVELLA_WEB_DIR");
    ::unsetenv("HARVELLA_DATABASE_URL");
    ::setenv("HARVELLA_TEST_FAST_HASH", "1", 1);
    ::execl(bin.c_str(), "harvella", "serve", "--port", "0", "--data", "data", nullptr);
    // Reached only when execl fails; the parent then finds no port in the log.
    _exit(127);
  }
  int port = 0;
  // The program is started with port 0, so its log line is the only place to learn the real one.
  // The result is not checked here, since the assertion below also prints the log.
  eventually([&] {
    std::smatch m;
    const std::string text = readFile(log);
    if (std::regex_search(text, m, std::regex("listening on http://[0-9.]+:(\\d+)")))
      port = std::stoi(m[1]);
    return port > 0;
  });
  ASSERT_GT(port, 0) << readFile(log);

  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(10);
  auto login = c.Get("/login");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      login->body, m, std::regex("/assets/bootstrap/([A-Za-z0-9]+)/css/bootstrap[.a-z]*css")))
      << login->body.substr(0, 2000);
  // "missing" in the place of the hash marks an asset the program could not find.
  EXPECT_NE(m[1], "missing");
  auto css = c.Get(m[0].str());
  ASSERT_TRUE(css);
  EXPECT_EQ(css->status, 200);
  EXPECT_GT(css->body.size(), 10'000u);

  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // WIFEXITED is false when the signal itself kills the process, so this demands that the program
  // handles SIGTERM and ends with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(log);
}

}  // namespace
}  // namespace harvella::testing
