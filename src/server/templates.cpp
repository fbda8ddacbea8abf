#include "server/templates.h"

#include <kainjow/mustache.hpp>
#include <deque>
#include <map>
#include <unordered_map>
#include <memory>
#include <stdexcept>

namespace harvella::web {

const std::map<std::string, std::string>& embeddedTemplates();

namespace {

namespace mu = kainjow::mustache;

// The embedded templates as partials, found by name (most are already
// expanded into the page's text; see expandPartials).
const mu::data* embeddedPartial(const std::string& name) {
  static const std::map<std::string, mu::data> partials = [] {
    std::map<std::string, mu::data> out;
    for (const auto& [n, text] : embeddedTemplates()) out.emplace(n, mu::data{text});
    return out;
  }();
  auto it = partials.find(name);
  return it == partials.end() ? nullptr : &it->second;
}

// The renderer's context over the JSON view itself. Names are looked up in
// the JSON, innermost section first; only the values a template actually
// reaches become the library's data, when it reaches them. (Copying a whole
// view into the library's own tree first cost more than rendering it.)
//
// What a value becomes: a text stays a text; a whole number prints without
// decimals and other numbers as JSON prints them; true and false are
// themselves; null counts as false (and a present null still hides the same
// name further out); an object is a non-false marker whose names are looked
// up here; a list is a list of such values. An empty text is not false.
class JsonContext : public mu::basic_context<std::string> {
 public:
  explicit JsonContext(const nlohmann::json& root) { stack_.push_back({nullptr, &root}); }

  void push(const mu::data* d) override {
    auto it = origin_.find(d);
    stack_.push_back({d, it == origin_.end() ? nullptr : it->second});
  }
  void pop() override { stack_.pop_back(); }

  const mu::data* get(const std::string& name) const override {
    if (name == ".") return stack_.back().data ? stack_.back().data : wrap(stack_.back().json);
    const bool dotted = name.find('.') != std::string::npos;
    for (auto level = stack_.rbegin(); level != stack_.rend(); ++level) {
      const nlohmann::json* j = level->json;
      if (!dotted) {
        if (const nlohmann::json* v = member(j, name)) return wrap(v);
        continue;
      }
      size_t from = 0;
      while (j) {
        const size_t dot = name.find('.', from);
        j = member(j, name.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) break;
        from = dot + 1;
      }
      if (j) return wrap(j);
    }
    return nullptr;
  }

  const mu::data* get_partial(const std::string& name) const override {
    return embeddedPartial(name);
  }

 private:
  struct Level {
    const mu::data* data;
    const nlohmann::json* json;
  };

  static const nlohmann::json* member(const nlohmann::json* j, const std::string& name) {
    if (!j || !j->is_object()) return nullptr;
    auto it = j->find(name);
    return it == j->end() ? nullptr : &*it;
  }

  static mu::data scalar(const nlohmann::json& j) {
    switch (j.type()) {
      case nlohmann::json::value_t::string:
        return mu::data{j.get_ref<const std::string&>()};
      case nlohmann::json::value_t::boolean:
        return mu::data{j.get<bool>() ? mu::data::type::bool_true : mu::data::type::bool_false};
      case nlohmann::json::value_t::null:
      case nlohmann::json::value_t::discarded:
        return mu::data{mu::data::type::bool_false};
      case nlohmann::json::value_t::number_float: {
        const double v = j.get<double>();
        if (v == static_cast<double>(static_cast<long long>(v)))
          return mu::data{std::to_string(static_cast<long long>(v))};
        return mu::data{j.dump()};
      }
      case nlohmann::json::value_t::object:
        return mu::data{mu::data::type::bool_true};  // a marker: its names are read here
      default:
        return mu::data{j.dump()};
    }
  }

  // The library's value for a JSON value, kept until the render ends.
  const mu::data* wrap(const nlohmann::json* j) const {
    if (!j) return nullptr;
    if (!j->is_array()) {
      const mu::data* d = &made_.emplace_back(scalar(*j));
      origin_.emplace(d, j);
      return d;
    }
    mu::data& list = made_.emplace_back(mu::data::type::list);
    // Items are pushed first and then set in place: the library copies what
    // it is given, and the items' addresses must not move once recorded.
    for (size_t i = 0; i < j->size(); ++i) list.push_back(mu::data{mu::data::type::bool_false});
    const auto& items = list.list_value();
    for (size_t i = 0; i < j->size(); ++i) {
      auto& item = const_cast<mu::data&>(items[i]);
      const nlohmann::json& element = (*j)[i];
      if (element.is_array()) {
        // The nested list's own items stay where they are when it moves.
        item = std::move(*const_cast<mu::data*>(wrap(&element)));
      } else {
        item = scalar(element);
      }
      origin_.emplace(&item, &element);
    }
    return &list;
  }

  std::vector<Level> stack_;
  mutable std::deque<mu::data> made_;
  mutable std::unordered_map<const mu::data*, const nlohmann::json*> origin_;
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
  JsonContext ctx(view);
  std::string out = tmpl.render(ctx);
  if (!tmpl.is_valid()) throw std::runtime_error("template " + name + ": " + tmpl.error_message());
  return out;
}

}  // namespace harvella::web
