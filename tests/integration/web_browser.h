// A browser for the tests that drive the real server over HTTP: its
// cookies, the form token of the last page it opened, htmx and plain form
// posts, and the photo upload's fetch.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "server/app.h"
#include "server/http.h"
#include "server/routes.h"
#include "server_settings.h"

namespace harvella::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

inline std::string formEncode(const Fields& fields) {
  static const char* hex = "0123456789ABCDEF";
  auto encode = [](const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    return out;
  };
  std::string body;
  for (const auto& [k, v] : fields) body += (body.empty() ? "" : "&") + encode(k) + "=" + encode(v);
  return body;
}

// One browser: its cookies and the form token of the last page it opened.
class WebBrowser {
 public:
  WebBrowser(int port, std::string referer, std::string password)
      : port_(port), referer_(std::move(referer)), password_(std::move(password)) {}

  httplib::Result get(const std::string& path) {
    auto r = client().Get(path, headers({}));
    remember(r);
    return r;
  }
  // A form post, as htmx sends it or as a plain page form.
  httplib::Result post(const std::string& path, const Fields& fields, bool htmx = true) {
    Fields all = fields;
    all.emplace_back("_csrf", csrf_);
    return postBody(path, formEncode(all), htmx);
  }
  httplib::Result postBody(const std::string& path, const std::string& body, bool htmx,
                           httplib::Headers extra = {}) {
    if (htmx) extra.emplace("HX-Request", "true");
    extra.emplace("Referer", referer_);
    auto r = client().Post(path, headers(extra), body, "application/x-www-form-urlencoded");
    remember(r);
    return r;
  }
  // The photo upload's fetch: multipart, the token in a header, JSON back.
  httplib::Result upload(const std::string& content, const std::string& fileName,
                         const std::string& folder = {}) {
    httplib::MultipartFormDataItems items = {{"file", content, fileName, "image/png"}};
    if (!folder.empty()) items.push_back({"folder", folder, "", ""});
    auto r = client().Post(
        "/uploads", headers({{"X-CSRF-Token", csrf_}, {"Accept", "application/json"}}), items);
    remember(r);
    return r;
  }

  // Opens a page and keeps its form token (as the page's scripts do).
  void open(const std::string& path) {
    auto r = get(path);
    ASSERT_TRUE(r);
    static const std::regex meta(R"re(<meta name="csrf-token" content="([^"]+)">)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r->body, m, meta)) << path << " has no form token";
    csrf_ = m[1];
  }
  void signIn(const std::string& email) {
    open("/login");
    auto r = post("/login", {{"email", email}, {"password", password_}}, false);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 303);
    ASSERT_FALSE(cookies_["harvella_session"].empty()) << "not signed in";
    open("/account/password");  // a page every signed-in person may open
  }
  std::string cookie(const std::string& name) { return cookies_[name]; }

 private:
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(2);
    c.set_read_timeout(30);
    c.set_write_timeout(30);
    return c;
  }
  httplib::Headers headers(httplib::Headers h) {
    std::string jar;
    for (const auto& [k, v] : cookies_)
      if (!v.empty()) jar += (jar.empty() ? "" : "; ") + k + "=" + v;
    if (!jar.empty()) h.emplace("Cookie", jar);
    return h;
  }
  void remember(const httplib::Result& r) {
    if (!r) return;
    for (size_t i = 0; i < r->get_header_value_count("Set-Cookie"); ++i) {
      const std::string c = r->get_header_value("Set-Cookie", i);
      const auto eq = c.find('=');
      const auto end = c.find(';');
      std::string value = c.substr(eq + 1, end == std::string::npos ? end : end - eq - 1);
      if (c.find("Max-Age=0") != std::string::npos) value.clear();
      cookies_[c.substr(0, eq)] = value;
    }
  }

  int port_;
  std::string referer_;
  std::string password_;
  std::string csrf_;
  std::map<std::string, std::string> cookies_;
};

// The real server on a loopback port over the test's database, stopped after
// the test.
class WebServerTest : public EngineTest {
 protected:
  void startServer(const Settings& settings) {
    app_ = std::make_unique<App>(settings);
    addAllRoutes(router_, *app_);
    server_.mount(router_);
    port_ = server_.bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.serve(); });
    ASSERT_TRUE(
        eventually([&] { return static_cast<bool>(WebBrowser(port_, "", "").get("/healthz")); }));
  }
  void TearDown() override {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  std::unique_ptr<App> app_;
  http::Router router_;
  http::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace harvella::testing
