// `harvella verify`: checks that every branch's balance of every item equals
// the `balance_after` of its last ledger row and the sum of its movements
// (in − out), and names every branch and item where it does not. One grouped
// query over the ledger, joined with the balance rows, in one snapshot.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace harvella::api {
class Db;
}

namespace harvella::stock {

// One branch and item as the balance row and the ledger tell it.
struct BalanceCheck {
  std::string branch_id;
  std::string item_id;
  std::string branch_name;  // for the report
  std::string item_code;
  bool hasBalanceRow = false;
  double currentStock = 0;  // the balance row's current_stock (0 when empty)
  int64_t movements = 0;    // ledger rows
  double totalIn = 0;
  double totalOut = 0;
  // balance_after of the last ledger row (by movement_date, then creation);
  // nullopt without ledger rows or when that row has none.
  std::optional<double> lastBalanceAfter;
};

// What is wrong with one branch and item, nullopt when nothing is: a balance,
// last balance_after or ledger total that is not finite or beyond
// ±MAX_STOCK_VALUE, or a balance that differs from its ledger. Sums of
// fractional quantities are compared with a tolerance of 1e-9 of the
// quantity that moved through the balance.
std::optional<std::string> balanceProblem(const BalanceCheck& c);

struct Difference {
  BalanceCheck check;
  std::string problem;
};

struct VerifyReport {
  int64_t balances = 0;  // branch-and-item pairs checked
  int64_t movements = 0;
  std::vector<Difference> differences;
  bool clean() const { return differences.empty(); }
};

// Reads and checks the whole ledger in one read transaction.
VerifyReport verifyStock(api::Db& db);

// Prints the report; returns the command's exit status: 0 clean, 1 when a
// balance differs.
int printVerifyReport(const VerifyReport& report, std::ostream& out);

}  // namespace harvella::stock
