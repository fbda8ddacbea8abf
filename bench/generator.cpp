/*
 * Makes repeatable bench data from a seed. The Generator constructor draws the branches and items
 * once; sale(i) and order(i) then start a fresh Rng from the seed and their index, so a record can
 * be made alone and in whatever order. LedgerStream works differently: it carries its Rng, its day
 * and its running balances forward, so its rows have to be taken in sequence. order(i) and the
 * stream share buildOrder, which walks an order through its stages. Days count from midnight in
 * Riyadh, and quantities are mostly reckoned in tenths until they are written.
 */
#include "generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>

#include "api/records.h"
#include "api/uuid_text.h"
#include "base/refs.h"
#include "base/saudi_time.h"
#include "lib/setup/seed_data.h"

namespace harvella::bench {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

// A SplitMix64 step: it moves the caller's `x` on and returns a mixed copy, so repeated calls on
// one variable give a sequence. Other constants or shifts would change the data made from a seed.
uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// `k` has to be 1 to 63, since a shift by 64 is undefined; the calls here use 7 and 45.
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

constexpr const char* kDomain = "@harvella.example";

// The people who act on the generated records.
const std::array<std::string, 6> kDriverNames = {"Omar Haddad",  "Yousef Qasim", "Tariq Nasser",
                                                 "Salem Rashed", "Hani Mansour", "Adel Karim"};
std::string driverEmail(size_t d) { return "driver" + std::to_string(d + 1) + kDomain; }
// Four branches in a row share an area manager: indexes 0 to 3 get number 1, 4 to 7 get number 2.
std::string areaManagerEmail(size_t branch) {
  return "area.manager" + std::to_string(branch / 4 + 1) + kDomain;
}
std::string branchManagerEmail(const Json& branch) {
  std::string code = branch.at("code").get<std::string>();
  std::transform(code.begin(), code.end(), code.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return "manager." + code + kDomain;
}
std::string iso(TimePoint t) { return toIsoUtc(t); }

// Quantities are kept in tenths of the base unit so that running balances add
// up exactly; whole numbers are written as integers.
Json quantity(int64_t tenths) {
  // 25 gives 2.5 and 30 gives the integer 3. A negative balance works the same way: -25 gives
  // -2.5.
  if (tenths % 10 == 0) return tenths / 10;
  return static_cast<double>(tenths) / 10.0;
}

// The inverse of quantity(). Adding 0.5 before the cut absorbs floating-point error, so 2.3 comes
// back as 23 even if the product is a hair less. That holds for amounts of 0 or more, which is
// what the order lines carry.
int64_t tenthsOf(const Json& q) {
  if (q.is_number_integer()) return q.get<int64_t>() * 10;
  return static_cast<int64_t>(q.get<double>() * 10 + 0.5);
}

bool isWeightOrVolume(const std::string& unit) {
  return unit == "Kg" || unit == "Ltr" || unit == "Lit" || unit == "Gm" || unit == "Ml";
}

// A plausible quantity of an item in tenths of its base unit; `scale` 1 is an
// order line, smaller for a day's sales or a waste line.
int64_t drawQuantity(Rng& rng, const Json& item, double scale) {
  const std::string unit = item.value("unit", "Pcs");
  if (isWeightOrVolume(unit)) {
    // Counted in half units: with scale 0.2 a draw of 12 becomes 2.4, cut to 2, which is 1 unit or
    // 10 tenths. The lower bound of 1 keeps a small scale from giving an empty quantity.
    const auto halves = std::max<int64_t>(1, static_cast<int64_t>(rng.between(1, 20) * scale));
    return halves * 5;
  }
  const int64_t top = unit == "Pcs" ? 40 : 6;
  return std::max<int64_t>(1, static_cast<int64_t>(rng.between(1, top) * scale)) * 10;
}

// `day` counts from 0 at historyStart(), which is midnight in Riyadh, so `minuteOfDay` is local
// time: 11 * 60 is 11:00. Up to 59.999 seconds are added at random.
TimePoint atTime(int64_t day, int minuteOfDay, Rng& rng) {
  return historyStart() + days(day) + minutes(minuteOfDay) + milliseconds(rng.below(60000));
}

std::string photoUrl(Rng& rng, const char* folder, TimePoint t) {
  static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name =
      std::to_string(std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count());
  name += '-';
  for (int i = 0; i < 8; ++i) name += digits[rng.below(36)];
  return std::string("/files/uploads/") + folder + "/" + name + ".jpg";
}

Json event(const std::string& status, TimePoint at, const std::string& by,
           const std::string& branchId, const std::string& notes = {}) {
  Json e = {{"status", status}, {"at", iso(at)}, {"by_email", by}, {"by_branch_id", branchId}};
  if (!notes.empty()) e["notes"] = notes;
  return e;
}

}  // namespace

// --- Rng -------------------------------------------------------------------

Rng::Rng(uint64_t seed) {
  // The four state words come from successive splitmix steps. The generator would stay at zero if
  // all four were zero, and this filling can't produce that, even from seed 0.
  uint64_t x = seed;
  for (auto& s : s_) s = splitmix(x);
}

// The xoshiro256** step. The result is taken from the old state, and later lines read words
// already changed above them, so their order is part of the algorithm.
uint64_t Rng::next() {
  const uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

// Scales a 64-bit draw down by taking the high half of a 128-bit product: a draw of 2^63 with n =
// 10 gives 5. The result is below `n`, except that n = 0 gives 0.
uint64_t Rng::below(uint64_t n) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
}

// Both ends are included, so between(1, 6) is 1 + below(6). `hi` must not be less than `lo`.
int64_t Rng::between(int64_t lo, int64_t hi) {
  return lo + static_cast<int64_t>(below(static_cast<uint64_t>(hi - lo + 1)));
}

// The top 53 bits fit a double exactly, so the result runs from 0 up to, but not including, 1.
double Rng::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

std::string Rng::uuid() {
  unsigned char b[16];
  const uint64_t a = next(), c = next();
  for (int i = 0; i < 8; ++i) {
    b[i] = static_cast<unsigned char>(a >> (8 * i));
    b[8 + i] = static_cast<unsigned char>(c >> (8 * i));
  }
  return api::formatUuidV4(b);
}

// Shuffles the first k places and keeps those, so the indexes are distinct. `k` is capped at `n`:
// asking for 60 out of 50 returns 50. One draw is taken per index returned.
std::vector<size_t> Rng::sample(size_t n, size_t k) {
  std::vector<size_t> all(n);
  std::iota(all.begin(), all.end(), size_t{0});
  k = std::min(k, n);
  for (size_t i = 0; i < k; ++i) std::swap(all[i], all[i + below(n - i)]);
  all.resize(k);
  return all;
}

// Turns one seed into separate Rng seeds, one per stream number, which is what lets sale(i) and
// order(i) stand alone.
uint64_t mixSeed(uint64_t seed, uint64_t stream) {
  uint64_t x = seed ^ (stream * 0xd1342543de82ef95ULL + 0x632be59bd9b4e019ULL);
  return splitmix(x);
}

TimePoint historyStart() { return parseUtc("2022-12-31T21:00:00Z"); }  // 2023-01-01 in Riyadh

// --- master data -----------------------------------------------------------

Generator::Generator(uint64_t seed) : seed_(seed) {
  // Stream 0 is for the master data. The draws follow one another through the branches and then
  // the items, so a new draw in the middle changes the ids after it.
  Rng rng(mixSeed(seed, 0));
  for (size_t b = 0; b < SEED_BRANCHES.size(); ++b) {
    Json br = seedBranchRecord(SEED_BRANCHES[b]);
    br["id"] = rng.uuid();
    br["area_manager_emails"] = Json::array({areaManagerEmail(b)});
    br["pos_enabled"] = rng.chance(0.7);
    br["supports_delivery"] = rng.chance(0.5);
    br["notes"] = "";
    branches_.push_back(std::move(br));
  }
  auto addItems = [&](const std::vector<SeedItem>& list, const char* source) {
    for (size_t i = 0; i < list.size(); ++i) {
      Json it = seedItemRecord(list[i], source, static_cast<int>(i));
      it["id"] = rng.uuid();
      // The chance is drawn for piece items alone, as && stops at the unit test. Items in other
      // units are never packed.
      const bool packed = list[i].unit == "Pcs" && rng.chance(0.3);
      it["is_packed"] = packed;
      if (packed) {
        static const int kPieces[] = {6, 12, 24, 40};
        it["pack_unit"] = "Box";
        it["pack_unit_ar"] = "علبة";
        it["pieces_per_pack"] = kPieces[rng.below(4)];
      } else {
        it["pack_unit"] = "";
        it["pack_unit_ar"] = "";
        it["pieces_per_pack"] = 0;
      }
      it["cost_per_base_unit"] = static_cast<double>(rng.between(50, 12000)) / 100.0;
      it["cost_currency"] = "SAR";
      (std::string(source) == "Store" ? storeItems_ : kitchenItems_).push_back(items_.size());
      // The index pushed above is items_.size() before this line, which is the place the item is
      // about to take; the two pushes can't be swapped.
      items_.push_back(std::move(it));
    }
  };
  addItems(SEED_STORE_ITEMS, "Store");
  addItems(SEED_CK_ITEMS, "Central Kitchen");
}

const std::vector<size_t>& Generator::itemsOfSource(const std::string& source) const {
  // Anything other than "Store" gets the kitchen list, so a misspelt source raises no error.
  return source == "Store" ? storeItems_ : kitchenItems_;
}

// --- sales -----------------------------------------------------------------

Json Generator::sale(uint64_t i) const {
  Rng rng(mixSeed(seed_, 0x5a1e0000 + i));
  const int64_t day = static_cast<int64_t>(i / kSaleSlotsPerDay);
  const size_t b = i % branches_.size();
  const Json& branch = branches_[b];
  // Slots are spread evenly over 16 hours from 08:00: slot 0 falls at 08:00, and one halfway
  // through the day's slots at 480 + 480 minutes, 16:00.
  const TimePoint t = historyStart() + days(day) +
                      minutes(8 * 60 + (i % kSaleSlotsPerDay) * 960 / kSaleSlotsPerDay);
  const bool dayEntry = rng.chance(1.0 / 60);
  const size_t n =
      dayEntry ? static_cast<size_t>(rng.between(40, 60)) : static_cast<size_t>(rng.between(1, 6));
  Json lines = Json::array();
  for (size_t k : rng.sample(storeItems_.size(), std::min(n, storeItems_.size()))) {
    const Json& item = items_[storeItems_[k]];
    lines.push_back({{"item_id", item["id"]},
                     {"item_code", item["item_code"]},
                     {"name_en", item["name_en"]},
                     {"unit", item["unit"]},
                     {"quantity", static_cast<double>(drawQuantity(rng, item, 0.3)) / 10}});
  }
  const std::string date = saudiDateISO(t);
  std::string compact = date;
  compact.erase(std::remove(compact.begin(), compact.end(), '-'), compact.end());
  char seq[8];
  // Sixteen slots in a row share a number: 0 to 15 give 001, 16 to 31 give 002. It starts again at
  // 001 each day.
  std::snprintf(seq, sizeof seq, "%03d", static_cast<int>(i % kSaleSlotsPerDay / 16 + 1));
  return {{"reference_number", "SAL-" + compact + "-" + seq},
          {"branch_id", branch["id"]},
          {"branch_name", branch["name"]},
          {"entry_mode", "Daily"},
          {"period_start", date},
          {"period_end", date},
          {"lines", std::move(lines)},
          {"submitted_by_email", "staff" + std::to_string(b) + "@bench.test"},
          {"submitted_at", toIsoUtc(t)},
          {"notes", ""},
          {"created_at", toIsoUtc(t)}};
}

// --- orders ----------------------------------------------------------------

std::string Generator::orderDate(uint64_t i) {
  // Noon keeps the moment well inside the Riyadh day. order(i) is submitted between 07:00 and
  // 17:00 on that same day, so its requested_date agrees with this.
  return saudiDateISO(historyStart() + days(i / kOrderSlotsPerDay) + hours(12));
}

Json Generator::order(uint64_t i) const {
  Rng rng(mixSeed(seed_, 1'000'000'000ULL + i));
  const auto day = static_cast<int64_t>(i / kOrderSlotsPerDay);
  // Two consecutive indexes share a branch, the even one a store order and the odd one a kitchen
  // order: 0 and 1 both go to the first branch.
  const size_t branch = (i / 2) % branches_.size();
  const int type = static_cast<int>(i % 2);
  // Where the order stands now: mostly closed, some rejected, some on the way.
  static const std::vector<std::pair<double, std::string>> kStatuses = {
      {0.85, "Closed"},
      {0.025, "Rejected by Area Manager"},
      {0.025, "Rejected by Store Manager"},
      {0.015, "Pending Area Manager Review"},
      {0.015, "Pending Store Manager Review"},
      {0.01, "Approved by Store Manager"},
      {0.01, "Driver Assigned"},
      {0.01, "Preparing"},
      {0.01, "Ready for Pickup"},
      {0.01, "Picked Up by Driver"},
      {0.01, "Out for Delivery"},
      {0.01, "Delivered to Branch"},
  };
  // The shares add up to 1 and are taken off `r` one by one: 0.88 less 0.85 leaves 0.03, less
  // 0.025 leaves 0.005, which is under the next share, so Rejected by Store Manager. Should
  // rounding leave a remainder past the end, the order stays Closed.
  double r = rng.unit();
  std::string status = "Closed";
  for (const auto& [p, s] : kStatuses) {
    if (r < p) {
      status = s;
      break;
    }
    r -= p;
  }
  return buildOrder(rng, day, branch, type, static_cast<int64_t>(branch) + 1, status);
}

// Plays the order through its stages and returns as soon as `status` is reached, so the fields and
// events of later stages are absent. `status` has to be one tested for below or "Closed"; another
// text would run to the end. The number of draws depends on the status, which matters to a caller
// that goes on using `rng`.
Json Generator::buildOrder(Rng& rng, int64_t day, size_t branchIndex, int type, int64_t seq,
                           const std::string& status) const {
  const Json& branch = branches_.at(branchIndex);
  const std::string branchId = branch["id"];
  const bool store = type == 0;
  const std::string orderType = store ? "Store Order" : "Central Kitchen Order";
  const std::string submitter = branchManagerEmail(branch);
  // Store orders inside the daily window (11:00–13:00), kitchen orders any
  // time of the working day.
  TimePoint t = store ? atTime(day, 11 * 60 + static_cast<int>(rng.below(120)), rng)
                      : atTime(day, 7 * 60 + static_cast<int>(rng.below(600)), rng);

  Json lines = Json::array();
  const auto& pool = itemsOfSource(store ? "Store" : "Central Kitchen");
  for (size_t idx : rng.sample(pool.size(), static_cast<size_t>(rng.between(3, 15)))) {
    const Json& item = items_[pool[idx]];
    Json line = {{"item_id", item["id"]},        {"item_code", item["item_code"]},
                 {"name_en", item["name_en"]},   {"name_ar", item["name_ar"]},
                 {"unit", item["unit"]},         {"is_packed", item["is_packed"]},
                 {"line_origin_stage", "branch"}};
    if (item["is_packed"].get<bool>()) {
      const int64_t packs = rng.between(1, 6);
      line["pack_unit"] = item["pack_unit"];
      line["pack_unit_ar"] = item["pack_unit_ar"];
      line["pieces_per_pack"] = item["pieces_per_pack"];
      line["ordered_in_packs"] = true;
      line["pack_qty"] = packs;
      line["requested_qty"] = packs * item["pieces_per_pack"].get<int64_t>();
    } else {
      line["ordered_in_packs"] = false;
      line["requested_qty"] = quantity(drawQuantity(rng, item, 1.0));
    }
    lines.push_back(std::move(line));
  }

  Json o = {{"reference_number", generateRef(store ? "store_order" : "ck_order", seq, t)},
            {"order_type", orderType},
            {"flow_version", "v2"},
            {"branch_id", branchId},
            {"branch_code", branch["code"]},
            {"branch_name", branch["name"]},
            {"requested_date", saudiDateISO(t)},
            {"delivery_date", saudiTomorrowISO(t)},
            {"status", status},
            {"lines", Json::array()},
            {"status_timeline", Json::array()},
            {"submitted_by_email", submitter},
            {"submitted_at", iso(t)},
            {"branch_notes", rng.chance(0.2) ? "Please deliver before 9 am" : ""},
            {"is_exception", false},
            {"created_by", submitter}};
  Json& timeline = o["status_timeline"];
  // The lines are worked on outside the order until this moves them in, so each exit goes through
  // it; up to then the order holds an empty list. It serves once, as it empties `lines`.
  auto finish = [&]() -> Json {
    o["lines"] = std::move(lines);
    return o;
  };

  // 1. Submission.
  for (const char* s : {"Draft", "Submitted", "Pending Area Manager Review"})
    timeline.push_back(event(s, t, submitter, branchId));
  if (status == "Pending Area Manager Review") return finish();

  // 2–3. Area-manager review.
  const std::string am = areaManagerEmail(branchIndex);
  t += minutes(rng.between(30, 180));
  o["area_manager_reviewed_by_email"] = am;
  o["area_manager_reviewed_at"] = iso(t);
  if (status == "Rejected by Area Manager") {
    o["area_manager_rejection_reason"] = "Stock on hand is enough for this week";
    timeline.push_back(event(status, t, am, branchId, "Stock on hand is enough for this week"));
    return finish();
  }
  int changed = 0;
  for (auto& line : lines) {
    Json q = line["requested_qty"];
    if (rng.chance(0.1)) {
      // Halved, in whole units (half units for weights and volumes).
      const int64_t step = isWeightOrVolume(line["unit"]) ? 5 : 10;
      // In tenths, rounded down to the step: 7.5 Kg is 75, half is 37, less 37 % 5 gives 35, or
      // 3.5 Kg. One piece halves to 5 and rounds down to 0, so the lower bound leaves it at 1.
      const int64_t half = tenthsOf(q) / 2;
      q = quantity(std::max(step, half - half % step));
      ++changed;
    }
    line["area_manager_qty"] = q;
    line["last_modified_by_email"] = am;
    line["last_modified_at"] = iso(t);
  }
  o["area_manager_notes"] = "";
  timeline.push_back(event("Approved by Area Manager", t, am, branchId,
                           changed ? std::to_string(changed) + " line(s) changed" : "No changes"));
  timeline.push_back(event("Pending Store Manager Review", t, am, branchId));
  if (status == "Pending Store Manager Review") return finish();

  // 4–5. Warehouse review.
  const std::string reviewer = store || rng.chance(0.3) ? std::string("store.manager") + kDomain
                                                        : std::string("ck.manager") + kDomain;
  t += minutes(rng.between(60, 240));
  o["reviewed_by_email"] = reviewer;
  o["reviewed_at"] = iso(t);
  if (status == "Rejected by Store Manager") {
    o["store_manager_rejection_reason"] = "Duplicate of an earlier order";
    timeline.push_back(event(status, t, reviewer, branchId, "Duplicate of an earlier order"));
    return finish();
  }
  changed = 0;
  for (auto& line : lines) {
    Json q = line["area_manager_qty"];
    // An unavailable line stays in the order with approved and sent at 0, so it is received as 0
    // too, and the ledger makes no movement for it.
    if (rng.chance(0.05)) {
      q = 0;  // unavailable
      ++changed;
    }
    line["approved_qty"] = q;
    line["sent_qty"] = q;
    line["last_modified_by_email"] = reviewer;
    line["last_modified_at"] = iso(t);
  }
  o["store_notes"] = "";
  timeline.push_back(
      event("Approved by Store Manager", t, reviewer, branchId,
            changed ? std::to_string(changed) + " line(s) unavailable" : "No changes"));
  if (status == "Approved by Store Manager") return finish();

  // 6. Driver assignment.
  const size_t driver = rng.below(kDriverNames.size());
  t += minutes(rng.between(10, 60));
  o["assigned_driver_email"] = driverEmail(driver);
  o["assigned_driver_at"] = iso(t);
  timeline.push_back(
      event("Driver Assigned", t, reviewer, branchId, "Assigned to " + kDriverNames[driver]));
  if (status == "Driver Assigned") return finish();

  // 7–8. Preparing and ready.
  const std::string team = std::string(store ? "store.staff" : "ck.staff") + kDomain;
  t += minutes(rng.between(10, 30));
  timeline.push_back(event("Preparing", t, team, branchId));
  if (status == "Preparing") return finish();
  t += minutes(rng.between(30, 90));
  timeline.push_back(event("Ready for Pickup", t, team, branchId));
  if (status == "Ready for Pickup") return finish();

  // 9–11. Pickup the next morning, transit.
  t = atTime(day + 1, 6 * 60 + static_cast<int>(rng.below(120)), rng);
  // Pickup falls between 06:00 and 08:00 the next day. The steps before it add at most 600 minutes
  // to a submission before 17:00, so they are over by 03:00 and the timeline keeps rising. Longer
  // waits there would have to be checked against this.
  const std::string de = driverEmail(driver);
  o["driver_pickup_at"] = iso(t);
  o["driver_pickup_photo_url"] = photoUrl(rng, "pickup", t);
  o["dispatched_at"] = iso(t);
  o["dispatched_by_email"] = de;
  timeline.push_back(event("Driver Accepted", t, de, branchId, "Driver accepted the assignment"));
  timeline.push_back(event("Picked Up by Driver", t, de, branchId));
  if (status == "Picked Up by Driver") return finish();
  // About half the closed orders go from pickup to receipt without this event. The chance is drawn
  // for Closed orders alone.
  if (status == "Out for Delivery" || (status == "Closed" && rng.chance(0.5))) {
    t += minutes(rng.between(5, 30));
    timeline.push_back(event("Out for Delivery", t, de, branchId));
    if (status == "Out for Delivery") return finish();
  }
  if (status == "Delivered to Branch") {
    t += minutes(rng.between(30, 120));
    timeline.push_back(event("Delivered to Branch", t, "admin" + std::string(kDomain), branchId));
    return finish();
  }

  // 12. Receipt at the branch.
  t += minutes(rng.between(30, 150));
  int shortLines = 0;
  int64_t shortTenths = 0;
  for (auto& line : lines) {
    const int64_t sent = tenthsOf(line["sent_qty"]);
    int64_t received = sent;
    // A short line is missing exactly one unit, and it must have had more than one sent, so
    // something still arrives: 2.5 sent gives 1.5. Nothing arrives in excess, which is why the
    // overage figures below are 0.
    if (sent > 10 && rng.chance(0.06)) {
      received = sent - 10;
      ++shortLines;
      shortTenths += 10;
    }
    line["received_qty"] = quantity(received);
  }
  o["received_by_email"] = submitter;
  o["received_at"] = iso(t);
  o["delivery_photo_url"] = photoUrl(rng, "receipts", t);
  o["receive_notes"] = "";
  o["has_variance"] = shortLines > 0;
  std::string variance;
  if (shortLines > 0) {
    variance = std::to_string(shortLines) + " short";
    o["variance_summary"] = {{"has_variance", true},
                             {"shortage_lines", shortLines},
                             {"overage_lines", 0},
                             {"extra_lines", 0},
                             {"shortage_qty", quantity(shortTenths)},
                             {"overage_qty", 0},
                             {"extra_qty", 0},
                             {"summary_text", variance}};
  }
  timeline.push_back(event("Received by Branch", t, submitter, branchId,
                           variance.empty() ? "" : "Variance: " + variance));
  timeline.push_back(event("Closed", t, submitter, branchId));
  return finish();
}

// --- stock ledger ----------------------------------------------------------

struct LedgerStream::Movement {
  TimePoint at;
  size_t branch;
  size_t item;
  bool in;
  int64_t tenths;
  std::string movementType;
  std::string referenceType;
  std::string referenceId;
  std::string referenceNumber;
  std::string by;
  std::string notes;
  int kind = 0;     // 1 sale, 2 order receipt (on the reference's last row)
  int refRows = 0;  // rows of the reference (on its last row)
};

LedgerStream::LedgerStream(const Generator& g) : g_(g), rng_(mixSeed(g.seed(), 2)) {}

// Makes the movements of one day, sorts them by time and then works out the balances, in that
// order, because a balance belongs to a row's place in time. Orders placed the day before are
// received on this day, and the other movements fall on it too, so the ledger stays in time order
// from one day to the next.
void LedgerStream::generateDay() {
  const auto& branches = g_.branches();
  const auto& items = g_.items();
  const int64_t day = day_++;
  std::vector<Movement> moves;
  auto add = [&](Movement m) { moves.push_back(std::move(m)); };

  // Receipts of yesterday's orders: each branch orders from the store on
  // most days and from the kitchen on nearly every day.
  if (day > 0) {
    int64_t seq[2] = {0, 0};
    for (size_t b = 0; b < branches.size(); ++b) {
      for (int type = 0; type < 2; ++type) {
        if (!rng_.chance(type == 0 ? 0.8 : 0.9)) continue;
        Json order = g_.buildOrder(rng_, day - 1, b, type, ++seq[type], "Closed");
        order["id"] = rng_.uuid();
        const TimePoint at = parseUtc(order["received_at"].get<std::string>());
        const std::string notes = order["order_type"].get<std::string>() + " receipt";
        std::vector<Movement> rows;
        for (const auto& line : order["lines"]) {
          const int64_t tenths = tenthsOf(line["received_qty"]);
          if (tenths <= 0) continue;
          // The search below has no end test: it relies on each line's item having been taken from
          // this same item list by buildOrder.
          size_t item = 0;
          while (items[item]["id"] != line["item_id"]) ++item;
          rows.push_back({at, b, item, true, tenths, "Order Receipt", "Order",
                          order["id"].get<std::string>(),
                          order["reference_number"].get<std::string>(),
                          order["received_by_email"].get<std::string>(), notes});
        }
        if (!rows.empty()) {
          // The mark sits on the last row, so next() reports a reference after all its rows are
          // out. An order whose lines are all 0 makes no rows and isn't reported as a receipt, but
          // is still kept in orders_.
          rows.back().kind = 2;
          rows.back().refRows = static_cast<int>(rows.size());
        }
        for (auto& m : rows) add(std::move(m));
        orders_.push_back(std::move(order));
      }
    }
  }

  for (size_t b = 0; b < branches.size(); ++b) {
    const std::string manager = branchManagerEmail(branches[b]);

    // Approved waste, during the day.
    if (rng_.chance(0.12)) {
      static const char* kReasons[] = {"Expired: past shelf life", "Damaged: dropped on delivery",
                                       "Quality: temperature out of range"};
      const TimePoint at = atTime(day, 10 * 60 + static_cast<int>(rng_.below(600)), rng_);
      const std::string ref = generateRef("waste", static_cast<int64_t>(b) + 1, at);
      const std::string id = rng_.uuid();
      const std::string notes = kReasons[rng_.below(3)];
      for (size_t item : rng_.sample(items.size(), static_cast<size_t>(rng_.between(1, 4))))
        add({at, b, item, false, drawQuantity(rng_, items[item], 0.25), "Waste Approved", "Waste",
             id, ref, std::string("quality") + kDomain, notes});
    }

    // A transfer to another branch, received in the afternoon.
    if (rng_.chance(0.08)) {
      // Draws from one branch fewer and steps over the sender: for b = 3, a draw of 2 stays 2 and
      // a draw of 3 becomes 4. At least two branches are needed.
      size_t to = rng_.below(branches.size() - 1);
      if (to >= b) ++to;
      const TimePoint at = atTime(day, 14 * 60 + static_cast<int>(rng_.below(240)), rng_);
      const std::string ref = generateRef("transfer", static_cast<int64_t>(b) + 1, at);
      const std::string id = rng_.uuid();
      const std::string by = branchManagerEmail(branches[to]);
      for (size_t item : rng_.sample(items.size(), static_cast<size_t>(rng_.between(1, 5)))) {
        const int64_t q = drawQuantity(rng_, items[item], 0.5);
        // The two sides share time, quantity and reference, and the stable sort keeps out before
        // in.
        add({at, b, item, false, q, "Transfer Out", "Transfer", id, ref, by, ""});
        add({at, to, item, true, q, "Transfer In", "Transfer", id, ref, by, ""});
      }
    }

    // A stock-count adjustment now and then.
    if (rng_.chance(0.04)) {
      const TimePoint at = atTime(day, 9 * 60 + static_cast<int>(rng_.below(600)), rng_);
      const bool up = rng_.chance(0.5);
      const size_t item = rng_.below(items.size());
      add({at, b, item, up, drawQuantity(rng_, items[item], 0.3),
           up ? "Adjustment Increase" : "Adjustment Decrease", "Adjustment", rng_.uuid(),
           generateRef("adjustment", static_cast<int64_t>(b) + 1, at), areaManagerEmail(b),
           "Stock count correction"});
    }

    // The day's sales entry at closing: 40–60 items.
    {
      const TimePoint at = atTime(day, 23 * 60 + static_cast<int>(rng_.below(50)), rng_);
      const std::string ref = generateRef("sale", static_cast<int64_t>(b) + 1, at);
      const std::string id = rng_.uuid();
      auto picked = rng_.sample(items.size(), static_cast<size_t>(rng_.between(40, 60)));
      for (size_t k = 0; k < picked.size(); ++k) {
        Movement m{at,      b,      picked[k], false, drawQuantity(rng_, items[picked[k]], 0.2),
                   "Sales", "Sale", id,        ref,   manager,
                   ""};
        if (k + 1 == picked.size()) {
          m.kind = 1;
          m.refRows = static_cast<int>(picked.size());
        }
        add(std::move(m));
      }
    }
  }

  // Movement order; a reference's rows share one time and stay together.
  std::stable_sort(moves.begin(), moves.end(),
                   [](const Movement& a, const Movement& b) { return a.at < b.at; });
  for (const auto& m : moves) {
    const Json& branch = branches[m.branch];
    const Json& item = items[m.item];
    // A pair of branch and item not met before starts at 0. Stock isn't checked before it is taken
    // out, so a balance can go below 0.
    int64_t& balance = balances_[{m.branch, m.item}];
    balance += m.in ? m.tenths : -m.tenths;
    Json row = {{"branch_id", branch["id"]},
                {"branch_name", branch["name"]},
                {"item_id", item["id"]},
                {"item_code", item["item_code"]},
                {"name_en", item["name_en"]},
                {"unit", item["unit"]},
                {"movement_type", m.movementType},
                {"quantity_in", quantity(m.in ? m.tenths : 0)},
                {"quantity_out", quantity(m.in ? 0 : m.tenths)},
                {"balance_after", quantity(balance)},
                {"reference_type", m.referenceType},
                {"reference_id", m.referenceId},
                {"reference_number", m.referenceNumber},
                {"movement_date", iso(m.at)},
                {"created_by_email", m.by}};
    if (!m.notes.empty()) row["notes"] = m.notes;
    Pending p{std::move(row), m.kind, {}};
    if (m.kind) p.ref = {m.referenceId, m.referenceNumber, m.refRows};
    pending_.push_back(std::move(p));
  }
}

// Appends exactly `n` rows and keeps what `out` already holds. A day is generated when the queue
// runs dry, so rows left over from it wait for the next call.
void LedgerStream::next(size_t n, std::vector<Json>& out) {
  out.reserve(out.size() + n);
  for (size_t i = 0; i < n; ++i) {
    while (pending_.empty()) generateDay();
    Pending& p = pending_.front();
    // A sale or receipt joins its list when its last row leaves the queue, so a caller finds there
    // references whose rows have all been handed out. The moves come before pop_front(), which
    // destroys what `p` refers to.
    if (p.kind == 1) sales_.push_back(std::move(p.ref));
    if (p.kind == 2) receipts_.push_back(std::move(p.ref));
    out.push_back(std::move(p.row));
    pending_.pop_front();
  }
}

// Hands the orders over and leaves the list empty. They are added when their receipt day is
// generated, so some may arrive here before their receipt rows have been taken with next().
std::vector<Json> LedgerStream::takeOrders() { return std::exchange(orders_, {}); }

}  // namespace harvella::bench
