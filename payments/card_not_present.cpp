/*
 * Builds the request that charges a stored card, reads the gateway's reply, and records an
 * approved charge in the tables. The text helpers work on strings and amounts alone, while
 * OpenTicketBalance and PostCardNotPresentCharge work on the database. TokenFromTyped depends on
 * CardShown: it recognises an unchanged token by rebuilding the masked text the operator saw, so
 * the two must change together. PostCardNotPresentCharge takes the approval as given and contacts
 * no gateway, so it must run after ReadQuickLinkReply has reported one.
 */
#include "payments/card_not_present.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "payments/card_store.h"
#include "payments/posting.h"

namespace payments {

namespace {

using kdb::Currency;
using kdb::TKDBVariant;

constexpr char kFs = char(28);  // introduces each field of the reply

// Cuts the reply at each separator and returns the value of the first piece that starts with the
// name and "=". Matching from the start of a piece keeps a longer name ending in the same letters
// from being taken for this one. The last piece has no separator after it, so its end is the
// reply's end, and the next start then lies past the size and stops the loop. Line ends are
// stripped, so a final "00\r\n" still reads "00".
std::string FieldOf(const std::string& reply, const std::string& name, bool* found = nullptr) {
  const std::string key = name + "=";
  size_t at = 0;
  while (at <= reply.size()) {
    size_t end = reply.find(kFs, at);
    if (end == std::string::npos) end = reply.size();
    const std::string field = reply.substr(at, end - at);
    if (field.compare(0, key.size(), key) == 0) {
      if (found) *found = true;
      std::string v = field.substr(key.size());
      while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
      return v;
    }
    at = end + 1;
  }
  if (found) *found = false;
  return "";
}

Currency Money(const kdb::TKDBTable& t, const char* f) { return t.FieldByName(f).AsCurrency(); }
// Reads the field, adds and writes back, so the row must already be in edit or insert state.
void AddMoney(kdb::TKDBTable& t, const char* f, Currency v) { t.FieldByName(f).SetAsCurrency(Money(t, f) + v); }

}  // namespace

std::string QuickLinkAmount(Currency amount) {
  // Cents, rounded half away from zero, written out in full.
  const long long raw = amount.Raw();
  // Raw() counts ten-thousandths. 21.505 is 215050; adding 50 and dividing by 100 gives 2151
  // cents, written "21.51".
  const long long cents = (raw >= 0 ? raw + 50 : raw - 50) / 100;
  const long long whole = std::llabs(cents) / 100, frac = std::llabs(cents) % 100;
  char b[48];
  // The sign is taken from the rounded cents, not from the raw amount: -0.004 rounds to 0 cents
  // and is written "0.00", never "-0.00".
  std::snprintf(b, sizeof b, "%s%lld.%02lld", cents < 0 ? "-" : "", whole, frac);
  return b;
}

std::string QuickLinkBody(const std::string& token, const std::string& logon, const std::string& password,
                          const std::string& amount) {
  // The stored token travels as dc_transaction_id. The reply uses the same name for the new
  // charge's reference, which ReadQuickLinkReply puts in RefNum.
  return devices::FormEncode({{"dc_transaction_id", token},
                              {"dc_logon", logon},
                              {"dc_password", password},
                              {"dc_transaction_amount", amount},
                              {"dc_transaction_type", "AUTHORIZATION_CAPTURE"},
                              {"dc_version", "1.2"}});
}

QuickLinkReply ReadQuickLinkReply(const std::string& reply) {
  QuickLinkReply r;
  // The size test matters because substr(1, 1) throws on an empty string.
  r.aprobado = reply.size() > 1 ? reply.substr(1, 1) : std::string();
  // The found flag is needed because an absent code and an empty one both come back as "".
  // Readable tells them apart.
  r.ResponseCode = FieldOf(reply, "dc_response_code", &r.Readable);
  // The status is the response code itself, matched whole.
  r.Approved = r.Readable && (r.ResponseCode == "00" || r.ResponseCode == "85");
  r.Message = FieldOf(reply, "dc_response_message");
  if (r.Approved) {
    r.aprobado = "si";
    r.AuthCode = FieldOf(reply, "dc_approval_code");
    r.RefNum = FieldOf(reply, "dc_transaction_id");
  }
  // The card's kind, the later tests winning.
  r.CcOption = 2;
  if (reply.find("VSA") != std::string::npos) r.CcOption = 4;
  if (reply.find("MC") != std::string::npos) r.CcOption = 3;
  if (reply.find("NVS") != std::string::npos || reply.find("AMX") != std::string::npos) r.CcOption = 2;
  return r;
}

std::string CardListFilter(bool onlyRoute, const std::string& routeBox, bool onlyFinished) {
  // Doubling keeps a quote inside the literal: O'B becomes 'O''B', so typed text cannot end the
  // literal and add conditions of its own.
  std::string quoted = "'";
  for (char c : routeBox) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  quoted += "'";
  // Finished tickets have a conveyor slot: an empty text is two single
  // quotes (a double-quoted token would name a column).
  const std::string finished = "conv <> ''";
  // The literal's closing quote separates it from "and", so route 5 gives: route ='5'and conv <>
  // ''.
  if (onlyRoute && onlyFinished) return "route =" + quoted + "and " + finished;
  if (onlyRoute) return "route =" + quoted;
  if (onlyFinished) return finished;
  return "";
}

std::string CardShown(const std::string& token, const std::string& last4) {
  std::string digits = last4;
  // A stored value that is not exactly four characters long is ignored in favour of the token's
  // tail. With a token shorter than four as well, only the asterisks show.
  if (digits.size() != 4) digits = token.size() >= 4 ? token.substr(token.size() - 4) : std::string();
  const std::string mark = token.find('*') != std::string::npos ? "* " : "";
  return mark + "****" + digits;
}

TypedToken TokenFromTyped(const std::string& typed, const std::string& stored, const std::string& last4) {
  auto trim = [](std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    return t;
  };
  const std::string text = trim(typed);
  std::string bare = stored;
  bare.erase(std::remove(bare.begin(), bare.end(), '*'), bare.end());
  // Built from the token without its mark, so the tests below can recognise the shown digits
  // whether or not the stored token is marked. With stored "*TK1234" and last4 "1234", typing
  // "****1234" stores "TK1234", and typing "* ****1234" keeps "*TK1234".
  const std::string unmarked = CardShown(bare, last4);
  TypedToken r;
  if (text == CardShown(stored, last4)) {
    r.Token = stored;
  } else if (text == "*" || text == "*" + unmarked || text == "* " + unmarked) {
    // A token that already holds a mark is returned as it is, so marking twice does not add a
    // second asterisk.
    r.Token = stored.find('*') != std::string::npos ? stored : "*" + stored;
  } else if (text == unmarked) {
    r.Token = bare;
  } else {
    // Asterisks are dropped for the card number test only, so a mark typed in front does not hide
    // a number from it. A token that passes is stored as typed, mark included.
    std::string digits = text;
    digits.erase(std::remove(digits.begin(), digits.end(), '*'), digits.end());
    r.Refused = LooksLikeCardNumber(digits);
    r.Token = r.Refused ? stored : text;
  }
  return r;
}

bool OpenTicketBalance(kdb::TKDBDatabase& db, int invNum, Currency& balance) {
  auto inv = OpenTable(db, "inv");
  // When the ticket is not found, balance is left untouched, so the caller must test the result
  // before using it.
  if (!inv->Locate("Num", TKDBVariant::Integer(invNum), 0)) return false;
  balance = Money(*inv, "Total") + Money(*inv, "Tax1") + Money(*inv, "Tax2") - Money(*inv, "Deposit");
  return true;
}

PostedCardNotPresent PostCardNotPresentCharge(kdb::TKDBDatabase& db, const CardNotPresentCharge& in) {
  PostedCardNotPresent out;
  // Inside a caller's transaction this neither commits nor rolls back: the exception is passed on
  // and the caller decides. Otherwise the function owns the transaction and ends it on both paths.
  const bool own = !db.InTransaction();
  if (own) db.StartTransaction(kTables);
  try {
    auto inv = OpenTable(db, "inv");
    const bool open = inv->Locate("Num", TKDBVariant::Integer(in.InvNum), 0);
    // The ticket's taxes go to the journal and the day once: a deposit took
    // them already (as at a pick-up after a deposit).
    if (open && Money(*inv, "Deposit") <= Currency()) {
      out.Tax1 = Money(*inv, "Tax1");
      out.Tax2 = Money(*inv, "Tax2");
    }

    auto pat = OpenTable(db, "pat");
    // A client who is not found only loses this update; the journal, day and ticket steps still
    // run.
    if (app::LocateClient(*pat, in.Client)) {
      pat->Edit();
      if (in.CountActivity) pat->FieldByName("ActivityCount").SetAsInteger(pat->FieldByName("ActivityCount").AsInteger() + 1);
      pat->FieldByName("LastTrans").SetAsDateTime(in.Today);
      AddMoney(*pat, "DollarToDate", in.Charged);
      pat->Post();
    }

    auto trans = OpenTable(db, "trans");
    trans->Append();
    trans->FieldByName("Shift").SetAsInteger(in.Shift);
    trans->FieldByName("Discl").SetAsInteger(0);
    trans->FieldByName("Wsid").SetAsInteger(in.Wsid);
    trans->FieldByName("Oper").SetAsString(in.Oper.substr(0, 2));
    trans->FieldByName("InvNum").SetAsInteger(in.InvNum);
    trans->FieldByName("Pay").SetAsCurrency(in.Charged);
    trans->FieldByName("Tax1").SetAsCurrency(out.Tax1);
    trans->FieldByName("Tax2").SetAsCurrency(out.Tax2);
    trans->FieldByName("Date").SetAsDateTime(in.Today);
    trans->FieldByName("Pat").SetAsLargeInt(in.Client.Num);
    trans->FieldByName("Pat2").SetAsInteger(in.Client.Num2);
    trans->FieldByName("Time").SetAsDateTime(in.TimeOfDay);
    trans->FieldByName("Card").SetAsCurrency(in.Charged);
    trans->FieldByName("CardType").SetAsInteger(in.CardType);
    trans->FieldByName("Type").SetAsString("");
    trans->Post();

    auto day = OpenTable(db, "day");
    // There is one row per date, so a second charge on the same day adds to the first one's sums.
    // Edit or Append must come before the AddMoney calls.
    if (day->Locate("Date", TKDBVariant::DateTime(in.Today), 0)) {
      day->Edit();
    } else {
      day->Append();
      day->FieldByName("Date").SetAsDateTime(in.Today);
    }
    AddMoney(*day, "Tax1", out.Tax1);
    AddMoney(*day, "Tax2", out.Tax2);
    // The charge pays a ticket (its journal row has no type, as at a
    // pick-up), so it is collected money of the day, not a payment on
    // balance: the day's close, which takes "Pago a Bal" from the "Ba" rows
    // only, then finds the row as the charge left it.
    AddMoney(*day, "TotDollarIn", in.Charged);
    AddMoney(*day, "CreditCard", in.Charged);
    day->Post();

    if (open) {
      // Delivered: the ticket's row goes to the history, field by field.
      auto hist = OpenTable(db, "hist");
      if (hist->Locate("Num", TKDBVariant::Integer(in.InvNum), 0)) hist->Edit();
      else hist->Append();
      // Fields are copied by position, so inv and hist must keep the same column order. If one
      // table has more columns, the extra ones are not copied.
      const int n = std::min(inv->FieldCount(), hist->FieldCount());
      for (int i = 0; i < n; ++i) hist->Fields()[i]->Assign(*inv->Fields()[i]);
      // Set after the copy, which would otherwise overwrite it. The sum is a day number plus a
      // fraction of a day, so TimeOfDay 0.5 means noon.
      hist->FieldByName("DateP").SetAsDateTime(in.Today + in.TimeOfDay);
      hist->Post();
      auto invl = OpenTable(db, "invl");
      // Each Delete is followed by a fresh Locate, and the loop ends once no line carries the
      // ticket's number.
      invl->SetIndexFieldNames("Num");
      while (invl->Locate("Num", TKDBVariant::Integer(in.InvNum), 0)) invl->Delete();
      // Deleted last, since the row located at the top supplies both the taxes and the history
      // copy.
      inv->Delete();
      out.TicketMoved = true;
    }
    if (own) db.Commit(true);
  } catch (...) {
    if (own) db.Rollback();
    throw;
  }
  return out;
}

}  // namespace payments
