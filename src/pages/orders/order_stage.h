// The stage block of the order page: the one panel for the step the viewer
// may take now (the predicates of lib/orders/order_flow.h, asked on the order as
// stored), the driver re-assignment strip above it, or the waiting panel that
// says whom the order waits for. Also the legacy flow's header buttons.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/orders/order_flow_steps.h"

namespace harvella::web {

// Who is looking, for the waiting panels: a branch user who may see the
// order's branch, the assigned driver, someone of the warehouse side.
struct OrderViewerFlags {
  bool branch = false;
  bool driver = false;
  bool manager = false;
};
OrderViewerFlags orderViewerFlags(const nlohmann::json& user, const nlohmann::json& order);

struct StageInput {
  const nlohmann::json& user;
  const nlohmann::json& order;
  const nlohmann::json& branch;                // null when missing
  const std::vector<nlohmann::json>& drivers;  // the active drivers (read only for assigners)
  const MasterItems& masters;                  // the master items of the order's lines
  std::string path;                            // "/orders/{id}"
};

// {"stage": {...}} for components/orders/stage_block — at most one of
// `review`, `assign`, `card`, `pickup`, `receipt`, `waiting`, with
// `reassign` above the card or the pickup panel; null for a legacy order.
nlohmann::json stageBlockView(const StageInput& in);

// The legacy warehouse buttons of the header, each {label, action, status}.
nlohmann::json legacyButtons(const nlohmann::json& user, const nlohmann::json& order,
                             const std::string& path);

// The driver's name as the directory has it (`full_name`, else the e-mail).
std::string driverName(const std::vector<nlohmann::json>& drivers, const std::string& email);

}  // namespace harvella::web
