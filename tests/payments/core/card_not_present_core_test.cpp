// Card-not-present charging without a screen: the gateway's replies read
// by their response code (a look-alike is no approval) and the card's kind,
// amounts in fixed notation, the card as shown, and the posting of an
// approved charge over a data folder built from the catalogue, with the
// ticket still open and after it left meanwhile.

#include <gtest/gtest.h>

#include "payments/card_not_present.h"
#include "payments/posting.h"
#include "tests/app/support/shop_data.h"

namespace {

using kdb::TKDBVariant;

// The two-argument string constructor is used as count and character, so this is one ASCII file
// separator (code 28), the mark that keeps one name=value field of a reply from the next.
const std::string kFs(1, char(28));

// Builds a reply of five separated fields in which the message follows the code, so "000" comes
// out as DECLINED just like "05". The extra text is glued on bare: a caller adding a field must
// start it with kFs, or it would run into the value of dc_posture.
std::string Reply(const std::string& code, const std::string& extra = "") {
  return "dc_transaction_id=G-778" + kFs + "dc_approval_code=AP55" + kFs + "dc_response_code=" + code + kFs +
         "dc_response_message=" + (code == "00" ? "APPROVAL" : "DECLINED") + kFs + "dc_posture=capture" + extra;
}

// The declined cases come close to an approval: a code that merely begins with "00", prose that
// says "approved", a status in broken markup. Code 85 counts as approved, even with no field
// before its separator. For the option, VSA gives 4, MC 3 and AMX or no brand 2, and AMX turning
// up later in the reply outweighs a VSA brand field.
TEST(QuickLink, RepliesAreReadByTheirResponseCode) {
  struct Case {
    std::string reply;
    bool approved;
    int option;
  } cases[] = {
      {Reply("00"), true, 2},
      {kFs + "dc_response_code=85" + kFs, true, 2},
      {Reply("05"), false, 2},
      {Reply("000"), false, 2},
      {"FAILED", false, 2},
      {"xA has been approved", false, 2},
      {"CmdStatus&gt;Approved&lt;/CmdStatus&gt", false, 2},
      {Reply("00", kFs + "dc_card_brand=VSA"), true, 4},
      {Reply("00", kFs + "dc_card_brand=MC"), true, 3},
      {Reply("00", kFs + "dc_card_brand=AMX"), true, 2},
      {Reply("00", kFs + "dc_card_brand=VSA" + kFs + "x=AMX"), true, 2},
  };
  for (const Case& c : cases) {
    const payments::QuickLinkReply r = payments::ReadQuickLinkReply(c.reply);
    EXPECT_EQ(r.Approved, c.approved) << c.reply;
    EXPECT_EQ(r.CcOption, c.option) << c.reply;
    // On a refusal the field holds the second character of the reply, so "FAILED" gives "A" and
    // Reply("05") gives "c". The expected value is cut with substr(1, 1), which throws on an empty
    // string, so a case added here needs a reply that isn't empty.
    EXPECT_EQ(r.aprobado, c.approved ? "si" : c.reply.substr(1, 1)) << c.reply;
  }
  const payments::QuickLinkReply r = payments::ReadQuickLinkReply(Reply("00"));
  EXPECT_EQ(r.AuthCode, "AP55");
  EXPECT_EQ(r.RefNum, "G-778");
  // The amount is rounded to two decimals and has no thousands separator: 12345.678 becomes
  // "12345.68", and 0.5 keeps its trailing zero.
  EXPECT_EQ(payments::QuickLinkAmount(kdb::Currency::FromDouble(12345.678)), "12345.68");
  EXPECT_EQ(payments::QuickLinkAmount(kdb::Currency::FromDouble(0.5)), "0.50");
  // A star anywhere in the token puts "* " before the mask. With no last digits at hand, the mask
  // takes the last four characters of the token instead.
  EXPECT_EQ(payments::CardShown("TOK*D", "1111"), "* ****1111");
  EXPECT_EQ(payments::CardShown("ABCDEFGH", ""), "****EFGH");
}

// What the record view's token box stores: the card as shown keeps the
// token, "*" marks it, the digits without the mark unmark it, other text is
// a new token, a card number is refused.
TEST(CardNotPresentReply, ATypedTokenBoxMarksUnmarksReplacesOrRefuses) {
  const struct {
    const char* typed;
    const char* stored;
    bool refused;
    const char* token;
  } cases[] = {{"****4444", "TOK-A", false, "TOK-A"},          {" * ****4444 ", "TOK-A", false, "*TOK-A"},
               {"*", "TOK-A", false, "*TOK-A"},                {"*****4444", "TOK-A", false, "*TOK-A"},
               {"*", "*TOK-A", false, "*TOK-A"},               {"* ****4444", "*TOK-A", false, "*TOK-A"},
               {"****4444", "TOK*A", false, "TOKA"},           {"NEW&t=1", "TOK-A", false, "NEW&t=1"},
               {"4111 1111 1111 1111", "TOK-A", true, "TOK-A"}, {"*4111111111111111", "TOK-A", true, "TOK-A"}};
  // The last digits passed are 4444 throughout, so "****4444" is the unmarked card as shown. Five
  // stars are read as the mark plus the mask, and marking a token that is marked already does not
  // double its star. Unmarking drops the star from the middle too (TOK*A becomes TOKA). A refused
  // card number, with or without a leading star, leaves the stored token as it was.
  for (const auto& c : cases) {
    const payments::TypedToken t = payments::TokenFromTyped(c.typed, c.stored, "4444");
    EXPECT_EQ(t.Refused, c.refused) << c.typed;
    EXPECT_EQ(t.Token, c.token) << c.typed << " over " << c.stored;
  }
}

// gtest builds a new fixture object for each test, so a test may alter the folder or the charge
// without touching the next one.
class CardNotPresentPosting : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three tables are held back here because they are added with rows just below; the rest start
    // without any.
    for (const std::string& t : payments::kTables)
      if (t != "inv" && t != "invl" && t != "pat") data.With(t);
    // The balance works out as 20 + 1.40 + 0.75 - 2 = 20.15, the amount charged below. Change one
    // of these figures and the charge no longer pays the ticket exactly.
    data.With("inv", {{{"Num", "1001"}, {"Pat", "5551001"}, {"Pat2", "0"}, {"Total", "20"}, {"Tax1", "1.40"},
                       {"Tax2", "0.75"}, {"Deposit", "2"}, {"Route", "12"}}});
    // The line of ticket 1002 is there to survive: it shows that delivering 1001 removes lines by
    // ticket number. No inv row exists for 1002.
    data.With("invl", {{{"Num", "1001"}, {"Desc", "Camisa"}}, {{"Num", "1001"}, {"Desc", "Pantalon"}},
                       {{"Num", "1002"}, {"Desc", "Saco"}}});
    data.With("pat", {{{"Num", "5551001"}, {"Num2", "0"}, {"DollarToDate", "5"}, {"ActivityCount", "2"}}});
    in.InvNum = 1001;
    in.Client = {5551001, 0};
    in.Charged = kdb::Currency::FromDouble(20.15);
    in.CardType = 4;
    in.Oper = "AA";
    in.Wsid = 2;
    in.Shift = 3;
    in.CountActivity = true;
    in.Today = 46027;
    in.TimeOfDay = 0.5;
  }
  // Returns "(none)" when no row has the key, which keeps a missing row apart from a row whose
  // field is blank. The table is closed again before returning, so calls can follow one another on
  // the same table.
  std::string Get(const char* table, const char* key, int value, const char* field) {
    kdb::TKDBTable& t = data.Open(table);
    std::string v = "(none)";
    if (t.Locate(key, TKDBVariant::Integer(value), 0)) v = t.FieldByName(field).AsString();
    t.Close();
    return v;
  }
  apptest::ShopData data;
  payments::CardNotPresentCharge in;
};

