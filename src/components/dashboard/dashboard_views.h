// The dashboards' shared pieces, as the views their partials render: the
// pipeline section, counter and alert cards, quick actions, activity cards
// with actor rows, the low-stock alert, the active-request card, the store
// window card and the welcome title. A dashboard is a list of blocks
// (pages/home/dashboard.mustache draws each by its kind).
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "lib/active_requests/active_requests.h"
#include "lib/people/display_names.h"
#include "lib/pipelines/pipelines.h"

namespace harvella::web::dash {

// A pipeline section: the header counts, the stage rail (only `stageIds`
// when given), and the warning strip over every stage's aging records.
nlohmann::json pipelineSection(const pipelines::PipelineFigures& figures,
                               const std::string& title = {},
                               const std::vector<std::string>& stageIds = {},
                               const std::map<std::string, std::string>& extra = {},
                               const std::string& listPath = {});

struct Counter {
  std::string label{};
  int64_t value = 0;
  std::string icon{};
  std::string tone{};
  std::string sub{};
  bool urgent = false;
  std::string href{};
  bool pulse = false;
};
nlohmann::json counterCard(const Counter& c);

struct Alert {
  std::string label{};
  int64_t count = 0;
  std::string sub{};
  std::string emptySub = "Nothing pending";
  std::string tone{};
  std::string href{};
  bool pulse = false;
};
nlohmann::json alertCard(const Alert& a);

// The transfer-exceptions card: the action variant for those who decide.
nlohmann::json transferExceptionsCard(int64_t count, bool action);
nlohmann::json wasteAwaitingDriverCard(int64_t count, const std::string& sub = {},
                                       const std::string& emptySub = {});

struct QuickAction {
  std::string title{};
  std::string sub{};
  std::string href{};
  std::string icon{};
};
nlohmann::json quickActions(const std::string& title, const std::vector<QuickAction>& actions);

// An actor row: the reference, "{prefix}: {name}", the role, branch and
// date line, the status badge; the whole row opens `href`.
struct ActorRowInput {
  std::string reference{};
  std::string prefix{};
  std::string email{};
  std::string actingBranchId{};
  std::string branchLabel{};  // "" = the acting branch as "Name (CODE)"
  std::string date{};         // a stored timestamp, shown as a Riyadh date
  std::string status{};
  std::string href{};
};
nlohmann::json actorRow(const ActorRowInput& in, const UsersByEmail& users,
                        const BranchesById& branches);

// "Name (CODE)", the name alone without a code; the code from the
// directory, else the record's `branch_code`.
std::string branchLabel(const std::string& id, const std::string& name,
                        const std::string& recordCode, const BranchesById& branches);

nlohmann::json activityCard(const std::string& title, const std::string& viewAll,
                            const std::string& empty, nlohmann::json rows);

// The low-stock alert; null when nothing is low.
nlohmann::json lowStock(int64_t count, int64_t branches, const std::vector<nlohmann::json>& rows);

nlohmann::json activeRequestCard(const active_requests::ActiveRequest& a);

// The store window of the branch at `now` (Riyadh): the card, and the
// "closing soon" task when at most 120 minutes remain on an ordering day.
nlohmann::json storeWindowCard(const nlohmann::json& branch, TimePoint now);
std::optional<nlohmann::json> windowClosingTask(const nlohmann::json& branch, TimePoint now);
bool isOrderingDay(const nlohmann::json& branch, TimePoint now);

// "Welcome", and ", " + the first word of `full_name` when there is one.
std::string welcomeTitle(const nlohmann::json& user);

// The page header block of a dashboard.
nlohmann::json header(const std::string& title, const std::string& subtitle);

// A task of the awaiting-action list.
nlohmann::json task(const std::string& kind, const std::string& title, const std::string& detail,
                    const std::string& badge, const std::string& href);
nlohmann::json taskList(nlohmann::json tasks);

}  // namespace harvella::web::dash
