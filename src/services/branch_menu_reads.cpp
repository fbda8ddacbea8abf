#include "services/branch_menu_reads.h"

#include <algorithm>
#include <map>

#include "api/dialect.h"
#include "api/records.h"
#include "base/text.h"
#include "services/pricing_reads.h"

namespace harvella::catalog {

using nlohmann::json;

namespace {

struct Sql {
  api::Engine e;
  std::string text(const std::string& a, const char* f) const {
    return api::dialect::fieldTextOf(e, a, f);
  }
  std::string orEmpty(const std::string& a, const char* f) const {
    return api::dialect::textOrEmpty(e, a, f);
  }
  std::string number(const std::string& a, const char* f) const {
    if (e == api::Engine::Sqlite) return "json_extract(" + a + ".doc,'$." + f + "')";
    return "(CASE WHEN jsonb_typeof(" + a + ".doc->'" + f + "') = 'number' THEN (" + a +
           ".doc->>'" + f + "')::double precision END)";
  }
  std::string contains(const std::string& haystack) const {
    return (e == api::Engine::Sqlite ? "instr(" : "strpos(") + haystack + ", ?) > 0";
  }
};

std::string cell(const api::Row& row, size_t i) { return row.at(i) ? *row[i] : std::string(); }
std::optional<double> numberAt(const api::Row& row, size_t i) {
  if (!row.at(i) || row[i]->empty()) return std::nullopt;
  return std::stod(*row[i]);
}
long long countAt(const api::Row& row, size_t i) { return row.at(i) ? std::stoll(*row[i]) : 0; }

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::vector<std::string> activeCategories(api::Records& r) {
  return r.distinctText("sales_sku", "category", {.limit = 0});
}

// The channel's flags over the menu's derived row `m`.
struct SlotSql {
  std::string priced, hiddenRaw, override_;
  std::string hidden() const { return "(" + priced + " AND " + hiddenRaw + ")"; }
  std::string ready() const { return "(" + priced + " AND NOT " + hiddenRaw + ")"; }
};

}  // namespace

std::vector<json> readOperatingBranches(api::Records& r) {
  const Sql q{r.tx().engine()};
  std::vector<json> out;
  for (const auto& row : r.tx().query("SELECT b.id, " + api::dialect::docSelect(q.e) +
                                      " FROM branches b WHERE " +
                                      candidateBranchWhere(r, "b", "") + " ORDER BY lower(" +
                                      q.orEmpty("b", "name") + "), b.id")) {
    if (!row.at(0) || !row.at(1)) continue;
    json doc = json::parse(*row[1]);
    doc["id"] = *row[0];
    out.push_back(std::move(doc));
  }
  return out;
}

BranchMenu readBranchMenu(api::Records& r, const json& branch, const BranchMenuQuery& query) {
  const Sql q{r.tx().engine()};
  const std::string branchId = branch.value("id", "");
  const bool posOn = isBranchPosEnabled(branch), deliveryOn = isBranchDeliveryEnabled(branch);
  // The branch's rows and the channels' own, each read once (one pass over
  // the rows of this branch and the channel-wide ones), joined to the SKUs.
  json params = json::array();
  auto priceCol = [&](const char* channel, bool own, const char* what) {
    const std::string value = std::string(what) == "id" ? "p.id" : q.number("p", "price");
    params.push_back(own ? branchId : std::string());
    return "MAX(CASE WHEN " + q.text("p", "channel_type") + " = '" + channel + "' AND " +
           q.orEmpty("p", "branch_id") + " = ? THEN " + value + " END)";
  };
  auto availCol = [&](const char* channel, bool own) {
    params.push_back(own ? branchId : std::string());
    return "MAX(CASE WHEN " + q.text("a", "channel_type") + " = '" + channel + "' AND " +
           q.orEmpty("a", "branch_id") + " = ? THEN (CASE WHEN " +
           api::dialect::boolIs(q.e, "a", "is_available", false) + " THEN " + (own ? "2" : "4") +
           " ELSE " + (own ? "1" : "3") + " END) END)";
  };
  std::string pr = "SELECT " + q.text("p", "sales_sku_id") + " AS sku";
  for (const auto& [channel, own, name] :
       std::vector<std::tuple<const char*, bool, std::string>>{{"Branch", true, "po"},
                                                               {"Branch", false, "pd"},
                                                               {"Delivery", true, "xo"},
                                                               {"Delivery", false, "xd"}})
    pr += ", " + priceCol(channel, own, "id") + " AS " + name + "_id, " +
          priceCol(channel, own, "price") + " AS " + name + "_price";
  pr += " FROM channel_prices p WHERE " + api::dialect::boolIsNot(q.e, "p", "active", false) +
        " AND " + q.orEmpty("p", "branch_id") + " IN ('', ?) GROUP BY " +
        q.text("p", "sales_sku_id");
  params.push_back(branchId);
  std::string av = "SELECT " + q.text("a", "sales_sku_id") + " AS sku, " +
                   availCol("Branch", true) + " AS ab, " + availCol("Branch", false) + " AS ac, " +
                   availCol("Delivery", true) + " AS xb, " + availCol("Delivery", false) +
                   " AS xc FROM channel_availability a WHERE " + q.orEmpty("a", "branch_id") +
                   " IN ('', ?) GROUP BY " + q.text("a", "sales_sku_id");
  params.push_back(branchId);
  const std::string derived =
      "WITH pr AS MATERIALIZED (" + pr + "), av AS MATERIALIZED (" + av +
      ") SELECT s.id AS id, " + q.orEmpty("s", "sales_sku_code") + " AS code, " +
      q.orEmpty("s", "name_en") + " AS name_en, " + q.orEmpty("s", "name_ar") + " AS name_ar, " +
      q.orEmpty("s", "category") +
      " AS cat, pr.po_id, pr.po_price, pr.pd_id, pr.pd_price, pr.xo_id, pr.xo_price, pr.xd_id, "
      "pr.xd_price, COALESCE(av.ab, av.ac, 0) AS p_av, COALESCE(av.xb, av.xc, 0) AS d_av FROM "
      "sales_sku s LEFT JOIN pr ON pr.sku = s.id LEFT JOIN av ON av.sku = s.id WHERE " +
      api::dialect::boolIsNot(q.e, "s", "active", false);

  const SlotSql pos{"(m.po_id IS NOT NULL OR m.pd_id IS NOT NULL)", "(m.p_av IN (2, 4))",
                    "(m.po_id IS NOT NULL)"};
  const SlotSql del{"(m.xo_id IS NOT NULL OR m.xd_id IS NOT NULL)", "(m.d_av IN (2, 4))",
                    "(m.xo_id IS NOT NULL)"};
  const std::string no = "(1 = 0)";
  const std::string posSell = posOn ? pos.ready() : no;
  const std::string delSell = deliveryOn ? del.ready() : no;

  // The filters, over the derived rows.
  std::string where = "1 = 1";
  json filterParams = json::array();
  if (!query.q.empty()) {
    const std::string lower = lowerAscii(query.q);
    where += " AND (" + q.contains("lower(m.code)") + " OR " + q.contains("lower(m.name_en)") +
             " OR " + q.contains("lower(m.cat)") + " OR " + q.contains("m.name_ar") + ")";
    filterParams.insert(filterParams.end(), {lower, lower, lower, query.q});
  }
  if (!query.category.empty()) {
    where += " AND m.cat = ?";
    filterParams.push_back(query.category);
  }
  const std::string& st = query.status;
  if (st == "missing")
    where += " AND ((" + std::string(posOn ? "1 = 1" : no) + " AND NOT " + pos.priced + ") OR (" +
             (deliveryOn ? "1 = 1" : no) + " AND NOT " + del.priced + "))";
  else if (st == "hidden")
    where += " AND (" + pos.hidden() + " OR " + del.hidden() + ")";
  else if (st == "override")
    where += " AND (" + pos.override_ + " OR " + del.override_ + ")";
  else if (st == "delivery_only")
    where += " AND " + delSell + " AND NOT " + posSell;
  else if (st == "pos_only")
    where += " AND " + posSell + " AND NOT " + delSell;
  else if (st == "ready_pos_off")
    where += " AND " + std::string(posOn ? no : pos.ready());
  else if (st == "ready_delivery_off")
    where += " AND " + std::string(deliveryOn ? no : del.ready());

  auto sum = [](const std::string& cond) { return "SUM(CASE WHEN " + cond + " THEN 1 ELSE 0 END)"; };
  BranchMenu menu;
  {
    json all = filterParams;  // the filter comes first in the text, in the select list
    all.insert(all.end(), params.begin(), params.end());
    const std::string sql =
        "SELECT COUNT(*), " + sum(where) + ", " + sum(posSell) + ", " + sum(pos.hidden()) + ", " +
        sum(pos.override_) + ", " + sum("NOT " + pos.priced) + ", " + sum(pos.ready()) + ", " +
        sum(delSell) + ", " + sum(del.hidden()) + ", " + sum(del.override_) + ", " +
        sum("NOT " + del.priced) + ", " + sum(del.ready()) + " FROM (" + derived + ") m";
    const auto rows = r.tx().query(sql, all);
    if (!rows.empty()) {
      const auto& row = rows[0];
      menu.counts.total = countAt(row, 0);
      menu.shown = countAt(row, 1);
      menu.counts.pos = {countAt(row, 2), countAt(row, 3), countAt(row, 4), countAt(row, 5),
                         countAt(row, 6)};
      menu.counts.delivery = {countAt(row, 7), countAt(row, 8), countAt(row, 9), countAt(row, 10),
                              countAt(row, 11)};
    }
  }
  {
    json all = params;
    all.insert(all.end(), filterParams.begin(), filterParams.end());
    const int64_t page = std::max<int64_t>(1, query.page);
    all.push_back(kMenuPageSize);
    all.push_back((page - 1) * kMenuPageSize);
    const std::string sql =
        "SELECT m.id, m.code, m.name_en, m.name_ar, m.cat, m.po_id, m.po_price, m.pd_id, "
        "m.pd_price, m.xo_id, m.xo_price, m.xd_id, m.xd_price, m.p_av, m.d_av FROM (" +
        derived + ") m WHERE " + where +
        " ORDER BY CASE WHEN m.cat = '' THEN 'ZZZ' ELSE m.cat END, lower(m.name_en), m.id "
        "LIMIT ? OFFSET ?";
    auto slot = [](const api::Row& row, size_t at) {
      MenuSlot s;
      if (row.at(at)) {
        s.price = numberAt(row, at + 1);
        s.source = "override";
        s.priceRowId = *row[at];
      } else if (row.at(at + 2)) {
        s.price = numberAt(row, at + 3);
        s.source = "default";
        s.priceRowId = *row[at + 2];
      }
      return s;
    };
    auto avail = [](MenuSlot& s, const std::string& code) {
      s.available = !(code == "2" || code == "4");
      s.availSource = (code == "1" || code == "2") ? "branch"
                      : (code == "3" || code == "4") ? "channel"
                                                     : "default";
    };
    for (const auto& row : r.tx().query(sql, all)) {
      MenuRow m{cell(row, 0), cell(row, 1), cell(row, 2), cell(row, 3), cell(row, 4), slot(row, 5),
                slot(row, 9)};
      avail(m.pos, cell(row, 13));
      avail(m.delivery, cell(row, 14));
      menu.rows.push_back(std::move(m));
    }
  }
  menu.categories = activeCategories(r);
  return menu;
}

Matrix readMatrix(api::Records& r, const MatrixQuery& query) {
  const Sql q{r.tx().engine()};
  Matrix m;
  std::vector<json> operating = readOperatingBranches(r);
  for (const auto& b : operating) {
    const std::string t = textField(b, "branch_type");
    if (!t.empty() && std::find(m.branchTypes.begin(), m.branchTypes.end(), t) == m.branchTypes.end())
      m.branchTypes.push_back(t);
    if (query.branchType.empty() || t == query.branchType) m.branches.push_back(b);
  }
  std::sort(m.branchTypes.begin(), m.branchTypes.end());
  m.categories = activeCategories(r);

  // The visible branches' condition, over `b`.
  std::string visible = candidateBranchWhere(r, "b", "");
  json visibleParams = json::array();
  if (!query.branchType.empty()) {
    visible += " AND " + q.orEmpty("b", "branch_type") + " = ?";
    visibleParams.push_back(query.branchType);
  }
  const auto n = static_cast<long long>(m.branches.size());
  const std::string pprice = q.number("p", "price");
  const std::string overrides =
      "SELECT " + q.text("p", "sales_sku_id") + " AS sku, SUM(CASE WHEN " +
      q.text("p", "channel_type") + " = 'Branch' THEN 1 ELSE 0 END) AS pos_n, MIN(CASE WHEN " +
      q.text("p", "channel_type") + " = 'Branch' THEN " + pprice + " END) AS pos_min, MAX(CASE WHEN " +
      q.text("p", "channel_type") + " = 'Branch' THEN " + pprice +
      " END) AS pos_max, COUNT(*) AS any_n FROM channel_prices p JOIN branches b ON b.id = " +
      q.text("p", "branch_id") + " WHERE " + api::dialect::boolIsNot(q.e, "p", "active", false) +
      " AND " + q.text("p", "channel_type") + " IN ('Branch', 'Delivery') AND " + visible +
      " GROUP BY " + q.text("p", "sales_sku_id");
  const std::string dprice = q.number("d", "price");
  const std::string nText = std::to_string(n);
  const std::string derived =
      "SELECT s.id AS id, " + q.orEmpty("s", "sales_sku_code") + " AS code, " +
      q.orEmpty("s", "name_en") + " AS name_en, " + q.orEmpty("s", "name_ar") + " AS name_ar, " +
      q.orEmpty("s", "category") + " AS cat, CASE WHEN COALESCE(o.pos_n, 0) > 0 AND (o.pos_min <> "
      "o.pos_max OR (o.pos_n < " + nText + " AND d.id IS NOT NULL AND (o.pos_min <> " + dprice +
      " OR o.pos_max <> " + dprice + "))) THEN 1 ELSE 0 END AS inconsistent, CASE WHEN d.id IS "
      "NULL AND COALESCE(o.pos_n, 0) < " + nText + " THEN 1 ELSE 0 END AS missing, CASE WHEN "
      "COALESCE(o.any_n, 0) > 0 THEN 1 ELSE 0 END AS overrides FROM sales_sku s LEFT JOIN (" +
      overrides + ") o ON o.sku = s.id LEFT JOIN channel_prices d ON " +
      q.text("d", "sales_sku_id") + " = s.id AND " + q.text("d", "channel_type") +
      " = 'Branch' AND " + q.orEmpty("d", "branch_id") + " = '' AND " +
      api::dialect::boolIsNot(q.e, "d", "active", false) + " WHERE " +
      api::dialect::boolIsNot(q.e, "s", "active", false);
  json params = visibleParams;
  std::string where = "1 = 1";
  if (!query.q.empty()) {
    const std::string lower = lowerAscii(query.q);
    where += " AND (" + q.contains("lower(x.code)") + " OR " + q.contains("lower(x.name_en)") +
             " OR " + q.contains("x.name_ar") + ")";
    params.insert(params.end(), {lower, lower, query.q});
  }
  if (!query.category.empty()) {
    where += " AND x.cat = ?";
    params.push_back(query.category);
  }
  if (query.highlight == "inconsistent") where += " AND x.inconsistent = 1";
  if (query.highlight == "missing") where += " AND x.missing = 1";
  if (query.highlight == "overrides") where += " AND x.overrides = 1";
  {
    const auto rows =
        r.tx().query("SELECT COUNT(*) FROM (" + derived + ") x WHERE " + where, params);
    if (!rows.empty()) m.total = countAt(rows[0], 0);
  }
  json pageParams = params;
  const int64_t page = std::max<int64_t>(1, query.page);
  pageParams.push_back(kMatrixPageSize);
  pageParams.push_back((page - 1) * kMatrixPageSize);
  for (const auto& row : r.tx().query(
           "SELECT x.id, x.code, x.name_en, x.name_ar, x.cat, x.inconsistent, x.missing, "
           "x.overrides FROM (" + derived + ") x WHERE " + where +
               " ORDER BY CASE WHEN x.cat = '' THEN 'ZZZ' ELSE x.cat END, lower(x.name_en), x.id "
               "LIMIT ? OFFSET ?",
           pageParams)) {
    MatrixRow mr{cell(row, 0), cell(row, 1), cell(row, 2), cell(row, 3), cell(row, 4),
                 cell(row, 5) == "1", cell(row, 6) == "1", cell(row, 7) == "1", {}};
    m.rows.push_back(std::move(mr));
  }
  if (m.rows.empty() || m.branches.empty()) return m;

  // The cells of the page's SKUs: their rows, resolved per branch.
  json ids = json::array();
  std::string in;
  for (const auto& row : m.rows) {
    ids.push_back(row.id);
    in += in.empty() ? "?" : ",?";
  }
  using Key = std::pair<std::string, std::string>;  // SKU, channel
  std::map<Key, std::map<std::string, json>> prices;  // → branch ("" default) → row
  for (const auto& row : r.tx().query(
           "SELECT p.id, " + api::dialect::docSelect(q.e) + " FROM channel_prices p WHERE " +
               q.text("p", "sales_sku_id") + " IN (" + in + ") AND " +
               api::dialect::boolIsNot(q.e, "p", "active", false),
           ids)) {
    if (!row.at(0) || !row.at(1)) continue;
    json doc = json::parse(*row[1]);
    doc["id"] = *row[0];
    const std::string b = doc.contains("branch_id") && doc["branch_id"].is_string()
                              ? doc["branch_id"].get<std::string>()
                              : "";
    const Key key{textField(doc, "sales_sku_id"), textField(doc, "channel_type")};
    prices[key][b] = std::move(doc);
  }
  std::map<Key, std::map<std::string, json>> avail;
  for (const auto& row : r.tx().query(
           "SELECT a.id, " + api::dialect::docSelect(q.e) + " FROM channel_availability a WHERE " +
               q.text("a", "sales_sku_id") + " IN (" + in + ")",
           ids)) {
    if (!row.at(0) || !row.at(1)) continue;
    json doc = json::parse(*row[1]);
    const std::string b = doc.contains("branch_id") && doc["branch_id"].is_string()
                              ? doc["branch_id"].get<std::string>()
                              : "";
    const Key key{textField(doc, "sales_sku_id"), textField(doc, "channel_type")};
    avail[key][b] = std::move(doc);
  }
  static const json noPrice = json::object();  // a row without a price resolves to none
  static const json noRow;
  auto at = [](const std::map<std::string, json>* rows, const std::string& b,
               const json& none) -> const json& {
    if (!rows) return none;
    auto it = rows->find(b);
    return it == rows->end() ? none : it->second;
  };
  for (auto& row : m.rows) {
    for (const auto& b : m.branches) {
      const std::string bid = textField(b, "id");
      auto data = [&](const char* channel) {
        const Key key{row.id, channel};
        const auto pi = prices.find(key);
        const auto ai = avail.find(key);
        const auto* pr = pi == prices.end() ? nullptr : &pi->second;
        const auto* ar = ai == avail.end() ? nullptr : &ai->second;
        MatrixCellData c;
        c.price = resolvePrice(at(pr, bid, noPrice), at(pr, "", noPrice));
        c.available = resolveAvailability(at(ar, bid, noRow), at(ar, "", noRow)).is_available;
        return c;
      };
      row.cells.emplace_back(data("Branch"), data("Delivery"));
    }
  }
  return m;
}

}  // namespace harvella::catalog
