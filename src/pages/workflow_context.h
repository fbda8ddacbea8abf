// The context a workflow's actions take from a screen: the database, the
// signed-in person and the check that a photo address is one of the uploads
// this person made.
#pragma once
#include <string>

#include "api/files.h"
#include "server/app.h"
#include "server/page_context.h"

namespace harvella::web {

// `Context`: a workflow's action context (WasteActionContext, …) with
// `db`, `user` and `isOwnUpload`.
template <class Context>
Context workflowContext(PageContext& ctx) {
  api::FileStore& files = ctx.app.files();
  return {.db = ctx.app.db(),
          .user = ctx.user(),
          .isOwnUpload = files.ownUploadCheck(ctx.user().value("id", ""))};
}

}  // namespace harvella::web
