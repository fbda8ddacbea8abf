// Modifier groups, options and their attachments to SKUs: the writes (each
// one transaction of the caller, decided on the stored rows) and the reads of
// the modifiers page, the SKU dialog's Customizations tab and the SKU
// directory, each by key in SQL.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/catalog/modifier_rules.h"

namespace harvella::api {
class Records;
}

namespace harvella::catalog {

// ---- writes ----

// Creates (empty `id`) or updates a group. The code is set on creation only
// and is unique without regard to case ("A modifier group with this code
// already exists."). `expectedUpdatedAt`: the `updated_at` the dialog
// loaded; a group changed since is refused with ConflictError.
nlohmann::json saveModifierGroup(api::Records& r, const GroupForm& form, const std::string& id,
                                 const std::string& expectedUpdatedAt);

// Applies the options dialog's lines to the group as one batch: everything
// or nothing. Returns the batch applied.
OptionBatch saveModifierOptions(api::Records& r, const std::string& groupId,
                                const std::vector<OptionLine>& lines);

// Attaches an active group to the SKU at the end of its order ("This
// modifier group is already attached." when an active attachment exists).
// Returns the attachment.
nlohmann::json attachModifierGroup(api::Records& r, const std::string& skuId,
                                   const std::string& groupId);
// Detaches (deletes) one attachment of the SKU; returns it.
nlohmann::json detachModifierGroup(api::Records& r, const std::string& skuId,
                                   const std::string& assignmentId);
// Sets `required` to the value wanted.
nlohmann::json setAssignmentRequired(api::Records& r, const std::string& skuId,
                                     const std::string& assignmentId, bool required);
// Moves one attachment up (-1) or down (+1) among the SKU's; the SKU's
// order is written back as 0, 1, 2, … in one go.
void moveAssignment(api::Records& r, const std::string& skuId, const std::string& assignmentId,
                    int direction);

// ---- reads ----

struct GroupOptionCounts {
  long long options = 0;
  long long paid = 0;
  long long unlinkedPaid = 0;
  std::vector<std::pair<std::string, bool>> firstNames;  // name, paid (at most 4)
};

// The counts of the options of each group named, by group id.
std::map<std::string, GroupOptionCounts> readGroupOptionCounts(api::Records& r,
                                                               const std::vector<std::string>& ids);

struct GroupUsage {
  long long skus = 0;
  std::vector<std::string> firstNames;  // at most 3
};
// The SKUs with an active attachment of each group named, by group id.
std::map<std::string, GroupUsage> readGroupUsage(api::Records& r,
                                                 const std::vector<std::string>& ids);

// One SKU's attachments (parent type "sales_sku"), in order, each with its
// group (null when the group is gone).
struct AttachedGroup {
  nlohmann::json assignment;
  nlohmann::json group;
};
std::vector<AttachedGroup> readSkuAttachments(api::Records& r, const std::string& skuId);

// The modifier summary of every SKU with attachments: attached groups (that
// exist), their paid options and of those the unlinked ones.
struct SkuModifierCounts {
  long long groups = 0;
  long long paid = 0;
  long long unlinkedPaid = 0;
};
std::map<std::string, SkuModifierCounts> readSkuModifierCounts(
    api::Records& r, const std::vector<std::string>* skuIds);

// The add-on SKUs (`modifier_paid`) by English name, at most 500.
std::vector<nlohmann::json> readPaidModifierSkus(api::Records& r);

// The extraction of the fixed groups and options from the POS catalog, with
// paid options linked by English name (without regard to case) to add-on
// SKUs and groups attached to active SKUs by category. With `commit` false
// nothing is written (the same plan); re-running updates and never
// duplicates. Returns `ok`, `summary` and `plan`.
nlohmann::json extractModifiersFromCatalog(api::Records& r, bool commit);

}  // namespace harvella::catalog
