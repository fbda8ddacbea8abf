// Our own small HTTP surface: request, response and router. The HTTP library
// stays inside http_server.cpp; handlers only see these types.
#pragma once
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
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
  std::vector<std::string> matches;  // the route pattern's groups; [0] = whole path
  std::multimap<std::string, std::string> headers;  // names lower-case
  std::multimap<std::string, std::string> params;   // query and url-encoded form fields
  std::map<std::string, UploadedFile> files;        // multipart parts with a file name

  std::string header(const std::string& name) const;
  std::string param(const std::string& name) const;
  bool hasParam(const std::string& name) const { return params.count(name) > 0; }
  std::string cookie(const std::string& name) const;
  // The token of "Authorization: Bearer <token>", empty when absent.
  std::string bearerToken() const;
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
};

using Handler = std::function<void(const Request&, Response&)>;

// Routes are regular expressions over the path (anchored), tried in the
// order they were added.
class Router {
 public:
  struct Route {
    std::string method;
    std::string pattern;
    Handler handler;
  };
  void get(const std::string& pattern, Handler h) { add("GET", pattern, std::move(h)); }
  void post(const std::string& pattern, Handler h) { add("POST", pattern, std::move(h)); }
  void add(const std::string& method, const std::string& pattern, Handler h) {
    routes_.push_back({method, pattern, std::move(h)});
  }
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

class Server {
 public:
  Server();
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
