/*
 * Chooses the one active request a branch user should see first and describes it. The three record
 * lists are filtered down to active rows of the user's branches, ranked, and only the winner is
 * expanded into a summary with its stage, waiting text and link. The family names "order",
 * "transfer" and "waste" steer every step, and statuses are compared as exact, case-sensitive
 * strings. A renamed status therefore has to be changed here too.
 */
#include "lib/active_requests/active_requests.h"

#include <algorithm>

#include "base/text.h"

namespace harvella::active_requests {

using nlohmann::json;

namespace {

// The empty check keeps a record without a branch from matching an empty entry in the user's list.
bool mine(const std::vector<std::string>& ids, const std::string& id) {
  return !id.empty() && std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Translates the singular family names used here into the pipelines' own keys. Another name gives
// null, which summarize tolerates but pickActiveRequest does not check, as it passes just the
// three known names.
const pipelines::Family* familyOf(const std::string& family) {
  if (family == "order") return pipelines::family("orders");
  if (family == "transfer") return pipelines::family("transfers");
  if (family == "waste") return pipelines::family("waste");
  return nullptr;
}

std::string detailPrefix(const std::string& family) {
  if (family == "order") return "/orders/";
  if (family == "transfer") return "/transfers/";
  return "/waste/";
}

// A transfer shows both ends, as in "A → B", only when both names are known. Otherwise the
// record's own branch name is used, then whichever end has a name.
std::string routeLabel(const std::string& family, const json& r) {
  const std::string from = textField(r, "from_branch_name");
  const std::string to = textField(r, "to_branch_name");
  if (family == "transfer" && !from.empty() && !to.empty()) return from + " → " + to;
  if (auto name = textField(r, "branch_name"); !name.empty()) return name;
  return !from.empty() ? from : to;
}

// The most recent write, for ordering: `updated_date`, else `created_date`.
TimePoint touchedAt(const json& r) {
  // The first key that holds a time wins, not the latest of the four times. A row with none of
  // them gets the default TimePoint.
  for (auto k : {"updated_date", "updated_at", "created_date", "created_at"})
    if (auto t = pipelines::timeField(r, k)) return *t;
  return TimePoint{};
}

}  // namespace

// For a transfer in transit only the receiving branch acts next; the sending branch does not,
// though the transfer is also theirs.
bool isUserNextActor(const std::string& family, const json& r,
                     const std::vector<std::string>& ids) {
  const std::string status = textField(r, "status");
  if (family == "order")
    return status == "Delivered to Branch" && mine(ids, textField(r, "branch_id"));
  if (family == "transfer")
    return status == "In Transit" && mine(ids, textField(r, "to_branch_id"));
  if (family == "waste")
    return (status == "Driver Assigned" || status == "Approved by Area Manager") &&
           mine(ids, textField(r, "branch_id"));
  return false;
}

// An empty string means there is no text for that status. The user's branches matter only for a
// transfer in transit.
std::string waitingDescriptor(const std::string& family, const json& r,
                              const std::vector<std::string>& ids) {
  const std::string status = textField(r, "status");
  if (family == "transfer") {
    const std::string from = textField(r, "from_branch_name");
    if (status == "Pending Area Manager Review") return "Waiting on Area Manager approval";
    if (status == "Pending Delivery Method")
      return "Waiting on Area Manager to choose delivery method";
    if (status == "Area Manager Assigned" || status == "Driver Assigned")
      return "Waiting on " + from + " to prepare the load";
    if (status == "Preparing") return from + " is preparing the load";
    if (status == "Ready for Pickup")
      return textField(r, "delivery_method") == "driver" ? "Waiting on driver to pick up"
                                                         : "Waiting on Area Manager to pick up";
    if (status == "In Transit") {
      // A user who has both ends of the transfer gets the neutral "On its way to" text; the
      // request to confirm goes to users of the receiving branch alone.
      if (mine(ids, textField(r, "to_branch_id")) && !mine(ids, textField(r, "from_branch_id")))
        return "It's on its way — confirm receipt when it arrives";
      return "On its way to " + textField(r, "to_branch_name");
    }
    return "";
  }
  if (family == "order") {
    if (status == "Delivered to Branch") return "Confirm receipt to close this order";
    if (status == "Out for Delivery") return "Driver is on the way";
    return "";
  }
  if (family == "waste") {
    if (status == "Driver Assigned") return "Waiting on you to mark ready for pickup";
    if (status == "Picked Up by Driver") return "Driver has the load — heading to Quality";
  }
  return "";
}

RequestSummary summarize(const std::string& family, const json& r,
                         const std::vector<std::string>& ids) {
  RequestSummary s;
  s.id = textField(r, "id");
  s.family = family;
  s.reference = textField(r, "reference_number");
  s.status = textField(r, "status");
  s.branchName = routeLabel(family, r);
  s.pipeline = familyOf(family);
  // With 5 stages and a status in stage index 2, the next stage is index 3; at index 4 `nextStage`
  // stays null. A status in no stage leaves the index at -1 with the total still set. The stage
  // pointers refer into the pipeline and are not owned by the summary.
  if (s.pipeline) {
    s.totalStages = static_cast<int>(s.pipeline->stages.size());
    if (auto i = pipelines::stageIndexOf(*s.pipeline, s.status)) {
      s.stageIndex = static_cast<int>(*i);
      s.currentStage = &s.pipeline->stages[*i];
      if (*i + 1 < s.pipeline->stages.size()) s.nextStage = &s.pipeline->stages[*i + 1];
    }
  }
  s.isUserNextActor = isUserNextActor(family, r, ids);
  s.waitingDescriptor = waitingDescriptor(family, r, ids);
  s.detailPath = detailPrefix(family) + s.id;
  s.record = r;
  return s;
}

ActiveRequest pickActiveRequest(const std::vector<json>& orders, const std::vector<json>& transfers,
                                const std::vector<json>& waste,
                                const std::vector<std::string>& ids) {
  // Points at the caller's row, so ranking copies no records; summarize copies just the winner's.
  struct Candidate {
    const json* record;
    std::string family;
    bool next;
    int stage;
    TimePoint touched;
  };
  std::vector<Candidate> all;
  auto consider = [&](const std::vector<json>& list, const std::string& family) {
    const pipelines::Family* f = familyOf(family);
    for (const auto& r : list) {
      if (!pipelines::isActive(*f, textField(r, "status"))) continue;
      // A transfer belongs to the user from either end, while orders and waste go by `branch_id`.
      const bool ours = family == "transfer" ? mine(ids, textField(r, "from_branch_id")) ||
                                                   mine(ids, textField(r, "to_branch_id"))
                                             : mine(ids, textField(r, "branch_id"));
      if (!ours) continue;
      const auto idx = pipelines::stageIndexOf(*f, textField(r, "status"));
      // Stage -1 for a status outside the stages ranks such a record behind those with a stage.
      all.push_back({&r, family, isUserNextActor(family, r, ids), idx ? static_cast<int>(*idx) : -1,
                     touchedAt(r)});
    }
  };
  consider(orders, "order");
  consider(transfers, "transfer");
  consider(waste, "waste");
  ActiveRequest out;
  // Leaves `primary` unset and `more` at 0; it also keeps min_element from returning an end
  // iterator that would be dereferenced below.
  if (all.empty()) return out;
  // "Less" means "show first" here. A record the user must act on at stage 1 beats one at stage 4
  // that waits on somebody else. On a full tie the earliest candidate wins, so orders come before
  // transfers and transfers before waste.
  const auto best = std::min_element(all.begin(), all.end(), [](const auto& a, const auto& b) {
    if (a.next != b.next) return a.next;
    if (a.stage != b.stage) return a.stage > b.stage;
    return a.touched > b.touched;
  });
  out.primary = summarize(best->family, *best->record, ids);
  // Counts the candidates besides the primary: 3 candidates give 2.
  out.more = static_cast<int64_t>(all.size()) - 1;
  return out;
}

}  // namespace harvella::active_requests
