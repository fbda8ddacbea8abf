// Who takes a workflow step, for every action (workflow/step.h runs them).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace harvella::api {
class Db;
}

namespace harvella::workflow {

struct StepContext {
  api::Db& db;
  const nlohmann::json& user;  // the signed-in profile (users row with `email`)
  // Whether a photo address is one of the uploads the acting person made
  // (FileStore::ownUploadCheck); a step that stores another is refused.
  std::function<bool(const std::string& url)> isOwnUpload{};
};

}  // namespace harvella::workflow
