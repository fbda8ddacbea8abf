#include "server/templates.h"

#include <kainjow/mustache.hpp>
#include <map>
#include <memory>
#include <stdexcept>

namespace harvella::web {

const std::map<std::string, std::string>& embeddedTemplates();

namespace {

namespace mu = kainjow::mustache;

// The library's set() and push_back() copy the value they are given, and a
// nested view would be copied again at every level above it. Children are
// therefore added as cheap placeholders and then filled in place (the
// library keeps object values in nodes and the list is not grown again).
mu::data& inPlace(const mu::data* child) { return const_cast<mu::data&>(*child); }

mu::data toData(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::object: {
      mu::data d{mu::data::type::object};
      for (auto it = j.begin(); it != j.end(); ++it) {
        d.set(it.key(), mu::data{mu::data::type::bool_false});
        inPlace(d.get(it.key())) = toData(it.value());
      }
      return d;
    }
    case nlohmann::json::value_t::array: {
      mu::data d{mu::data::type::list};
      for (size_t i = 0; i < j.size(); ++i) d.push_back(mu::data{mu::data::type::bool_false});
      const auto& list = d.list_value();
      for (size_t i = 0; i < j.size(); ++i) inPlace(&list[i]) = toData(j[i]);
      return d;
    }
    case nlohmann::json::value_t::string:
      return mu::data{j.get_ref<const std::string&>()};
    case nlohmann::json::value_t::boolean:
      return j.get<bool>() ? mu::data{mu::data::type::bool_true}
                           : mu::data{mu::data::type::bool_false};
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return mu::data{mu::data::type::bool_false};
    case nlohmann::json::value_t::number_float: {
      double v = j.get<double>();
      if (v == static_cast<double>(static_cast<long long>(v)))
        return mu::data{std::to_string(static_cast<long long>(v))};
      std::string s = j.dump();
      return mu::data{s};
    }
    default:
      return mu::data{j.dump()};
  }
}

// Partials come from the embedded templates, found by name.
class TemplateContext : public mu::context<std::string> {
 public:
  explicit TemplateContext(const mu::data* d) : mu::context<std::string>(d) {}
  const mu::data* get_partial(const std::string& name) const override {
    if (auto* p = mu::context<std::string>::get_partial(name)) return p;
    static const std::map<std::string, mu::data> partials = [] {
      std::map<std::string, mu::data> out;
      for (const auto& [n, text] : embeddedTemplates()) out.emplace(n, mu::data{text});
      return out;
    }();
    auto it = partials.find(name);
    return it == partials.end() ? nullptr : &it->second;
  }
};

// The template's text with every partial tag ("{{> name}}") replaced by the
// partial's own expanded text, so that a page is parsed once instead of once
// per partial it includes on every render. Unknown partials are left to the
// renderer (they render as nothing).
std::string expandPartials(const std::string& text, int depth) {
  if (depth > 16) throw std::runtime_error("template partials nest too deep");
  const auto& all = embeddedTemplates();
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t open = text.find("{{>", pos);
    if (open == std::string::npos) break;
    const size_t close = text.find("}}", open);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 3, close - open - 3);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    auto it = all.find(name);
    out += text.substr(pos, open - pos);
    out += it == all.end() ? text.substr(open, close + 2 - open)
                           : expandPartials(it->second, depth + 1);
    pos = close + 2;
  }
  return out + text.substr(pos);
}

// Parsed templates, one set per thread (a template is not safe to render
// from two threads at once).
mu::mustache& parsed(const std::string& name) {
  thread_local std::map<std::string, std::unique_ptr<mu::mustache>> cache;
  auto found = cache.find(name);
  if (found != cache.end()) return *found->second;
  const auto& all = embeddedTemplates();
  auto it = all.find(name);
  if (it == all.end()) throw std::runtime_error("no template named " + name);
  auto tmpl = std::make_unique<mu::mustache>(expandPartials(it->second, 0));
  if (!tmpl->is_valid())
    throw std::runtime_error("template " + name + ": " + tmpl->error_message());
  return *cache.emplace(name, std::move(tmpl)).first->second;
}

}  // namespace

bool hasTemplate(const std::string& name) { return embeddedTemplates().count(name) > 0; }

std::string render(const std::string& name, const nlohmann::json& view) {
  mu::mustache& tmpl = parsed(name);
  mu::data data = toData(view);
  TemplateContext ctx(&data);
  std::string out = tmpl.render(ctx);
  if (!tmpl.is_valid()) throw std::runtime_error("template " + name + ": " + tmpl.error_message());
  return out;
}

}  // namespace harvella::web
