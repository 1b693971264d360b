// Choosing a client's tickets to collect, opened from the invoice-number
// field (Down) and driven through its grid and buttons: the marks it opens
// with, the totals they give, the half prepayment, the handover of one
// ticket or several, and the low-rank rule.

#include <gtest/gtest.h>

#include "payments/choose_form.h"
#include "tests/payments/support/payment_shop.h"

namespace {

using payments::TChooseF;

paytest::Ticket T(int num, const char* total, const char* tax1, const char* date = "2026-01-02") {
  paytest::Ticket t = paytest::MakeTicket(num, total, tax1);
  t.Date = date;
  return t;
}

class Choose : public paytest::CounterTest {
 protected:
  void OpenWith(std::vector<paytest::Ticket> tickets, int rank = 5, const char* flags = nullptr) {
    paytest::Shop shop = paytest::ShopOf(std::move(tickets));
    if (flags)
      for (auto& [k, v] : shop.system)
        if (k == "Inv_Text9") v = flags;
    Open(shop, "AA", rank);
    // The client on the ticket in hand, as the client field leaves it.
    pos->wwDBECliNum.SetFocus();
    pos->Type("5551234");
    pos->wwDBEInvNum.SetFocus();
  }
  // Down in the empty invoice field opens the chooser; `script` drives it.
  void Show(std::function<void(TChooseF&)> script) {
    h.driver.OnModal("TChooseF", [script](ui::Form& f) { script(dynamic_cast<TChooseF&>(f)); });
    pos->PressKey(ui::vk::Down);
  }
  static std::vector<std::string> Marks(TChooseF& f) {
    std::vector<std::string> out;
    kdb::TKDBTable& l = *f.wwTblinvbyP;
    for (l.First(); !l.Eof(); l.Next())
      out.push_back(l.FieldByName("Num").AsString() + (l.FieldByName("Post").AsBoolean() ? " pickup" : "") +
                    (l.FieldByName("Tailor").AsBoolean() ? " pay" : ""));
    l.First();
    return out;
  }
};

TEST_F(Choose, EveryTicketIsMarkedExceptTodaysAndTheTotalsFollow) {
  OpenWith({T(1, "10.00", "0.70"), T(2, "20.00", "1.40"), T(3, "5.00", "0.35", "2026-01-05")});
  Show([&](TChooseF& f) {
    EXPECT_EQ(Marks(f), (std::vector<std::string>{"1 pickup pay", "2 pickup pay", "3"}));
    EXPECT_EQ(f.Label11.Caption(), "32.10");
    EXPECT_EQ(f.Label10.Caption(), "32.10");
    EXPECT_EQ(f.Label8.Caption(), "0.00");
    EXPECT_FALSE(f.CheckBox2.Visible());
    // Ticket 2 paid now, picked up later: it moves to the prepayment.
    f.wwDBGSelect.UserClickCell(1, 0);
    f.wwDBGSelect.UserEditCell("False");
    f.wwDBGSelect.UserClickCell(0, 2);  // the row change posts
    EXPECT_EQ(f.Label8.Caption(), "21.40");
    EXPECT_EQ(f.Label10.Caption(), "10.70");
    EXPECT_TRUE(f.CheckBox2.Visible());
    f.CheckBox2.UserClick();
    EXPECT_EQ(f.Label11.Caption(), "21.40") << "10.70 + 21.40 / 2";
    f.BitBtn1.UserClick();
  });
  EXPECT_TRUE(pos->wwDBEOperator.Focused());
}

TEST_F(Choose, OneTicketGoesBackToTheInvoiceField) {
  OpenWith({T(7, "10.00", "0.70")});
  Show([&](TChooseF& f) {
    f.wwDBGSelect.UserClickCell(0, 0);
    f.wwDBGSelect.UserEditCell("False");  // paid, not picked up
    f.Cobra.UserClick();
  });
  EXPECT_EQ(pos->justone, "1");
  EXPECT_EQ(pos->justone2, "P");
  EXPECT_EQ(pos->justonenopay, "");
  EXPECT_EQ(pos->wwDBEInvNum.Text(), "7");
  EXPECT_TRUE(pos->wwDBEInvNum.Focused());
}

TEST_F(Choose, SeveralTicketsListTheOnesPaid) {
  OpenWith({T(1, "10.00", "0"), T(2, "20.00", "0"), T(3, "30.00", "0")});
  h.driver.OnModal("TCobroTodasF", [](ui::Form& f) { f.ModalResult = ui::mrCancel; });
  std::string list;
  Show([&](TChooseF& f) {
    f.wwDBGSelect.UserClickCell(1, 1);
    f.wwDBGSelect.UserEditCell("False");
    f.wwDBGSelect.UserClickCell(1, 0);
    f.wwDBGSelect.UserEditCell("False");
    f.Cobra.UserClick();
    list = f.InvNumList;
  });
  EXPECT_EQ(list, ", 1, 3");
  EXPECT_EQ(pos->totalchrg, 40.0);
  EXPECT_EQ(pos->prepaidCheck, "");
}

TEST_F(Choose, ALowRankOperatorCannotHandOutUnpaidGarments) {
  std::string flags(35, '.');
  flags[26] = 'r';
  OpenWith({T(1, "10.00", "0"), T(2, "20.00", "0")}, 3, flags.c_str());
  Show([&](TChooseF& f) {
    f.wwDBGSelect.UserClickCell(0, 1);
    f.wwDBGSelect.UserEditCell("False");  // not paid ...
    f.wwDBGSelect.UserClickCell(1, 1);    // ... and the row posts
    EXPECT_EQ(Marks(f), (std::vector<std::string>{"1", "2 pickup pay"}));
    f.BitBtn1.UserClick();
  });
}

TEST_F(Choose, TheSystemRowIsNeverTouched) {
  paytest::Shop shop;
  shop.tickets = {T(1, "10.00", "0")};
  Open(shop);
  kdb::TKDBTable& sys = data.Open("system");
  apptest::ShopData::Append(sys, {{"Name", "Otra"}, {"Today", "2026-01-01"}});
  sys.Close();
  pos->wwDBECliNum.SetFocus();
  pos->Type("5551234");
  pos->wwDBEInvNum.SetFocus();
  Show([](TChooseF& f) { f.BitBtn1.UserClick(); });
  EXPECT_EQ(paytest::CountRows(data, "system"), 2);
}

}  // namespace
