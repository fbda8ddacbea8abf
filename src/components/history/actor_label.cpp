/*
 * Turns a person reference into the view of an actor label. actorLabel cleans the e-mail and
 * resolves the person, then hands the outcome to actorLabelView, which can also be called directly
 * with an actor resolved earlier. Initials are computed there from the resolved name, and absent
 * texts become null.
 */
#include "components/history/actor_label.h"

#include <cctype>

#include "base/text.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// Taking an unsigned char matters: std::isspace is undefined for negative values, which UTF-8
// bytes can be as plain char.
bool isSpace(unsigned char c) { return std::isspace(c) != 0; }

// The first character (a whole UTF-8 sequence) of a word.
std::string firstChar(std::string_view word) {
  // The word must not be empty. The lead byte gives the length of the sequence: 0xD8 falls in the
  // two-byte range, so two bytes are kept together.
  const auto lead = static_cast<unsigned char>(word.front());
  size_t len = 1;
  if (lead >= 0xF0)
    len = 4;
  else if (lead >= 0xE0)
    len = 3;
  else if (lead >= 0xC0)
    len = 2;
  // The cap keeps a sequence cut off at the end of the word within bounds.
  std::string out(word.substr(0, std::min(len, word.size())));
  if (len == 1) out[0] = static_cast<char>(std::toupper(lead));
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

json orNull(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

}  // namespace

std::string actorInitials(std::string_view name) {
  std::string out;
  int words = 0;
  size_t i = 0;
  while (i < name.size() && words < 2) {
    while (i < name.size() && isSpace(static_cast<unsigned char>(name[i]))) ++i;
    // Trailing blanks end the loop here, so firstChar never receives an empty word.
    if (i >= name.size()) break;
    size_t end = i;
    while (end < name.size() && !isSpace(static_cast<unsigned char>(name[end]))) ++end;
    out += firstChar(name.substr(i, end - i));
    ++words;
    i = end;
  }
  return out;
}

json actorLabelView(const std::optional<Actor>& actor, const ActorLabelOptions& opts) {
  if (!actor) {
    return {{"actor",
             {{"system", true},
              {"compact", opts.compact},
              {"name", "System"},
              {"tooltip", "System"},
              {"show_initials", false},
              {"initials", nullptr},
              {"secondary", nullptr},
              {"email", nullptr}}}};
  }
  // The visible line writes the branch as "Name (CODE)", the tooltip as "Name · CODE". A branch
  // without a name is left out of both, even if it has a code.
  std::string branch, branchTip;
  if (actor->branch && !actor->branch->name.empty()) {
    branch = actor->branch->name;
    branchTip = actor->branch->name;
    if (!actor->branch->code.empty()) {
      branch += " (" + actor->branch->code + ")";
      branchTip += " · " + actor->branch->code;
    }
  }
  std::string secondary = actor->roleLabel;
  if (!branch.empty()) secondary += (secondary.empty() ? "" : " · ") + branch;

  std::string tooltip = actor->name;
  // Each present part takes its own tooltip line under the name; empty ones leave no blank line.
  for (const std::string& part : {actor->roleLabel, branchTip, actor->email})
    if (!part.empty()) tooltip += "\n" + part;

  return {{"actor",
           {{"system", false},
            {"compact", opts.compact},
            {"name", actor->name},
            {"tooltip", tooltip},
            {"show_initials", opts.initials},
            {"initials", orNull(actorInitials(actor->name))},
            {"secondary", orNull(secondary)},
            {"email", opts.showEmail && !opts.compact ? orNull(actor->email) : json(nullptr)}}}};
}

json actorLabel(const ActorRef& ref, const UsersByEmail& users, const BranchesById& branches,
                const ActorLabelOptions& opts) {
  std::string_view email = trimView(ref.email);
  // Clearing the e-mail does not force the "System" label: the fallback name and role are still
  // passed to resolveActor, whose result decides.
  if (equalsNoCase(email, "system")) email = {};
  return actorLabelView(
      resolveActor(email, users, branches, ref.fallbackName, ref.fallbackRole, ref.actingBranchId),
      opts);
}

}  // namespace harvella::web
