#include "workflow/system_reset.h"

#include "base/errors.h"
#include "base/text.h"
#include "lib/people/permissions.h"
#include "services/system_reset.h"

namespace harvella {

void checkResetAllowed(const nlohmann::json& user, std::string_view phrase) {
  if (!isAdmin(user)) throw ForbiddenError("Only administrators can reset the system.");
  if (!resetPhraseMatches(phrase))
    throw UserError("You must type exactly: " + std::string(kResetPhrase), 422);
}

ResetOutcome resetSystem(api::Db& db, const nlohmann::json& user, std::string_view phrase) {
  checkResetAllowed(user, phrase);
  // Who reset and when is kept in system_resets, not in the audit log: a
  // line there would be the next reset's one cleared record.
  return resetOperationalData(db, textField(user, "email"));
}

}  // namespace harvella
