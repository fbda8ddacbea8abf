#include <httplib.h>
#include <spdlog/spdlog.h>

#include "server/http.h"

namespace harvella::http {

std::string Request::header(const std::string& name) const {
  std::string key = name;
  for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = headers.find(key);
  return it == headers.end() ? "" : it->second;
}

std::string Request::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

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
  if (h.size() > 7 && (h.rfind("Bearer ", 0) == 0 || h.rfind("bearer ", 0) == 0))
    return h.substr(7);
  return "";
}

void Response::json(int code, const nlohmann::json& j) {
  status = code;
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

void Response::setHeader(const std::string& name, const std::string& value) {
  headers.emplace_back(name, value);
}

struct Server::Impl {
  httplib::Server svr;
};

Server::Server() : impl_(std::make_unique<Impl>()) {
  auto& s = impl_->svr;
  s.set_payload_max_length(12 * 1024 * 1024);
  s.set_read_timeout(30, 0);
  s.set_write_timeout(30, 0);
  s.set_keep_alive_max_count(1000);
  // Answers go out in more than one write (head, body); without this the second
  // waits for the client's delayed ACK (~40 ms) on a kept-alive connection.
  s.set_tcp_nodelay(true);
  s.set_exception_handler([](const httplib::Request& req, httplib::Response& res,
                             std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      spdlog::error("{} {}: {}", req.method, req.path, e.what());
    } catch (...) {
      spdlog::error("{} {}: unknown failure", req.method, req.path);
    }
    res.status = 500;
    res.set_content(R"({"error":"Internal server error"})", "application/json");
  });
}

Server::~Server() { stop(); }

namespace {

Request toRequest(const httplib::Request& r) {
  Request q;
  q.method = r.method;
  q.path = r.path;
  q.remoteAddr = r.remote_addr;
  for (const auto& m : r.matches) q.matches.push_back(m.str());
  for (const auto& [k, v] : r.headers) {
    std::string key = k;
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    q.headers.emplace(key, v);
  }
  for (const auto& [k, v] : r.params) q.params.emplace(k, v);
  if (r.is_multipart_form_data()) {
    for (const auto& [k, f] : r.files) {
      if (f.filename.empty())
        q.params.emplace(k, f.content);
      else
        q.files[k] = UploadedFile{f.filename, f.content_type, f.content};
    }
  } else {
    q.body = r.body;
    if (r.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
      httplib::Params form;
      httplib::detail::parse_query_text(r.body, form);
      for (const auto& [k, v] : form) q.params.emplace(k, v);
    }
  }
  return q;
}

void fromResponse(const Response& res, httplib::Response& out) {
  out.status = res.status;
  for (const auto& [k, v] : res.headers) out.set_header(k, v);
  if (!res.body.empty() || res.status != 204) out.set_content(res.body, res.contentType.c_str());
}

}  // namespace

void Server::mount(const Router& router) {
  auto& s = impl_->svr;
  for (const auto& route : router.routes()) {
    auto h = route.handler;
    auto wrapped = [h](const httplib::Request& req, httplib::Response& res) {
      Request q = toRequest(req);
      Response r;
      h(q, r);
      fromResponse(r, res);
    };
    if (route.method == "GET")
      s.Get(route.pattern, wrapped);
    else if (route.method == "POST")
      s.Post(route.pattern, wrapped);
    else if (route.method == "PUT")
      s.Put(route.pattern, wrapped);
    else if (route.method == "DELETE")
      s.Delete(route.pattern, wrapped);
    else if (route.method == "PATCH")
      s.Patch(route.pattern, wrapped);
  }
}

int Server::bind(const std::string& host, int port) {
  auto& s = impl_->svr;
  if (port == 0) return s.bind_to_any_port(host.c_str());
  if (!s.bind_to_port(host.c_str(), port))
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  return port;
}

void Server::serve() { impl_->svr.listen_after_bind(); }
void Server::stop() {
  if (impl_ && impl_->svr.is_running()) impl_->svr.stop();
}

}  // namespace harvella::http
