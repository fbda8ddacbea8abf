/*
 * Shapes stored records into table rows and summed totals into tiles, both chosen by the report
 * key. reportRow walks the list from reportColumns, so the number and order of cells follow the
 * columns. Computed columns are recognised by their key, and the others read the record's field of
 * the same name. A key with no branch here gives no columns, an empty row, a single "Records" tile
 * and an empty trend label. No state is kept between calls; the users needed for names and roles
 * arrive in the ActorDirectory.
 */
#include "lib/reports/report_shaping.h"

#include "base/text.h"
#include "lib/people/permissions.h"

namespace harvella::reports {

using nlohmann::json;

namespace {

// Both look-ups in `users` lower the e-mail first, so capitals in a record's e-mail make no
// difference. The cast to unsigned char is needed because std::tolower is undefined for negative
// values, which bytes outside ASCII can be.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An empty text becomes null, so a row has one form for "nothing to show".
json textOrNull(const json& r, std::string_view f) {
  const std::string s = textField(r, std::string(f));
  return s.empty() ? json(nullptr) : json(s);
}

// A number stored as text is not parsed: it gives null, as a missing field does.
json numberOrNull(const json& r, std::string_view f) {
  const auto it = r.find(std::string(f));
  return it != r.end() && it->is_number() ? json(it->get<double>()) : json(nullptr);
}

// A numeric `lines_count` wins over the `lines` array even when both are present. Without it the
// array's size counts, including entries that are not objects, which lineSum skips. With neither
// the count is 0.
int64_t lineCount(const json& r) {
  if (const auto c = r.find("lines_count"); c != r.end() && c->is_number())
    return c->get<int64_t>();
  const auto it = r.find("lines");
  return it != r.end() && it->is_array() ? static_cast<int64_t>(it->size()) : 0;
}

// A total missing from the map reads as 0, so a name that differs between the SQL side and
// reportKpis shows as a zero tile, not as an error.
double num(const Aggregates& a, const char* k) {
  const auto it = a.find(k);
  return it == a.end() ? 0 : it->second;
}

using C = CellType;

}  // namespace

// The fallback cuts the e-mail as recorded, not its lower-cased form, so capitals stay. A text
// without an at sign comes back whole.
std::string ActorDirectory::actorName(const std::string& email) const {
  if (email.empty()) return "";
  if (const auto it = users.find(lower(email)); it != users.end())
    return getDisplayName(it->second);
  const auto at = email.find('@');
  return at == std::string::npos ? email : email.substr(0, at);
}

// The role held in the directory wins over `rawRole`, which counts only when the e-mail is empty
// or unknown. A raw role that has no label is returned unchanged.
std::string ActorDirectory::actorRole(const std::string& email, const std::string& rawRole) const {
  if (!email.empty())
    if (const auto it = users.find(lower(email)); it != users.end())
      return getRoleLabel(it->second);
  if (rawRole.empty()) return "";
  const auto label = labelForRole(rawRole);
  return label ? std::string(*label) : rawRole;
}

// A missing or non-array `lines` gives 0, so the caller cannot tell "no lines" from "lines that
// add up to 0". Values of 5, "3" and null add up to 5, because a number held as text is not
// parsed.
double lineSum(const json& record, std::string_view field) {
  const auto it = record.find("lines");
  if (it == record.end() || !it->is_array()) return 0;
  double s = 0;
  for (const auto& line : *it) {
    if (!line.is_object()) continue;
    const auto v = line.find(std::string(field));
    if (v != line.end() && v->is_number()) s += v->get<double>();
  }
  return s;
}

// A zero total means "not filled in" here, so the baseline moves on to the next figure. With
// requested 100, area manager 90, approved 0 and received 85, the baseline is 90 and the variance
// is -5.
std::optional<double> deliveryVariance(double requested, double areaManager, double approved,
                                       double received) {
  const double baseline = approved != 0 ? approved : areaManager != 0 ? areaManager : requested;
  // With nothing asked for and nothing received there is no variance to state; reportRow turns
  // this into a null cell instead of a 0. A zero baseline with 4 received still gives 4.
  if (baseline == 0 && received == 0) return std::nullopt;
  return received - baseline;
}

// The type must match one of the two transfer texts exactly to get an arrow. Another type stays
// bare even when the row names a counterparty.
std::string formatMovementWithCounterparty(const json& row) {
  const std::string type = textField(row, "movement_type");
  const std::string other = textField(row, "counterparty_branch_name");
  if (other.empty()) return type;
  if (type == "Transfer Out") return "Transfer Out  →  " + other;
  if (type == "Transfer In") return "Transfer In  ←  " + other;
  return type;
}

// A column's key is either a field of the record or a name that reportRow computes. Its type
// matters twice: displayCell formats by it, and reportRow reads a plain field as a number only for
// Number columns. A new Signed or Percent column therefore needs its own branch in reportRow, or
// its field is read as text.
std::vector<ReportColumn> reportColumns(std::string_view key) {
  if (key == "store_deliveries" || key == "ck_deliveries")
    return {{"reference_number", "Reference"},
            {"branch_name", "Branch"},
            {"requested_date", "Requested", C::Date},
            {"delivery_date", "Delivery", C::Date},
            {"lines", "Lines", C::Number},
            {"total_req", "Total Req", C::Number},
            {"total_am", "Total AM", C::Number},
            {"total_sm", "Total SM", C::Number},
            {"total_rec", "Total Rec", C::Number},
            {"variance", "Variance", C::Signed},
            {"status", "Status"},
            {"submitted_by", "Submitted By"},
            {"role", "Role"}};
  if (key == "branch_receipts")
    return {{"reference_number", "Reference"},
            {"branch_name", "Branch"},
            {"order_type", "Type"},
            {"received_at", "Received", C::DateTime},
            {"performed_by", "Performed By"},
            {"role", "Role"},
            {"status", "Status"}};
  if (key == "fulfillment_performance")
    return {{"reference_number", "Reference"},
            {"branch_name", "Branch"},
            {"order_type", "Type"},
            {"status", "Status"},
            {"total_req", "Req", C::Number},
            {"total_am", "AM", C::Number},
            {"total_sm", "SM", C::Number},
            {"total_rec", "Rec", C::Number},
            {"fulfillment", "Fulfillment %", C::Percent}};
  if (key == "transfers")
    return {{"reference_number", "Reference"}, {"from_branch_name", "From"},
            {"to_branch_name", "To"},          {"transfer_date", "Date", C::Date},
            {"lines", "Lines", C::Number},     {"status", "Status"}};
  if (key == "exceptions")
    return {{"reference_number", "Reference"},
            {"branch_name", "Branch"},
            {"order_type", "Type"},
            {"requested_for_date", "For Date", C::Date},
            {"status", "Status"},
            {"requested_by", "Requested By"}};
  // "Items" is the number of lines, while "Total Qty" adds up their `quantity` fields.
  if (key == "waste")
    return {{"reference_number", "Reference"},     {"branch_name", "Branch"},
            {"waste_date", "Date", C::Date},       {"lines", "Items", C::Number},
            {"total_qty", "Total Qty", C::Number}, {"status", "Status"},
            {"submitted_by", "Submitted By"},      {"reviewed_by", "Reviewed By"}};
  if (key == "sales")
    return {{"reference_number", "Reference"},
            {"branch_name", "Branch"},
            {"entry_mode", "Mode"},
            {"period_start", "From", C::Date},
            {"period_end", "To", C::Date},
            {"lines", "Items", C::Number},
            {"total_qty", "Total Qty", C::Number}};
  if (key == "current_stock")
    return {{"branch_name", "Branch"},
            {"item_code", "Code"},
            {"name_en", "Item"},
            {"source_type", "Source"},
            {"current_stock", "On Hand", C::Number},
            {"unit", "Unit"}};
  // `movement` is no field of the ledger row: reportRow builds it from the movement type and the
  // counterparty branch.
  if (key == "movement_ledger")
    return {{"movement_date", "Date", C::DateTime},
            {"branch_name", "Branch"},
            {"item_code", "Code"},
            {"name_en", "Item"},
            {"movement", "Movement"},
            {"quantity_in", "In", C::Number},
            {"quantity_out", "Out", C::Number},
            {"balance_after", "Balance", C::Number},
            {"reference_number", "Ref"}};
  if (key == "audit_log")
    return {{"action_at", "When", C::DateTime},
            {"user_full_name", "User"},
            {"user_role", "Role"},
            {"module", "Module"},
            {"action", "Action"},
            {"reference_number", "Ref"},
            {"branch_name", "Branch"}};
  // An unknown key gives an empty list, which leaves reportRow nothing to walk.
  return {};
}

// Named columns are tested before the column type, and that order matters: "lines" is a Number
// column, but the record's own `lines` may be an array, which numberOrNull would turn into null.
json reportRow(std::string_view key, const json& r, const ActorDirectory& actors) {
  json cells = json::array();
  for (const auto& col : reportColumns(key)) {
    const std::string& k = col.key;
    // These sums feed the total, variance and fulfillment cells. Requested 80 and received 60 give
    // a fulfillment of 75; a requested sum of 0 gives null, which avoids dividing by zero.
    const double req = lineSum(r, "requested_qty"), am = lineSum(r, "area_manager_qty"),
                 sm = lineSum(r, "approved_qty"), rec = lineSum(r, "received_qty");
    json v;
    if (k == "lines")
      v = lineCount(r);
    else if (k == "total_req")
      v = req;
    else if (k == "total_am")
      v = am;
    else if (k == "total_sm")
      v = sm;
    else if (k == "total_rec")
      v = rec;
    else if (k == "variance") {
      const auto var = deliveryVariance(req, am, sm, rec);
      v = var ? json(*var) : json(nullptr);
    } else if (k == "fulfillment")
      v = req == 0 ? json(nullptr) : json(rec / req * 100.0);
    else if (k == "total_qty")
      v = lineSum(r, "quantity");
    else if (k == "submitted_by")
      v = actors.actorName(textField(r, "submitted_by_email"));
    else if (k == "requested_by")
      v = actors.actorName(textField(r, "requested_by_email"));
    else if (k == "reviewed_by")
      v = actors.actorName(textField(r, "approved_by_email"));
    else if (k == "performed_by") {
      // When no receiver is recorded, the submitter stands in.
      const std::string by = textField(r, "received_by_email");
      v = actors.actorName(by.empty() ? textField(r, "submitted_by_email") : by);
    } else if (k == "role") {
      // The role must belong to the person named in the same row: the receiver, or failing that
      // the submitter, for branch receipts, and the submitter for the delivery reports.
      const std::string by = key == "branch_receipts" ? textField(r, "received_by_email") : "";
      v = actors.actorRole(by.empty() ? textField(r, "submitted_by_email") : by);
    } else if (k == "user_role")
      v = actors.actorRole("", textField(r, "user_role"));
    else if (k == "movement")
      v = formatMovementWithCounterparty(r);
    else if (col.type == C::Number)
      v = numberOrNull(r, k);
    else
      v = textOrNull(r, k);
    // Catches empty texts from the computed columns, such as the name for a missing e-mail;
    // textOrNull has already done this for plain fields.
    if (v.is_string() && v.get_ref<const std::string&>().empty()) v = nullptr;
    // Exactly one cell is added per column, null included, because cells are matched to columns by
    // position.
    cells.push_back(std::move(v));
  }
  return cells;
}

// The names read from `a` are a contract with the code that sums the totals, and they differ by
// report: waste and sales read "qty", while current stock reads "on_hand".
std::vector<Kpi> reportKpis(std::string_view key, const Aggregates& a) {
  const double n = num(a, "count");
  // With no orders the partial share shows "0%", whereas the fulfillment rate below shows a dash
  // when nothing was requested. 10 partial orders out of 40 show "25%".
  if (key == "store_deliveries" || key == "ck_deliveries")
    return {{"Orders", kpiNumber(n), ""},
            {"Total Delivered", kpiNumber(num(a, "received")), ""},
            {"Total Requested", kpiNumber(num(a, "requested")), ""},
            {"Partial Fulfillment", percentOf(num(a, "partial"), n, "0%"), ""}};
  if (key == "branch_receipts")
    return {{"Receipts", kpiNumber(n), ""},
            {"Total Received", kpiNumber(num(a, "received")), ""},
            {"Branches", kpiNumber(num(a, "branches")), ""}};
  // The Partial tile here is a plain number read from "partial_approved", not the "partial" total
  // that the delivery reports turn into a percentage.
  if (key == "fulfillment_performance")
    return {{"Orders", kpiNumber(n), ""},
            {"Fulfillment Rate", percentOf(num(a, "received"), num(a, "requested"), "—"), ""},
            {"Partial", kpiNumber(num(a, "partial_approved")), ""},
            {"Branches", kpiNumber(num(a, "branches")), ""}};
  if (key == "transfers")
    return {{"Transfers", kpiNumber(n), ""},
            {"Received", kpiNumber(num(a, "received")), ""},
            {"In Transit", kpiNumber(num(a, "in_transit")), ""}};
  if (key == "exceptions")
    return {{"Requests", kpiNumber(n), ""},
            {"Approved", kpiNumber(num(a, "approved")), ""},
            {"Rejected", kpiNumber(num(a, "rejected")), ""}};
  if (key == "waste")
    return {{"Reports", kpiNumber(n), ""},
            {"Total Waste Qty", kpiNumber(num(a, "qty")), ""},
            {"Approved", kpiNumber(num(a, "approved")), ""},
            {"Branches", kpiNumber(num(a, "branches")), ""}};
  if (key == "sales")
    return {{"Entries", kpiNumber(n), ""},
            {"Total Sold Qty", kpiNumber(num(a, "qty")), ""},
            {"Branches", kpiNumber(num(a, "branches")), ""}};
  if (key == "current_stock")
    return {{"Stock Lines", kpiNumber(n), ""},
            {"Total On Hand", kpiNumber(num(a, "on_hand")), ""},
            {"Items", kpiNumber(num(a, "items")), ""},
            {"Branches", kpiNumber(num(a, "branches")), ""}};
  if (key == "movement_ledger")
    return {{"Movements", kpiNumber(n), ""},
            {"Total In", kpiNumber(num(a, "in")), ""},
            {"Total Out", kpiNumber(num(a, "out")), ""},
            {"Branches", kpiNumber(num(a, "branches")), ""}};
  if (key == "audit_log")
    return {{"Events", kpiNumber(n), ""},
            {"Unique Users", kpiNumber(num(a, "users")), ""},
            {"Modules", kpiNumber(num(a, "modules")), ""}};
  // A key without its own tiles still shows its record count.
  return {{"Records", kpiNumber(n), ""}};
}

std::string trendLabel(std::string_view key) {
  if (key == "store_deliveries" || key == "ck_deliveries" || key == "fulfillment_performance")
    return "Orders";
  if (key == "branch_receipts") return "Receipts";
  if (key == "transfers") return "Transfers";
  if (key == "exceptions") return "Requests";
  if (key == "waste") return "Reports";
  // The one label that names a quantity; the other reports use the label of their record-count
  // tile.
  if (key == "sales") return "Total Sold Qty";
  if (key == "movement_ledger") return "Movements";
  if (key == "audit_log") return "Events";
  // current_stock ends here too, so it has no trend.
  return "";
}

}  // namespace harvella::reports
