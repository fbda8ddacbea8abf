// What every dashboard builder gets: the person, their scope, the time, and
// the directories actor rows are named from; and the row shapes the activity
// cards share.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "api/records.h"
#include "base/clock.h"
#include "lib/people/display_names.h"
#include "services/dashboard_reads.h"

namespace harvella::web::home {

struct Context {
  const nlohmann::json& user;
  dashboard::Scope scope;
  TimePoint now;
  BranchesById branches;  // the branches the person may see
};

// A dashboard as its template draws it.
struct Dashboard {
  std::string templ;
  nlohmann::json view;
};

// Names the actors of the rows: the users behind the e-mails, read once for
// every row of the page.
class Actors {
 public:
  void want(const std::string& email);
  void wantAll(const std::vector<nlohmann::json>& records,
               std::initializer_list<const char*> emailFields);
  void read(api::Records& r);
  const UsersByEmail& users() const { return users_; }

 private:
  std::set<std::string> emails_;
  UsersByEmail users_;
};

// Activity rows by record kind (the Part's row rules).
enum class DateOf { Created, Submitted, Issued, Received, PickedUp };
nlohmann::json orderRows(const std::vector<nlohmann::json>& orders, const Context& c,
                         const Actors& a, DateOf date = DateOf::Created, size_t limit = 1000);
nlohmann::json receiptRows(const std::vector<nlohmann::json>& orders, const Context& c,
                           const Actors& a, size_t limit = 1000);
nlohmann::json transferRows(const std::vector<nlohmann::json>& transfers, const Context& c,
                            const Actors& a, DateOf date = DateOf::Created, size_t limit = 1000);
nlohmann::json wasteRows(const std::vector<nlohmann::json>& waste, const Context& c,
                         const Actors& a, size_t limit = 1000);
nlohmann::json qualityRows(const std::vector<nlohmann::json>& waste, const Context& c,
                           const Actors& a);
nlohmann::json exceptionRows(const std::vector<nlohmann::json>& requests, const Context& c,
                             const Actors& a, size_t limit = 1000);

// A pipeline section of the scope; its links open the family's list, or the
// store orders for someone who may not open the fulfilment queue.
nlohmann::json pipelineSectionFor(api::Records& r, const Context& c, const char* family,
                                  const std::string& title = {},
                                  const std::vector<std::string>& stageIds = {});

// {"title": …, "sections": […]}: the pipeline sections of the families.
nlohmann::json pipelinesBlock(api::Records& r, const Context& c, nlohmann::json title,
                              std::initializer_list<const char*> families);

template <size_t N>
std::vector<std::string> listOf(const std::array<std::string_view, N>& a) {
  return {a.begin(), a.end()};
}

// The low-stock block of the scope (null when nothing is low).
nlohmann::json lowStockBlock(api::Records& r, const Context& c);

// A block of the dashboard template: {kind: body}.
nlohmann::json block(const char* kind, nlohmann::json body);

// The builders, one per dashboard.
Dashboard operationsDashboard(api::Records& r, const Context& c);
Dashboard operationsManagerDashboard(api::Records& r, const Context& c);
Dashboard driverDashboard(api::Records& r, const Context& c);
Dashboard branchDashboard(api::Records& r, const Context& c);
Dashboard areaManagerDashboard(api::Records& r, const Context& c);
Dashboard storeManagerDashboard(api::Records& r, const Context& c, bool kitchen);
Dashboard qualityDashboard(api::Records& r, const Context& c);

// The primary branch of a branch user: the first branch they may see, by
// name; null when none is known.
nlohmann::json primaryBranch(const Context& c);
// The store window card alone (the 30-second refresh).
nlohmann::json storeWindowBlock(const Context& c);

}  // namespace harvella::web::home
