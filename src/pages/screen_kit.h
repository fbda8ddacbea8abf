// The shapes of action every area registers: a dialog's save.
#pragma once
#include <string>

#include "server/page_context.h"

namespace harvella::web {

// The save of a dialog form: a refusal re-renders the form, a storage failure
// reads "Save failed: …" on the dialog's progress toast, the list refreshes.
inline ActionDef dialogSave(std::string sub, ActionHandler handler, FormRenderer form,
                            std::string toastId, std::string changedEvent) {
  return {.sub = std::move(sub),
          .handler = std::move(handler),
          .form = std::move(form),
          .toastId = std::move(toastId),
          .failurePrefix = "Save failed: ",
          .events = {std::move(changedEvent)}};
}

}  // namespace harvella::web
