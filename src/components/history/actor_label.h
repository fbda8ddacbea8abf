// The standard way of showing a person: initials, name, and role and branch
// beneath (or beside, in the compact form), with a tooltip that holds it all.
// "System" (in italics) stands for an action nobody signed in performed.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lib/people/display_names.h"

namespace harvella::web {

struct ActorLabelOptions {
  bool compact = false;    // one line: initials, name, "· " + role and branch
  bool initials = true;    // the initials bubble
  bool showEmail = false;  // the full form's third line
};

// What to show for a person, before the directories are consulted.
struct ActorRef {
  std::string_view email;
  std::string_view fallbackName;
  std::string_view fallbackRole;
  std::string_view actingBranchId;
};

// The upper-cased first letters of the first two words of a name ("Sara al
// Harbi" -> "SA"); empty when the name has no word (the bubble then shows a
// person icon). Letters outside ASCII are kept as they are.
std::string actorInitials(std::string_view name);

// {"actor": {...}} for components/history/actor_label from a resolved actor;
// nullopt is "System".
nlohmann::json actorLabelView(const std::optional<Actor>& actor,
                              const ActorLabelOptions& opts = {});

// Resolves the person (resolveActor over the users and branches directories)
// and builds the label. The e-mail "system", which the audit log writes for
// actions without a user, counts as no e-mail.
nlohmann::json actorLabel(const ActorRef& ref, const UsersByEmail& users,
                          const BranchesById& branches, const ActorLabelOptions& opts = {});

}  // namespace harvella::web
