/*
 * Reads and writes the PatCC row that holds a client's card on file. Both directions open the
 * table afresh, find the row by the client pair and put the token through the same digit test, so
 * a value shaped like a card number is neither returned nor saved as the token.
 */
#include "payments/card_store.h"

#include <cctype>

#include "payments/card_gateway.h"
#include "payments/posting.h"

namespace payments {

namespace {
// The values given to Locate must stand in this same order.
constexpr const char* kKey = "Num;Num2";

std::string Cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }
}  // namespace

bool LooksLikeCardNumber(const std::string& text) {
  // Blanks and dashes are skipped and any other character ends the test: "tok-123456789012" is
  // refused at its "t", while 16 digits in groups of four pass.
  size_t digits = 0;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
    else if (c != ' ' && c != '-') return false;
  }
  return digits >= 12 && digits <= 19;
}

StoredCard ReadStoredCard(kdb::TKDBDatabase& db, std::int64_t num, int num2) {
  StoredCard c;
  auto t = OpenTable(db, "PatCC");
  if (!t->Locate(kKey, {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0)) return c;
  auto s = [&](const char* f) { return t->FieldByName(f).AsString(); };
  c.Found = true;
  c.Token = s("CardNum");
  c.Last4 = s("CardNum2");
  c.ExpMonth = t->FieldByName("ExpMonth").AsInteger();
  c.ExpYear = t->FieldByName("ExpYear").AsInteger();
  c.FirstName = s("FirstName");
  c.LastName = s("LastName");
  c.Address = s("Address");
  c.City = s("City");
  c.State = s("State");
  c.Zip = s("Zip");
  c.Country = s("Country");
  c.Phone = s("Phone");
  c.Email = s("Email");
  c.Currency = s("Currency");
  // A row written before cards were kept this way may hold a number in
  // clear: it is never handed on.
  if (LooksLikeCardNumber(c.Token)) c.Token.clear();
  if (c.Last4.size() > 4 || LooksLikeCardNumber(c.Last4)) c.Last4 = LastFourOf(c.Last4);
  return c;
}

// Each field is overwritten from card, empty ones included, so a caller that changes one value has
// to start from what ReadStoredCard gave. Texts over a column's limit are cut, not refused.
void StoreCard(kdb::TKDBDatabase& db, std::int64_t num, int num2, const StoredCard& card) {
  auto t = OpenTable(db, "PatCC");
  if (t->Locate(kKey, {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0)) t->Edit();
  else t->Append();
  try {
    auto set = [&](const char* f, const std::string& v, size_t n) { t->FieldByName(f).SetAsString(Cut(v, n)); };
    t->FieldByName("Num").SetAsLargeInt(num);
    t->FieldByName("Num2").SetAsInteger(num2);
    set("FirstName", card.FirstName, 20);
    set("LastName", card.LastName, 20);
    set("Address", card.Address, 50);
    set("City", card.City, 20);
    set("State", card.State, 10);
    set("Zip", card.Zip, 15);
    set("Country", card.Country, 15);
    set("Phone", card.Phone, 15);
    set("Email", card.Email, 30);
    set("Currency", card.Currency, 15);
    set("CardNum", LooksLikeCardNumber(card.Token) ? std::string() : card.Token, 50);
    // "1234567890" is kept as "7890"; four characters or fewer stay as they are.
    std::string last4 = card.Last4;
    if (last4.size() > 4) last4 = last4.substr(last4.size() - 4);
    set("CardNum2", last4, 50);
    t->FieldByName("ExpMonth").SetAsInteger(card.ExpMonth);
    t->FieldByName("ExpYear").SetAsInteger(card.ExpYear);
    t->Post();
  } catch (...) {
    // Drops the half-filled edit or append before the error goes on to the caller.
    t->Cancel();
    throw;
  }
}

}  // namespace payments
