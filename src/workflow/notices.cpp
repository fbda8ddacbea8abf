#include "workflow/notices.h"

#include <spdlog/spdlog.h>

#include <mutex>

namespace harvella::workflow {

namespace {
std::mutex sinkMutex;
NoticeSink sink;
}  // namespace

void setNoticeSink(NoticeSink s) {
  std::lock_guard lk(sinkMutex);
  sink = std::move(s);
}

void announce(api::Db&, const Notice& notice) noexcept {
  try {
    {
      std::lock_guard lk(sinkMutex);
      if (sink) sink(notice);
    }
    // The notification module is wired in here, one event function per
    // notice; until then the notice is only logged.
    spdlog::debug("notice {} for {}", notice.event, notice.record.value("id", ""));
  } catch (const std::exception& e) {
    spdlog::warn("Notify failed: {}", e.what());
  } catch (...) {
    spdlog::warn("Notify failed");
  }
}

}  // namespace harvella::workflow
