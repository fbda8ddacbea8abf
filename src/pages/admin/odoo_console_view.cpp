/*
 * Turns ERP settings, run results and SKU records into the json that the admin templates print.
 * The functions read nothing but their arguments, so the same input gives the same view. The three
 * result views first ask one shared test whether the run failed, and then build either an error
 * view or the figures, lists and button states. Counts are shown through one helper and calculated
 * with through another, because a missing count must look different from zero but still add up.
 */
#include "pages/admin/odoo_console_view.h"

#include "base/number_format.h"
#include "base/text.h"

namespace harvella::web {

using nlohmann::json;

namespace {
// For display: a missing or non-numeric count becomes a dash, so it is not mistaken for a real 0.
std::string count(const json& r, const char* key) {
  return r.contains(key) && r[key].is_number() ? std::to_string(r[key].get<int64_t>()) : "—";
}
// For decisions and button labels: whatever is not an integer counts as 0, which keeps the apply
// button off.
int64_t num(const json& r, const char* key) {
  return r.contains(key) && r[key].is_number_integer() ? r[key].get<int64_t>() : 0;
}
// Success needs an object with `ok` true and no `error` key; a result with both `ok` and `error`
// is a failure.
bool failed(const json& r) {
  return !r.is_object() || r.value("ok", false) != true || r.contains("error");
}
}  // namespace

// The API key is never put in the view, neither the stored nor the posted one.
json erpSettingsView(const erp::ErpConnection& stored, const erp::ErpSettingsForm* posted,
                     const std::map<std::string, std::string>& errors) {
  json form;
  // Posted values stay the texts they were, so a timeout typed as "abc" comes back as typed beside
  // its message; stored numbers are turned into text to match.
  if (posted)
    form = {{"base_url", posted->base_url},
            {"database", posted->database},
            {"login", posted->login},
            {"connect_timeout", posted->connect_timeout},
            {"timeout", posted->timeout}};
  else
    form = {{"base_url", stored.baseUrl},
            {"database", stored.database},
            {"login", stored.login},
            {"connect_timeout", std::to_string(stored.connectTimeoutSeconds)},
            {"timeout", std::to_string(stored.timeoutSeconds)}};
  // Starts as an object so that having no errors gives {} and not null.
  json errs = json::object();
  for (const auto& [k, v] : errors) errs[k] = v;
  // Both flags describe the stored connection, even while the form shows posted values.
  return {{"form", std::move(form)},
          {"errors", std::move(errs)},
          {"key_set", !stored.apiKey.empty()},
          {"configured", stored.complete()}};
}

// The text is the whole result, indented by two spaces. The toast of a failure is the result's own
// error, or "Connection failed" when that is empty.
json connectionTestView(const json& result) {
  const bool ok = !failed(result);
  return {{"ok", ok},
          {"status", ok ? "Connected" : "Failed"},
          {"text", result.dump(2)},
          {"toast", ok ? std::string("Connected to Odoo successfully")
                       : (result.value("error", "").empty() ? std::string("Connection failed")
                                                            : result.value("error", ""))}};
}

json itemMatchView(const json& r, bool overwrite) {
  // A failed run gets only these three keys. There is no `toast` among them, which is why
  // matchItemsAction shows `error` instead.
  if (failed(r)) {
    const std::string error = r.value("error", "");
    return {{"state", "Failed"},
            {"failed", true},
            {"error", error.empty() ? std::string("Match failed") : error}};
  }
  // A result that does not say is treated as a preview, so the box never claims that links were
  // applied without being told so.
  const bool dry = r.value("dry_run", true);
  json matched = json::array(), ambiguous = json::array(), unmatched = json::array();
  for (const auto& m : r.value("matched", json::array()))
    matched.push_back({{"code", textField(m, "item_code")},
                       {"name", textField(m, "name_en")},
                       {"odoo_name", textField(m, "odoo_name")},
                       {"odoo_id", std::to_string(m.value("odoo_product_id", 0))}});
  for (const auto& a : r.value("ambiguous", json::array())) {
    json badges = json::array();
    // Each candidate becomes a badge such as "#12 · Flour", with the ERP id before the name.
    for (const auto& c : a.value("candidates", json::array()))
      badges.push_back("#" + std::to_string(c.value("id", 0)) + " · " + textField(c, "name"));
    // Joins the codes with commas, so "A1" and "B2" give "A1, B2". Entries that are not texts are
    // skipped, and an empty outcome is passed as null.
    std::string shared;
    for (const auto& s : a.value("shared_with", json::array()))
      if (s.is_string()) shared += (shared.empty() ? "" : ", ") + s.get<std::string>();
    ambiguous.push_back({{"code", textField(a, "item_code")},
                         {"name", textField(a, "name_en")},
                         {"badges", std::move(badges)},
                         {"shared_with", shared.empty() ? json() : json(shared)}});
  }
  for (const auto& u : r.value("unmatched", json::array()))
    unmatched.push_back({{"code", textField(u, "item_code")}, {"name", textField(u, "name_en")}});
  const int64_t matchedCount = num(r, "matched_count");
  // Applying is offered only after a preview with at least one match: 3 matches give "Apply 3
  // link(s)", and an applied run gives no button. The toast of an applied run takes
  // `updated_count`, the number of links written, and not the number of matches.
  return {
      {"state", dry ? "Preview" : "Applied"},
      {"failed", false},
      {"dry_run", dry},
      {"match_by", r.value("match_by", "code")},
      {"overwrite", overwrite},
      {"figures",
       json::array({{{"label", "Our items"}, {"value", count(r, "total_items")}},
                    {{"label", "Odoo products"}, {"value", count(r, "total_odoo_products")}},
                    {{"label", "Matched"}, {"value", count(r, "matched_count")}},
                    {{"label", "Ambiguous"}, {"value", count(r, "ambiguous_count")}},
                    {{"label", "Unmatched"}, {"value", count(r, "unmatched_count")}}})},
      {"matched", std::move(matched)},
      {"ambiguous", std::move(ambiguous)},
      {"unmatched", std::move(unmatched)},
      {"matched_count", matchedCount},
      {"ambiguous_count", num(r, "ambiguous_count")},
      {"unmatched_count", num(r, "unmatched_count")},
      {"can_apply", dry && matchedCount > 0},
      {"apply_label", "Apply " + std::to_string(matchedCount) + " link(s)"},
      {"toast", dry ? "Preview ready: " + std::to_string(matchedCount) + " match(es) found"
                    : "Linked " + std::to_string(num(r, "updated_count")) + " item(s) to Odoo"}};
}

// Sets exactly one of `state_error`, `state_done` and `state_preview`, by which autoMatchAction
// picks the toast.
json autoMatchView(const json& r, bool dryRun, bool overwrite) {
  if (failed(r)) {
    std::string message = r.value("error", "");
    // A time-out replaces the error text. The two wordings differ because an interrupted apply may
    // already have written some mappings, while a preview is simply tried again.
    if (r.value("timed_out", false))
      message = dryRun ? "Reading Odoo took too long. Make sure the Odoo server is reachable and "
                         "the Odoo credentials are still valid, then try again."
                       : "Apply took too long. Some mappings may have landed — refresh the table "
                         "to confirm before retrying.";
    if (message.empty()) message = dryRun ? "Preview failed" : "Apply failed";
    return {{"state_error", true}, {"error", message}, {"overwrite", overwrite}};
  }
  // An apply ends here with two short texts from two different counts, matched and updated, which
  // need not be equal.
  if (!dryRun)
    return {{"state_done", true},
            {"done_text", "Mapped " + count(r, "matched_count") + " SKUs to Odoo."},
            {"toast", "Mapped " + count(r, "updated_count") + " SKUs to Odoo"}};
  json unmatched = json::array(), ambiguous = json::array();
  for (const auto& u : r.value("unmatched", json::array()))
    unmatched.push_back(textField(u, "code") + " — " + textField(u, "name"));
  for (const auto& a : r.value("ambiguous", json::array())) {
    // Builds one line for each ambiguous SKU: code "A1" with candidates 7 and 9 gives "A1 → 2
    // candidates: #7, #9".
    std::string ids;
    for (const auto& c : a.value("candidates", json::array()))
      ids += (ids.empty() ? "" : ", ") + std::string("#") + std::to_string(c.value("id", 0));
    const auto n = a.value("candidates", json::array()).size();
    ambiguous.push_back(textField(a, "code") + " → " + std::to_string(n) + " candidate" +
                        (n == 1 ? "" : "s") + ": " + ids);
  }
  const int64_t matched = num(r, "matched_count");
  // The order of entries matters: a braced list is evaluated from left to right, so both sample
  // labels read their list's size before the list is moved away. These sizes count the rows listed
  // in the result, while the figures show the counts it reports.
  return {
      {"state_preview", true},
      {"overwrite", overwrite},
      {"figures",
       json::array({{{"label", "Will be mapped"}, {"value", count(r, "matched_count")}},
                    {{"label", "Already mapped (skipped)"}, {"value", count(r, "skipped_count")}},
                    {{"label", "No Odoo match"}, {"value", count(r, "unmatched_count")}},
                    {{"label", "Ambiguous (>1 match)"}, {"value", count(r, "ambiguous_count")}}})},
      {"source", "Source: " + count(r, "total_skus") + " active SKUs × " +
                     count(r, "total_odoo_products") + " Odoo products."},
      {"nothing_matched", matched == 0},
      {"unmatched_label", "Sample unmatched (" + std::to_string(unmatched.size()) + ")"},
      {"ambiguous_label", "Sample ambiguous (" + std::to_string(ambiguous.size()) + ")"},
      {"unmatched", std::move(unmatched)},
      {"ambiguous", std::move(ambiguous)},
      {"can_apply", matched > 0},
      {"apply_label", "Apply (" + std::to_string(matched) + ")"}};
}

// `can_edit` is passed through from the caller; nothing here looks at the user.
json mappingRowView(const json& sku, bool canEdit) {
  const auto id = sku.find("odoo_product_id");
  // Mapped means a whole number above 0, so a missing, null or 0 id counts as unmapped. The test
  // against end() must come first, because the later ones read through the iterator.
  const bool mapped = id != sku.end() && id->is_number_integer() && id->get<int64_t>() > 0;
  std::string type = textField(sku, "sku_type");
  // SKUs without a type get one from their recipe flag, so the column is never blank.
  if (type.empty())
    type = sku.value("is_recipe_based", false) == true ? "recipe_based" : "simple_direct";
  // Underscores become spaces for display only: "recipe_based" reads "recipe based".
  std::string typeLabel = type;
  for (auto& c : typeLabel)
    if (c == '_') c = ' ';
  const std::string code = textField(sku, "sales_sku_code");
  const std::string defaultCode = trimmedField(sku, "odoo_default_code");
  // Without a stored ERP reference the row offers the SKU's own sales code, so a SKU "S10" is
  // given "S10" as its default.
  return {{"id", textField(sku, "id")},
          {"name_en", textField(sku, "name_en")},
          {"name_ar", textField(sku, "name_ar").empty() ? json() : json(textField(sku, "name_ar"))},
          {"code", code},
          {"type", typeLabel},
          {"odoo_id", mapped ? json(std::to_string(id->get<int64_t>())) : json(nullptr)},
          {"default_code", defaultCode.empty() ? code : defaultCode},
          {"mapped", mapped},
          {"can_edit", canEdit}};
}

}  // namespace harvella::web
