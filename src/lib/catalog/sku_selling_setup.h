// Where one SKU sells and at what price, branch by branch: the matrix of its
// operating branches × the two channels (the price each cell resolves to and
// whether it is hidden there), its summary per channel, the soft issues it
// shows, the branch filter of the tab, and what a typed price cell means.
// Pure: the rows come from the caller.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace harvella::catalog {

struct MatrixCell {
  std::optional<double> price;  // the override, else the channel default
  std::string priceSource;      // "override", "default" or ""
  nlohmann::json priceRow;      // the row the price comes from (null for none)
  nlohmann::json availRow;      // the branch's availability row of the channel (null for none)
  bool isHidden = false;
  bool channelOn = true;  // not hidden
  bool hasPrice = false;
  bool sellable = false;
  std::string blockReason;  // "off", "no_price" or ""
  bool branchSupportsChannel = false;
};

struct MatrixRow {
  nlohmann::json branch;
  MatrixCell pos;       // the "Branch" channel
  MatrixCell delivery;  // the "Delivery" channel
  const MatrixCell& cell(const std::string& channel) const {
    return channel == "Delivery" ? delivery : pos;
  }
};

struct SkuBranchMatrix {
  std::vector<MatrixRow> rows;
  nlohmann::json posDefault;       // the in-force "Branch" default (null for none)
  nlohmann::json deliveryDefault;  // the in-force "Delivery" default (null for none)
  long long operatingCount = 0;
  long long posBranchCount = 0;       // rows whose POS cell is on
  long long deliveryBranchCount = 0;  // rows whose Delivery cell is on
  const nlohmann::json& defaultOf(const std::string& channel) const {
    return channel == "Delivery" ? deliveryDefault : posDefault;
  }
};

// `branches`: the operating branches in the order shown; `prices` and
// `availability`: the SKU's rows (prices out of force are ignored).
SkuBranchMatrix buildSkuBranchMatrix(const std::vector<nlohmann::json>& branches,
                                     const std::vector<nlohmann::json>& prices,
                                     const std::vector<nlohmann::json>& availability);

struct ChannelMatrixSummary {
  long long on = 0;
  long long sellable = 0;
  long long missing = 0;  // on without a price
  long long hidden = 0;
  long long overrides = 0;
};
ChannelMatrixSummary summarizeMatrix(const SkuBranchMatrix& m, const std::string& channel);

struct SetupIssue {
  std::string key;
  std::string message;
};
// "inactive_with_prices" and "{channel}_no_price_anywhere"; never blocking.
std::vector<SetupIssue> detectSetupIssues(const nlohmann::json& sku, const SkuBranchMatrix& m);

// The branch filter: chip "all", "overrides", "missing", "delivery_on",
// "delivery_off", and a search over the branch's name, code and type.
bool matrixRowMatches(const MatrixRow& row, const std::string& chip, const std::string& search);

// What a price typed into a cell asks for, decided against the cell as
// stored: nothing, removing the branch's override, or storing `price` as
// it. Throws UserError (422) "Price must be a non-negative number" for
// anything but an empty field or a finite number of at least 0.
struct CellEdit {
  enum class Kind { Nothing, RemoveOverride, SetOverride } kind = Kind::Nothing;
  double price = 0;
};
CellEdit planCellEdit(const MatrixCell& cell, const std::string& typed);

}  // namespace harvella::catalog
