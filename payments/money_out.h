#pragma once
// Money handed out of the drawer on a payment form: one rule for every form
// that posts a payment (the ticket's payment, its deposit, the payment of a
// client's selected tickets, the payment on balance).
//
//   - A refund ticket hands out at most what it owes the client, and takes
//     nothing in.
//   - A minus typed where money comes in is money handed out: refused where
//     option flag 7 is on and the operator is below rank 4 (the ticket
//     form's rule), and on a form whose posting hands nothing out.
//   - Money that may go out is asked about first ("Entregar X al
//     cliente?"), before the card, the posting and the drawer.
//   - A refund closed with nothing handed out is asked about first; the
//     booking itself (a journal row without money) stays as it was.

#include <string>

#include "engine/dataset/kdb_dataset_layer.h"

namespace payments {

struct MoneyOut {
  kdb::Currency Paid;        // the amount to post; negative: handed out
  bool Refund = false;       // a refund ticket: it owes the client RefundOwes
  kdb::Currency RefundOwes;  // (not negative)
  bool HandsOut = true;      // the form's posting may hand money out at all
  bool Deposit = false;      // a deposit: it takes money in only
  bool Flag7 = false;        // option flag 7: money out needs rank 4 or more
  int Rank = 0;              // the signed-in operator's rank
};

// Why the amount may not be posted (the text the operator reads), or "".
std::string MoneyOutRefusal(const MoneyOut& m);
// What is asked before the amount is posted, or "" when nothing is.
std::string MoneyOutQuestion(const MoneyOut& m);
// The refusal said, or the question asked: true when the posting may go on.
bool MoneyOutAgreed(const MoneyOut& m);

}  // namespace payments
