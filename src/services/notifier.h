// The server's notifier: reads the directory and writes notification rows
// through the data layer, then hands the rows to the push queue.
#pragma once
#include <string>

#include "lib/notify/notify.h"

namespace harvella::api {
class Db;
}

namespace harvella {

// Reads the directory and writes rows through `db`; `db` must outlive it.
Notifier notifierFor(api::Db& db);

// The directory lookup of notifierFor: branch managers and staff assigned to
// the branch, lower-cased, without duplicates.
Emails branchUserEmails(api::Db& db, const std::string& branchId);

// The push hand-off: called once per notification with its rows after the
// write (also when the write failed; ids are then empty). It must not block
// on delivery: it queues. The server sets it once at start; until then it is
// a no-op. A throw is logged as "Web push fan-out failed:".
using PushQueue = std::function<void(const std::vector<NotificationRow>&)>;
void setPushQueue(PushQueue queue);

}  // namespace harvella
