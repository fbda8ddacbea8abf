// A record screen (an order, a transfer, a waste report) declared once: how
// it reads its record, who may see it, the people and branches its history
// labels, and its steps as a table of posted fields.
//
//   const RecordScreen kWasteScreen{.table = "waste", .base = "/waste/", …};
//   RecordRead d = readRecord(r, kWasteScreen, ctx.user(), ctx.param("id"));
//
//   const RecordSteps<WasteActionContext, WasteActionResult> steps{…};
//   steps.step("am-reject", workflow::rejectAsAreaManager, {"reason"});
//
// A step posts the status the page showed (`expected_status`) and the fields
// the table names, in the order the workflow function takes them.
#pragma once
#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "lib/people/display_names.h"
#include "server/page_context.h"
#include "server/web_session.h"

namespace harvella::api {
class Records;
}

namespace harvella::web {

struct RecordScreen {
  std::string_view table;     // "waste"
  std::string_view base;      // the screen's path before the id: "/waste/"
  std::string_view notFound;  // the 404's message
  std::string_view noAccess;  // the refusal's message
  bool (*canView)(const nlohmann::json& user, const nlohmann::json& record) = nullptr;
  // The lower-cased e-mails and the branch ids the record's history labels.
  std::set<std::string> (*people)(const nlohmann::json& record) = nullptr;
  std::set<std::string> (*branches)(const nlohmann::json& record) = nullptr;
  std::string_view stepToastId;  // the toast a refused step replaces

  std::string path(const std::string& id) const { return std::string(base) + id; }
};

// The record, read in the caller's transaction; NotFoundError when there is
// none, ForbiddenError (before anything of it is drawn) for a viewer the
// screen does not admit.
nlohmann::json admittedRecord(api::Records& r, const RecordScreen& s, const nlohmann::json& user,
                              const std::string& id);

// The admitted record with what its history shows: revision diffs, the people
// it names and their branches.
struct RecordRead {
  nlohmann::json record;
  std::unordered_map<std::string, nlohmann::json> revisions;
  UsersByEmail users;
  BranchesById branches;
};
RecordRead readRecord(api::Records& r, const RecordScreen& s, const nlohmann::json& user,
                      const std::string& id);

// The step actions of a record screen over its workflow's functions, which
// all take (context, id, expected status, posted fields…). A taken step goes
// back to the record's page with the step's toast.
template <class Context, class Result>
struct RecordSteps {
  const RecordScreen& screen;
  Context (*context)(PageContext&);
  // The committed record and the step's success message.
  const nlohmann::json& (*record)(const Result&);
  std::string (*toast)(const Result&);

  void done(PageContext& ctx, const Result& r) const {
    addFlash(ctx.res, "success", toast(r));
    goAfterPost(ctx, screen.path(record(r).value("id", std::string())));
  }

  // A step whose input is the posted `fields` (texts), in the order `step`
  // takes them after the expected status.
  template <class... Posted>
  ActionDef step(std::string sub,
                 Result (*fn)(const Context&, const std::string&, const std::string&, Posted...),
                 std::array<std::string_view, sizeof...(Posted)> fields = {},
                 std::string failurePrefix = "Failed: ") const {
    return custom(
        std::move(sub),
        [self = *this, fn, fields](PageContext& ctx) {
          self.call(ctx, fn, fields, std::index_sequence_for<Posted...>{});
        },
        std::move(failurePrefix));
  }

  // A step with its own handler (one that binds rows, say), with the same
  // failure answer as the others.
  ActionDef custom(std::string sub, ActionHandler handler,
                   std::string failurePrefix = "Failed: ") const {
    return {.sub = std::move(sub),
            .handler = std::move(handler),
            .toastId = std::string(screen.stepToastId),
            .failurePrefix = std::move(failurePrefix)};
  }

  // Runs `fn` on the screen's record with the expected status and `more`
  // (input the handler read itself), then answers as every step does.
  template <class... Params, class... More>
  void run(PageContext& ctx,
           Result (*fn)(const Context&, const std::string&, const std::string&, Params...),
           More&&... more) const {
    done(ctx, fn(context(ctx), ctx.param("id"), ctx.req.param("expected_status"),
                 std::forward<More>(more)...));
  }

 private:
  template <class Fn, class Fields, size_t... I>
  void call(PageContext& ctx, Fn fn, const Fields& fields, std::index_sequence<I...>) const {
    run(ctx, fn, ctx.req.param(std::string(fields[I]))...);
  }
};

}  // namespace harvella::web
