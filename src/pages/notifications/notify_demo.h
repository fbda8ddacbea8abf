// Test support, served only with HARVELLA_DEMO_ROUTES=1: raises one workflow
// event through its real notify function, so that the browser tests can see
// the fan-out reach the bell and the page before the workflows exist.
#pragma once
#include <string>

namespace harvella::api {
class Db;
}

namespace harvella::web {

// "waste_picked_up" (the branch's team directly, the quality team by role)
// or "transfer_delivered" (the destination branch's team) about a made-up
// record of the branch. False for any other event.
bool raiseDemoEvent(api::Db& db, const std::string& event, const std::string& branchId);

}  // namespace harvella::web
