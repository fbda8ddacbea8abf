/*
 * Reads the catalogue for two views: the menu of one branch, and a matrix of SKUs against
 * branches. Each view has a snapshot holding all active SKUs, which BranchToolsCache keeps per
 * catalogue version, and a second step that filters and pages it without changing it. The menu
 * snapshot already holds its prices and availability, so filterMenu needs no database; the matrix
 * snapshot holds only flags per SKU, and pageMatrix reads the cells for the rows of the requested
 * page. An empty branch id stands for the channel-wide default throughout.
 */
#include "services/branch_menu_reads.h"

#include <algorithm>
#include <map>
#include <set>

#include "api/dialect.h"
#include "api/records.h"
#include "base/text.h"
#include "services/catalog_sql.h"
#include "services/catalog_version.h"
#include "services/pricing_reads.h"

namespace harvella::catalog {

using nlohmann::json;

namespace {

using Sql = CatalogSql;
std::string cell(const api::Row& row, size_t i) { return cellText(row, i); }
std::optional<double> numberAt(const api::Row& row, size_t i) { return cellNumber(row, i); }

// Every active SKU (id, code, English and Arabic names, category) by
// category (a missing one last) and then English name.
std::string activeSkusInMenuOrder(const Sql& q) {
  // The id ends the sort order so that SKUs with equal names keep a fixed order; the pages are cut
  // from this order and would otherwise shift between reads.
  const std::string category = q.orEmpty("s", "category");
  return "SELECT s.id, " + q.orEmpty("s", "sales_sku_code") + ", " + q.orEmpty("s", "name_en") +
         ", " + q.orEmpty("s", "name_ar") + ", " + category + " FROM sales_sku s WHERE " +
         api::dialect::boolIsNot(q.e, "s", "active", false) + " ORDER BY CASE WHEN " + category +
         " = '' THEN 'ZZZ' ELSE " + category + " END, lower(" + q.orEmpty("s", "name_en") +
         "), s.id";
}

// Only A to Z change. The bytes of Arabic text pass through untouched, which is why Arabic names
// are compared with the query as typed.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::vector<json> readOperatingBranches(api::Records& r) {
  const Sql q{r.tx().engine()};
  std::vector<json> out;
  for (const auto& row : r.tx().query("SELECT b.id, " + api::dialect::docSelect(q.e) +
                                      " FROM branches b WHERE " + candidateBranchWhere(r, "b", "") +
                                      " ORDER BY lower(" + q.orEmpty("b", "name") + "), b.id")) {
    // Both columns are dereferenced below, so a row with a null in either is left out.
    if (!row.at(0) || !row.at(1)) continue;
    json doc = json::parse(*row[1]);
    // The id column replaces whatever id the document holds; later steps look branches up by this
    // field.
    doc["id"] = *row[0];
    out.push_back(std::move(doc));
  }
  return out;
}

namespace {

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

std::shared_ptr<const MenuSnapshot> readMenuSnapshot(api::Records& r, const json& branch) {
  const Sql q{r.tx().engine()};
  const std::string branchId = textField(branch, "id");
  auto menu = std::make_shared<MenuSnapshot>();
  menu->posOn = isBranchPosEnabled(branch);
  menu->deliveryOn = isBranchDeliveryEnabled(branch);
  // SKU id to index in menu->rows. Rows for a SKU that is not in this map, such as an inactive
  // one, are skipped by both loops below.
  std::map<std::string, size_t> at;
  for (const auto& row : r.tx().query(activeSkusInMenuOrder(q))) {
    at[cell(row, 0)] = menu->rows.size();
    menu->rows.push_back(
        {cell(row, 0), cell(row, 1), cell(row, 2), cell(row, 3), cell(row, 4), {}, {}});
    if (!cell(row, 4).empty()) menu->categories.push_back(cell(row, 4));
  }
  // std::unique removes only equal neighbours, so the sort has to come first.
  std::sort(menu->categories.begin(), menu->categories.end());
  menu->categories.erase(std::unique(menu->categories.begin(), menu->categories.end()),
                         menu->categories.end());
  // Whatever is not "Delivery" lands in the POS slot, so both loops test isChannel before they
  // call this.
  auto slotOf = [&](MenuRow& row, const std::string& channel) -> MenuSlot& {
    return channel == "Delivery" ? row.delivery : row.pos;
  };
  // The in-force prices of this branch and the channel defaults; an
  // override wins over the default whatever order they come in.
  for (const auto& row :
       r.tx().query("SELECT p.id, " + q.text("p", "sales_sku_id") + ", " +
                        q.text("p", "channel_type") + ", " + q.orEmpty("p", "branch_id") + ", " +
                        q.number("p", "price") + " FROM channel_prices p WHERE " +
                        api::dialect::boolIsNot(q.e, "p", "active", false) + " AND " +
                        q.orEmpty("p", "branch_id") + " IN ('', ?)",
                    {branchId})) {
    const auto it = at.find(cell(row, 1));
    const std::string channel = cell(row, 2);
    // A row without a price is passed over, so an override with no price does not hide the
    // default.
    if (it == at.end() || !isChannel(channel) || !row.at(4)) continue;
    MenuSlot& slot = slotOf(menu->rows[it->second], channel);
    const bool isOverride = !cell(row, 3).empty();
    // With a default of 10 and an override of 12 the slot ends at 12 either way: a default read
    // second is skipped here, and one read first is overwritten below.
    if (!isOverride && slot.source == "override") continue;
    slot.price = numberAt(row, 4);
    slot.source = isOverride ? "override" : "default";
    slot.priceRowId = cell(row, 0);
  }
  // The availability rows of this branch and the channel-wide ones: the
  // branch's row decides, else the channel's, else available.
  for (const auto& row :
       r.tx().query("SELECT " + q.text("a", "sales_sku_id") + ", " + q.text("a", "channel_type") +
                        ", " + q.orEmpty("a", "branch_id") + ", CASE WHEN " +
                        api::dialect::boolIs(q.e, "a", "is_available", false) +
                        " THEN 0 ELSE 1 END FROM channel_availability a WHERE " +
                        q.orEmpty("a", "branch_id") + " IN ('', ?)",
                    {branchId})) {
    const auto it = at.find(cell(row, 0));
    const std::string channel = cell(row, 1);
    if (it == at.end() || !isChannel(channel)) continue;
    MenuSlot& slot = slotOf(menu->rows[it->second], channel);
    const bool own = !cell(row, 2).empty();
    // The same precedence as for prices: the branch's own row is not replaced by the channel's,
    // even where the two disagree.
    if (!own && slot.availSource == "branch") continue;
    slot.available = cell(row, 3) == "1";
    slot.availSource = own ? "branch" : "channel";
  }
  // Slots that no availability row touched are marked, so that availSource is filled in every
  // slot.
  for (auto& row : menu->rows)
    for (MenuSlot* s : {&row.pos, &row.delivery})
      if (s->availSource.empty()) s->availSource = "default";
  return menu;
}

// Counts cover the whole menu, `shown` covers the rows that match the query, and `rows` holds one
// page of these. Search and status therefore never alter the counts.
BranchMenu filterMenu(const MenuSnapshot& menu, const BranchMenuQuery& query) {
  const bool posOn = menu.posOn, deliveryOn = menu.deliveryOn;
  auto priced = [](const MenuSlot& s) { return s.price.has_value(); };
  // Hidden means priced but not available; a slot without a price is unpriced, not hidden. Neither
  // this nor `ready` looks at whether the channel is switched on.
  auto hidden = [&](const MenuSlot& s) { return priced(s) && !s.available; };
  auto ready = [&](const MenuSlot& s) { return priced(s) && s.available; };
  auto override_ = [](const MenuSlot& s) { return s.source == "override"; };
  const std::string lower = lowerAscii(query.q);
  const std::string& st = query.status;
  auto keep = [&](const MenuRow& m) {
    if (!query.q.empty() && !contains(lowerAscii(m.code), lower) &&
        !contains(lowerAscii(m.name_en), lower) && !contains(lowerAscii(m.category), lower) &&
        !contains(m.name_ar, query.q))
      return false;
    if (!query.category.empty() && m.category != query.category) return false;
    // Selling also needs the channel to be on. With POS off and both slots ready, posSell is false
    // and delSell true, so the row counts as "delivery_only" and also as "ready_pos_off".
    const bool posSell = posOn && ready(m.pos), delSell = deliveryOn && ready(m.delivery);
    // A missing price matters only on a channel that is on, unlike the unpriced count below, which
    // includes channels that are off.
    if (st == "missing") return (posOn && !priced(m.pos)) || (deliveryOn && !priced(m.delivery));
    if (st == "hidden") return hidden(m.pos) || hidden(m.delivery);
    if (st == "override") return override_(m.pos) || override_(m.delivery);
    if (st == "delivery_only") return delSell && !posSell;
    if (st == "pos_only") return posSell && !delSell;
    if (st == "ready_pos_off") return !posOn && ready(m.pos);
    if (st == "ready_delivery_off") return !deliveryOn && ready(m.delivery);
    // An empty or unknown status filters nothing.
    return true;
  };
  BranchMenu out;
  out.categories = menu.categories;
  // One slot can raise several counters: an available override with a price, on a channel that is
  // on, adds one each to sellable, overrides and readyWhenOn. With the channel off, only sellable
  // stays behind.
  auto count = [&](MenuChannelCounts& c, const MenuSlot& s, bool on) {
    if (on && ready(s)) ++c.sellable;
    if (hidden(s)) ++c.hidden;
    if (override_(s)) ++c.overrides;
    if (!priced(s)) ++c.unpriced;
    if (ready(s)) ++c.readyWhenOn;
  };
  // Pages start at 1 and smaller numbers count as 1. Page 2 begins at match number kMenuPageSize,
  // counted from 0.
  const int64_t page = std::max<int64_t>(1, query.page);
  const int64_t from = (page - 1) * kMenuPageSize;
  for (const auto& m : menu.rows) {
    ++out.counts.total;
    count(out.counts.pos, m.pos, posOn);
    count(out.counts.delivery, m.delivery, deliveryOn);
    if (!keep(m)) continue;
    // `shown` also grows for matches outside the page, so it ends as the total that paging needs.
    if (out.shown >= from && out.shown < from + kMenuPageSize) out.rows.push_back(m);
    ++out.shown;
  }
  return out;
}

BranchMenu readBranchMenu(api::Records& r, const json& branch, const BranchMenuQuery& query) {
  return filterMenu(*readMenuSnapshot(r, branch), query);
}

std::shared_ptr<const MatrixSnapshot> readMatrixSnapshot(api::Records& r,
                                                         const std::string& branchType) {
  const Sql q{r.tx().engine()};
  auto m = std::make_shared<MatrixSnapshot>();
  std::set<std::string> visible;
  for (const auto& b : readOperatingBranches(r)) {
    const std::string t = textField(b, "branch_type");
    // Types are collected before the filter, so choosing one type does not remove the others from
    // the list on offer.
    if (!t.empty()) m->branchTypes.push_back(t);
    if (branchType.empty() || t == branchType) {
      visible.insert(textField(b, "id"));
      m->branches.push_back(b);
    }
  }
  std::sort(m->branchTypes.begin(), m->branchTypes.end());
  m->branchTypes.erase(std::unique(m->branchTypes.begin(), m->branchTypes.end()),
                       m->branchTypes.end());
  std::map<std::string, size_t> at;
  for (const auto& row : r.tx().query(activeSkusInMenuOrder(q))) {
    at[cell(row, 0)] = m->rows.size();
    MatrixRow mr;
    mr.id = cell(row, 0);
    mr.code = cell(row, 1);
    mr.name_en = cell(row, 2);
    mr.name_ar = cell(row, 3);
    mr.category = cell(row, 4);
    m->rows.push_back(std::move(mr));
    if (!cell(row, 4).empty()) m->categories.push_back(cell(row, 4));
  }
  std::sort(m->categories.begin(), m->categories.end());
  m->categories.erase(std::unique(m->categories.begin(), m->categories.end()), m->categories.end());
  // `def` and `overrides` concern the "Branch" channel alone and decide the inconsistent and
  // missing flags; `anyOverride` counts both channels and feeds the overrides flag.
  struct Pos {
    std::optional<double> def;
    std::set<double> overridePrices;
    long long overrides = 0, anyOverride = 0;
  };
  std::vector<Pos> pos(m->rows.size());
  for (const auto& row : r.tx().query(
           "SELECT " + q.text("p", "sales_sku_id") + ", " + q.text("p", "channel_type") + ", " +
           q.orEmpty("p", "branch_id") + ", " + q.number("p", "price") +
           " FROM channel_prices p WHERE " + api::dialect::boolIsNot(q.e, "p", "active", false))) {
    const auto it = at.find(cell(row, 0));
    if (it == at.end() || !row.at(3)) continue;
    const std::string channel = cell(row, 1), branch = cell(row, 2);
    Pos& p = pos[it->second];
    const double value = std::stod(*row[3]);
    if (branch.empty()) {
      if (channel == "Branch") p.def = value;
      continue;
    }
    // Overrides of branches outside the chosen type are ignored, so the flags describe just the
    // branches in view.
    if (!visible.count(branch) || !isChannel(channel)) continue;
    ++p.anyOverride;
    if (channel == "Branch") {
      ++p.overrides;
      p.overridePrices.insert(value);
    }
  }
  const auto n = static_cast<long long>(visible.size());
  // The default counts only while some branch lacks an override. With 3 branches, a default of 10
  // and one override of 12, the prices are 10 and 12: inconsistent. Three overrides of 12 leave
  // the default unused: consistent. Two overrides and no default leave one branch without a price:
  // missing. With no branches, neither flag is set. Each override row is taken to stand for one
  // branch.
  for (size_t i = 0; i < m->rows.size(); ++i) {
    const Pos& p = pos[i];
    std::set<double> resolved = p.overridePrices;  // the prices the branches resolve
    if (p.def && p.overrides < n) resolved.insert(*p.def);
    m->rows[i].inconsistent = resolved.size() > 1;
    m->rows[i].missing = !p.def && p.overrides < n;
    m->rows[i].overrides = p.anyOverride > 0;
  }
  return m;
}

Matrix readMatrix(api::Records& r, const MatrixQuery& query) {
  return pageMatrix(r, *readMatrixSnapshot(r, query.branchType), query);
}

// Takes the filtering flags from the snapshot but reads prices and availability through `r`, so
// the cells show the rows as that transaction sees them.
Matrix pageMatrix(api::Records& r, const MatrixSnapshot& all, const MatrixQuery& query) {
  const Sql q{r.tx().engine()};
  Matrix m;
  m.branches = all.branches;
  m.branchTypes = all.branchTypes;
  m.categories = all.categories;
  const std::string lower = lowerAscii(query.q);
  const int64_t page = std::max<int64_t>(1, query.page);
  const int64_t from = (page - 1) * kMatrixPageSize;
  for (const auto& row : all.rows) {
    if (!query.q.empty() && !contains(lowerAscii(row.code), lower) &&
        !contains(lowerAscii(row.name_en), lower) && !contains(row.name_ar, query.q))
      continue;
    if (!query.category.empty() && row.category != query.category) continue;
    // A highlight other than these three names filters nothing.
    if (query.highlight == "inconsistent" && !row.inconsistent) continue;
    if (query.highlight == "missing" && !row.missing) continue;
    if (query.highlight == "overrides" && !row.overrides) continue;
    if (m.total >= from && m.total < from + kMatrixPageSize) m.rows.push_back(row);
    ++m.total;
  }
  // Without rows the placeholder list would be empty and "IN ()" is not valid SQL in general;
  // without branches there are no cells to fill. The total is already set by now.
  if (m.rows.empty() || m.branches.empty()) return m;

  // The cells of the page's SKUs: their rows, resolved per branch.
  json ids = json::array();
  std::string in;
  // Three SKUs give "?,?,?" and three ids in the same order; both queries below reuse the pair, so
  // the two must grow together.
  for (const auto& row : m.rows) {
    ids.push_back(row.id);
    in += in.empty() ? "?" : ",?";
  }
  using Key = std::pair<std::string, std::string>;    // SKU, channel
  std::map<Key, std::map<std::string, json>> prices;  // → branch ("" default) → row
  for (const auto& row :
       r.tx().query("SELECT p.id, " + api::dialect::docSelect(q.e) +
                        " FROM channel_prices p WHERE " + q.text("p", "sales_sku_id") + " IN (" +
                        in + ") AND " + api::dialect::boolIsNot(q.e, "p", "active", false),
                    ids)) {
    if (!row.at(0) || !row.at(1)) continue;
    json doc = json::parse(*row[1]);
    doc["id"] = *row[0];
    const std::string b = doc.contains("branch_id") && doc["branch_id"].is_string()
                              ? doc["branch_id"].get<std::string>()
                              : "";
    const Key key{textField(doc, "sales_sku_id"), textField(doc, "channel_type")};
    // The key and `b` are copied out of the document before it is moved from.
    prices[key][b] = std::move(doc);
  }
  std::map<Key, std::map<std::string, json>> avail;
  for (const auto& row : r.tx().query("SELECT a.id, " + api::dialect::docSelect(q.e) +
                                          " FROM channel_availability a WHERE " +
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
      // One pair per branch, in the order of m.branches, with "Branch" first and "Delivery"
      // second; a cell is added even when nothing was found, so that the columns stay aligned.
      row.cells.emplace_back(data("Branch"), data("Delivery"));
    }
  }
  return m;
}

// The caller must hold mutex_. Any other version, not just a higher one, empties both maps, so
// menus and matrices of different versions are never mixed.
void BranchToolsCache::keepVersion(int64_t version) {
  if (version_ == version) return;
  menus_.clear();
  matrices_.clear();
  version_ = version;
}

std::shared_ptr<const MenuSnapshot> BranchToolsCache::menu(api::Records& r, const json& branch) {
  // The version is read before the snapshot. If the catalogue changes in between, the snapshot is
  // filed under the older version and dropped at the next call that sees the newer one; the
  // reverse order could keep outdated rows under a current version.
  const int64_t version = catalogVersion(r);
  const std::string id = textField(branch, "id");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keepVersion(version);
    if (auto it = menus_.find(id); it != menus_.end()) return it->second;
  }
  // The queries run without the lock, so a slow read does not hold up other callers. Two threads
  // may build the same snapshot, and the later store stays.
  auto fresh = readMenuSnapshot(r, branch);
  std::lock_guard<std::mutex> lock(mutex_);
  // Another thread may have moved the cache to a different version during the read, so it is
  // compared again before storing.
  keepVersion(version);
  // At 64 entries the whole map is emptied; callers still holding a snapshot keep it alive through
  // their shared_ptr.
  if (menus_.size() >= 64) menus_.clear();  // bounded: a snapshot is one branch's SKUs
  menus_[id] = fresh;
  return fresh;
}

// Works as menu() does, with the branch type as the key; the empty type is an entry of its own,
// covering all operating branches.
std::shared_ptr<const MatrixSnapshot> BranchToolsCache::matrix(api::Records& r,
                                                               const std::string& branchType) {
  const int64_t version = catalogVersion(r);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keepVersion(version);
    if (auto it = matrices_.find(branchType); it != matrices_.end()) return it->second;
  }
  auto fresh = readMatrixSnapshot(r, branchType);
  std::lock_guard<std::mutex> lock(mutex_);
  keepVersion(version);
  matrices_[branchType] = fresh;
  return fresh;
}

}  // namespace harvella::catalog
