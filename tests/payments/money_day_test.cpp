// A day of a shop whose books hold what a real one holds: tickets saved
// days before with their history copies and taxes, a client left owing on a
// pick-up of yesterday, a cheque deposit of yesterday, and a client whose
// number is a ten-digit telephone. Today's money is taken through the forms'
// controls (payments on balance by cheque and by debit with a discount, the
// chosen tickets paid in part by a card the shop's own terminal took, a
// payment type corrected, the day's close and its posting), and after each
// action the journal must agree with the tickets, the balances and the day
// rows.

#include <gtest/gtest.h>

#include "app/form_helpers.h"
#include "counter/counter_payments.h"
#include "payments/choose_form.h"
#include "payments/cobro_bal_form.h"
#include "payments/cobro_todas_form.h"
#include "payments/end_of_day.h"
#include "payments/end_of_day_form.h"
#include "payments/posting.h"
#include "payments/recl_form.h"
#include "platform/ui/application.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/support/kdb_test_support.h"

namespace moneyday {

using kdb::Currency;
using paytest::RowOf;

const double kToday = 46027;  // Monday 2026-01-05, the headless clock's day
constexpr std::int64_t kOwing = 7875550001LL, kTickets = 7875551234LL;

class MoneyDay : public paytest::CounterTest {
 protected:
  void SetUp() override {
    paytest::Shop shop;
    auto ticket = [](int num, std::int64_t client, const char* total, const char* tax1) {
      paytest::Ticket t = paytest::MakeTicket(num, total, tax1);
      t.Pat = client;
      t.Toti = 2;
      return t;
    };
    shop.tickets = {ticket(21, kOwing, "40.00", "2.80"), ticket(22, kOwing, "10.00", "0.70"),
                    ticket(11, kTickets, "30.00", "2.10"), ticket(12, kTickets, "20.00", "1.40")};
    paytest::Client owing, tickets;
    owing.Num = kOwing;
    owing.LastNames = "Soto";
    tickets.Num = kTickets;
    shop.clients = {owing, tickets};
    for (auto& [k, v] : shop.system)
      if (k == "Inv_Text9") v = "......7..................";  // no balance receipts
    shop.system.push_back({"AreaCode", "10"});
    shop.system.push_back({"PrintInvOnTop", "Y"});
    Open(shop);
    PrintersTakeEverything();  // a prepaid ticket's payment asks for its receipt
    data.With("Log").With("CashOut").With("CountCC").With("EmailConf");
    pos->VariablesF = &settings;
    settings.WSIDLab = "1";
    settings.WSIDLab2 = "1";
    settings.LabelMinDisc = "0";
    // Yesterday: 21 picked up with 12.80 paid in cash and 30.00 left on the
    // client's balance; a cheque deposit of 5.00 on 22.
    payments::PaymentInput in;
    in.InvNum = 21;
    in.PayMethod = payments::kCash;
    in.Paid = Currency::FromDouble(12.80);
    in.Balance = Currency::FromDouble(42.80);
    in.Oper = "AA";
    in.Wsid = 1;
    in.Shift = 3;
    in.Client = app::ClientKey{kOwing, 0};
    in.Today = kToday - 1;
    payments::PostFullPayment(data.Database(), in);
    in.InvNum = 22;
    in.PayMethod = payments::kCheck;
    in.Paid = Currency::FromDouble(5);
    in.Balance = Currency::FromDouble(10.70);
    payments::PostPrepayment(data.Database(), in);
    moneycheck::ExpectMoneyAddsUp(data);
  }
  // The counter's balance button on the client `num`.
  void PayBalance(std::int64_t num, std::function<void(payments::TcobroBalf&)> script) {
    app::OpenIfClosed(*pos->wwTBLPat);
    ASSERT_TRUE(pos->wwTBLPat->Locate("Num", kdb::TKDBVariant::Int64(num), 0));
    h.dialogs.Answer(ui::mrOk);  // "Enter to continue"
    h.driver.OnModal("TcobroBalf", [script](ui::Form& f) { script(dynamic_cast<payments::TcobroBalf&>(f)); });
    paytest::ControllerOf<counter::TCounterPayments>(*pos)->SBPagoBClick(nullptr);
  }
  Currency Balance(std::int64_t num) {
    kdb::TKDBTable& p = data.Open("pat");
    EXPECT_TRUE(p.Locate("Num", kdb::TKDBVariant::Int64(num), 0));
    const Currency b = p.FieldByName("Balance").AsCurrency();
    p.Close();
    return b;
  }
  std::map<std::string, std::string> Today(const std::vector<std::string>& fields) {
    std::map<std::string, std::string> out;
    for (const auto& [f, v] : payments::DayRowOf(data.Database(), kToday))
      if (std::find(fields.begin(), fields.end(), f) != fields.end()) out[f] = v;
    return out;
  }
  app::TVariablesStore settings;
  kdbtest::TempDir out;
};

TEST_F(MoneyDay, EveryPaymentCorrectionAndCloseOfTheDayAddsUp) {
  // A cheque of 10.00 on the 30.00 owed.
  PayBalance(kOwing, [](payments::TcobroBalf& f) {
    f.PressKey(ui::vk::Tab);
    f.Type("10");
    f.PressKey(ui::vk::Tab);
    f.wwDBCBPayM.UserSelect(payments::kCheck);
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(Balance(kOwing), Currency::FromDouble(20));
  moneycheck::ExpectMoneyAddsUp(data);

  // 5.00 by debit (the shop's own terminal: no card service here) with a
  // discount of 2.00 for a reason.
  PayBalance(kOwing, [](payments::TcobroBalf& f) {
    f.Type("2");
    f.PressKey(ui::vk::Tab);
    ASSERT_TRUE(f.wwDBLookupCombo1.Focused()) << "a discount asks for its reason";
    f.PressKey(ui::vk::Tab);
    ASSERT_TRUE(f.ENPaid.Focused());
    f.Type("5");
    f.PressKey(ui::vk::Tab);
    f.wwDBCBPayM.UserSelect(payments::kDebit);
    f.BitBtn1.UserClick();
  });
  EXPECT_EQ(Balance(kOwing), Currency::FromDouble(13));
  moneycheck::ExpectMoneyAddsUp(data);

  // The ten-digit client's two tickets chosen and paid 40.00 of 53.50 by
  // Visa: the rest goes on the balance.
  pos->wwDBECliNum.SetFocus();
  ui::UserReplaceText(pos->wwDBECliNum, std::to_string(kTickets));
  pos->wwDBEInvNum.SetFocus();
  h.dialogs.Answer(ui::mrOk);
  std::string proposed;
  h.driver.OnModal("TCobroTodasF", [&](ui::Form& form) {
    auto& f = dynamic_cast<payments::TCobroTodasF&>(form);
    proposed = f.ENPaid.Text();
    f.ENPaid.SetFocus();
    f.Type("40");
    f.PressKey(ui::vk::Tab);
    f.wwDBCBPayM.UserSelect(payments::kVisa);
    f.BitBtn1.SetFocus();
    f.BitBtn1.UserClick();
  });
  h.driver.OnModal("TChooseF", [](ui::Form& f) { dynamic_cast<payments::TChooseF&>(f).Cobra.UserClick(); });
  pos->PressKey(ui::vk::Down);
  EXPECT_EQ(proposed, "53.50");
  EXPECT_EQ(Balance(kTickets), Currency::FromDouble(13.50));
  EXPECT_EQ(paytest::CountRows(data, "inv"), 1) << "only 22 stays open, with its deposit";
  moneycheck::ExpectMoneyAddsUp(data);

  // The cheque was cash: corrected through the correction form. The day's
  // row waits for the close to post the split.
  auto recl = ui::CreateForm<payments::TReclPF>(*pos, kToday);
  recl->Show();
  int cheque = -1;
  for (int r = 0; r < recl->wwDBGrid1.RowCount(); ++r)
    if (recl->wwDBGrid1.CellText(r, 6) == "Check") cheque = r;
  ASSERT_GE(cheque, 0);
  recl->wwDBGrid1.UserClickCell(cheque, 1);
  ui::UserChooseText(recl->ComboBox1, "Cash");
  recl->BtnCambia.UserClick();
  recl->BitBtn1.UserClick();
  recl.reset();
  // Cash and cheques lie in the same drawer bucket: the day still agrees.
  moneycheck::ExpectMoneyAddsUp(data);

  // The day's close: "Reportes" (filter cancelled, the shifts kept) posts
  // the split, and "Postea a Total del dia" the recalculated figures.
  auto f = ui::CreateForm<payments::TEndOfDF>(*pos, false);
  f->ReportFolder = out.Path();
  f->Show();
  EXPECT_EQ(f->Box("Cobrado")->Text(), "40.00");
  EXPECT_EQ(f->Box("TotPagado")->Text(), "55.00");
  EXPECT_EQ(f->Box("Pago a Bal")->Text(), "15.00");
  EXPECT_EQ(f->Box("No Cobrado")->Text(), "13.50");
  h.driver.OnModal("TDayRepfilterF",
                   [](ui::Form& d) { dynamic_cast<payments::TDayRepfilterF&>(d).CancelBtn.UserClick(); });
  h.dialogs.Answer(ui::mrNo);  // the shifts stay
  f->SpeedButton2.UserClick();
  moneycheck::ExpectMoneyAddsUp(data);
  ASSERT_TRUE(f->SBPostD.Visible());
  f->SBPostD.UserClick();
  moneycheck::ExpectMoneyAddsUp(data);
  EXPECT_EQ(Today({"Cash", "ATM", "CreditCard", "TotDollarIn", "PayToBal", "Credit", "Tax1"}),
            (std::map<std::string, std::string>{{"Cash", "10"},
                                                {"ATM", "5"},
                                                {"CreditCard", "40"},
                                                {"TotDollarIn", "40"},
                                                {"PayToBal", "15"},
                                                {"Credit", "13.5"},
                                                {"Tax1", "3.5"}}));
  f.reset();
}

}  // namespace moneyday
