// A ticket that owes the client money (a line priced below 0), entered at
// the counter, saved and paid at pick-up: the payment form's figures agree
// with each other and with the ticket, the money handed out is asked about,
// and the stored rows are what the form showed and the clerk did. A mixed
// ticket (a sale with a down-charge) is paid the ordinary way.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "payments/cobro1_form.h"
#include "payments/save_dialog.h"
#include "tests/payments/support/money_check.h"
#include "tests/road/counter_window.h"
#include "tests/road/road_support.h"

namespace refundticket {

using apptest::Row;
using apptest::Rows;
using roadtest::Fields;

std::map<std::string, Rows> RefundShopRows() {
  auto rows = roadtest::SmallShop("");
  auto line = [](const char* pos, const char* desc, const char* price) {
    return Row{{"Num", "1"},         {"MenuPosition", pos}, {"Description", desc}, {"Price", price},
               {"Pieces", "1"},      {"Pieces2", "0"},      {"Class", "1"},        {"DificultyRate", "1"},
               {"BasePrice", price}, {"Taxable", "No"}};
  };
  rows["PriceL"] = {line("1", "Traje", "10.00"), line("2", "Devolucion", "-3.00")};
  return rows;
}

struct ShownFigures {
  std::string subTotal, tax, total, balance, paid, change;
};

TEST(RefundTicket, ItsPaymentShowsWhatTheShopOwesAndPostsWhatWasHandedOut) {
  struct Case {
    const char* name;
    std::vector<int> items;      // menu positions pressed
    ShownFigures shown;          // as the form opens
    const char* handedOver;      // typed in "Entregado" ("" none)
    const char* question;        // asked before the money leaves ("" none)
    const char* paid;            // the journal's Pay, Cash; the day's TotDollarIn, Cash
    const char* tax;             // the journal's and the day's Tax1
  } cases[] = {
      {"a refund line of -3.00", {2}, {"-3.00", "-0.21", "-3.21", "-3.21", "-3.21", "-3.21"}, "", "Entregar 3.21 al cliente?",
       "-3.21", "-0.21"},
      {"a sale of 10.00 with a line of -3.00", {1, 2}, {"7.00", "0.49", "7.49", "7.49", "7.49", ""}, "10", "", "7.49",
       "0.49"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    roadtest::CounterWindow c(RefundShopRows(), roadtest::CounterTables(), false);
    roadtest::SignInAtCounter(*c.pos, c.h);
    roadtest::ClientNumberAndDay(*c.pos, "5551234");
    c.pos->TMButtons[0]->UserClick();
    for (int i : k.items) c.MB(i).UserClick();
    c.h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn1.UserClick(); });
    c.pos->PressKey(ui::vk::F10);
    const auto saved = c.RowsWith("inv", "Num", "1001");
    ASSERT_EQ(saved.size(), 1u) << c.AllMessages();

    // Picked up: the form's figures, then the payment as the clerk makes it.
    ShownFigures shown;
    c.h.driver.OnModal("Tcobro1F", [&](ui::Form& form) {
      auto& f = dynamic_cast<payments::Tcobro1F&>(form);
      shown = {f.Edit4.Text(), f.Edit2.Text(), f.ENTotal.Text(), f.ENBalance.Text(), f.ENpaid.Text(),
               f.ENChangeDue.Text()};
      // Into the discount and back: the figures stay as they were.
      f.ENDiscount.SetFocus();
      EXPECT_EQ(f.ENBalance.Text(), k.shown.balance);
      f.ENpaid.SetFocus();
      EXPECT_EQ(f.ENpaid.Text(), k.shown.paid);
      if (*k.handedOver) {
        f.wwDBEdit1.SetFocus();
        f.Type(k.handedOver);
        f.PressKey(ui::vk::Tab);
      }
      if (*k.question) c.h.dialogs.Answer(ui::mrYes);
      f.BitBtn1.UserClick();
    });
    roadtest::SignInAtCounter(*c.pos, c.h);
    c.pos->wwDBEInvNum.UserClick();
    c.pos->Type("1001");
    c.pos->PressKey(ui::vk::Tab);
    EXPECT_EQ(shown.subTotal, k.shown.subTotal);
    EXPECT_EQ(shown.tax, k.shown.tax);
    EXPECT_EQ(shown.total, k.shown.total);
    EXPECT_EQ(shown.balance, k.shown.balance);
    EXPECT_EQ(shown.paid, k.shown.paid);
    EXPECT_EQ(shown.change, k.shown.change);
    bool asked = false;
    for (const auto& d : c.h.dialogs.Shown()) asked = asked || d.text == k.question;
    if (*k.question) EXPECT_TRUE(asked) << c.AllMessages();

    // The stored rows: what the form showed and the clerk did.
    const auto money = [](const std::string& v) { return payments::MoneyText(payments::ParseMoney(v)); };
    EXPECT_TRUE(c.RowsWith("inv", "Num", "1001").empty()) << "delivered";
    const auto journal = c.RowsWith("trans", "InvNum", "1001");
    ASSERT_EQ(journal.size(), 1u) << c.AllMessages();
    const Fields& t = journal[0];
    EXPECT_EQ(money(t.at("Pay")), k.paid);
    EXPECT_EQ(money(t.at("Cash")), k.paid);
    EXPECT_EQ(money(t.at("Credit")), "0.00") << "nothing left on account";
    EXPECT_EQ(money(t.at("Tax1")), k.tax);
    EXPECT_EQ(t.at("Oper"), "AA");
    EXPECT_EQ(t.at("Pat"), "5551234");
    const Fields client = roadtest::Only(c.RowsOf("pat"), "Num", "5551234");
    EXPECT_EQ(money(client.at("Balance")), "0.00") << "the client owes nothing, nor is owed";
    EXPECT_EQ(money(client.at("DollarToDate")), k.paid);
    const auto days = c.RowsOf("day");
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(money(days[0].at("TotDollarIn")), k.paid);
    EXPECT_EQ(money(days[0].at("Cash")), k.paid);
    EXPECT_EQ(money(days[0].at("Credit")), "0.00");
    EXPECT_EQ(money(days[0].at("Tax1")), k.tax);
    EXPECT_EQ(days[0].at("CliOut"), "1");
    EXPECT_EQ(c.RowsWith("hist", "Num", "1001").size(), 1u);
    // The lines leave the open ones with the ticket, a refund's too.
    EXPECT_TRUE(c.RowsWith("invl", "Num", "1001").empty());
    moneycheck::ExpectMoneyAddsUp(*c.data);
  }
}

}  // namespace refundticket
