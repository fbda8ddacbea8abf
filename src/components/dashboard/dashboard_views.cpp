/*
 * Turns figures, records and directories that the caller has already gathered into the JSON views
 * that dashboards draw. The builders keep no state between calls apart from a constant icon table
 * in task. Several of them answer null when there is nothing to show, and windowClosingTask
 * answers nullopt, so a caller must check the result before placing it. Both alert cards with
 * fixed wording go through alertCard, and the store window card and its closing task share
 * isOrderingDay and the same clock helpers, so they agree for a given `now`.
 */
#include "components/dashboard/dashboard_views.h"

#include <algorithm>
#include <cmath>

#include "base/number_format.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/orders/order_gate.h"

namespace harvella::web::dash {

using nlohmann::json;

namespace {

// The caller puts the leading space into both words: 1 gives "1 item", while 0 and 2 give "0
// items" and "2 items".
std::string plural(int64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + (n == 1 ? one : many);
}

// Minutes are not zero-padded: 125 gives "2h 5m" and 45 gives "0h 45m".
std::string hoursMinutes(int minutes) {
  return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

}  // namespace

json pipelineSection(const pipelines::PipelineFigures& f, const std::string& title,
                     const std::vector<std::string>& stageIds,
                     const std::map<std::string, std::string>& extra, const std::string& listPath) {
  // An unknown family yields a null section, and the lookup must come first because the default
  // list path and title are read from it.
  const pipelines::Family* fam = pipelines::family(f.family);
  if (!fam) return nullptr;
  const std::string list = listPath.empty() ? std::string(fam->listPath) : listPath;
  json stages = json::array();
  int64_t aging = 0;
  double oldest = 0;
  std::string lateStages;
  for (const auto& c : f.stages) {
    // Late records are summed before the `stageIds` filter below, so the warning also covers
    // stages that the rail leaves out. Moving this after the filter would hide their delays.
    if (c.agingCount > 0) {
      aging += c.agingCount;
      // Hours are rounded for the warning only; the stage's own text below formats the unrounded
      // value. With 26.6 and 25.2 hours the warning works from 27.
      oldest = std::max(oldest, std::round(c.oldestHours));
      lateStages += " · " + std::string(c.stage->shortLabel);
    }
    // An empty `stageIds` means no filter. Stages keep the order of the figures, not that of the
    // ids.
    if (!stageIds.empty() &&
        std::find(stageIds.begin(), stageIds.end(), c.stage->id) == stageIds.end())
      continue;
    std::string sub;
    std::string tooltip;
    // Three cases in order: an empty stage shows a dash, a stage with late records shows how many
    // and how old, and otherwise the text names who acts next. Only the late case fills the
    // tooltip, which becomes null below when empty.
    if (c.count == 0)
      sub = "—";
    else if (c.agingCount > 0) {
      sub = std::to_string(c.agingCount) + " delayed · " + pipelines::formatAge(c.oldestHours);
      tooltip = std::to_string(c.agingCount) + " past SLA · oldest " +
                pipelines::formatAge(c.oldestHours);
    } else {
      sub =
          "Next · " + std::string(c.stage->nextActor.empty() ? c.stage->label : c.stage->nextActor);
    }
    // A stage without records takes the "muted" tone in place of its own, and every arrow starts
    // off because the neighbour to the right is not known yet.
    stages.push_back({{"id", c.stage->id},
                      {"label", c.stage->shortLabel.empty() ? c.stage->label : c.stage->shortLabel},
                      {"title", c.stage->label},
                      {"count", c.count},
                      {"empty", c.count == 0},
                      {"tone", c.count ? std::string(c.stage->tone) : std::string("muted")},
                      {"sub", sub},
                      {"aging", c.agingCount > 0},
                      {"tooltip", tooltip.empty() ? json(nullptr) : json(tooltip)},
                      {"href", pipelines::stageHrefAt(list, c.stage, extra)},
                      {"arrow", false}});
  }
  // Arrows join neighbours in the filtered rail, so this runs after the whole array is built.
  // Writing the bound as i + 1 avoids the unsigned wrap of size() - 1 on an empty rail. The last
  // stage keeps its arrow off and gets no "arrow_live"; an arrow is live when the stages on both
  // sides hold records.
  for (size_t i = 0; i + 1 < stages.size(); ++i) {
    stages[i]["arrow"] = true;
    stages[i]["arrow_live"] =
        !stages[i]["empty"].get<bool>() && !stages[i + 1]["empty"].get<bool>();
  }
  // The entries of a braced list are evaluated left to right, so "has_stages" must stay ahead of
  // the entry that moves `stages` away. Zero closed or rejected counts become null rather than a
  // text with 0.
  json out = {
      {"title", title.empty() ? std::string(fam->label) : title},
      {"family", f.family},
      {"active_text", std::to_string(f.active) + " active"},
      {"closed_text",
       f.closedToday > 0 ? json(std::to_string(f.closedToday) + " closed today") : json(nullptr)},
      {"rejected_text",
       f.rejectedToday > 0 ? json(std::to_string(f.rejectedToday) + " rejected") : json(nullptr)},
      {"view_all", list},
      {"has_stages", !stages.empty()},
      {"stages", std::move(stages)},
      {"warning", nullptr}};
  // `lateStages` already starts each label with its separator, so it is appended as it is: two
  // late stages add " · A · B" after the oldest age.
  if (aging > 0)
    out["warning"] =
        std::to_string(aging) + " past SLA · oldest " + pipelines::formatAge(oldest) + lateStages;
  return out;
}

// Accent and pulse need a value above zero, so an urgent counter at 0 is drawn without either. An
// empty link becomes null.
json counterCard(const Counter& c) {
  return {{"counter",
           {{"label", c.label},
            {"value", c.value},
            {"zero", c.value == 0},
            {"icon", c.icon},
            {"tone", c.tone},
            {"sub", c.sub},
            {"accent", c.urgent && c.value > 0},
            {"pulse", c.pulse && c.value > 0},
            {"href", c.href.empty() ? json(nullptr) : json(c.href)}}}};
}

// The count alone decides between the two states: above zero the card is lit and shows `sub`,
// otherwise it shows `emptySub` and cannot pulse, whatever the flag says.
json alertCard(const Alert& a) {
  return {{"alert",
           {{"label", a.label},
            {"count", a.count},
            {"lit", a.count > 0},
            {"sub", a.count > 0 ? a.sub : a.emptySub},
            {"tone", a.tone},
            {"pulse", a.pulse && a.count > 0},
            {"href", a.href}}}};
}

json transferExceptionsCard(int64_t count, bool action) {
  // Designated initializers must follow the order in which Alert declares its fields. `emptySub`
  // is left out in both variants, so a zero count shows the struct's default text.
  if (action)
    return alertCard({.label = "Transfer exceptions awaiting your decision",
                      .count = count,
                      .sub = "Approve or reject cross-area requests",
                      .tone = "rose",
                      .href = "/transfer-exceptions",
                      .pulse = true});
  return alertCard({.label = "Pending transfer exceptions",
                    .count = count,
                    .sub = "Cross-area requests in review",
                    .tone = "amber",
                    .href = "/transfer-exceptions"});
}

// An empty text argument selects the built-in wording, so a caller cannot blank either line by
// passing "".
json wasteAwaitingDriverCard(int64_t count, const std::string& sub, const std::string& emptySub) {
  return alertCard({.label = "Waste awaiting driver",
                    .count = count,
                    .sub = sub.empty() ? "Approved by Area Manager — assign now" : sub,
                    .emptySub = emptySub.empty() ? "Nothing pending" : emptySub,
                    .tone = "violet",
                    .href = "/waste"});
}

json quickActions(const std::string& title, const std::vector<QuickAction>& actions) {
  json list = json::array();
  for (const auto& a : actions)
    list.push_back({{"title", a.title},
                    {"sub", a.sub},
                    {"href", a.href},
                    {"icon", a.icon.empty() ? std::string("bi-arrow-right-circle") : a.icon}});
  // The title is passed through as given; an action without an icon has already received the arrow
  // icon above.
  return {{"title", title}, {"actions", std::move(list)}};
}

// The two sources have opposite priority: the directory's code beats the record's, but the given
// name beats the directory's. Name "North" with record code "N1" and directory code "N2" gives
// "North (N2)". Without a name from either source the result is empty, even when a code is known.
std::string branchLabel(const std::string& id, const std::string& name,
                        const std::string& recordCode, const BranchesById& branches) {
  std::string code = recordCode;
  std::string shown = name;
  if (auto it = branches.find(id); it != branches.end()) {
    if (auto c = textField(it->second, "code"); !c.empty()) code = c;
    if (shown.empty()) shown = textField(it->second, "name");
  }
  if (shown.empty()) return "";
  return code.empty() ? shown : shown + " (" + code + ")";
}

json actorRow(const ActorRowInput& in, const UsersByEmail& users, const BranchesById& branches) {
  // No fallback name or role is passed, so a person who cannot be resolved appears as "Unknown"
  // below and contributes no role.
  const auto actor = resolveActor(in.email, users, branches, {}, {}, in.actingBranchId);
  std::vector<std::string> parts;
  if (actor && !actor->roleLabel.empty()) parts.push_back(actor->roleLabel);
  if (!in.branchLabel.empty()) parts.push_back(in.branchLabel);
  if (!in.date.empty()) parts.push_back(formatSaudiDate(in.date));
  std::string meta;
  // Empty parts were never added, so the separator stands only between two present ones: a date
  // alone appears without a leading dot.
  for (const auto& p : parts) meta += (meta.empty() ? "" : " · ") + p;
  json row = {{"reference", in.reference},
              {"actor", in.prefix + ": " + (actor ? actor->name : std::string("Unknown"))},
              {"meta", meta},
              {"href", in.href}};
  // The badge's keys are merged into the row itself, not nested, and replace any row key of the
  // same name.
  row.update(statusBadge(in.status));
  return row;
}

json activityCard(const std::string& title, const std::string& viewAll, const std::string& empty,
                  json rows) {
  // Emptiness is taken before `rows` is moved into the result; the text for an empty card is null
  // as soon as there is one row.
  const bool none = rows.empty();
  return {{"title", title},
          {"view_all", viewAll.empty() ? json(nullptr) : json(viewAll)},
          {"empty", none ? json(empty) : json(nullptr)},
          {"rows", std::move(rows)}};
}

// `count` is the full total, while `rows` may hold just the first few of those items; the "more"
// line accounts for the difference.
json lowStock(int64_t count, int64_t branchCount, const std::vector<json>& rows) {
  if (count <= 0) return nullptr;
  json list = json::array();
  for (const auto& r : rows) {
    // The key is checked first because indexing a const object by a missing key is not allowed.
    // The conditional produces a temporary, which the reference keeps alive for this iteration. A
    // stock that is not a number counts as 0.
    const json& stock = r.contains("current_stock") ? r["current_stock"] : json(0);
    list.push_back({{"name", textField(r, "name_en")},
                    {"branch", "· " + textField(r, "branch_name")},
                    {"qty", formatQuantity(stock.is_number() ? stock.get<double>() : 0) + " " +
                                textField(r, "unit")}});
  }
  json out = {
      {"line", plural(count, " item", " items") + " across " +
                   plural(branchCount, " branch", " branches") + " running low (≤ 5 units)"},
      {"rows", std::move(list)},
      {"more", nullptr}};
  // With a count of 12 and 5 rows this gives "+7 more...". The casts keep the comparison and the
  // subtraction signed.
  if (count > static_cast<int64_t>(rows.size()))
    out["more"] = "+" + std::to_string(count - static_cast<int64_t>(rows.size())) + " more...";
  return out;
}

json activeRequestCard(const active_requests::ActiveRequest& a) {
  // Without a primary request there is no card, even if `more` is above zero.
  if (!a.primary) return nullptr;
  const auto& s = *a.primary;
  // Any family other than "order" and "transfer" is worded as a waste report.
  const std::string noun = s.family == "order"      ? "order"
                           : s.family == "transfer" ? "transfer"
                                                    : "waste report";
  json steps = json::array();
  // A negative index, meaning no position in the pipeline, is drawn as the first step. With index
  // 2, steps 1 and 2 are done and step 3 is current, since the shown numbers start at 1.
  const int current = s.stageIndex < 0 ? 0 : s.stageIndex;
  if (s.pipeline)
    for (size_t i = 0; i < s.pipeline->stages.size(); ++i)
      steps.push_back({{"number", i + 1},
                       {"label", s.pipeline->stages[i].shortLabel},
                       {"done", static_cast<int>(i) < current},
                       {"current", static_cast<int>(i) == current}});
  // Without a known stage the raw status stands in for the label.
  std::string currentText = s.currentStage ? std::string(s.currentStage->label) : s.status;
  // A ready-made descriptor wins; the stage's next actor is used only when it is empty. With
  // neither, "waiting" is null.
  std::string waiting = s.waitingDescriptor;
  if (waiting.empty() && s.currentStage)
    waiting = "Waiting on " + std::string(s.currentStage->nextActor);
  json out = {
      {"heading", "Your active " + noun},
      {"more",
       a.more > 0 ? json("+" + std::to_string(a.more) + " more in progress") : json(nullptr)},
      {"reference", s.reference},
      {"route", s.branchName},
      {"awaiting_you", s.isUserNextActor},
      {"steps", std::move(steps)},
      {"current_label", currentText},
      {"waiting", waiting.empty() ? json(nullptr) : json(waiting)},
      {"next_label", s.nextStage ? std::string(s.nextStage->label) : std::string("Final stage")},
      {"next_actor", s.nextStage && !s.nextStage->nextActor.empty()
                         ? json("Will go to " + std::string(s.nextStage->nextActor))
                         : json(nullptr)},
      {"action", s.isUserNextActor ? "Take action" : "Track progress"},
      {"href", s.detailPath}};
  // The badge is merged last, so its keys win over those set above.
  out.update(statusBadge(s.status));
  return out;
}

bool isOrderingDay(const json& branch, TimePoint now) {
  const int today = saudiDayOfWeek(now);
  const auto it = branch.find("allowed_store_order_days");
  // A branch without a list of days has no ordering day at all, rather than every day.
  if (it == branch.end() || !it->is_array()) return false;
  for (const auto& d : *it) {
    // Days may be stored as integers or as strings. When today is 3, both 3 and "3" match, while
    // "03" and 3.0 do not.
    if (d.is_number_integer() && d.get<int>() == today) return true;
    if (d.is_string() && d.get<std::string>() == std::to_string(today)) return true;
  }
  return false;
}

json storeWindowCard(const json& branch, TimePoint now) {
  if (!branch.is_object()) return nullptr;
  json card = {{"label", "Store Window"}};
  // Both the day and the hour must fit. If either fails, the closed card below offers an exception
  // request instead of a new order.
  if (isOrderingDay(branch, now) && isWithinStoreOrderWindow(now)) {
    const int left = minutesUntilWindowClose(now);
    // The pill changes at 60 minutes inclusive: 61 left shows "Open", 60 shows "Open · Closing".
    // Delivery is given as the day after `now` in Saudi time.
    card.update({{"open", true},
                 {"pill", left <= 60 ? "Open · Closing" : "Open"},
                 {"message", "Store order window is open"},
                 {"detail", "Closes in " + hoursMinutes(left) +
                                " · Delivery: " + formatSaudiDate(saudiTomorrowISO(now))},
                 {"action", "Create Store Order"},
                 {"href", "/store-orders/new"}});
    return card;
  }
  card.update({{"open", false},
               {"pill", "Closed"},
               {"action", "Request Exception"},
               {"href", "/exceptions/new"}});
  // The day is tested before the hour, so a branch on a wrong day is told about its days even when
  // the hour is wrong too. Reaching the else branch means the day fits and the hour does not.
  if (!isOrderingDay(branch, now)) {
    const std::string days = allowedDayNames(branch);
    card["message"] = "Not your ordering day";
    card["detail"] = days == "(none)" || days.empty() ? std::string("No allowed days configured")
                                                      : "Allowed: " + days;
  } else {
    card["message"] = "Outside order window";
    // The hours in this text are literal, while the countdown comes from the clock helper, so a
    // change of window must touch both.
    card["detail"] = "Window 11:00–13:00 · Opens in " + hoursMinutes(minutesUntilWindowOpen(now));
  }
  return card;
}

std::optional<json> windowClosingTask(const json& branch, TimePoint now) {
  if (!branch.is_object() || !isOrderingDay(branch, now) || !isWithinStoreOrderWindow(now))
    return std::nullopt;
  const int left = minutesUntilWindowClose(now);
  // The limit is inclusive: 120 minutes left still gives the task, 121 does not.
  if (left > 120) return std::nullopt;
  return task("window", "Store order window closing soon",
              "Closes in " + hoursMinutes(left) + " — place your order now", "Urgent",
              "/store-orders/new");
}

std::string welcomeTitle(const json& user) {
  const std::string name = trimmedField(user, "full_name");
  if (name.empty()) return "Welcome";
  // Trimming has removed any leading blank, so the first word cannot be empty. A single-word name
  // has no blank to find, and substr then takes all of it: "Sara al Harbi" gives "Welcome, Sara".
  return "Welcome, " + name.substr(0, name.find_first_of(" \t"));
}

json header(const std::string& title, const std::string& subtitle) {
  return pageHeader(title, subtitle, "bi-speedometer2");
}

json task(const std::string& kind, const std::string& title, const std::string& detail,
          const std::string& badge, const std::string& href) {
  // The table is built once, on the first call, and only read afterwards. A kind missing from it
  // still makes a valid task with the check icon, so a new kind needs an entry only for an icon of
  // its own.
  static const std::map<std::string, std::string> icons = {
      {"window", "bi-alarm"},   {"receipt", "bi-box-arrow-in-down"},
      {"transfer", "bi-truck"}, {"sales", "bi-receipt"},
      {"waste", "bi-trash3"},   {"waste_progress", "bi-hourglass-split"}};
  const auto it = icons.find(kind);
  return {{"kind", kind},
          {"icon", it == icons.end() ? std::string("bi-check2-circle") : it->second},
          {"title", title},
          {"detail", detail},
          {"badge", badge.empty() ? json(nullptr) : json(badge)},
          {"href", href}};
}

json taskList(json tasks) {
  // The size is read before `tasks` is moved into the result.
  const size_t n = tasks.size();
  return {{"count", n}, {"none", n == 0}, {"tasks", std::move(tasks)}};
}

}  // namespace harvella::web::dash
