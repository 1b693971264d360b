#pragma once
// Correcting the payment type of a journal row. The journal is only ever
// appended to: a correction appends a row that takes the payment back
// under its old type and a row that books it under the new one, each with
// Cash or Card filled as its type says, so every row keeps Cash + Card =
// Pay and the day's total stays what it was. Free of Qt.

#include <stdexcept>
#include <string>

#include "payments/end_of_day.h"

namespace payments {

// Payment-type corrections need a manager: operator level 4 or more.
constexpr int kCorrectionRank = 4;

class ERankTooLow : public std::runtime_error {
 public:
  ERankTooLow() : std::runtime_error("No tiene autorizacion para esta rutina") {}
};

struct Correction {
  int RecNum = 0;       // the journal row corrected
  int NewCardType = 0;  // 0 to 7
  int Rank = 0;         // the signed-in operator's level
  double Time = 0;      // time of the correction
};

// Appends the two rows in one transaction with the corrected row's date,
// ticket, client, operator, terminal, shift and journal type (so the day's
// split moves while the sums by operator, shift and type stay). Throws ERankTooLow below level 4,
// std::invalid_argument for a type outside 0..7 or a row that is not there.
// A row already of that type is left alone (returns false).
bool CorrectPaymentType(kdb::TKDBDatabase& db, const Correction& c);

}  // namespace payments
