// A ticket billed to an account, through the AR invoice form and the
// history form's controls: it cannot be opened again by a copy without
// posting (the number box of "Reinstala al entrar numero" included), which
// would let the counter collect it while the account still carries it; a
// posted reinstatement takes the charge back, the issued invoice no longer
// bills it, and the counter then collects it once. The money check closes
// every step. A hotel renumbered after billing keeps its account work:
// listed tickets, issued invoices, vouchers and account lines follow it.

#include <gtest/gtest.h>

#include "customers/ar_billing_form.h"
#include "customers/client_finder.h"
#include "customers/mail_account.h"
#include "customers/statements_form.h"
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


// "Cambia # Cliente" of the hotel after invoice 10 billed 701 and 702, with
// ticket 703 listed to bill, a voucher and an account line: every row that
// names the hotel takes its new number. The new number then bills 703,
// reinstating 701 still lowers invoice 10, and the statement of the new
// number agrees with the journal.
TEST_F(BilledTicket, ARenumberedAccountKeepsItsInvoicesListsAndVouchers) {
  paytest::Shop shop = custtest::HotelMarShop();
  shop.tickets.push_back(paytest::MakeTicket(703, "50.00", "3.50"));
  shop.extra["ARLi"] = {{{"Client", "7875551234"}, {"InvNum", "690"}, {"Total", "40"}}};
  Open(shop, "AA", 5);
  custtest::ListOnTheAccount(*owned);
  owned->With("Cond", {{{"CondNum", "2"}, {"InvNum", "690"}, {"Total", "40"}, {"Company", "7875551234"}}});
  before = moneycheck::TakeMoneyBaseline(*owned);
  custtest::BillThroughTheForm(h, *pos);
  ASSERT_EQ(Balance(), "244");
  {
    kdb::TKDBTable& list = owned->Open("ArInvNum");
    list.Append();
    list.FieldByName("ARClient").SetAsLargeInt(custtest::kHotelMar);
    list.FieldByName("InvNum").SetAsInteger(703);
    list.FieldByName("Department").SetAsString("G");
    list.FieldByName("Select").SetAsString("No");
    list.Post();
    list.Close();
  }
  constexpr std::int64_t kNew = 5559999;
  h.dialogs.AcknowledgeMessages();
  auto renumber = ui::CreateForm<customers::TChangeCNF>(pos);
  h.driver.OnModal("TChangeCNF", [&](ui::Form& f) {
    auto& c = dynamic_cast<customers::TChangeCNF&>(f);
    f.Type("7875551234\t");
    ASSERT_TRUE(c.OKBtn.Enabled());
    f.Type(std::to_string(kNew));
    if (c.CheckBox1.Checked()) c.CheckBox1.UserClick();  // the telephone stays
    c.OKBtn.UserClick();
  });
  EXPECT_EQ(renumber->ShowModal(), ui::mrOk);
  before = moneycheck::TakeMoneyBaseline(*owned);  // the money is checked under the new number
  const auto count = [&](const char* table, const char* field, std::int64_t num) {
    kdb::TKDBTable& t = owned->Open(table);
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) n += t.FieldByName(field).AsLargeInt() == num;
    t.Close();
    return n;
  };
  const struct {
    const char* table;
    const char* field;
    int rows;
  } names[] = {{"pat", "Num", 1},      {"ArInvNum", "ARClient", 1}, {"Arinv", "NumCliente", 1},
               {"Cond", "Company", 1}, {"ARLi", "Client", 1},       {"trans", "Pat", 2}};
  for (const auto& w : names) {
    EXPECT_EQ(count(w.table, w.field, custtest::kHotelMar), 0) << w.table << "." << w.field;
    EXPECT_EQ(count(w.table, w.field, kNew), w.rows) << w.table << "." << w.field;
  }

  // The new number bills what was listed for the hotel.
  custtest::BillThroughTheForm(h, *pos, {}, std::to_string(kNew));
  EXPECT_TRUE(RowOf(*owned, "inv", "Num", 703, {"Num"}).empty()) << "billed";
  EXPECT_EQ(RowOf(*owned, "Arinv", "NumFact", 11, {"NumCliente", "Total"}),
            (std::map<std::string, std::string>{{"NumCliente", std::to_string(kNew)}, {"Total", "53.5"}}));
  const auto balance = [&] { return RowOf(*owned, "pat", "Num", kNew, {"Balance"})["Balance"]; };
  EXPECT_EQ(balance(), "297.5");

  // Reinstating 701 takes its charge back from the new number and from invoice 10.
  Show(701, [&](THistInvF& f) { f.SpeedButton1.UserClick(); });
  EXPECT_EQ(balance(), "170.5");
  EXPECT_EQ(RowOf(*owned, "Arinv", "NumFact", 10, {"Total", "NumCliente"}),
            (std::map<std::string, std::string>{{"NumCliente", std::to_string(kNew)}, {"Total", "107"}}));
  moneycheck::ExpectMoneyAddsUp(*owned, before);

  // The statement of the new number: from the 10.00 owed before, to what it owes now.
  rpt::ClearRecordedJobs();
  auto form = ui::CreateForm<customers::TTraStF>(*pos);
  h.driver.OnModal("TTraStF", [&](ui::Form&) {
    form->CheckBox2.UserClick();  // the hotel is no statement client: asked for by its number
    form->wwDBEdit1.UserClick();
    form->Type(std::to_string(kNew));
    form->Button1.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const std::vector<std::string>& texts = rpt::RecordedJobs()[0].Pages.at(0);
  const auto next = [&](const std::string& label) {
    const auto it = std::find(texts.begin(), texts.end(), label);
    return it == texts.end() || it + 1 == texts.end() ? std::string() : *(it + 1);
  };
  EXPECT_EQ(next("Balance Inicial"), "$10.00");
  EXPECT_EQ(next("Balance Actual"), "$170.50");
}


// The history form gives the counter a blank ticket when it closes: the
// operator box then shows what the counter shows between tickets, the
// operator signed in where the shop repeats the operator, never a box
// emptied under a manager still signed in.
TEST_F(BilledTicket, AfterTheHistoryTheOperatorBoxShowsTheOperatorSignedIn) {
  paytest::Shop shop = custtest::HotelMarShop();
  shop.system.push_back({"RepeateOperator", "R"});
  Open(shop, "MG", 5);
  pos->wwDBEOperator.Text = std::string("MG");
  Show(0, [&](THistInvF&) {});
  EXPECT_EQ(pos->OperatorHolder_, "MG");
  EXPECT_EQ(pos->wwDBEOperator.Text(), "MG");
}

}  // namespace
