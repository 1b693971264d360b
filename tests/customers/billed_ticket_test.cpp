// A ticket billed to an account, through the AR invoice form and the
// history form's controls: it cannot be opened again by a copy without
// posting (the number box of "Reinstala al entrar numero" included), which
// would let the counter collect it while the account still carries it; a
// posted reinstatement takes the charge back, the issued invoice no longer
// bills it, and the counter then collects it once. The money check closes
// every step.

#include <gtest/gtest.h>

#include "customers/ar_billing_form.h"
#include "garments/history_form.h"
#include "platform/report/report.h"
#include "tests/customers/account_billing.h"
#include "tests/garments/support/history_counter.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"

namespace {

using garments::THistInvF;
using paytest::RowOf;

class BilledTicket : public garmtest::HistoryCounter {
 protected:
  // Tickets 701 (120.00 and 7.00 tax) and 702 (100.00 and 7.00) of a
  // guest, listed on the account of HOTEL MAR (owing 10.00), billed on AR
  // invoice 10 through the invoice form.
  void BillBoth() {
    Open(custtest::HotelMarShop(), "AA", 5);
    custtest::ListOnTheAccount(*owned);
    before = moneycheck::TakeMoneyBaseline(*owned);
    custtest::BillThroughTheForm(h, *pos);
    ASSERT_TRUE(RowOf(*owned, "inv", "Num", 701, {"Num"}).empty());
    EXPECT_EQ(Balance(), "244");
    moneycheck::ExpectMoneyAddsUp(*owned, before);
  }
  std::string Balance() { return custtest::HotelMarBalance(*owned); }
  moneycheck::MoneyBaseline before;
};

// Copy without posting, by each of the history's ways: the number box of
// "Reinstala al entrar numero" (Enter in it), the look-up's Enter in that
// mode, and "Reinstalar" with "Reinstala Sin Postear" checked. Each is
// refused with the reason: the ticket stays out of the open tickets, so the
// counter cannot collect 127.00 a second time.
TEST_F(BilledTicket, ACopyWithoutPostingNeverReopensABilledTicket) {
  BillBoth();
  h.dialogs.AcknowledgeMessages();
  const auto said = [&](size_t from) {
    std::string out;
    for (size_t i = from; i < h.dialogs.Texts().size(); ++i) out += h.dialogs.Texts()[i] + "\n";
    return out;
  };
  size_t from = h.dialogs.Texts().size();
  Show(0, [&](THistInvF& f) {
    if (!f.Reinstalaalentrarnumero1.Checked()) f.Reinstalaalentrarnumero1.Click();  // copy only, the number box shown
    ASSERT_TRUE(f.ReinstalaSinPostear1.Checked());
    f.Edit1.SetFocus();
    f.Type("701\r");
  });
  EXPECT_NE(said(from).find("La factura 701 esta facturada a una cuenta"), std::string::npos) << said(from);
  from = h.dialogs.Texts().size();
  Show(0, [&](THistInvF& f) {
    if (!f.Reinstalaalentrarnumero1.Checked()) f.Reinstalaalentrarnumero1.Click();
    ASSERT_TRUE(f.ReinstalaSinPostear1.Checked());
    f.wwDBLookupCombo5.SetFocus();
    f.Type("701\r");
  });
  EXPECT_NE(said(from).find("La factura 701 esta facturada a una cuenta"), std::string::npos) << said(from);
  from = h.dialogs.Texts().size();
  Show(701, [&](THistInvF& f) {
    if (!f.ReinstalaSinPostear1.Checked()) f.ReinstalaSinPostear1.Click();
    f.SpeedButton1.UserClick();
  });
  EXPECT_NE(said(from).find("La factura 701 esta facturada a una cuenta"), std::string::npos) << said(from);
  EXPECT_TRUE(RowOf(*owned, "inv", "Num", 701, {"Num"}).empty()) << "not open: nothing to collect";
  EXPECT_EQ(Balance(), "244") << "the account still carries it, once";
  moneycheck::ExpectMoneyAddsUp(*owned, before);
}

// "Reinstalar" (posted) on 701: the charge of 127.00 comes off the account
// and off issued invoice 10, which now bills 702 alone (107.00, its tax
// 7.00); 701 is open again, owed once, and the books agree.
TEST_F(BilledTicket, AReinstatedTicketLeavesItsIssuedInvoice) {
  BillBoth();
  auto invoice = [&] {
    kdb::TKDBTable& t = owned->Open("Arinv");
    std::map<std::string, std::string> out;
    if (t.Locate("NumFact", kdb::TKDBVariant::Integer(10), 0))
      for (const char* f : {"Total", "Tax1", "Discount"}) out[f] = t.FieldByName(f).AsString();
    t.Close();
    return out;
  };
  EXPECT_EQ(invoice(), (std::map<std::string, std::string>{{"Discount", "0"}, {"Tax1", "14"}, {"Total", "234"}}));
  Show(701, [&](THistInvF& f) { f.SpeedButton1.UserClick(); });
  EXPECT_EQ(Balance(), "117");
  EXPECT_EQ(invoice(), (std::map<std::string, std::string>{{"Discount", "0"}, {"Tax1", "7"}, {"Total", "107"}}));
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 701, {"DateP"})["DateP"], "") << "open, owed once, at the counter";
  moneycheck::ExpectMoneyAddsUp(*owned, before);
}

}  // namespace
