// The tables, fields and indexes as they stood before the field names moved
// to one declaration; the declaration must produce exactly these lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/entities.h"

namespace harvella::api {
namespace {

// One expected table, filled by position in kBefore: entity, table, fields, indexed. All four
// members share one type, so two swapped strings would still compile and show up only as a failing
// comparison in the test.
struct Table {
  // The last two hold names separated by single spaces, which words() splits when the test runs.
  // The views own no text; they point at string literals, which live as long as the program. An
  // empty indexed string means that no indexed fields are expected, as for BranchStock,
  // BranchTemplate and Notification.
  std::string_view entity, table, fields, indexed;
};

// Rows must stand in the order of entityTables(), here alphabetical by entity, because the test
// pairs the two lists by position. Long lists are split into adjacent literals that the compiler
// joins with nothing between them, so each piece that is continued ends in a space; without it
// adjustment_type and quantity would become one name. Table names are spelled out because no
// single rule derives them: Branch gives branches, AuditLog gives audit_log.
const Table kBefore[] = {
    {"Adjustment", "adjustments",
     "reference_number branch_id branch_name item_id item_code name_en unit adjustment_type "
     "quantity reason created_by_email",
     "branch_id item_id reference_number"},
    {"AuditLog", "audit_log",
     "user_email user_full_name user_role module action entity_name entity_id reference_number "
     "branch_id branch_name branch_code old_value_summary new_value_summary notes action_at",
     "entity_id action_at branch_id user_email"},
    {"Branch", "branches",
     "name code branch_type allowed_store_order_days can_order_central_kitchen_daily pos_enabled "
     "supports_delivery area_manager_emails active notes odoo_pos_config_id odoo_warehouse_id",
     "code active"},
    {"BranchStock", "branch_stock",
     "branch_id branch_name item_id item_code name_en name_ar unit source_type category "
     "current_stock last_movement_date",
     ""},
    {"BranchTemplate", "branch_templates",
     "name description source_branch_name applies_to_branch_type default_supports_delivery rules",
     ""},
    {"ChannelAvailability", "channel_availability",
     "sales_sku_id sales_sku_code channel_type branch_id branch_name is_available notes",
     "sales_sku_id branch_id channel_type"},
    {"ChannelPrice", "channel_prices",
     "sales_sku_id sales_sku_code sales_sku_name sku_type channel_type branch_id branch_name "
     "delivery_partner price currency valid_from valid_to active",
     "sales_sku_id branch_id channel_type active"},
    {"Combo", "combos", "combo_code name_en active components", "combo_code"},
    {"ComboDefinition", "combo_definitions",
     "sales_sku_id sales_sku_code fixed_components configurable_groups", "sales_sku_id"},
    {"Driver", "drivers", "email full_name display_name phone assigned_branch_ids active",
     "email active"},
    {"ExceptionRequest", "exception_requests",
     "reference_number branch_id branch_name order_type requested_for_date reason status "
     "requested_by_email reviewed_by_email reviewed_at revision_diff_id used review_notes",
     "branch_id order_type status requested_for_date"},
    {"Item", "items",
     "item_code name_en name_ar category subcategory posting_group source_type unit barcode "
     "keywords active is_packed pack_unit pack_unit_ar pieces_per_pack cost_per_base_unit "
     "cost_currency cost_updated_at odoo_product_id can_be_stocked",
     "item_code source_type category active"},
    {"ModifierAssignment", "modifier_assignments",
     "parent_type parent_id parent_label modifier_group_id modifier_group_code required "
     "min_selections max_selections display_order active",
     "parent_type parent_id modifier_group_id"},
    {"ModifierGroup", "modifier_groups",
     "group_code name_en name_ar selection_type default_min_selections default_max_selections "
     "category active display_order notes",
     "group_code active"},
    {"ModifierOption", "modifier_options",
     "modifier_group_id modifier_group_code option_code name_en name_ar option_type "
     "linked_sales_sku_id linked_sales_sku_code default_selected active display_order",
     "modifier_group_id modifier_group_code linked_sales_sku_id"},
    {"Notification", "notifications",
     "title message category event_type priority link icon branch_id read recipient_email "
     "recipient_role",
     ""},
    {"Order", "orders",
     "reference_number order_type flow_version branch_id branch_code branch_name requested_date "
     "delivery_date status lines status_timeline submitted_by_email submitted_at branch_notes "
     "is_exception area_manager_reviewed_by_email area_manager_reviewed_at area_manager_notes "
     "area_manager_rejection_reason reviewed_by_email reviewed_at store_notes "
     "store_manager_rejection_reason assigned_driver_email assigned_driver_at driver_pickup_at "
     "driver_pickup_photo_url dispatched_at dispatched_by_email received_by_email received_at "
     "delivery_photo_url receive_notes has_variance variance_summary variance_acknowledged_at "
     "variance_acknowledged_by_email variance_acknowledgement_notes created_by",
     "status branch_id order_type reference_number requested_date assigned_driver_email"},
    {"PushSubscription", "push_subscriptions",
     "endpoint p256dh auth user_agent platform user_email user_id", "endpoint user_email"},
    {"Recipe", "recipes",
     "sales_sku_id sales_sku_code sales_sku_name yield_quantity components active", "sales_sku_id"},
    {"RevisionDiff", "revision_diffs",
     "workflow entity_id reference_number branch_id branch_name stage actor_email actor_role "
     "actor_role_label decision decision_reason before_status after_status line_diffs "
     "request_diffs totals summary_text",
     "entity_id"},
    {"Sale", "sales",
     "reference_number branch_id branch_name entry_mode period_start period_end lines "
     "submitted_by_email submitted_at notes channel_type",
     "branch_id period_start reference_number"},
    {"SaleAttribution", "sale_attributions",
     "sale_id branch_id sold_at parent_sales_sku_id parent_sales_sku_code parent_sku_type "
     "component_sales_sku_id attribution_source quantity unit_revenue stock_deducted_qty "
     "linked_item_id",
     "sale_id branch_id sold_at component_sales_sku_id parent_sku_type"},
    {"SalesSKU", "sales_sku",
     "sales_sku_code name_en name_ar category sales_unit sku_type is_recipe_based bom_pending "
     "linked_item_id linked_item_code deduction_qty_in_base_unit odoo_product_id odoo_default_code "
     "barcode notes active description image_url revenue_tag source is_addon addon_type "
     "variant_group available_channels",
     "sales_sku_code sku_type active linked_item_id"},
    {"StockLedger", "stock_ledger",
     "branch_id branch_name item_id item_code name_en unit movement_type quantity_in quantity_out "
     "balance_after reference_type reference_id reference_number movement_date created_by_email "
     "notes",
     "branch_id movement_date reference_id"},
    {"Transfer", "transfers",
     "reference_number from_branch_id from_branch_name to_branch_id to_branch_name transfer_date "
     "flow_version status lines removed_lines notes sender_photo_url issued_by_email issued_at "
     "created_by status_timeline area_manager_reviewed_by_email area_manager_reviewed_at "
     "area_manager_notes area_manager_rejection_reason delivery_method "
     "delivery_method_selected_by_email delivery_method_selected_at assigned_area_manager_email "
     "assigned_driver_email assigned_driver_at assigned_driver_by_email preparing_started_at "
     "preparing_started_by_email ready_for_pickup_at ready_for_pickup_by_email sender_pickup_at "
     "sender_pickup_photo_url sender_pickup_notes picked_up_by_email picked_up_at in_transit_at "
     "receiver_photo_url received_by_email received_at delivered_to_branch_at stock_moved_at",
     "status from_branch_id to_branch_id transfer_date reference_number assigned_driver_email"},
    {"TransferException", "transfer_exceptions",
     "reference_number from_branch_id from_branch_name to_branch_id to_branch_name reason status "
     "requested_by_email requested_at reviewed_by_email reviewed_at review_notes used_at "
     "used_transfer_id used_transfer_reference",
     "requested_by_email status from_branch_id to_branch_id"},
    {"User", "users", "email full_name display_name app_role assigned_branch_ids role phone",
     "email app_role"},
    {"Waste", "waste",
     "reference_number branch_id branch_name waste_date status lines submitted_by_email "
     "submitted_at area_manager_reviewed_by_email area_manager_reviewed_at area_manager_notes "
     "area_manager_rejection_reason assigned_driver_email assigned_driver_at assigned_by_email "
     "ready_for_pickup_at ready_for_pickup_by_email driver_pickup_at driver_pickup_photo_url "
     "driver_pickup_notes driver_delivered_at quality_received_at quality_received_by_email "
     "quality_received_notes approved_by_email approved_at quality_notes quality_rejection_reason "
     "status_timeline",
     "status branch_id waste_date reference_number assigned_driver_email"},
};

// Splits at single spaces, keeping order and duplicates: "code active" gives code, then active.
// Empty text gives an empty list rather than one empty word, which the tables without indexed
// fields depend on. The returned views point into the caller's characters, so that text must
// outlive the result; the literals in kBefore do.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  // Each pass takes one word off the front, so text shrinks until nothing is left. One space at
  // the very end adds no word, but a leading or doubled space would add an empty one and fail the
  // comparison.
  while (!text.empty()) {
    const auto space = text.find(' ');
    // For the last word space is npos, and substr cuts that count down to what remains, so the
    // word is taken whole without a case of its own.
    out.push_back(text.substr(0, space));
    // The npos case must be told apart: npos + 1 wraps round to 0, so substr would hand back the
    // same text and the loop would never end. If the space is the last character, space + 1 equals
    // the size, which substr accepts and answers with an empty view.
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  }
  return out;
}

// The comparison is exact and includes order: a field added, removed, renamed or moved on one side
// alone fails the test, so a wanted change to the declaration needs the same change in kBefore.
TEST(EntityListsSnapshotTest, TheDeclarationGivesTheListsOfBefore) {
  const auto& all = entityTables();
  // This check is fatal because the loop below is bounded by all.size() and indexes kBefore with
  // the same i; with more declared tables than rows it would read past the end of the array.
  ASSERT_EQ(all.size(), std::size(kBefore));
  for (size_t i = 0; i < all.size(); ++i) {
    // Pairing by position means that one table out of place makes the name checks fail for every
    // row it shifts, not just for its own.
    const Table& t = kBefore[i];
    EXPECT_EQ(all[i].entity, t.entity);
    EXPECT_EQ(all[i].table, t.table);
    // entityFields answers with a pointer, and a null one must stop the test here because the next
    // line dereferences it. The tables after it then go unchecked in that run.
    ASSERT_NE(entityFields(t.table), nullptr) << t.table;
    // The lookup uses the expected table name, not all[i], so a name mismatch above does not keep
    // the field list of the expected table from being compared. The streamed table name tells
    // which row failed.
    EXPECT_EQ(*entityFields(t.table), words(t.fields)) << t.table;
    // Indexed fields keep an order of their own, which cannot be taken from the field list:
    // adjustments has reference_number first among its fields but last among its indexed ones.
    EXPECT_EQ(indexedFields(t.table), words(t.indexed)) << t.table;
  }
}

}  // namespace
}  // namespace harvella::api
