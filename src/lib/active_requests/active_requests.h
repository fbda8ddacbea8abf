// The one in-flight request a branch user should look at first (an order,
// a transfer or a waste report of their branches), described stage by stage.
//
// Pure: records are the stored rows as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/pipelines/pipelines.h"

namespace harvella::active_requests {

struct RequestSummary {
  std::string id;
  std::string family;  // "order", "transfer", "waste"
  std::string reference;
  std::string status;
  std::string branchName;  // the route label
  const pipelines::Stage* currentStage = nullptr;
  const pipelines::Stage* nextStage = nullptr;
  int stageIndex = -1;  // -1: the status is in no stage
  int totalStages = 0;
  const pipelines::Family* pipeline = nullptr;
  bool isUserNextActor = false;
  std::string waitingDescriptor;  // empty: none
  std::string detailPath;
  nlohmann::json record;
};

struct ActiveRequest {
  std::optional<RequestSummary> primary;
  int64_t more = 0;
};

// The waiting text for a record of a family in its status ("" for none).
std::string waitingDescriptor(const std::string& family, const nlohmann::json& record,
                              const std::vector<std::string>& userBranchIds);

// Whether the user's branch acts next on the record.
bool isUserNextActor(const std::string& family, const nlohmann::json& record,
                     const std::vector<std::string>& userBranchIds);

RequestSummary summarize(const std::string& family, const nlohmann::json& record,
                         const std::vector<std::string>& userBranchIds);

// The user's branches' in-flight records, ordered: the ones the user acts on
// next first, then the later stage first, then the most recently updated.
ActiveRequest pickActiveRequest(const std::vector<nlohmann::json>& orders,
                                const std::vector<nlohmann::json>& transfers,
                                const std::vector<nlohmann::json>& waste,
                                const std::vector<std::string>& userBranchIds);

}  // namespace harvella::active_requests
