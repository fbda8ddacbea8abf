// Modifier groups, their options and their attachments to SKUs: the group
// form's numbers, the options dialog's batch (what it deletes, updates and
// creates), and a SKU's customization readiness. Pure.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::catalog {

// A group or option code as stored: trimmed, ASCII letters upper-cased.
std::string normaliseModifierCode(std::string_view code);

// "Pick one" for "single", "Pick many" for "multi".
std::string_view selectionLabel(std::string_view selectionType);
// "Free", "Paid", "Info" for the option types.
std::string_view optionTypeLabel(std::string_view optionType);
bool isOptionType(std::string_view optionType);

struct GroupForm {
  std::string group_code{};
  std::string name_en{};
  std::string name_ar{};
  std::string selection_type = "single";
  std::string min{};  // as typed
  std::string max{};  // as typed
  std::string category{};
  std::string notes{};
  bool active = true;
};

// "Group code and English name are required" when either is empty.
std::optional<std::string> groupFormBlocker(const GroupForm& f);

// The group to write: the code normalised (left out when `creating` is
// false: the code never changes), the minimum as typed (0 when not a
// number), the maximum as typed (1 when empty, 0 or not a number).
nlohmann::json groupPayload(const GroupForm& f, bool creating);

// One line of the options dialog as posted.
struct OptionLine {
  std::string id{};  // the stored option, "" for a new line
  std::string option_code{};
  std::string name_en{};
  std::string name_ar{};
  std::string option_type = "free_choice";
  std::string linked_sales_sku_id{};
  bool remove = false;
};

struct OptionBatch {
  std::vector<std::string> deletes;
  std::vector<std::pair<std::string, nlohmann::json>> updates;  // id, patch
  std::vector<nlohmann::json> creates;
  // The lines the dialog keeps (the "Saved {m} options" count).
  long long kept = 0;
  bool empty() const { return deletes.empty() && updates.empty() && creates.empty(); }
};

// The batch of a save. `stored`: the group's options by id as stored;
// `paidSkus`: the codes of the `modifier_paid` SKUs the lines link, by id
// (read from the database; a linked id missing here is refused). Throws
// UserError "Every option needs a code and English name" for a written line
// without either, "Pick an add-on SKU that still exists" for a link to
// anything but a stored add-on SKU, and refuses a line naming an option of
// another group. Lines whose values equal the stored ones are not updated;
// each kept line's position is its `display_order`.
OptionBatch planOptionBatch(const nlohmann::json& group,
                            const std::map<std::string, nlohmann::json>& stored,
                            const std::vector<OptionLine>& lines,
                            const std::map<std::string, std::string>& paidSkus);

// A SKU's customization readiness.
struct SkuReadiness {
  std::string state;  // "inactive", "no_customizations", "needs_setup", "ready"
  std::string label;  // "Inactive", "No customizations", "Needs setup", "Ready for POS"
  std::vector<std::string> issues;
};

// `attachedGroups`: the groups attached (active assignments whose group
// exists); `unlinkedPaid`: the options of type "paid_addon" in them without
// a linked SKU.
SkuReadiness computeSkuReadiness(bool skuActive, long long attachedGroups, long long unlinkedPaid);

// The new attachment of a group to a SKU at `displayOrder`.
nlohmann::json attachmentPayload(const nlohmann::json& sku, const nlohmann::json& group,
                                 long long displayOrder);

// ---- extraction from the POS catalog ----

struct ExtractedOption {
  std::string_view option_code;
  std::string_view name_en;
  bool paid;  // priced by the add-on SKU of the same English name
};

struct ExtractedGroup {
  std::string_view group_code;
  std::string_view name_en;
  std::string_view selection_type;
  int min, max;
  std::string_view category;
  std::vector<ExtractedOption> options;
};

// The four groups and eleven options the extraction creates or updates.
const std::vector<ExtractedGroup>& extractionGroups();

// The codes of the groups attached to a SKU by its category: espresso drinks
// all four, tea and cold drinks the size only, others none.
std::vector<std::string> extractionGroupsFor(const nlohmann::json& sku);

}  // namespace harvella::catalog
