/*
 * Runs the effects queued for a committed step, and reads the status that runStep compares and
 * guards on.
 */
#include "workflow/step.h"

namespace harvella::workflow {

void AfterCommit::run(const Json& after) noexcept {
  // The queue is emptied before the first call, so a second run repeats nothing.
  auto steps = std::move(steps_);
  steps_.clear();
  for (auto& [name, fn] : steps) {
    try {
      fn(after);
    } catch (const std::exception& e) {
      spdlog::warn("{} failed after the commit: {}", name, e.what());
    } catch (...) {
      spdlog::warn("{} failed after the commit", name);
    }
  }
}

std::string storedStatus(const Json& record) {
  auto it = record.find("status");
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace harvella::workflow
