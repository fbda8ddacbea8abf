/*
 * Draws the New Transfer form and handles its submit. On a GET, one database read settles the
 * source branch first, because the destinations, the exception chips and the stock picker all
 * depend on it. An approved exception of the user's fixes both ends; otherwise the role decides
 * between chips for area managers and a plain select for the rest. On a POST, transferCreateAction
 * gathers the fields and hands them to workflow::createTransfer, then redirects to the new
 * transfer.
 */
#include "pages/transfers/transfer_new.h"

#include <algorithm>
#include <optional>

#include "api/db.h"
#include "api/files.h"
#include "api/form_keys.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/layout/layout.h"
#include "components/stock/on_hand_stock.h"
#include "lib/items/pack_units.h"
#include "lib/people/permissions.h"
#include "lib/transfers/transfer_flow.h"
#include "pages/form_binding.h"
#include "pages/workflow_context.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/web_session.h"
#include "services/on_hand_stock.h"
#include "workflow/transfer_actions.h"

namespace harvella::workflow {
// A new transfer's lines as its form posts them.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(NewTransferLine, item_id, quantity)
}  // namespace harvella::workflow

namespace harvella::web {

using nlohmann::json;

namespace {

// Only a stored boolean false makes a branch inactive; a missing, null or non-boolean value counts
// as active.
bool isActive(const json& branch) {
  auto it = branch.find("active");
  return it == branch.end() || !it->is_boolean() || it->get<bool>();
}

bool contains(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// The "outline" entry reads tone before the "tone" entry moves it away. Braced lists are evaluated
// left to right, so these two entries must keep their order. An empty tag or href becomes null.
json chip(const json& b, std::string tone, std::string tag, bool locked, std::string href,
          bool chosen) {
  const std::string name = textField(b, "name"), code = textField(b, "code");
  return {{"id", textField(b, "id")},
          {"name", name},
          {"code", code},
          {"type", textField(b, "branch_type")},
          {"search", asciiLower(name + " " + code)},
          {"outline", tone == "approved" ? "btn-outline-success" : "btn-outline-secondary"},
          {"tone", std::move(tone)},
          {"tag", tag.empty() ? json(nullptr) : json(tag)},
          {"locked", locked},
          {"request_href", href.empty() ? json(nullptr) : json(href)},
          {"chosen", chosen}};
}

// The first matching role wins, so the widest authority is tested first. A user with none of these
// roles gets null and therefore no banner.
json scopeBanner(const json& user) {
  if (isAdmin(user) || isOperationsManager(user))
    return {{"title", "Cross-branch authority"},
            {"text",
             "You may transfer between any two active branches. Transfers still go to the "
             "Area Manager of the source for review."}};
  if (isAreaManager(user))
    return {{"title", "Area Manager scope"},
            {"text",
             "You can transfer freely between branches in your area. To send to a branch "
             "outside your area, request a Transfer Exception from Operations."}};
  if (isBranchUser(user))
    return {{"title", "Same-area transfers only"},
            {"text",
             "You can transfer to other branches managed by the same Area Manager as your "
             "branch. Your transfer will go to the AM for review before shipping."}};
  return nullptr;
}

}  // namespace

// Sorts every active branch except the source into "in" (selectable) or "out" (locked). For each
// branch the allowed list is tested first, then an approved exception, and what remains is locked.
// With source S, allowed {A} and an approved exception from S to B, A and B land in "in" and C
// lands in "out" with a request link.
json destinationChips(const std::vector<json>& branches, const std::string& sourceId,
                      const std::vector<std::string>& allowed, const std::vector<json>& exceptions,
                      const std::string& chosenId) {
  json in = json::array(), out = json::array();
  for (const auto& b : branches) {
    const std::string id = textField(b, "id");
    if (!isActive(b) || id == sourceId) continue;
    // The newest of the area manager's own exceptions to this branch.
    std::string pending, approvedFromSource;
    // A submitted exception to this branch counts whatever its source, while an approved one
    // counts only from the chosen source, since approval covers a single from/to pair. Other
    // statuses leave no mark, so the branch can be requested again.
    for (const auto& e : exceptions) {
      if (textField(e, "to_branch_id") != id) continue;
      const std::string s = textField(e, "status");
      if (s == "Submitted" && pending.empty()) pending = "Pending";
      if (s == "Approved" && textField(e, "from_branch_id") == sourceId)
        approvedFromSource = "Approved";
    }
    // Membership is tested before exceptions, so a branch already in the area keeps the default
    // look even when an exception for it exists.
    if (contains(allowed, id)) {
      in.push_back(chip(b, "default", "", false, "", id == chosenId));
    } else if (!approvedFromSource.empty()) {
      in.push_back(chip(b, "approved", "Approved", false, "", id == chosenId));
    } else {
      // Only a "Request" chip gets a link. A pending one has an empty href, which chip turns into
      // null, so the page does not offer a second request. Locked chips are never marked chosen,
      // even when their id was asked for.
      const std::string tag = pending.empty() ? "Request" : pending;
      const std::string href =
          pending.empty()
              ? "/transfer-exceptions/new?from=" + urlEncode(sourceId) + "&to=" + urlEncode(id)
              : "";
      out.push_back(chip(b, pending.empty() ? "muted" : "pending", tag, true, href, false));
    }
  }
  return {{"in", in},
          {"out", out},
          {"in_count", in.size()},
          {"in_empty", in.empty()},
          {"out_count", out.size()},
          {"has_out", !out.empty()}};
}

// The view is filled inside the read through a captured reference. The parts that need no
// database, such as the form key, the photo field and the scripts, are added afterwards.
PageView transferNewPage(PageContext& ctx) {
  const json& user = ctx.user();
  const std::string email = textField(user, "email");
  json view = pageHeader("New Internal Transfer",
                         "Stock moves only after the destination branch confirms receipt",
                         "bi-arrow-left-right");
  ctx.app.db().readOnly("transfers.new", [&](api::Records& r) {
    // The full branch list is kept beside the narrower sources list, because a destination, or the
    // source of an exception, may be a branch the user cannot otherwise see.
    std::vector<json> branches = r.select("branches", {.sort = "-created_at", .limit = 0});
    std::vector<json> sources;
    for (const auto& b : branches)
      if (isActive(b) && canSeeBranch(user, textField(b, "id"))) sources.push_back(b);

    // An approved exception of the user's locks both branches.
    std::optional<json> exception;
    // An id that is unknown, not approved or requested by someone else is ignored without an
    // error, and the page falls back to the ordinary form.
    if (const std::string id = trim(ctx.req.param("exception")); !id.empty())
      if (auto e = r.get("transfer_exceptions", id))
        if (textField(*e, "status") == "Approved" &&
            sameEmail(textField(*e, "requested_by_email"), email))
          exception = *e;

    // The source is taken from the exception, else from the "from" parameter if it is one of the
    // user's sources, else from the first source, which is the most recently created because of
    // the sort. It stays empty when the user has no source at all.
    std::string sourceId;
    if (exception) {
      sourceId = textField(*exception, "from_branch_id");
    } else {
      const std::string asked = trim(ctx.req.param("from"));
      for (const auto& b : sources)
        if (textField(b, "id") == asked) sourceId = asked;
      if (sourceId.empty() && !sources.empty()) sourceId = textField(sources.front(), "id");
    }
    json source = nullptr;
    // Searches all branches, not just the sources, so the exception's source is found as well.
    // When nothing matches, source stays null, which sets "none" and skips the destination and
    // stock parts below.
    for (const auto& b : branches)
      if (textField(b, "id") == sourceId) source = b;

    view["banner"] = scopeBanner(user);
    view["exception"] = exception ? json{{"id", textField(*exception, "id")},
                                         {"reference", textField(*exception, "reference_number")}}
                                  : json(nullptr);
    // There is nothing to choose when an exception fixes the source or when a branch-scoped user
    // has at most one assigned branch.
    const bool readOnlySource =
        exception || (isBranchScoped(user) && getAssignedBranchIds(user).size() <= 1);
    json sourceOptions = json::array();
    for (const auto& b : sources)
      sourceOptions.push_back(
          {{"id", textField(b, "id")},
           {"label", textField(b, "name") +
                         (textField(b, "code").empty() ? "" : " · " + textField(b, "code"))},
           {"selected", textField(b, "id") == sourceId}});
    view["source"] = {{"id", sourceId},
                      {"read_only", readOnlySource},
                      {"name", textField(source, "name")},
                      {"code", textField(source, "code")},
                      {"options", sourceOptions},
                      {"none", source.is_null()}};

    // A preselection only: it marks an option or chip as chosen if that branch is offered, and
    // does not add a branch to the choices.
    const std::string asked = trim(ctx.req.param("to"));
    if (source.is_object()) {
      const workflow::DestinationScope scope = workflow::loadDestinationScope(r, user, source);
      // The exception is tested before the role, so an area manager who arrives with one sees its
      // single fixed destination instead of the chips.
      if (exception) {
        view["dest_select"] = {
            {"disabled", true},
            {"options", json::array({{{"id", textField(*exception, "to_branch_id")},
                                      {"label", textField(*exception, "to_branch_name")},
                                      {"selected", true}}})},
            {"empty", "No other branches available."}};
      } else if (isAreaManager(user)) {
        // Reads the area manager's own exceptions in any status, since destinationChips needs both
        // submitted and approved ones. Only the newest 100 can affect the chips.
        const std::vector<json> mine = r.select(
            "transfer_exceptions",
            {.where = {{"requested_by_email", email}}, .sort = "-created_at", .limit = 100});
        // With no allowed list an empty one is passed, so a branch becomes selectable only through
        // an approved exception.
        json chips = destinationChips(
            branches, sourceId, scope.allowed.value_or(std::vector<std::string>{}), mine, asked);
        // Only the "in" chips are searched, because locked ones cannot be chosen; without a match
        // the prompt stays.
        std::string shown = "Pick a destination below";
        for (const auto& c : chips["in"])
          if (c["chosen"] == true) shown = c["name"].get<std::string>();
        chips["shown"] = shown;
        chips["chosen"] = asked;
        view["dest_chips"] = std::move(chips);
      } else {
        json options = json::array();
        for (const auto& b : branches) {
          const std::string id = textField(b, "id");
          if (!isActive(b) || id == sourceId) continue;
          // Here a missing allowed list means no limit, while an empty list leaves no destination.
          if (scope.allowed && !contains(*scope.allowed, id)) continue;
          options.push_back(
              {{"id", id}, {"label", textField(b, "name")}, {"selected", id == asked}});
        }
        view["dest_select"] = {{"disabled", false},
                               {"options", options},
                               {"none", options.empty()},
                               {"empty", isBranchUser(user) ? "No same-area branches available."
                                                            : "No other branches available."}};
      }
      // The picker offers what the source holds, so the stock is loaded for the settled sourceId
      // and not for the raw "from" parameter.
      const OnHandStock stock = loadOnHandStock(r, sourceId);
      view["data"] = scriptJson({{"candidates", onHandPickerRows(stock.rows, stock.masters)}});
    }
    return 0;
  });
  view["action"] = "/transfers/new";
  // A new key is made each time the form is drawn. The submit reads it back as "_form_key" and
  // passes it to createTransfer.
  view["form_key"] = api::newFormKey();
  view.update(photoUpload("photo_url", "", "Dispatch photo", true));
  view["page_js"] = ctx.assets.url("public", "transfer_page.js");
  view["picker_js"] = ctx.assets.url("public", "picker.js");
  view["picker_css"] = ctx.assets.url("public", "picker.css");
  return {"New Internal Transfer", "pages/transfers/transfer_new", view};
}

// Copies the posted fields unchanged and makes no checks of its own, so rules about branches,
// stock or exceptions do not belong here. The ids are not trimmed, unlike the parameters
// transferNewPage reads.
void transferCreateAction(PageContext& ctx) {
  workflow::NewTransferInput in{.from_branch_id = ctx.req.param("from_branch_id"),
                                .to_branch_id = ctx.req.param("to_branch_id"),
                                .lines = bindRows<workflow::NewTransferLine>(ctx.req, "transfer"),
                                .photo_url = ctx.req.param("photo_url"),
                                .notes = ctx.req.param("notes"),
                                .exception_id = ctx.req.param("exception_id"),
                                .form_key = ctx.req.param("_form_key")};
  // If this throws, neither the success message nor the redirect below is reached.
  const auto done =
      workflow::createTransfer(workflowContext<workflow::TransferActionContext>(ctx), in);
  const std::string to = "/transfers/" + textField(done.transfer, "id");
  addFlash(ctx.res, "success", "Transfer submitted — pending Area Manager approval");
  goAfterPost(ctx, to);
}

}  // namespace harvella::web
