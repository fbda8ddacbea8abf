// The action card of the transfer page for the viewer's stage (deriveStage):
// the carrier choice, the operational cards, or the "Next step" strip; and
// the area manager's review panel.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace harvella::web {

struct StageInput {
  const nlohmann::json& user;
  const nlohmann::json& transfer;
  std::string stage;                           // deriveStage
  std::vector<std::string> areaManagerEmails;  // the source's
  std::vector<nlohmann::json> drivers;         // active `drivers` rows
  std::string path;                            // "/transfers/<id>"
};

// {"stage_view": {...}} with exactly one of delivery, card, waiting set.
nlohmann::json transferStageView(const StageInput& in);

// The carrier panel's area-manager candidates: the source's e-mails, with
// the viewer first when they are an area manager not yet listed; each
// {email, label ("… (you)"), selected}.
nlohmann::json areaManagerCandidates(const nlohmann::json& user,
                                     const std::vector<std::string>& emails);

// {"review": {...}}: the review panel over the transfer's lines and the
// source's on-hand picker rows (each line's available quantity is the
// source's stock, or the line's own quantity when the source has no row).
nlohmann::json transferReviewView(const nlohmann::json& transfer, const nlohmann::json& stockRows,
                                  const std::string& path);

}  // namespace harvella::web