TEST_F(CardNotPresentPosting, AnApprovedChargeIsRecordedAndTheTicketDelivered) {
  kdb::Currency balance;
  ASSERT_TRUE(payments::OpenTicketBalance(data.Database(), 1001, balance));
  EXPECT_EQ(balance, kdb::Currency::FromDouble(20.15));
  const payments::PostedCardNotPresent out = payments::PostCardNotPresentCharge(data.Database(), in);
  EXPECT_TRUE(out.TicketMoved);
  // The ticket has changed tables: gone from inv, found in hist with its route kept and a pick-up
  // date filled in.
  EXPECT_EQ(Get("inv", "Num", 1001, "Num"), "(none)");
  EXPECT_EQ(Get("hist", "Num", 1001, "Route"), "12");
  EXPECT_NE(Get("hist", "Num", 1001, "DateP"), "");
  kdb::TKDBTable& l = data.Open("invl");
  EXPECT_EQ(l.RecordCount(), 1) << "both lines of the ticket, and only they, are gone";
  l.Close();
  // Both taxes are 0 on this row although the ticket carries 1.40 and 0.75, because the ticket
  // already had a deposit.
  for (auto [field, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Pay", "20.15"}, {"Card", "20.15"}, {"CardType", "4"}, {"Type", ""}, {"Tax1", "0"}, {"Tax2", "0"},
           {"Pat", "5551001"}, {"Oper", "AA"}, {"Wsid", "2"}, {"Shift", "3"}, {"Discl", "0"}})
    EXPECT_EQ(Get("trans", "InvNum", 1001, field), value) << field;
  kdb::TKDBTable& d = data.Open("day");
  ASSERT_TRUE(d.Locate("Date", TKDBVariant::DateTime(46027), 0));
  EXPECT_EQ(d.FieldByName("TotDollarIn").AsString(), "20.15") << "collected for a ticket, not paid on a balance";
  // Null and zero are both accepted, since a field the posting does not touch may be either.
  EXPECT_TRUE(d.FieldByName("PayToBal").IsNull() || d.FieldByName("PayToBal").AsCurrency() == kdb::Currency());
  EXPECT_EQ(d.FieldByName("CreditCard").AsString(), "20.15");
  EXPECT_EQ(d.FieldByName("Tax2").AsString(), "0") << "the deposit took the taxes";
  d.Close();
  // The seeded 5 grows by the 20.15 charged, and the count goes from 2 to 3 because the charge
  // asks for activity to be counted.
  EXPECT_EQ(Get("pat", "Num", 5551001, "DollarToDate"), "25.15");
  EXPECT_EQ(Get("pat", "Num", 5551001, "ActivityCount"), "3");
  EXPECT_FALSE(payments::OpenTicketBalance(data.Database(), 1001, balance));
}

