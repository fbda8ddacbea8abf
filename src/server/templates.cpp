/*
 * Looks templates up by name in the embedded map, compiles each on its first use and keeps the
 * result for later renders. Both render functions and compileTemplate go through compiled(), which
 * expands the partials into one text, compiles that and caches it; the other lookups read the map
 * alone.
 */
#include "server/templates.h"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "server/mustache.h"

namespace harvella::web {

const std::map<std::string, std::string>& embeddedTemplates();

namespace {

// The template's text with every partial tag ("{{> name}}") replaced by the
// partial's own expanded text, so that a page is parsed once instead of once
// per partial it includes on every render. Unknown partials are left to the
// renderer (they render as nothing).
std::string expandPartials(const std::string& text, int depth) {
  // The template itself is depth 0, so 16 levels of partials pass and the 17th throws; a partial
  // that includes itself ends here too.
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
    // Spaces around the name are cut, so "{{> a/b }}" looks up "a/b".
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    auto it = all.find(name);
    out += text.substr(pos, open - pos);
    out += it == all.end() ? text.substr(open, close + 2 - open)
                           : expandPartials(it->second, depth + 1);
    // The search goes on after the tag in the original text; what was inserted is already
    // expanded.
    pos = close + 2;
  }
  return out + text.substr(pos);
}

// Compiled templates, shared by every thread (rendering does not change them).
const CompiledTemplate& compiled(const std::string& name) {
  static std::shared_mutex mutex;
  static std::map<std::string, std::unique_ptr<const CompiledTemplate>> cache;
  {
    std::shared_lock lock(mutex);
    auto found = cache.find(name);
    if (found != cache.end()) return *found->second;
  }
  const auto& all = embeddedTemplates();
  auto it = all.find(name);
  if (it == all.end()) throw std::runtime_error("no template named " + name);
  std::unique_ptr<const CompiledTemplate> tmpl;
  try {
    tmpl = std::make_unique<const CompiledTemplate>(expandPartials(it->second, 0),
                                                    CompiledTemplate::DropIndentation{});
  } catch (const std::runtime_error& e) {
    // A failure leaves nothing in the cache, so the next call compiles and throws again.
    throw std::runtime_error("template " + name + ": " + e.what());
  }
  // Compiling ran without the lock, so two threads may both have built this template; try_emplace
  // keeps the first and the other copy is dropped. Entries are never erased and map nodes do not
  // move, so the returned reference stays valid.
  std::unique_lock lock(mutex);
  return *cache.try_emplace(name, std::move(tmpl)).first->second;
}

}  // namespace

bool hasTemplate(const std::string& name) { return embeddedTemplates().count(name) > 0; }

std::vector<std::string> templateNames() {
  std::vector<std::string> out;
  for (const auto& [name, text] : embeddedTemplates()) out.push_back(name);
  return out;
}

std::string templateSource(const std::string& name) {
  const auto& all = embeddedTemplates();
  auto it = all.find(name);
  return it == all.end() ? std::string() : it->second;
}

void compileTemplate(const std::string& name) { (void)compiled(name); }

std::string render(const std::string& name, const nlohmann::json& view) {
  return compiled(name).render(view);
}

std::string renderWith(const std::string& name, const nlohmann::json& view,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> html) {
  std::vector<CompiledTemplate::Slot> slots;
  // Slots only view the caller's markup, which must live until render returns.
  for (const auto& [n, h] : html) slots.push_back({n, h});
  return compiled(name).render(view, slots);
}

}  // namespace harvella::web
