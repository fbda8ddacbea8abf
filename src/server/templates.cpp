#include "server/templates.h"

#include <kainjow/mustache.hpp>

#include <map>
#include <stdexcept>

namespace harvella::web {

const std::map<std::string, std::string>& embeddedTemplates();

namespace {

namespace mu = kainjow::mustache;

mu::data toData(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::object: {
      mu::data d{mu::data::type::object};
      for (auto it = j.begin(); it != j.end(); ++it) d.set(it.key(), toData(it.value()));
      return d;
    }
    case nlohmann::json::value_t::array: {
      mu::data d{mu::data::type::list};
      for (const auto& e : j) d.push_back(toData(e));
      return d;
    }
    case nlohmann::json::value_t::string:
      return mu::data{j.get<std::string>()};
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

}  // namespace

bool hasTemplate(const std::string& name) { return embeddedTemplates().count(name) > 0; }

std::string render(const std::string& name, const nlohmann::json& view) {
  const auto& all = embeddedTemplates();
  auto it = all.find(name);
  if (it == all.end()) throw std::runtime_error("no template named " + name);
  mu::mustache tmpl{it->second};
  if (!tmpl.is_valid()) throw std::runtime_error("template " + name + ": " + tmpl.error_message());
  mu::data data = toData(view);
  TemplateContext ctx(&data);
  std::string out = tmpl.render(ctx);
  if (!tmpl.is_valid()) throw std::runtime_error("template " + name + ": " + tmpl.error_message());
  return out;
}

}  // namespace harvella::web
