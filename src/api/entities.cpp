/*
 * Holds the fixed catalogue of record types: which table each entity lives in, which fields its
 * document may have and which of them are listed for indexing. The constant arrays are tied
 * together by kTables, and the first call to any lookup turns that into a registry with an entity
 * list and a map keyed by table name. After that the registry never changes, so the pointers and
 * references handed out stay valid for the rest of the program. An entity name has to go through
 * tableOfEntity first, because the other lookups take table names.
 */
#include "api/entities.h"

#include <algorithm>
#include <span>
#include <unordered_map>

namespace harvella::api {
namespace {

using Names = std::span<const std::string_view>;

// Field lists, one per table, in the order the record is documented. The
// columns id, created_at and updated_at are common to every table and are not
// repeated here. These names end up in SQL text: keep them to lower-case
// letters, digits and underscores.

constexpr std::string_view kAdjustmentFields[] = {
    "reference_number", "branch_id", "branch_name",     "item_id",  "item_code",
    "name_en",          "unit",      "adjustment_type", "quantity", "reason",
    "created_by_email"};
// Index lists repeat names from the field list above them, and nothing checks that they agree. A
// name misspelt here would still be handed out by indexedFields, while isKnownColumn would refuse
// it.
constexpr std::string_view kAdjustmentIndexed[] = {"branch_id", "item_id", "reference_number"};

// The log keeps user, branch and reference details as fields of its own beside entity_id, so a row
// can be shown without looking up the record it speaks of.
constexpr std::string_view kAuditLogFields[] = {
    "user_email",  "user_full_name",    "user_role",         "module",    "action",
    "entity_name", "entity_id",         "reference_number",  "branch_id", "branch_name",
    "branch_code", "old_value_summary", "new_value_summary", "notes",     "action_at"};
// reference_number is a field here but not in this list, unlike in adjustments, orders, sales,
// transfers and waste. entity_id is the listed way to one record's entries.
constexpr std::string_view kAuditLogIndexed[] = {"entity_id", "action_at", "branch_id",
                                                 "user_email"};

// Other tables refer to a branch through branch_id, which holds no place in this list: the
// branch's own key is the common id column.
constexpr std::string_view kBranchFields[] = {"name",
                                              "code",
                                              "branch_type",
                                              "allowed_store_order_days",
                                              "can_order_central_kitchen_daily",
                                              "pos_enabled",
                                              "supports_delivery",
                                              "area_manager_emails",
                                              "active",
                                              "notes",
                                              "odoo_pos_config_id",
                                              "odoo_warehouse_id"};
// Only code and active are listed; a search by name or branch_type gets no index from here.
constexpr std::string_view kBranchIndexed[] = {"code", "active"};

// Item and branch details sit beside the two ids, so a balance row can be read without a join. The
// copies are separate fields: a change to a name in items or branches does not reach them through
// anything in this list.
constexpr std::string_view kBranchStockFields[] = {
    "branch_id", "branch_name", "item_id",  "item_code",     "name_en",           "name_ar",
    "unit",      "source_type", "category", "current_stock", "last_movement_date"};

// The source branch is recorded by name only. There is no source_branch_id, so isKnownColumn
// refuses that name for this table, and a template cannot be filtered by the id of its source.
constexpr std::string_view kBranchTemplateFields[] = {"name",
                                                      "description",
                                                      "source_branch_name",
                                                      "applies_to_branch_type",
                                                      "default_supports_delivery",
                                                      "rules"};

// Shares sales_sku_id, branch_id and channel_type with the price list below, so rows of both can
// be matched on these three names. The flag is is_available here but active there, and neither
// name is known in the other table.
constexpr std::string_view kChannelAvailabilityFields[] = {
    "sales_sku_id", "sales_sku_code", "channel_type", "branch_id",
    "branch_name",  "is_available",   "notes"};
constexpr std::string_view kChannelAvailabilityIndexed[] = {"sales_sku_id", "branch_id",
                                                            "channel_type"};

constexpr std::string_view kChannelPriceFields[] = {
    "sales_sku_id", "sales_sku_code",   "sales_sku_name", "sku_type", "channel_type", "branch_id",
    "branch_name",  "delivery_partner", "price",          "currency", "valid_from",   "valid_to",
    "active"};
// The validity dates valid_from and valid_to are not listed, so a query for the price on a given
// day narrows by these fields first and tests the dates on what remains.
constexpr std::string_view kChannelPriceIndexed[] = {"sales_sku_id", "branch_id", "channel_type",
                                                     "active"};

// The older combo model; read only.
constexpr std::string_view kComboFields[] = {"combo_code", "name_en", "active", "components"};
constexpr std::string_view kComboIndexed[] = {"combo_code"};

// Has no name or active field, unlike the older combos table. A filter on active that works there
// is refused here by isKnownColumn; the two tables also share no identifying field, combo_code on
// one side and sales_sku_id on the other.
constexpr std::string_view kComboDefinitionFields[] = {"sales_sku_id", "sales_sku_code",
                                                       "fixed_components", "configurable_groups"};
constexpr std::string_view kComboDefinitionIndexed[] = {"sales_sku_id"};

// Has the same contact and branch fields as users, plus active. The users table lacks active, so
// code written for one of the two cannot filter the other by it.
constexpr std::string_view kDriverFields[] = {"email", "full_name",           "display_name",
                                              "phone", "assigned_branch_ids", "active"};
constexpr std::string_view kDriverIndexed[] = {"email", "active"};

// The date is requested_for_date here but requested_date in orders. The names are close enough to
// mix up, and each is known only in its own table.
constexpr std::string_view kExceptionRequestFields[] = {
    "reference_number",   "branch_id",   "branch_name",      "order_type",
    "requested_for_date", "reason",      "status",           "requested_by_email",
    "reviewed_by_email",  "reviewed_at", "revision_diff_id", "used",
    "review_notes"};
// Every name here is one that a request can be narrowed by; reference_number is left out, so a
// search by it gets no index from this list.
constexpr std::string_view kExceptionRequestIndexed[] = {"branch_id", "order_type", "status",
                                                         "requested_for_date"};

// The code is item_code and the unit is unit, whereas a sales SKU has sales_sku_code and
// sales_unit. Both tables have a barcode and an odoo_product_id, so those names alone do not tell
// which kind of record is meant.
constexpr std::string_view kItemFields[] = {
    "item_code",     "name_en",         "name_ar",         "category",
    "subcategory",   "posting_group",   "source_type",     "unit",
    "barcode",       "keywords",        "active",          "is_packed",
    "pack_unit",     "pack_unit_ar",    "pieces_per_pack", "cost_per_base_unit",
    "cost_currency", "cost_updated_at", "odoo_product_id", "can_be_stocked"};
// barcode and odoo_product_id are missing from this list although they are fields, so a lookup by
// either has no index from here.
constexpr std::string_view kItemIndexed[] = {"item_code", "source_type", "category", "active"};

// min_selections and max_selections belong to one assignment; the group itself has
// default_min_selections and default_max_selections. The prefixed and plain names are not
// interchangeable between the two tables.
constexpr std::string_view kModifierAssignmentFields[] = {
    "parent_type", "parent_id",      "parent_label",   "modifier_group_id", "modifier_group_code",
    "required",    "min_selections", "max_selections", "display_order",     "active"};
// parent_type and parent_id are listed as two separate names, not as one combined index. Nothing
// in this list can express a composite; those are kept in schema.cpp.
constexpr std::string_view kModifierAssignmentIndexed[] = {"parent_type", "parent_id",
                                                           "modifier_group_id"};

// display_order appears in groups, options and assignments alike, each with its own value, and is
// in none of their index lists.
constexpr std::string_view kModifierGroupFields[] = {"group_code",
                                                     "name_en",
                                                     "name_ar",
                                                     "selection_type",
                                                     "default_min_selections",
                                                     "default_max_selections",
                                                     "category",
                                                     "active",
                                                     "display_order",
                                                     "notes"};
constexpr std::string_view kModifierGroupIndexed[] = {"group_code", "active"};

constexpr std::string_view kModifierOptionFields[] = {"modifier_group_id",
                                                      "modifier_group_code",
                                                      "option_code",
                                                      "name_en",
                                                      "name_ar",
                                                      "option_type",
                                                      "linked_sales_sku_id",
                                                      "linked_sales_sku_code",
                                                      "default_selected",
                                                      "active",
                                                      "display_order"};
// The group is listed by id and by code here, while assignments list only the id.
constexpr std::string_view kModifierOptionIndexed[] = {"modifier_group_id", "modifier_group_code",
                                                       "linked_sales_sku_id"};

// recipient_email and recipient_role are separate fields, so a query for one person's
// notifications has to consider both names. With no list of its own, this table gets an empty one
// in kTables.
constexpr std::string_view kNotificationFields[] = {
    "title", "message",   "category", "event_type",      "priority",      "link",
    "icon",  "branch_id", "read",     "recipient_email", "recipient_role"};
// The notification center's indexes are composite (api/schema.cpp).

constexpr std::string_view kOrderFields[] = {"reference_number",
                                             "order_type",
                                             "flow_version",
                                             "branch_id",
                                             "branch_code",
                                             "branch_name",
                                             "requested_date",
                                             "delivery_date",
                                             "status",
                                             "lines",
                                             "status_timeline",
                                             "submitted_by_email",
                                             "submitted_at",
                                             "branch_notes",
                                             "is_exception",
                                             "area_manager_reviewed_by_email",
                                             "area_manager_reviewed_at",
                                             "area_manager_notes",
                                             "area_manager_rejection_reason",
                                             "reviewed_by_email",
                                             "reviewed_at",
                                             "store_notes",
                                             "store_manager_rejection_reason",
                                             "assigned_driver_email",
                                             "assigned_driver_at",
                                             "driver_pickup_at",
                                             "driver_pickup_photo_url",
                                             "dispatched_at",
                                             "dispatched_by_email",
                                             "received_by_email",
                                             "received_at",
                                             "delivery_photo_url",
                                             "receive_notes",
                                             "has_variance",
                                             "variance_summary",
                                             "variance_acknowledged_at",
                                             "variance_acknowledged_by_email",
                                             "variance_acknowledgement_notes",
                                             "created_by"};
// delivery_date is not here, only requested_date. assigned_driver_email is listed for orders,
// transfers and waste under the same name, so a search for one driver's work can use the same
// column in all three.
constexpr std::string_view kOrderIndexed[] = {"status",         "branch_id",
                                              "order_type",     "reference_number",
                                              "requested_date", "assigned_driver_email"};

// Written by the push subscription function only; never read by screens.
// `user_email` (lower case) and `user_id` tie a device to the person who saved it.
constexpr std::string_view kPushSubscriptionFields[] = {
    "endpoint", "p256dh", "auth", "user_agent", "platform", "user_email", "user_id"};
constexpr std::string_view kPushSubscriptionIndexed[] = {"endpoint", "user_email"};

// Tied to a sales SKU by sales_sku_id, the only indexed field. The code and name beside it are
// separate fields of the recipe.
constexpr std::string_view kRecipeFields[] = {"sales_sku_id",   "sales_sku_code", "sales_sku_name",
                                              "yield_quantity", "components",     "active"};
constexpr std::string_view kRecipeIndexed[] = {"sales_sku_id"};

// Carries the status on both sides of the decision, so one row describes a step without the rows
// around it.
constexpr std::string_view kRevisionDiffFields[] = {
    "workflow",        "entity_id",     "reference_number", "branch_id",        "branch_name",
    "stage",           "actor_email",   "actor_role",       "actor_role_label", "decision",
    "decision_reason", "before_status", "after_status",     "line_diffs",       "request_diffs",
    "totals",          "summary_text"};
// Only entity_id is listed. Reading one record's history goes through it; filtering by workflow,
// stage or actor has no index from here.
constexpr std::string_view kRevisionDiffIndexed[] = {"entity_id"};

constexpr std::string_view kSaleFields[] = {
    "reference_number", "branch_id", "branch_name",        "entry_mode",   "period_start",
    "period_end",       "lines",     "submitted_by_email", "submitted_at", "notes",
    "channel_type",  // used by the POS sale entry
};
// Only the start of the period is listed. A range query should bound period_start, since a
// condition on period_end alone gets no help from this list.
constexpr std::string_view kSaleIndexed[] = {"branch_id", "period_start", "reference_number"};

// Written by the sale recording function only.
constexpr std::string_view kSaleAttributionFields[] = {"sale_id",
                                                       "branch_id",
                                                       "sold_at",
                                                       "parent_sales_sku_id",
                                                       "parent_sales_sku_code",
                                                       "parent_sku_type",
                                                       "component_sales_sku_id",
                                                       "attribution_source",
                                                       "quantity",
                                                       "unit_revenue",
                                                       "stock_deducted_qty",
                                                       "linked_item_id"};
// The component's SKU is listed but the parent's is not: parent_sales_sku_id is a field only,
// while parent_sku_type is in the list.
constexpr std::string_view kSaleAttributionIndexed[] = {
    "sale_id", "branch_id", "sold_at", "component_sales_sku_id", "parent_sku_type"};

// The SKU's own name is name_en, yet prices and recipes hold it as sales_sku_name. A sort or
// filter moved from one table to another has to change the name as well.
constexpr std::string_view kSalesSkuFields[] = {"sales_sku_code",
                                                "name_en",
                                                "name_ar",
                                                "category",
                                                "sales_unit",
                                                "sku_type",
                                                "is_recipe_based",
                                                "bom_pending",
                                                "linked_item_id",
                                                "linked_item_code",
                                                "deduction_qty_in_base_unit",
                                                "odoo_product_id",
                                                "odoo_default_code",
                                                "barcode",
                                                "notes",
                                                "active",
                                                "description",
                                                "image_url",
                                                "revenue_tag",
                                                "source",
                                                "is_addon",
                                                "addon_type",
                                                "variant_group",
                                                "available_channels"};
constexpr std::string_view kSalesSkuIndexed[] = {"sales_sku_code", "sku_type", "active",
                                                 "linked_item_id"};

// Append-only movement history.
constexpr std::string_view kStockLedgerFields[] = {
    "branch_id",        "branch_name",   "item_id",          "item_code",
    "name_en",          "unit",          "movement_type",    "quantity_in",
    "quantity_out",     "balance_after", "reference_type",   "reference_id",
    "reference_number", "movement_date", "created_by_email", "notes"};
// Lookups by item use the (item_id, movement_date) index of schema.cpp; an
// index on the item alone would only cost every movement a write.
constexpr std::string_view kStockLedgerIndexed[] = {"branch_id", "movement_date", "reference_id"};

// There is no plain branch_id: a transfer has a from and a to side. A branch filter shared with
// orders or waste is refused here by isKnownColumn and has to be written against both fields.
constexpr std::string_view kTransferFields[] = {"reference_number",
                                                "from_branch_id",
                                                "from_branch_name",
                                                "to_branch_id",
                                                "to_branch_name",
                                                "transfer_date",
                                                "flow_version",
                                                "status",
                                                "lines",
                                                "removed_lines",
                                                "notes",
                                                "sender_photo_url",
                                                "issued_by_email",
                                                "issued_at",
                                                "created_by",
                                                "status_timeline",
                                                "area_manager_reviewed_by_email",
                                                "area_manager_reviewed_at",
                                                "area_manager_notes",
                                                "area_manager_rejection_reason",
                                                "delivery_method",
                                                "delivery_method_selected_by_email",
                                                "delivery_method_selected_at",
                                                "assigned_area_manager_email",
                                                "assigned_driver_email",
                                                "assigned_driver_at",
                                                "assigned_driver_by_email",
                                                "preparing_started_at",
                                                "preparing_started_by_email",
                                                "ready_for_pickup_at",
                                                "ready_for_pickup_by_email",
                                                "sender_pickup_at",
                                                "sender_pickup_photo_url",
                                                "sender_pickup_notes",
                                                "picked_up_by_email",
                                                "picked_up_at",
                                                "in_transit_at",
                                                "receiver_photo_url",
                                                "received_by_email",
                                                "received_at",
                                                "delivered_to_branch_at",
                                                "stock_moved_at"};
// Both sides are listed, so transfers sent by a branch and transfers sent to it can each use an
// index.
constexpr std::string_view kTransferIndexed[] = {"status",           "from_branch_id",
                                                 "to_branch_id",     "transfer_date",
                                                 "reference_number", "assigned_driver_email"};

// Records use as used_at with the transfer's id and reference, whereas exception_requests has a
// single field named used. Code that handles both kinds must not assume a common name.
constexpr std::string_view kTransferExceptionFields[] = {"reference_number",
                                                         "from_branch_id",
                                                         "from_branch_name",
                                                         "to_branch_id",
                                                         "to_branch_name",
                                                         "reason",
                                                         "status",
                                                         "requested_by_email",
                                                         "requested_at",
                                                         "reviewed_by_email",
                                                         "reviewed_at",
                                                         "review_notes",
                                                         "used_at",
                                                         "used_transfer_id",
                                                         "used_transfer_reference"};
constexpr std::string_view kTransferExceptionIndexed[] = {"requested_by_email", "status",
                                                          "from_branch_id", "to_branch_id"};

// Has both app_role and role. They are different fields, and only app_role is in the index list
// below.
constexpr std::string_view kUserFields[] = {
    "email", "full_name", "display_name", "app_role", "assigned_branch_ids", "role", "phone"};
constexpr std::string_view kUserIndexed[] = {"email", "app_role"};

// Driver and area manager fields carry the same names as in orders and transfers, but the person
// who assigns is assigned_by_email here and assigned_driver_by_email in transfers.
constexpr std::string_view kWasteFields[] = {"reference_number",
                                             "branch_id",
                                             "branch_name",
                                             "waste_date",
                                             "status",
                                             "lines",
                                             "submitted_by_email",
                                             "submitted_at",
                                             "area_manager_reviewed_by_email",
                                             "area_manager_reviewed_at",
                                             "area_manager_notes",
                                             "area_manager_rejection_reason",
                                             "assigned_driver_email",
                                             "assigned_driver_at",
                                             "assigned_by_email",
                                             "ready_for_pickup_at",
                                             "ready_for_pickup_by_email",
                                             "driver_pickup_at",
                                             "driver_pickup_photo_url",
                                             "driver_pickup_notes",
                                             "driver_delivered_at",
                                             "quality_received_at",
                                             "quality_received_by_email",
                                             "quality_received_notes",
                                             "approved_by_email",
                                             "approved_at",
                                             "quality_notes",
                                             "quality_rejection_reason",
                                             "status_timeline"};
constexpr std::string_view kWasteIndexed[] = {"status", "branch_id", "waste_date",
                                              "reference_number", "assigned_driver_email"};

// One row of the catalogue. The two lists are only views of the arrays above, which live as long
// as the program; a row built over a temporary array would be left dangling.
struct TableDef {
  EntityInfo info;
  Names fields;
  Names indexed;
};

// Alphabetical by entity name.
constexpr TableDef kTables[] = {
    {{"Adjustment", "adjustments"}, kAdjustmentFields, kAdjustmentIndexed},
    {{"AuditLog", "audit_log"}, kAuditLogFields, kAuditLogIndexed},
    {{"Branch", "branches"}, kBranchFields, kBranchIndexed},
    // Balance rows are read by branch, through the indexes of schema.cpp
    // (branch + item, branch + last movement): every index here would cost each
    // movement a rewrite of its entry.
    {{"BranchStock", "branch_stock"}, kBranchStockFields, {}},
    {{"BranchTemplate", "branch_templates"}, kBranchTemplateFields, {}},
    {{"ChannelAvailability", "channel_availability"},
     kChannelAvailabilityFields,
     kChannelAvailabilityIndexed},
    {{"ChannelPrice", "channel_prices"}, kChannelPriceFields, kChannelPriceIndexed},
    {{"Combo", "combos"}, kComboFields, kComboIndexed},
    {{"ComboDefinition", "combo_definitions"}, kComboDefinitionFields, kComboDefinitionIndexed},
    {{"Driver", "drivers"}, kDriverFields, kDriverIndexed},
    {{"ExceptionRequest", "exception_requests"}, kExceptionRequestFields, kExceptionRequestIndexed},
    {{"Item", "items"}, kItemFields, kItemIndexed},
    {{"ModifierAssignment", "modifier_assignments"},
     kModifierAssignmentFields,
     kModifierAssignmentIndexed},
    {{"ModifierGroup", "modifier_groups"}, kModifierGroupFields, kModifierGroupIndexed},
    {{"ModifierOption", "modifier_options"}, kModifierOptionFields, kModifierOptionIndexed},
    {{"Notification", "notifications"}, kNotificationFields, {}},
    {{"Order", "orders"}, kOrderFields, kOrderIndexed},
    {{"PushSubscription", "push_subscriptions"}, kPushSubscriptionFields, kPushSubscriptionIndexed},
    {{"Recipe", "recipes"}, kRecipeFields, kRecipeIndexed},
    {{"RevisionDiff", "revision_diffs"}, kRevisionDiffFields, kRevisionDiffIndexed},
    {{"Sale", "sales"}, kSaleFields, kSaleIndexed},
    {{"SaleAttribution", "sale_attributions"}, kSaleAttributionFields, kSaleAttributionIndexed},
    {{"SalesSKU", "sales_sku"}, kSalesSkuFields, kSalesSkuIndexed},
    {{"StockLedger", "stock_ledger"}, kStockLedgerFields, kStockLedgerIndexed},
    {{"Transfer", "transfers"}, kTransferFields, kTransferIndexed},
    {{"TransferException", "transfer_exceptions"},
     kTransferExceptionFields,
     kTransferExceptionIndexed},
    {{"User", "users"}, kUserFields, kUserIndexed},
    {{"Waste", "waste"}, kWasteFields, kWasteIndexed},
};

// Accepted by isKnownColumn for every table in the catalogue, but left out of what entityFields
// returns. A caller that wants all columns has to add them itself.
constexpr std::string_view kCommonColumns[] = {"id", "created_at", "updated_at"};

// The lists copied into vectors, since the public functions return vectors by pointer or
// reference. The names inside still point at the literals above, so copying an entry copies no
// text.
struct TableEntry {
  std::vector<std::string_view> fields;
  std::vector<std::string_view> indexed;
};

// `entities` keeps the order of kTables for listing and search by entity name, while `byTable`
// answers lookups by table name and has no order to rely on.
struct Registry {
  std::vector<EntityInfo> entities;
  std::unordered_map<std::string_view, TableEntry> byTable;
};

const Registry& registry() {
  // Built once, on first use; the language guarantees that threads arriving together wait for the
  // same build. Being local, it also works when called while other globals are still being
  // initialised.
  static const Registry reg = [] {
    Registry r;
    r.entities.reserve(std::size(kTables));
    for (const auto& def : kTables) {
      r.entities.push_back(def.info);
      // emplace keeps the first entry for a name. If two rows of kTables gave the same table, both
      // would appear among the entities, but only the first one's fields and indexes would be
      // found.
      r.byTable.emplace(def.info.table, TableEntry{{def.fields.begin(), def.fields.end()},
                                                   {def.indexed.begin(), def.indexed.end()}});
    }
    return r;
  }();
  return reg;
}

// Null means the table is not in the catalogue, and every caller has to test for it. The match is
// exact, including case: "orders" is found, "Orders" and "Order" are not.
const TableEntry* findTable(std::string_view table) {
  const auto& byTable = registry().byTable;
  auto it = byTable.find(table);
  return it == byTable.end() ? nullptr : &it->second;
}

}  // namespace

const std::vector<EntityInfo>& entityTables() { return registry().entities; }

// An unknown entity gives an empty view, which no table in the catalogue is called, so passing the
// result on to the lookups below finds nothing. The search goes through the list in order, which
// is short enough not to need a second map.
std::string_view tableOfEntity(std::string_view entity) {
  for (const auto& info : entityTables())
    if (info.entity == entity) return info.table;
  return {};
}

bool isEntityTable(std::string_view table) { return findTable(table) != nullptr; }

// Null marks an unknown table. Otherwise the pointer leads into the registry: it must not be
// freed, and the fields come in their declared order.
const std::vector<std::string_view>* entityFields(std::string_view table) {
  const TableEntry* t = findTable(table);
  return t ? &t->fields : nullptr;
}

// The check to make before a column name goes into SQL text, since SQL cannot bind names as
// parameters. For orders, "lines" and "id" pass but "lines_count" does not, because that name
// exists only in a document after counting.
bool isKnownColumn(std::string_view table, std::string_view column) {
  const TableEntry* t = findTable(table);
  // Comes before the common columns, so even "id" is refused when the table is unknown.
  if (!t) return false;
  if (std::find(std::begin(kCommonColumns), std::end(kCommonColumns), column) !=
      std::end(kCommonColumns))
    return true;
  return std::find(t->fields.begin(), t->fields.end(), column) != t->fields.end();
}

// An unknown table and a table with no listed indexes, such as branch_stock, both give an empty
// list; isEntityTable tells them apart. The shared empty vector is static because a reference is
// returned, and a local one would be gone by then.
const std::vector<std::string_view>& indexedFields(std::string_view table) {
  static const std::vector<std::string_view> kNone;
  const TableEntry* t = findTable(table);
  return t ? t->indexed : kNone;
}

}  // namespace harvella::api
