/*
 * Turns one JSON record and its looked-up sources into the DocumentModel that the layout places on
 * pages. buildDocument picks one of four builders by type; a builder fills the head through
 * headed(), appends sections in the order they are to print, then sets the signature slots by
 * mode. The builders read the users, branches, items and revisions from DocumentSources, and
 * documentPeople, documentBranches and documentItemIds list the e-mails and ids in a record that
 * those lookups depend on. Empty strings carry the meaning "not known" through the helpers, so
 * absent fields drop out of joined texts or print as a dash. Quantities are held in base units and
 * turned into packs just for display.
 */
#include "lib/pdf/documents.h"

#include <array>
#include <cctype>
#include <cmath>

#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/orders/order_flow.h"
#include "lib/orders/order_summaries.h"

namespace harvella::pdf {

using nlohmann::json;

namespace {

// Returns a reference into the record, so the record must outlive the result. The empty array is
// static because a reference to it is returned too: a record whose lines are missing or not an
// array yields a table without rows instead of an error.
const json& linesOf(const json& record) {
  static const json empty = json::array();
  const json& l = fieldOf(record, "lines");
  return l.is_array() ? l : empty;
}

// An empty timestamp stays "" rather than reaching formatSaudi; orderDocument's activity list
// relies on that to tell that a step has no time.
std::string when(const json& record, std::string_view key) {
  const std::string t = textField(record, key);
  return t.empty() ? std::string() : formatSaudi(t);
}

// The date-only counterpart of when(), with the same rule that an empty field gives "".
std::string dateOf(const json& record, std::string_view key) {
  const std::string t = textField(record, key);
  return t.empty() ? std::string() : formatSaudiDate(t);
}

// Skipping empty parts before adding the separator keeps it from leading, trailing or doubling:
// "A", "", "B" with " · " gives "A · B", and all parts empty gives "".
std::string joinNonEmpty(std::initializer_list<std::string> parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// A person's name as the standard font can print it: a name written in
// another script (an Arabic name) prints as the part of the e-mail before
// the at sign instead.
std::string printableName(const Actor& a) {
  // The name is tested in its converted form but returned in its own, since the text is converted
  // when drawn. One character other than "?" or a space is enough to keep the whole name; an empty
  // name fails the test as well and falls through to the e-mail.
  const std::string shown = toWinAnsi(a.name);
  if (shown.find_first_not_of("? ") != std::string::npos) return a.name;
  // Without an at sign find gives npos, and substr then takes the whole e-mail.
  const std::string local = a.email.substr(0, a.email.find('@'));
  return local.empty() ? a.name : local;
}

// Looks up the people a record names by e-mail field. It holds a reference to the sources, so it
// must not outlive them; the builders keep it as a local.
struct People {
  const DocumentSources& src;
  // Gives no actor when the e-mail field is blank. With a branchKey, the record's branch id goes
  // to resolveActor along with the e-mail; without one an empty id is passed.
  std::optional<Actor> actor(const json& record, std::string_view key,
                             std::string_view branchKey = {}) const {
    const std::string email = trimmedField(record, key);
    if (email.empty()) return std::nullopt;
    return resolveActor(email, src.users, src.branches, {}, {},
                        branchKey.empty() ? std::string() : textField(record, branchKey));
  }
  // "{name} · {role label} · {branch name} ({branch code})", "" without one.
  std::string label(const json& record, std::string_view key,
                    std::string_view branchKey = {}) const {
    auto a = actor(record, key, branchKey);
    if (!a) return {};
    std::string branch;
    // Name and code give "Main (B1)", a code alone gives "B1" without brackets, and neither gives
    // "", which joinNonEmpty then leaves out.
    if (a->branch) {
      branch = a->branch->name;
      if (!a->branch->code.empty())
        branch += branch.empty() ? a->branch->code : " (" + a->branch->code + ")";
    }
    return joinNonEmpty({printableName(*a), a->roleLabel, branch}, " · ");
  }
  // The short form for signature slots, without role or branch. It gives "" when the field is
  // blank, so the slot shows no name.
  std::string name(const json& record, std::string_view key) const {
    auto a = actor(record, key);
    return a ? printableName(*a) : std::string();
  }
};

std::string modeTag(DocumentMode m) {
  return m == DocumentMode::Final ? "FINAL · ARCHIVE COPY" : "OPERATIONAL COPY";
}

// The time comes from src.now and not from the clock, so the same sources give the same footer.
std::string footerOf(const DocumentSources& src) {
  return joinNonEmpty({getDisplayName(src.viewer), getRoleLabel(src.viewer), formatSaudi(src.now)},
                      " · ");
}

// The head every document starts with; the footer names who generates it.
DocumentModel headed(DocumentMode mode, const DocumentSources& src, std::string title,
                     std::string subtitle, std::string status) {
  // Sections and signatures are left empty here for the calling builder to fill.
  DocumentModel doc;
  doc.modeTag = modeTag(mode);
  doc.reference = textField(src.record, "reference_number");
  doc.title = std::move(title);
  doc.subtitle = std::move(subtitle);
  doc.status = std::move(status);
  doc.footerCenter = footerOf(src);
  return doc;
}

// An item table's name cell: the cleaned name ("—" without one) and, for a
// packed item, its pack rule (" [40 Pcs/Box]").
std::string itemCellName(const json& line, const json& meta) {
  // A packed item without a pack label falls back to "Box", the same word documentQty uses, so the
  // name and the quantity cells of a row agree. Keep the two fallbacks alike.
  std::string name = cleanItemName(textField(line, "name_en"));
  if (name.empty()) name = "—";
  if (isPacked(meta))
    name += " [" + formatQty(piecesPerPack(meta)) + " " + textField(meta, "unit") + "/" +
            packLabel(meta).value_or("Box") + "]";
  return name;
}

// A photo's address as a printed document can link it: addresses on this
// site ("/uploads/x.jpg") under the site's public address.
std::string photoUrl(const DocumentSources& src, const std::string& url) {
  // Only a single leading slash marks a path on this site. Addresses starting with "//" or "/\"
  // are left alone because browsers read them as naming another host. The size test comes first so
  // that url[1] exists, and without a siteUrl the path is returned as it is.
  if (url.size() > 1 && url[0] == '/' && url[1] != '/' && url[1] != '\\' && !src.siteUrl.empty())
    return src.siteUrl + url;
  return url;
}

// An empty object stands for "no pack data", so callers can hand the result on without testing an
// optional.
json packMeta(const json& line, const ItemsById& items) {
  auto m = packMetaFromLine(line, items);
  return m ? *m : json::object();
}

// The tolerance hides floating-point residue: 0.1 + 0.2 - 0.3 is about 5.6e-17 and prints "0", not
// a tiny difference. A plus is added for positive values; for negative ones the sign is left to
// formatQty.
std::string signedDelta(double d) {
  if (std::abs(d) < 1e-9) return "0";
  return (d > 0 ? "+" : "") + formatQty(d);
}

// Builds one block per revision, in the order of src.revisions. The stages pairs map a stage key
// to the heading it prints under, so each document type supplies the headings that apply to it.
Revisions revisionsOf(const DocumentSources& src,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> stages) {
  Revisions out;
  for (const auto& rev : src.revisions) {
    RevisionBlock b;
    const std::string stage = textField(rev, "stage");
    // This heading stays when the stage matches none of the given pairs.
    b.stage = "Revision";
    for (const auto& [key, label] : stages)
      if (stage == key) b.stage = std::string(label);
    // The author is shown as the e-mail's part before the at sign and is not looked up among the
    // users, which is why documentPeople does not collect revision authors.
    std::string actor = textField(rev, "actor_email");
    if (auto at = actor.find('@'); at != std::string::npos) actor.resize(at);
    b.right =
        joinNonEmpty({actor, textField(rev, "actor_role_label"), when(rev, "created_at")}, " · ");
    b.summary = textField(rev, "summary_text");
    const json& diffs = fieldOf(rev, "line_diffs");
    // Without a list of differences the block is still added, with its summary and reason but no
    // lines.
    if (diffs.is_array())
      for (const auto& d : diffs) {
        const std::string type = textField(d, "change_type");
        std::string name = textField(d, "name_en");
        // A name of nothing but blanks counts as missing, and the item code identifies the line
        // instead.
        if (trim(name).empty()) name = textField(d, "item_code");
        const std::string unit = textField(d, "unit");
        const double before = numberOr0(fieldOf(d, "before_qty"));
        const double after = numberOr0(fieldOf(d, "after_qty"));
        // The sign is dropped because change_type decides between "+" and "−" below. The amount is
        // the stored delta, not after minus before.
        const double delta = std::abs(numberOr0(fieldOf(d, "delta")));
        // The trim removes the trailing space left when the unit is empty: "5 Pcs" with a unit,
        // "5" without.
        auto withUnit = [&](double q) { return trim(formatQty(q) + " " + unit); };
        // An "increased" entry with before 3, after 5 and delta 2 gives "+2", the name and "3 →
        // 5". A change type outside these four adds no line.
        if (type == "added")
          b.lines.push_back({"Added", name, withUnit(after)});
        else if (type == "removed")
          b.lines.push_back({"Removed", name, "was " + withUnit(before)});
        else if (type == "increased")
          b.lines.push_back(
              {"+" + formatQty(delta), name, formatQty(before) + " → " + formatQty(after)});
        else if (type == "reduced")
          b.lines.push_back(
              {"−" + formatQty(delta), name, formatQty(before) + " → " + formatQty(after)});
      }
    b.reason = trimmedField(rev, "decision_reason");
    out.blocks.push_back(std::move(b));
  }
  return out;
}

// The match is exact and case-sensitive, so the lists passed in must spell the statuses just as
// the records do.
bool statusIn(const json& record, std::initializer_list<std::string_view> statuses) {
  const std::string s = textField(record, "status");
  for (auto v : statuses)
    if (s == v) return true;
  return false;
}

// --- order ---------------------------------------------------------------------

std::string stageCell(const json& line, const json& meta, std::string_view qtyField,
                      std::string_view origin, std::initializer_list<std::string_view> previous) {
  // The order of the tests matters. Removal comes first and hides any quantity, whichever stage
  // removed the line, so both review columns of such a line read "Removed".
  if (!trimmedField(line, "removed_by_stage").empty()) return "Removed";
  // No quantity for this stage is different from a quantity of zero, which goes on to be printed.
  if (!isPresent(line, qtyField)) return "—";
  const json& qty = fieldOf(line, qtyField);
  const std::string shown = documentQty(meta, qty);
  // A line that this stage added has no earlier quantity to compare with, so it gets no
  // difference.
  if (lineOriginStage(line) == origin) return "Added " + shown;
  // The first field present is the baseline and later ones are ignored. For an unpacked item with
  // 10 requested, 8 from the area manager and 6 approved, the AM cell reads "8 −2" and the SM cell
  // "6 −2"; without an area manager quantity the SM cell reads "6 −4". The difference is in base
  // units even when the quantity itself is shown in packs.
  for (auto prevField : previous) {
    if (!isPresent(line, prevField)) continue;
    const double d = numberOr0(qty) - numberOr0(fieldOf(line, prevField));
    if (std::abs(d) < 1e-9) return shown;
    return shown + (d > 0 ? " +" + formatQty(d) : " −" + formatQty(-d));
  }
  return shown;
}

// Builds both order flows. A v2 order has separate area manager and store manager reviews and a
// driver; the other flow has one review and a dispatch step. The v2 flag therefore steers the
// activity entries, the table columns and the cells, which must stay in step.
DocumentModel orderDocument(DocumentMode mode, const DocumentSources& src) {
  const json& o = src.record;
  const People people{src};
  const bool v2 = isV2(o);
  DocumentModel doc = headed(
      mode, src,
      textField(o, "order_type") == order_type::kStore ? "Store Order" : "Central Kitchen Order",
      joinNonEmpty({textField(o, "branch_name"), trimmedField(o, "branch_code")}, " · "),
      textField(o, "status"));

  doc.sections.push_back(InfoGrid{{{"Order Type", textField(o, "order_type")},
                                   {"Requested For", dateOf(o, "requested_date")},
                                   {"Delivery Date", dateOf(o, "delivery_date")}}});

  const OrderActionSummary summary = orderActionSummary(o);
  Activity act;
  // Adds a step once its person or its time is known. A step with just one of the two still
  // prints; one with neither is left out.
  auto entry = [&](std::string label, std::string_view actorKey, std::string_view atKey,
                   std::string what, std::string_view branchKey = {}) {
    std::string who = people.label(o, actorKey, branchKey);
    std::string at = when(o, atKey);
    if (who.empty() && at.empty()) return;
    act.entries.push_back({std::move(label), std::move(who), std::move(at), std::move(what)});
  };
  entry("Submitted", "submitted_by_email", "submitted_at", summary.submitted, "branch_id");
  if (v2)
    entry("Area Manager review", "area_manager_reviewed_by_email", "area_manager_reviewed_at",
          summary.areaManager);
  entry(v2 ? "Store Manager review" : "Reviewed", "reviewed_by_email", "reviewed_at",
        v2 ? summary.storeManager : std::string());
  // This does not go through entry() because a driver's e-mail is required here and the time has
  // two sources: the pickup time once there is one, and until then the time of assignment.
  if (v2 && !trimmedField(o, "assigned_driver_email").empty())
    act.entries.push_back(
        {"Driver", people.label(o, "assigned_driver_email"),
         when(o, isPresent(o, "driver_pickup_at") ? "driver_pickup_at" : "assigned_driver_at"),
         summary.driver});
  if (!v2 && !trimmedField(o, "dispatched_by_email").empty())
    act.entries.push_back(
        {"Dispatched", people.label(o, "dispatched_by_email"), when(o, "dispatched_at"), ""});
  entry("Received", "received_by_email", "received_at", summary.received, "branch_id");
  doc.sections.push_back(std::move(act));

  doc.sections.push_back(revisionsOf(src, {{"area_manager_review", "Area Manager Revision"},
                                           {"store_manager_review", "Store Manager Revision"},
                                           {"branch_receipt", "Branch Receipt"}}));

  // A final document always has the received columns; an operational one gets them once the status
  // shows the goods are on their way or have arrived. The same flag guards the headings and the
  // cells.
  const bool recv =
      mode == DocumentMode::Final || statusIn(o, {"Received", "Closed", "Dispatched",
                                                  "Received by Branch", "Delivered to Branch"});
  ItemTable t;
  // Each row below must push its cells in this column order and under the same v2 and recv
  // conditions. A v2 order with received columns has ten of each; an order of the other flow
  // without them has seven. The item column gives up some weight in v2 to make room for the extra
  // AM column.
  t.columns = {{"#", 0.3, Align::Center},
               {"Code", 0.9},
               {"Item", v2 ? 2.2 : 2.6},
               {"Unit", 0.7},
               {"Req", 0.95, Align::Right}};
  if (v2) t.columns.push_back({"AM", 0.95, Align::Right});
  t.columns.push_back({v2 ? "SM" : "Appr", 0.95, Align::Right});
  if (recv) {
    t.columns.push_back({"Recv", 0.95, Align::Right});
    t.columns.push_back({"Var", 0.5, Align::Right});
  }
  t.columns.push_back({"Notes", 1});
  const json& lines = linesOf(o);
  size_t n = 0;
  for (const auto& line : lines) {
    // Looked up once per line and shared by the name and quantity cells, so they use the same pack
    // rule.
    const json meta = packMeta(line, src.items);
    std::string name = itemCellName(line, meta);
    const std::string origin = lineOriginStage(line);
    if (origin == "area_manager") name += " [AM Added]";
    if (origin == "store_manager") name += " [SM Added]";
    const std::string removed = trimmedField(line, "removed_by_stage");
    if (removed == "area_manager") name += " [Removed by AM]";
    if (removed == "store_manager") name += " [Removed by SM]";
    // The quantity that counts is the latest decision: in v2 the approved one if present, else the
    // area manager's.
    const char* finalField =
        v2 ? (isPresent(line, "approved_qty") ? "approved_qty" : "area_manager_qty")
           : "approved_qty";
    // Only an actual zero marks the item unavailable. A missing quantity fails isPresent, and one
    // that is not a number gives an empty optional, which does not equal 0.0.
    if (isPresent(line, finalField) && toNumber(fieldOf(line, finalField)) == 0.0)
      name += " [Unavailable]";

    std::vector<std::string> row{std::to_string(++n), textField(line, "item_code"), name,
                                 textField(line, "unit")};
    // A line without an origin stage counts as requested by the branch. One added during a review
    // was not requested, so its cell shows a dash.
    const bool fromBranch = !isPresent(line, "line_origin_stage") || origin == "branch";
    row.push_back(fromBranch ? documentQty(meta, fieldOf(line, "requested_qty")) : "—");
    if (v2) {
      row.push_back(stageCell(line, meta, "area_manager_qty", "area_manager", {"requested_qty"}));
      row.push_back(stageCell(line, meta, "approved_qty", "store_manager",
                              {"area_manager_qty", "requested_qty"}));
    } else {
      row.push_back(documentQty(meta, fieldOf(line, "approved_qty")));
    }
    if (recv) {
      row.push_back(documentQty(meta, fieldOf(line, "received_qty")));
      std::string var = "—";
      // The variance is received minus the first base quantity present, in base units: 6 approved
      // and 8 received give "+2". With nothing received yet, or no base at all, the dash stays.
      if (isPresent(line, "received_qty")) {
        static constexpr std::array<const char*, 3> kV2Base = {"approved_qty", "area_manager_qty",
                                                               "requested_qty"};
        // The empty string pads this list to three entries, because both arrays need the same type
        // for one reference to bind to either. The *f test in the loop skips it.
        static constexpr std::array<const char*, 3> kLegacyBase = {"approved_qty", "requested_qty",
                                                                   ""};
        const auto& base = v2 ? kV2Base : kLegacyBase;
        for (const char* f : base)
          if (*f && isPresent(line, f)) {
            var =
                signedDelta(numberOr0(fieldOf(line, "received_qty")) - numberOr0(fieldOf(line, f)));
            break;
          }
      }
      row.push_back(var);
    }
    row.push_back(textField(line, "comments"));
    t.rows.push_back(std::move(row));
  }
  // The count takes in removed lines too, as they keep their rows.
  t.title = "Items (" + std::to_string(lines.size()) + ")";
  doc.sections.push_back(std::move(t));

  doc.sections.push_back(NotesBox{"Branch Notes", textField(o, "branch_notes")});
  doc.sections.push_back(NotesBox{"Store / Operations Notes", textField(o, "store_notes")});
  // The entry is added even when there is no photo; its address is then empty.
  doc.sections.push_back(
      Attachments{{{"Delivery photo", photoUrl(src, textField(o, "delivery_photo_url"))}}});

  // The operational copy has a slot for each of the four hand-over steps, the final one just for
  // approval and receipt. A slot whose field is blank is still printed, without a name.
  if (mode == DocumentMode::Operational)
    doc.signatures = {{"Requested by (Branch)", people.name(o, "submitted_by_email")},
                      {"Approved by (Operations)", people.name(o, "reviewed_by_email")},
                      {"Dispatched by", people.name(o, "dispatched_by_email")},
                      {"Received by (Branch)", people.name(o, "received_by_email")}};
  else
    doc.signatures = {{"Approved by", people.name(o, "reviewed_by_email")},
                      {"Received by", people.name(o, "received_by_email")}};
  return doc;
}

// --- transfer ------------------------------------------------------------------

DocumentModel transferDocument(DocumentMode mode, const DocumentSources& src) {
  // A transfer has two branches, so the sender is resolved against from_branch_id and the receiver
  // against to_branch_id.
  const json& t = src.record;
  const People people{src};
  DocumentModel doc =
      headed(mode, src, "Internal Transfer", dateOf(t, "transfer_date"), textField(t, "status"));
  doc.sections.push_back(
      RouteLine{textField(t, "from_branch_name"), textField(t, "to_branch_name")});
  doc.sections.push_back(
      InfoGrid{{{"Dispatched By", people.label(t, "issued_by_email", "from_branch_id")},
                {"Dispatched At", when(t, "issued_at")},
                {"Received By", people.label(t, "received_by_email", "to_branch_id")},
                {"Received At", when(t, "received_at")}}});
  doc.sections.push_back(revisionsOf(src, {{"area_manager_review", "Area Manager Revision"},
                                           {"branch_receipt", "Branch Receipt"}}));
  // The received column appears later than for an order: a transfer merely on its way does not
  // show it unless the document is final. The heading and the cell in each row both depend on this
  // flag.
  const bool recv = mode == DocumentMode::Final || statusIn(t, {"Received", "Closed"});
  ItemTable table;
  table.columns = {{"#", 0.35, Align::Center},
                   {"Code", 0.9},
                   {"Item", 2.4},
                   {"Unit", 0.85},
                   {"Sent", 1.05, Align::Right}};
  if (recv) table.columns.push_back({"Recv", 1.05, Align::Right});
  table.columns.push_back({"Notes", 1});
  const json& lines = linesOf(t);
  size_t n = 0;
  for (const auto& line : lines) {
    const json meta = packMeta(line, src.items);
    std::string name = itemCellName(line, meta);
    if (textField(line, "line_origin_stage") == "area_manager") name += " [AM Added]";
    std::vector<std::string> row{std::to_string(++n), textField(line, "item_code"), name,
                                 textField(line, "unit"),
                                 documentQty(meta, fieldOf(line, "quantity"))};
    if (recv) row.push_back(documentQty(meta, fieldOf(line, "received_quantity")));
    row.push_back(textField(line, "notes"));
    table.rows.push_back(std::move(row));
  }
  table.title = "Items (" + std::to_string(lines.size()) + ")";
  doc.sections.push_back(std::move(table));
  doc.sections.push_back(NotesBox{"Transfer Notes", textField(t, "notes")});
  doc.sections.push_back(
      Attachments{{{"Dispatch photo", photoUrl(src, textField(t, "sender_photo_url"))},
                   {"Receipt photo", photoUrl(src, textField(t, "receiver_photo_url"))}}});
  // The record supplies no name for the driver slot, so it is left open on the operational copy
  // and dropped from the final one.
  if (mode == DocumentMode::Operational)
    doc.signatures = {{"Issued by (Source Branch)", people.name(t, "issued_by_email")},
                      {"Driver / Courier", ""},
                      {"Received by (Destination)", people.name(t, "received_by_email")}};
  else
    doc.signatures = {{"Issued by", people.name(t, "issued_by_email")},
                      {"Received by", people.name(t, "received_by_email")}};
  return doc;
}

// --- waste ---------------------------------------------------------------------

DocumentModel wasteDocument(DocumentMode mode, const DocumentSources& src) {
  // Waste quantities print as plain numbers beside their unit, without the pack conversion of
  // orders and transfers, so no pack data is looked up here.
  const json& w = src.record;
  const People people{src};
  DocumentModel doc =
      headed(mode, src, "Waste Report",
             joinNonEmpty({textField(w, "branch_name"), textField(w, "waste_date")}, " · "),
             textField(w, "status"));
  const json& lines = linesOf(w);
  doc.sections.push_back(
      InfoGrid{{{"Branch", textField(w, "branch_name")},
                {"Waste Date", dateOf(w, "waste_date")},
                {"Status", textField(w, "status")},
                {"Total Lines", std::to_string(lines.size())},
                {"Submitted By", people.label(w, "submitted_by_email", "branch_id")},
                {"Submitted At", when(w, "submitted_at")},
                {"Quality Review By", people.label(w, "approved_by_email")},
                {"Reviewed At", when(w, "approved_at")}}});
  doc.sections.push_back(revisionsOf(src, {{"area_manager_review", "Area Manager Revision"},
                                           {"quality_review", "Quality Review"}}));
  ItemTable table;
  table.columns = {{"#", 0.35, Align::Center},
                   {"Code", 1},
                   {"Item", 2.2},
                   {"Unit", 1.1},
                   {"Qty", 0.55, Align::Right},
                   {"On-hand", 0.75, Align::Right},
                   {"Reason", 1.3},
                   {"Description", 1.8}};
  Attachments photos;
  size_t n = 0;
  for (const auto& line : lines) {
    std::string name = cleanItemName(textField(line, "name_en"));
    // An absent quantity gives "", which the table prints as a dash, so it cannot be mistaken for
    // a zero.
    auto qty = [&](const char* f) {
      return isPresent(line, f) ? formatQty(fieldOf(line, f)) : std::string();
    };
    table.rows.push_back({std::to_string(++n), textField(line, "item_code"), name,
                          textField(line, "unit"), qty("quantity"), qty("on_hand_at_submission"),
                          textField(line, "reason"), textField(line, "description")});
    if (!trimmedField(line, "photo_url").empty()) {
      // The photo is labelled with the item's name, or with its code when the name is blank.
      std::string label = trimmedField(line, "name_en");
      if (label.empty()) label = textField(line, "item_code");
      photos.entries.push_back({"Line " + std::to_string(photos.entries.size() + 1) + " · " + label,
                                photoUrl(src, trimmedField(line, "photo_url"))});
    }
  }
  table.title = "Items (" + std::to_string(lines.size()) + ")";
  doc.sections.push_back(std::move(table));
  doc.sections.push_back(NotesBox{"Quality Notes", textField(w, "quality_notes")});
  doc.sections.push_back(std::move(photos));
  if (mode == DocumentMode::Operational)
    doc.signatures = {{"Submitted by (Branch)", people.name(w, "submitted_by_email")},
                      {"Witness", ""},
                      {"Quality Approval", people.name(w, "approved_by_email")}};
  else
    doc.signatures = {{"Submitted by", people.name(w, "submitted_by_email")},
                      {"Quality Approval", people.name(w, "approved_by_email")}};
  return doc;
}

// --- adjustment ----------------------------------------------------------------

DocumentModel adjustmentDocument(DocumentMode mode, const DocumentSources& src) {
  const json& a = src.record;
  const People people{src};
  // The type also serves as the document's status and as part of its subtitle.
  const std::string type = textField(a, "adjustment_type");
  DocumentModel doc = headed(mode, src, "Inventory Adjustment",
                             joinNonEmpty({textField(a, "branch_name"), type}, " · "), type);
  // Left empty when absent, so the grid prints a dash. The trim in the summary below then drops
  // the space that would stand before the unit.
  const std::string qty = isPresent(a, "quantity") ? formatQty(fieldOf(a, "quantity")) : "";
  doc.sections.push_back(
      InfoGrid{{{"Reference", textField(a, "reference_number")},
                {"Branch", textField(a, "branch_name")},
                {"Adjustment Type", type},
                {"Item", textField(a, "name_en")},
                {"Item Code", textField(a, "item_code")},
                {"Unit", textField(a, "unit")},
                {"Quantity", qty},
                {"Created", when(a, "created_at")},
                {"Created By", people.label(a, "created_by_email", "branch_id")}}});
  doc.sections.push_back(NotesBox{"Reason", textField(a, "reason")});
  doc.sections.push_back(Paragraph{
      "Summary", "A " + asciiLower(type) + " of " + trim(qty + " " + textField(a, "unit")) +
                     " was recorded against " + textField(a, "name_en") + " at " +
                     textField(a, "branch_name") + ". Stock ledger was updated accordingly."});
  if (mode == DocumentMode::Operational)
    doc.signatures = {{"Requested by", people.name(a, "created_by_email")},
                      {"Approved by (Admin/Operations)", ""}};
  else
    doc.signatures = {{"Recorded by", people.name(a, "created_by_email")}};
  return doc;
}

}  // namespace

// Names must match exactly, in lower case. An unknown one throws a UserError, whereas
// documentModeNamed leaves the decision to its caller. Keep the names in line with
// documentTypeName so they convert both ways.
DocumentType documentTypeNamed(std::string_view type) {
  if (type == "order") return DocumentType::Order;
  if (type == "transfer") return DocumentType::Transfer;
  if (type == "waste") return DocumentType::Waste;
  if (type == "adjustment") return DocumentType::Adjustment;
  throw UserError("Unknown document type: " + std::string(type));
}

// The default branch stands for Adjustment and lets every path return. A new document type needs
// its own case here, in documentPeople and in buildDocument, or it is treated as an adjustment.
std::string_view documentTypeName(DocumentType type) {
  switch (type) {
    case DocumentType::Order:
      return "order";
    case DocumentType::Transfer:
      return "transfer";
    case DocumentType::Waste:
      return "waste";
    default:
      return "adjustment";
  }
}

std::optional<DocumentMode> documentModeNamed(std::string_view mode) {
  if (mode == "operational") return DocumentMode::Operational;
  if (mode == "final") return DocumentMode::Final;
  return std::nullopt;
}

// These words are also part of the file name built by documentFileName, and documentModeNamed
// reads them back.
std::string_view documentModeName(DocumentMode mode) {
  return mode == DocumentMode::Final ? "final" : "operational";
}

std::string_view documentModeToast(DocumentMode mode) {
  return mode == DocumentMode::Final ? "Final PDF" : "Operational PDF";
}

// The order of the result carries meaning: records with one of these statuses list the final mode
// first, others the operational one. Adjustments offer only the final mode, but buildDocument does
// not enforce this and builds whichever mode it is given.
std::vector<DocumentMode> offeredModes(DocumentType type, const json& record) {
  if (type == DocumentType::Adjustment) return {DocumentMode::Final};
  if (statusIn(record, {"Closed", "Received", "Approved"}))
    return {DocumentMode::Final, DocumentMode::Operational};
  return {DocumentMode::Operational, DocumentMode::Final};
}

// These keys mirror the ones the builders pass to People. A builder that starts naming another
// person needs the key added here as well.
std::set<std::string> documentPeople(DocumentType type, const json& record) {
  switch (type) {
    case DocumentType::Order:
      return peopleNamedIn(
          record, {"submitted_by_email", "area_manager_reviewed_by_email", "reviewed_by_email",
                   "assigned_driver_email", "dispatched_by_email", "received_by_email"});
    case DocumentType::Transfer:
      return peopleNamedIn(record, {"issued_by_email", "received_by_email"});
    case DocumentType::Waste:
      return peopleNamedIn(record, {"submitted_by_email", "approved_by_email"});
    default:
      return peopleNamedIn(record, {"created_by_email"});
  }
}

// The set merges equal ids, and it can hold an empty string when the record lacks the field.
std::set<std::string> documentBranches(DocumentType type, const json& record) {
  if (type == DocumentType::Transfer)
    return {textField(record, "from_branch_id"), textField(record, "to_branch_id")};
  return {textField(record, "branch_id")};
}

// Adjustments carry their item on the record itself and show no pack data, so they need no ids.
// Lines without an id are skipped and repeated items are merged.
std::set<std::string> documentItemIds(DocumentType type, const json& record) {
  std::set<std::string> ids;
  if (type == DocumentType::Adjustment) return ids;
  for (const auto& line : linesOf(record))
    if (auto id = textField(line, "item_id"); !id.empty()) ids.insert(id);
  return ids;
}

DocumentModel buildDocument(DocumentType type, DocumentMode mode, const DocumentSources& src) {
  switch (type) {
    case DocumentType::Order:
      return orderDocument(mode, src);
    case DocumentType::Transfer:
      return transferDocument(mode, src);
    case DocumentType::Waste:
      return wasteDocument(mode, src);
    default:
      return adjustmentDocument(mode, src);
  }
}

// A blank reference falls back to the record's id. A reference "ORD/12" in final mode gives
// "ORD_12_final_", followed by the Saudi date and ".pdf".
std::string documentFileName(const json& record, DocumentMode mode, TimePoint now) {
  std::string ref = trimmedField(record, "reference_number");
  if (ref.empty()) ref = textField(record, "id");
  // The cast is needed because isalnum is undefined for negative values, which bytes outside ASCII
  // have where char is signed. The replacement works byte by byte, so one such character may
  // become several underscores.
  for (char& c : ref)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) c = '_';
  return ref + "_" + std::string(documentModeName(mode)) + "_" + saudiDateISO(now) + ".pdf";
}

// Drops one bracketed group from the end of the name, along with any groups nested in it: "Milk
// (1L) (12 Pcs (box))" becomes "Milk (1L)". A name that is nothing but such a group becomes empty.
std::string cleanItemName(std::string_view name) {
  std::string s = trim(name);
  if (!s.empty() && s.back() == ')') {
    int depth = 0;
    // Walks backwards to the bracket that matches the last one; the depth count steps over nested
    // pairs. Decrementing inside the test lets the unsigned index reach 0 without wrapping. If no
    // match is found the name stays whole.
    for (size_t i = s.size(); i-- > 0;) {
      if (s[i] == ')') ++depth;
      if (s[i] == '(' && --depth == 0) {
        s = trim(std::string_view(s).substr(0, i));
        break;
      }
    }
  }
  return s;
}

std::string documentQty(const json& meta, const json& qty) {
  // Tested before numberOr0 so that a missing quantity gives "" and prints as a dash, while a real
  // zero still prints.
  if (!toNumber(qty)) return {};
  const double base = numberOr0(qty);
  if (!isPacked(meta)) return formatQty(base);
  // The stored quantity is in base units: 80 pieces at 40 to a box print as "2 Box (80 Pcs)". The
  // trim covers an empty unit.
  return formatQty(baseToPacks(meta, base)) + " " + packLabel(meta).value_or("Box") + " (" +
         trim(formatQty(base) + " " + textField(meta, "unit")) + ")";
}

}  // namespace harvella::pdf
