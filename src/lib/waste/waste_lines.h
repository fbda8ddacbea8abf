// The lines of a new waste report: the posted entries checked against the
// branch's stock as stored at submission, and the lines to store. Pure.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

namespace harvella::waste {

// One line as the form posts it; the quantity is in base units.
struct PostedWasteLine {
  std::string itemId{};
  std::string quantity{};
  std::string reason{};
  std::string description{};
  std::string photoUrl{};
};

// The branch's `branch_stock` rows by item id.
using StockByItem = std::unordered_map<std::string, nlohmann::json>;

struct BuiltWasteLines {
  nlohmann::json lines = nlohmann::json::array();
  std::string error{};  // the first refusal; empty when every line is good
  bool ok() const { return error.empty(); }
};

// Checks the lines in order, line by line ("Item #2: select a reason"), then
// over all lines (one line per item), and builds the stored lines: identity
// and unit copied from the stock row, the quantity as a number, the reason,
// the trimmed description, the photo and `on_hand_at_submission`. Only rows
// with stock above 0 count as available; a photo must be one of our own
// uploads (`isOwnUpload`).
BuiltWasteLines buildWasteLines(const std::vector<PostedWasteLine>& posted,
                                const StockByItem& stock,
                                const std::function<bool(const std::string&)>& isOwnUpload);

}  // namespace harvella::waste