// The ticket's taxes reach the journal and the day once, whether they came
// with a deposit taken at the counter or with the charge itself.
TEST_F(CardNotPresentPosting, TheTicketsTaxesAreBookedOnce) {
  for (const bool deposit : {false, true}) {
    SCOPED_TRACE(deposit ? "after a deposit" : "without a deposit");
    // Each pass needs its own folder: the fixture's ticket already has a deposit, and the first
    // pass would leave its rows in the second.
    apptest::ShopData folder;
    for (const std::string& t : payments::kTables)
      if (t != "inv" && t != "pat") folder.With(t);
    folder.With("inv", {{{"Num", "1001"}, {"Pat", "5551001"}, {"Total", "20"}, {"Tax1", "1.40"}, {"Tax2", "0.75"}}});
    folder.With("pat", {{{"Num", "5551001"}, {"Num2", "0"}}});
    kdb::Currency owed = kdb::Currency::FromDouble(22.15);
    if (deposit) {
      payments::PaymentInput pp;
      pp.InvNum = 1001;
      pp.PayMethod = payments::kCash;
      pp.Paid = kdb::Currency::FromDouble(5);
      pp.Balance = owed;
      pp.Client = {5551001, 0};
      pp.Today = 46027;
      // The prepayment has to be posted before the balance is read, since that reading must show
      // it: 22.15 - 5 = 17.15 is what remains to charge.
      payments::PostPrepayment(folder.Database(), pp);
      owed -= pp.Paid;
    }
    kdb::Currency balance;
    ASSERT_TRUE(payments::OpenTicketBalance(folder.Database(), 1001, balance));
    EXPECT_EQ(balance, owed);
    in.Charged = balance;
    payments::PostCardNotPresentCharge(folder.Database(), in);
    kdb::Currency tax1, tax2;
    kdb::TKDBTable& t = folder.Open("trans");
    // Adding up all the journal rows leaves open which of them carries the tax, yet a second
    // booking would show as 2.80 instead of 1.40.
    for (t.First(); !t.Eof(); t.Next()) {
      tax1 += t.FieldByName("Tax1").AsCurrency();
      tax2 += t.FieldByName("Tax2").AsCurrency();
    }
    t.Close();
    EXPECT_EQ(tax1, kdb::Currency::FromDouble(1.40));
    EXPECT_EQ(tax2, kdb::Currency::FromDouble(0.75));
    kdb::TKDBTable& d = folder.Open("day");
    ASSERT_TRUE(d.Locate("Date", TKDBVariant::DateTime(46027), 0));
    EXPECT_EQ(d.FieldByName("Tax1").AsCurrency(), tax1);
    EXPECT_EQ(d.FieldByName("Tax2").AsCurrency(), tax2);
    d.Close();
  }
}

TEST_F(CardNotPresentPosting, MoneyTakenForATicketThatLeftMeanwhileIsStillRecorded) {
  // Ticket 1002 has a line but no inv row, so there is nothing to move, yet the charge still gets
  // its journal row.
  in.InvNum = 1002;
  const payments::PostedCardNotPresent out = payments::PostCardNotPresentCharge(data.Database(), in);
  EXPECT_FALSE(out.TicketMoved);
  EXPECT_EQ(Get("trans", "InvNum", 1002, "Card"), "20.15");
  EXPECT_EQ(Get("hist", "Num", 1002, "Num"), "(none)");
  EXPECT_EQ(Get("inv", "Num", 1001, "Num"), "1001") << "another ticket stays open";
}

}  // namespace
