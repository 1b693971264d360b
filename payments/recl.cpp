/*
 * Moves a journal row's payment to another type by appending two rows whose Pay cancels out, in a
 * transaction of its own or in the one already open on the database.
 */
#include "payments/recl.h"

#include "payments/posting.h"

namespace payments {

bool CorrectPaymentType(kdb::TKDBDatabase& db, const Correction& c) {
  if (c.Rank < kCorrectionRank) throw ERankTooLow();
  if (c.NewCardType < 0 || c.NewCardType > 7) throw std::invalid_argument("payment type out of range");
  const bool own = !db.InTransaction();
  if (own) db.StartTransaction({"trans"});
  try {
    auto trans = OpenTable(db, "trans");
    if (!trans->Locate("RecNum", kdb::TKDBVariant::Integer(c.RecNum), 0))
      throw std::invalid_argument("journal row " + std::to_string(c.RecNum) + " not found");
    const int oldType = trans->FieldByName("CardType").AsInteger();
    if (oldType == c.NewCardType) {
      if (own) db.Rollback();
      return false;
    }
    // The original row's values, copied by name into the two new rows.
    std::vector<std::pair<std::string, std::string>> orig;
    // Read before the first Append, which moves the cursor off the original row. A null field is
    // skipped, so it is never assigned in the new rows.
    for (const char* f : {"Date", "InvNum", "Pat", "Pat2", "Oper", "Wsid", "Shift", "Discl", "Type", "Route"})
      if (!trans->FieldByName(f).IsNull()) orig.emplace_back(f, trans->FieldByName(f).AsString());
    const Currency pay = trans->FieldByName("Pay").AsCurrency();
    auto book = [&](int type, Currency amount) {
      trans->Append();
      for (const auto& [f, v] : orig) trans->FieldByName(f).SetAsString(v);
      trans->FieldByName("Pay").SetAsCurrency(amount);
      trans->FieldByName("Cash").SetAsCurrency(type == kTypeCash ? amount : Currency());
      trans->FieldByName("Card").SetAsCurrency(type == kTypeCash ? Currency() : amount);
      trans->FieldByName("CardType").SetAsInteger(type);
      trans->FieldByName("Time").SetAsDateTime(c.Time);
      trans->Post();
    };
    // A Pay of 20.00 moved from kTypeCash to type 4 gives Pay -20.00, Cash -20.00, Card 0, then
    // Pay 20.00, Cash 0, Card 20.00.
    book(oldType, -pay);
    book(c.NewCardType, pay);
    if (own) db.Commit();
  } catch (...) {
    // In a joined transaction the first row may already be posted, so the exception must reach the
    // owner, who rolls back.
    if (own && db.InTransaction()) db.Rollback();
    throw;
  }
  return true;
}

}  // namespace payments
