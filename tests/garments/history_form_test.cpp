// The history form on a counter, driven through its controls: a ticket
// delivered at the counter's own posting is brought back by "Reinstalar";
// an open ticket answers "Factura Activa" once per showing; the rank gates;
// the conveyor look-up row; the copy written to "Invoicef.pdf" and the
// payment receipt, both read back with pdftotext; and the form's picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "garments/history_form.h"
#include "customers/ar_billing_form.h"
#include "customers/hotel_accounts.h"
#include "garments/invoice_dialogs.h"
#include "garments/tag_list.h"
#include "garments/tags.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/filter_dialog.h"
#include "payments/posting.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/settings.h"
#include "platform/report/report.h"
#include "platform/qt/qt_bridge.h"
#include "tests/garments/support/history_counter.h"
#include "tests/garments/support/pieces.h"
#include "tests/garments/support/shell.h"
#include "tests/garments/support/ticket_holder.h"
#include "tests/customers/account_billing.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/support/kdb_test_support.h"
#include "tests/support/picture_path.h"

namespace {

using garments::THistInvF;
using paytest::RowOf;

using garmtest::Shell;

class History : public garmtest::HistoryCounter {
 protected:
  // Ticket 1001 (two lines, 3 pieces) of client 5551234, delivered today in
  // cash (or by `method`) when `deliver`; 1002 stays open.
  void OpenShop(int rank = 5, bool deliver = true, int method = payments::kCash) {
    paytest::Ticket a = paytest::MakeTicket(1001, "20.00", "1.40");
    a.Toti = 3;
    a.Lines = {paytest::Line{2, "Camisa", "5.00"}, paytest::Line{1, "Pantalon", "10.00"}};
    paytest::Ticket b = paytest::MakeTicket(1002, "10.00", "0.70");
    paytest::Shop shop = paytest::ShopOf({a, b});
    for (auto& [k, v] : shop.system)
      if (k == "Name") v = "Tintoreria Sol y Luna del Este";  // 30 characters: printed larger
    shop.system.push_back({"Inv_Text2", "Gracias/Vuelva pronto"});
    Open(shop, "AA", rank);
    owned->With("ConvVw");
    before = moneycheck::TakeMoneyBaseline(*owned);
    if (deliver) {
      payments::PaymentInput in;
      in.InvNum = 1001;
      in.Paid = kdb::Currency::FromDouble(21.40);
      in.Balance = in.Paid;
      in.PayMethod = method;
      in.Oper = "AA";
      in.Client = {5551234, 0};
      in.Today = app::TodayNumber();
      in.TimeOfDay = 0.4;
      payments::PostFullPayment(owned->Database(), in);
      moneycheck::ExpectMoneyAddsUp(*owned, before);
    }
  }
  // The figures before the shop's first payment: every check after a
  // form's posting measures the change since.
  moneycheck::MoneyBaseline before;
  // The texts of the copy of ticket `num` printed by "Copia" (to the screen).
  std::vector<std::string> CopyPage(int num) {
    rpt::ClearRecordedJobs();
    Show(num, [&](THistInvF& f) { f.SpeedButton8.UserClick(); });
    EXPECT_EQ(rpt::RecordedJobs().size(), 1u);
    return rpt::RecordedJobs().empty() ? std::vector<std::string>{} : rpt::RecordedJobs()[0].Pages.at(0);
  }
};

TEST_F(History, ReinstalarBringsTheDeliveredTicketBackOnceAndPictured) {
  OpenShop();
  ASSERT_TRUE(RowOf(*owned, "inv", "Num", 1001, {"Num"}).empty());
  Show(1001, [&](THistInvF& f) {
    EXPECT_EQ(f.wwDBEdit1.Text(), "1001");
    EXPECT_EQ(f.wwDBGrid2.RowCount(), 2);
    EXPECT_TRUE(f.SpeedButton1.Visible()) << "a paid ticket can be reinstated";
    ui::qt::SaveFormImage(f, kalvotest::PicturePath("history_form.png"));
    f.SpeedButton1.UserClick();
    EXPECT_FALSE(f.SpeedButton1.Visible());
    EXPECT_EQ(f.wwDBEdit5.Text(), "") << "no paid date any more";
    // Shown again by the small button, a second click finds it open.
    f.SpeedButton10.UserClick();
    h.dialogs.Answer(ui::mrOk);
    f.SpeedButton1.UserClick();
    f.SpeedButton1.UserClick();  // nothing more in this showing
  });
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{"Factura Activa"});
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 1001, {"Toti"})["Toti"], "3");
  EXPECT_EQ(paytest::CountRows(*owned, "invl"), 3);
  EXPECT_EQ(paytest::CountRows(*owned, "trans"), 2);
  kdb::TKDBTable& d = owned->Open("day");
  ASSERT_TRUE(d.Locate("Date", kdb::TKDBVariant::DateTime(app::TodayNumber()), 0));
  EXPECT_EQ(d.FieldByName("TotDollarIn").AsString(), "0");
  EXPECT_EQ(d.FieldByName("ReinstInv").AsInteger(), 1);
  d.Close();
  moneycheck::ExpectMoneyAddsUp(*owned, before);
  EXPECT_TRUE(std::filesystem::exists(kalvotest::PicturePath("history_form.png")));
}

// The three searches: a ticket number and Enter, a client number (a
// ten-digit telephone too) and a date in as typed each land on their
// ticket; the search box is yellow while it has the focus.
TEST_F(History, TheSearchesFindATicketByNumberClientAndDateIn) {
  OpenShop();
  {
    kdb::TKDBTable& hist = owned->Open("hist");
    hist.Append();
    hist.FieldByName("Num").SetAsInteger(2001);
    hist.FieldByName("Pat").SetAsLargeInt(7875551234LL);
    hist.FieldByName("PatName").SetAsString("Soto, Luis");
    hist.FieldByName("Date").SetAsDateTime(46030);  // 2026-01-08
    hist.Post();
    hist.Close();
  }
  Show(0, [&](THistInvF& f) {
    struct Case {
      ui::Edit* box;
      std::string typed;
      int ticket;
    } cases[] = {{&f.wwDBLookupCombo4, "7875551234", 2001},
                 {&f.wwDBLookupCombo4, "5551234", 1001},
                 {&f.wwDBLookupCombo6, "08/01/2026", 2001},
                 {&f.wwDBLookupCombo5, "1001\r", 1001},
                 {&f.wwDBLookupCombo5, "2001\r", 2001}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      ui::UserReplaceText(*c.box, "");
      c.box->SetFocus();
      EXPECT_EQ(c.box->Color(), ui::clYellow);
      f.Type(c.typed);
      EXPECT_EQ(f.wwDBEdit1.Text(), std::to_string(c.ticket));
    }
    f.wwDBGrid1.SetFocus();
    EXPECT_EQ(f.wwDBLookupCombo5.Color(), ui::clWindow);
  });
}

// A date typed in the search box is read day first, as every date of the
// shop is written: "05/01/2026" is the fifth of January, never the first
// of May.
TEST_F(History, ADateTypedInTheSearchIsDayFirst) {
  paytest::Ticket may = paytest::MakeTicket(1001, "20.00", "1.40");
  may.Date = "2026-05-01";
  paytest::Ticket january = paytest::MakeTicket(1002, "10.00", "0.70");
  january.Date = "2026-01-05";
  Open(paytest::ShopOf({may, january}), "AA", 5);
  owned->With("ConvVw");
  Show(0, [&](THistInvF& f) {
    for (const auto& [typed, num] : std::vector<std::pair<std::string, int>>{{"05/01/2026", 1002}, {"01/05/2026", 1001}}) {
      ui::UserReplaceText(f.wwDBLookupCombo6, typed);
      EXPECT_EQ(f.wwTblHist->FieldByName("Num").AsInteger(), num) << typed;
    }
  });
}

TEST_F(History, RankGatesReinstatingAndTheNoPostingChoice) {
  struct Case {
    int rank;
    bool noPostingShown;
    bool reinstates;
  } cases[] = {{2, false, false}, {3, false, true}, {4, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    Fresh();
    OpenShop(c.rank);
    Show(0, [&](THistInvF& f) {
      EXPECT_EQ(f.ReinstalaSinPostear1.Visible(), c.noPostingShown);
      f.wwDBLookupCombo5.SetFocus();
      EXPECT_EQ(f.wwDBLookupCombo5.Color(), ui::clYellow);
      f.Type("1001\r");
      EXPECT_EQ(f.wwDBEdit1.Text(), "1001");
      f.SpeedButton1.UserClick();
    });
    EXPECT_EQ(RowOf(*owned, "inv", "Num", 1001, {"Num"}).empty(), !c.reinstates);
  }
}

TEST_F(History, WithoutPostingTheMoneyStays) {
  OpenShop(4);
  Show(1001, [&](THistInvF& f) {
    f.ReinstalaSinPostear1.Click();
    EXPECT_TRUE(f.ReinstalaSinPostear1.Checked());
    f.SpeedButton1.UserClick();
  });
  EXPECT_FALSE(RowOf(*owned, "inv", "Num", 1001, {"DateP"})["DateP"].empty());
  EXPECT_EQ(paytest::CountRows(*owned, "trans"), 1);
}

TEST_F(History, NumberEntryModeReinstatesTheTypedTicket) {
  OpenShop();
  Show(0, [&](THistInvF& f) {
    f.Reinstalaalentrarnumero1.Click();
    EXPECT_TRUE(f.Edit1.Visible());
    EXPECT_TRUE(f.ReinstalaSinPostear1.Checked()) << "the mode checks both items";
    f.Reinstalaalentrarnumero1.Click();
    EXPECT_FALSE(f.Edit1.Visible());
    EXPECT_FALSE(f.ReinstalaSinPostear1.Checked());
    f.Reinstalaalentrarnumero1.Click();
    f.ReinstalaSinPostear1.Click();  // posted this time
    f.wwDBLookupCombo5.SetFocus();
    f.Type("1001\r");
    EXPECT_EQ(f.wwDBLookupCombo5.Text(), "");
  });
  EXPECT_EQ(paytest::CountRows(*owned, "trans"), 2);
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 1001, {"DateP"})["DateP"], "");
  moneycheck::ExpectMoneyAddsUp(*owned, before);
}

// Enter on an empty number asks for it with the invoice-number dialog in
// its reinstating mode: an open ticket is named active and stays as it is;
// a delivered one is named by its client and copied back.
TEST_F(History, AnEmptyNumberIsAskedForWithTheInvoiceNumberDialog) {
  garments::RegisterInvoiceDialogs();
  OpenShop();
  struct Case {
    const char* number;
    const char* label;
    bool reopened;
  } cases[] = {{"1002", "Factura Activa", false}, {"1001", "Rivera, Ana", true}};
  for (const Case& c : cases) {
    std::string caption, label;
    h.driver.OnModal("TChangeInvF", [&](ui::Form& f) {
      auto& d = dynamic_cast<garments::TChangeInvF&>(f);
      caption = d.Caption();
      EXPECT_TRUE(d.EditN1.Focused());
      d.Type(c.number);
      d.PressKey(ui::vk::Tab);
      label = d.Label1.Caption();
      EXPECT_EQ(d.BitBtn1.Enabled(), c.reopened) << "OK only for a delivered ticket";
      (d.BitBtn1.Enabled() ? d.BitBtn1 : d.BitBtn2).UserClick();
    });
    Show(0, [&](THistInvF& f) {
      // Number entry, without posting (the window's form keeps the menu's
      // check but hides the box at each showing).
      if (f.Reinstalaalentrarnumero1.Checked()) f.Reinstalaalentrarnumero1.Click();
      f.Reinstalaalentrarnumero1.Click();
      f.Edit1.SetFocus();
      f.Type("\r");
      EXPECT_EQ(f.Edit1.Text(), "");
    });
    EXPECT_EQ(caption, "Reinstala Factura #");
    EXPECT_EQ(label, c.label) << c.number;
    EXPECT_EQ(paytest::CountRows(*owned, "trans"), 1) << "nothing posted";
  }
  // 1001 is open again, with both tickets' lines.
  EXPECT_EQ(paytest::CountRows(*owned, "inv"), 2);
}

// The main window's history is one form for the run: its menu checks stay
// from one opening to the next; a look at one ticket has a form of its own.
TEST_F(History, TheWindowsHistoryKeepsItsMenuChecksADrillDownHasItsOwn) {
  OpenShop();
  const ui::Form* first = nullptr;
  Show(0, [&](THistInvF& f) {
    first = &f;
    f.ReinstalaSinPostear1.Click();
  });
  Show(0, [&](THistInvF& f) {
    EXPECT_EQ(&f, first);
    EXPECT_TRUE(f.ReinstalaSinPostear1.Checked());
  });
  Show(1001, [&](THistInvF& f) {
    EXPECT_NE(&f, first);
    EXPECT_FALSE(f.ReinstalaSinPostear1.Checked());
    EXPECT_EQ(f.wwDBEdit1.Text(), "1001");
  });
  Show(0, [&](THistInvF& f) { EXPECT_EQ(&f, first); });
}

// A voucher of both tickets posted to the hotel's account as the hotel
// accounts post it; 1002 is then deleted from the history with the form's
// own button. Voiding the voucher from the menu reopens 1001 and gives both
// shares back to the hotel, each on a journal row: the hotel owes what it
// owed before and the books agree.
TEST_F(History, VoidVoucherFromTheMenuBooksEveryShareItTakesBack) {
  OpenShop(5, false);
  {
    kdb::TKDBTable& pat = owned->Open("pat");
    apptest::ShopData::Append(pat, {{"Num", "500"}, {"Num2", "0"}, {"LastNames", "Hotel Sol"}, {"Balance", "10"}});
    pat.Close();
    kdb::TKDBTable& inv = owned->Open("inv");
    for (inv.First(); !inv.Eof(); inv.Next()) {
      inv.Edit();
      inv.FieldByName("WhoP").SetAsLargeInt(500);
      inv.Post();
    }
    inv.Close();
  }
  owned->With("CondNum", {{{"ConduceNum", "76"}}}).With("Cond").With("voucherlog");
  before = moneycheck::TakeMoneyBaseline(*owned);
  customers::VoucherPosting post;
  post.Tickets = {1001, 1002};
  post.BillTo = 500;
  post.Today = app::TodayNumber();
  post.Now = 0.5;
  ASSERT_EQ(customers::PostVoucher(owned->Database(), post).Posted, (std::vector<int>{1001, 1002}));
  EXPECT_EQ(RowOf(*owned, "pat", "Num", 500, {"Balance"})["Balance"], "40") << "10 + 20.00 + 10.00, no taxes";
  moneycheck::ExpectMoneyAddsUp(*owned, before);
  h.dialogs.Answer(ui::mrYes);
  Show(1002, [&](THistInvF& f) { f.SpeedButton6.UserClick(); });
  ASSERT_TRUE(RowOf(*owned, "hist", "Num", 1002, {"Num"}).empty()) << "1002 has left the history";

  Show(0, [&](THistInvF& f) {
    EXPECT_FALSE(f.Edit2.Visible());
    f.CancelaVoucher1.Click();
    EXPECT_TRUE(f.SpeedButton9.Visible());
    EXPECT_TRUE(f.Edit2.Focused());
    f.Type("76");
    h.dialogs.Answer(ui::mrYes).Answer(ui::mrOk);
    f.SpeedButton9.UserClick();
    EXPECT_EQ(h.dialogs.Texts().back(), "No Voucher");
    f.Edit2.Text = "77";
    h.dialogs.Answer(ui::mrNo);  // the manager thinks again: nothing changes
    f.SpeedButton9.UserClick();
    EXPECT_EQ(h.dialogs.Texts().back(), "Anular el voucher 77 y reinstalar sus facturas?");
    EXPECT_FALSE(RowOf(*owned, "Cond", "CondNum", 77, {"Total"}).empty());
    EXPECT_EQ(paytest::CountRows(*owned, "trans"), 2);
    h.dialogs.Answer(ui::mrYes);
    f.SpeedButton9.UserClick();
    EXPECT_EQ(f.wwDBEdit1.Text(), "1001");
  });
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 1001, {"DateP"})["DateP"], "");
  EXPECT_TRUE(RowOf(*owned, "inv", "Num", 1002, {"Num"}).empty());
  EXPECT_TRUE(RowOf(*owned, "Cond", "CondNum", 77, {"Total"}).empty());
  EXPECT_EQ(paytest::CountRows(*owned, "trans"), 4) << "each ticket's charge and its reversal";
  EXPECT_EQ(RowOf(*owned, "pat", "Num", 500, {"Balance"})["Balance"], "10");
  moneycheck::ExpectMoneyAddsUp(*owned, before);
}

// Two tickets of a guest billed to the hotel's account on one account
// invoice, through the invoice form: each leaves the counter delivered on
// the day billed and the history says it was billed. Reinstated, one by
// "Reinstalar" and one by its number, each gives its charge back to the
// account on a reversing row of the billing day: no cash goes out, no day
// row of another date appears, and the account owes what it owed before.
TEST_F(History, ATicketBilledToAnAccountIsDeliveredAndReinstatedOffTheAccount) {
  paytest::Shop shop = custtest::HotelMarShop();
  shop.tickets[0].Toti = 2;
  Open(shop, "AA", 5);
  custtest::ListOnTheAccount(*owned);
  before = moneycheck::TakeMoneyBaseline(*owned);

  custtest::BillThroughTheForm(h, *pos,
                               [](customers::TARmiF& billing) { EXPECT_EQ(billing.LabTotal.Caption(), "$234.00"); });
  EXPECT_TRUE(RowOf(*owned, "inv", "Num", 701, {"Num"}).empty());
  const double today = app::TodayNumber();
  auto balance = [&] { return custtest::HotelMarBalance(*owned); };
  EXPECT_EQ(balance(), "244");
  moneycheck::ExpectMoneyAddsUp(*owned, before);

  // The history: delivered on the billing day, shown billed to the account.
  Show(701, [&](THistInvF& f) {
    EXPECT_EQ(f.wwTblHist->FieldByName("DateP").AsDateTime(), today);
    EXPECT_NE(f.wwDBEdit5.Text(), "");
    EXPECT_TRUE(f.LabBilled.Visible());
    EXPECT_EQ(f.LabBilled.Caption(), "Facturada a cuenta 7875551234");
    EXPECT_TRUE(f.SpeedButton1.Visible());
    f.SpeedButton1.UserClick();
    EXPECT_FALSE(f.LabBilled.Visible()) << "open again";
  });
  EXPECT_EQ(balance(), "117") << "701's 127.00 back off the account";
  moneycheck::ExpectMoneyAddsUp(*owned, before);

  Show(0, [&](THistInvF& f) {
    f.Reinstalaalentrarnumero1.Click();
    f.ReinstalaSinPostear1.Click();  // posted
    f.wwDBLookupCombo5.SetFocus();
    f.Type("702\r");
  });
  EXPECT_EQ(balance(), "10") << "702's 107.00 back off the account too";
  EXPECT_EQ(RowOf(*owned, "inv", "Num", 702, {"DateP"})["DateP"], "");
  moneycheck::ExpectMoneyAddsUp(*owned, before);

  // Each reversal: no money moved, the charge taken back from the account,
  // on the billing day.
  kdb::TKDBTable& t = owned->Open("trans");
  int reversals = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    EXPECT_EQ(t.FieldByName("Date").AsDateTime(), today) << "RecNum " << t.FieldByName("RecNum").AsInteger();
    if (t.FieldByName("Type").AsString() != "R") continue;
    ++reversals;
    EXPECT_EQ(t.FieldByName("Pat").AsLargeInt(), 7875551234);
    EXPECT_EQ(t.FieldByName("Pay").AsCurrency(), kdb::Currency());
    EXPECT_EQ(t.FieldByName("Cash").AsCurrency(), kdb::Currency());
    EXPECT_EQ(t.FieldByName("Credit").AsCurrency(),
              kdb::Currency::FromDouble(t.FieldByName("InvNum").AsInteger() == 701 ? -127 : -107));
  }
  t.Close();
  EXPECT_EQ(reversals, 2);
  kdb::TKDBTable& d = owned->Open("day");
  EXPECT_EQ(d.RecordCount(), 1) << "one day row: the billing day's";
  ASSERT_TRUE(d.Locate("Date", kdb::TKDBVariant::DateTime(today), 0));
  for (const char* f : {"TotDollarIn", "Cash", "Credit", "Tax1"}) EXPECT_EQ(d.FieldByName(f).AsCurrency(), kdb::Currency()) << f;
  EXPECT_EQ(d.FieldByName("ReinstInv").AsInteger(), 2);
  d.Close();
}

// "Remover Prepago" (rank 5): a typed open ticket lists its prepayments;
// the button, shown while the list has the focus, adds the reversal.
TEST_F(History, PrepaymentRemovedThroughItsForm) {
  for (int rank : {4, 5}) {
    SCOPED_TRACE(rank);
    Fresh();
    OpenShop(rank, false);
    payments::PaymentInput in;
    in.InvNum = 1002;
    in.Paid = kdb::Currency::FromDouble(4.00);
    in.PayMethod = payments::kCash;
    in.Oper = "AA";
    in.Client = {5551234, 0};
    in.Today = app::TodayNumber();
    in.TimeOfDay = 0.4;
    payments::PostPrepayment(owned->Database(), in);
    bool opened = false;
    moneycheck::ExpectMoneyAddsUp(*owned, before);
    if (rank == 5) h.driver.OnModal("TRemovePrepF", [&](ui::Form& form) {
      opened = true;
      auto& f = dynamic_cast<garments::TRemovePrepF&>(form);
      EXPECT_FALSE(f.SpeedButton1.Visible());
      f.Type("1002\r");
      EXPECT_TRUE(f.wwDBGrid1.Focused());
      EXPECT_TRUE(f.SpeedButton1.Visible());
      EXPECT_EQ(f.QTrans->RecordCount(), 1);
      h.dialogs.Answer(ui::mrNo);
      f.SpeedButton1.UserClick();
      EXPECT_EQ(f.QTrans->RecordCount(), 1) << "answered No: nothing reversed";
      h.dialogs.Answer(ui::mrYes);
      f.SpeedButton1.UserClick();
      EXPECT_EQ(f.QTrans->RecordCount(), 2) << "the reversal joins the list";
      // The same prepayment a second time: said at once, nothing asked;
      // the deposit stays at 0.
      f.QTrans->First();
      const size_t said = h.dialogs.Texts().size();
      h.dialogs.Answer(ui::mrOk);
      f.SpeedButton1.UserClick();
      EXPECT_EQ(h.dialogs.Texts().size(), said + 1);
      EXPECT_EQ(h.dialogs.Texts().back(), "Este prepago ya fue removido; no se cambio nada");
      EXPECT_EQ(f.QTrans->RecordCount(), 2);
      // The reversal itself is never reversed.
      f.QTrans->Last();
      h.dialogs.Answer(ui::mrOk);
      f.SpeedButton1.UserClick();
      EXPECT_EQ(f.QTrans->RecordCount(), 2);
      form.ModalResult = ui::mrOk;
    });
    Show(0, [&](THistInvF& f) { f.SpeedButton7.UserClick(); });
    EXPECT_EQ(opened, rank == 5);
    EXPECT_EQ(paytest::CountRows(*owned, "trans"), rank == 5 ? 2 : 1);
    EXPECT_EQ(RowOf(*owned, "inv", "Num", 1002, {"Deposit"})["Deposit"], rank == 5 ? "0" : "4");
    moneycheck::ExpectMoneyAddsUp(*owned, before);
  }
}

// Money given back that a card paid (a deposit removed, a ticket
// reinstated) is written as negative card rows; the clerk is told to refund
// the card at the terminal, which the program does not do. Cash is not.
TEST_F(History, MoneyGivenBackToACardIsToBeRefundedAtTheTerminal) {
  const std::string word = "a la tarjeta del cliente en el terminal";
  size_t from = 0;  // the words said since the step began
  auto toldCard = [&](const std::string& amount) {
    int n = 0;
    const auto texts = h.dialogs.Texts();
    for (size_t i = from; i < texts.size(); ++i) n += texts[i].find("Devuelva " + amount + " " + word) != std::string::npos;
    return n;
  };
  for (int method : {payments::kVisa, payments::kCash}) {
    SCOPED_TRACE(method);
    // A deposit of 4.00 removed.
    Fresh();
    OpenShop(5, false);
    payments::PaymentInput in;
    in.InvNum = 1002;
    in.Paid = kdb::Currency::FromDouble(4.00);
    in.PayMethod = method;
    in.Oper = "AA";
    in.Client = {5551234, 0};
    in.Today = app::TodayNumber();
    in.TimeOfDay = 0.4;
    payments::PostPrepayment(owned->Database(), in);
    h.dialogs.AcknowledgeMessages();
    from = h.dialogs.Texts().size();
    h.driver.OnModal("TRemovePrepF", [&](ui::Form& form) {
      auto& f = dynamic_cast<garments::TRemovePrepF&>(form);
      f.Type("1002\r");
      h.dialogs.Answer(ui::mrYes);
      f.SpeedButton1.UserClick();
      form.ModalResult = ui::mrOk;
    });
    Show(0, [&](THistInvF& f) { f.SpeedButton7.UserClick(); });
    EXPECT_EQ(RowOf(*owned, "inv", "Num", 1002, {"Deposit"})["Deposit"], "0");
    EXPECT_EQ(toldCard("4.00"), method == payments::kVisa ? 1 : 0);

    // A ticket paid 21.40 reinstated.
    Fresh();
    OpenShop(5, true, method);
    h.dialogs.AcknowledgeMessages();
    from = h.dialogs.Texts().size();
    Show(1001, [&](THistInvF& f) { f.SpeedButton1.UserClick(); });
    kdb::Currency cardBack;
    kdb::TKDBTable& t = owned->Open("trans");
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("Type").AsString() == "R") cardBack += t.FieldByName("Card").AsCurrency();
    t.Close();
    EXPECT_EQ(cardBack, method == payments::kVisa ? kdb::Currency::FromDouble(-21.40) : kdb::Currency());
    EXPECT_EQ(toldCard("21.40"), method == payments::kVisa ? 1 : 0);
    moneycheck::ExpectMoneyAddsUp(*owned, before);
  }
}

TEST_F(History, DeleteNeedsRankFive) {
  for (int rank : {4, 5}) {
    SCOPED_TRACE(rank);
    Fresh();
    OpenShop(rank);
    Show(1001, [&](THistInvF& f) {
      if (rank == 5) {
        h.dialogs.Answer(ui::mrNo);
        f.SpeedButton6.UserClick();
        EXPECT_EQ(h.dialogs.Texts().back(), "Borrar la factura 1001 del historial?");
        EXPECT_FALSE(RowOf(*owned, "hist", "Num", 1001, {"Num"}).empty()) << "answered No: kept";
        h.dialogs.Answer(ui::mrYes);
      }
      f.SpeedButton6.UserClick();
    });
    EXPECT_EQ(RowOf(*owned, "hist", "Num", 1001, {"Num"}).empty(), rank == 5);
  }
  // A reinstated ticket is open again: its history copy stays.
  Fresh();
  OpenShop();
  Show(1001, [&](THistInvF& f) {
    f.SpeedButton1.UserClick();
    h.dialogs.Answer(ui::mrOk);
    f.SpeedButton6.UserClick();
    EXPECT_EQ(h.dialogs.Texts().back(), "Factura Activa");
  });
  EXPECT_FALSE(RowOf(*owned, "hist", "Num", 1001, {"Num"}).empty());
  moneycheck::ExpectMoneyAddsUp(*owned, before);
}

TEST_F(History, ConveyorViewIsLogged) {
  OpenShop();
  Show(1001, [&](THistInvF& f) { f.SpeedButton3.UserClick(); });
  auto row = RowOf(*owned, "ConvVw", "Pat", 5551234, {"Oper", "Wsid", "Date"});
  EXPECT_EQ(row["Oper"], "AA");
  EXPECT_EQ(row["Wsid"], "1");
  EXPECT_EQ(row["Date"], "2026-01-05");
}

TEST_F(History, CopyToPdfReadsBack) {
  OpenShop();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("histcopy" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  Show(1001, [&](THistInvF& f) {
    f.SBPDF.Click();
    f.SpeedButton8.UserClick();
  });
  std::filesystem::current_path(old);
  const std::string pdf = (dir / "Invoicef.pdf").string();
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
  for (const char* s : {"Tintoreria Sol y Luna del Este", "Gracias", "Vuelva pronto", "1001", "Rivera, Ana", "Camisa",
                        "Pantalon", "10.00", "21.40", "Ma 6"})
    EXPECT_NE(text.find(s), std::string::npos) << s << " in\n" << text;
  const std::string info = Shell("pdfinfo '" + pdf + "'");
  EXPECT_NE(info.find("Invoice"), std::string::npos) << info;
  EXPECT_NE(info.find("Cleaners"), std::string::npos) << info;
  std::filesystem::remove_all(dir);
}

// The copy's two captions from "Inv_Text2" are the receipts' tax captions:
// before the first "/" and up to 35 characters after it; a text without
// "/" is the second caption alone.
TEST_F(History, TheCopysCaptionsSplitInvText2AsTheReceiptsDo) {
  struct Case {
    std::string text, first, second;
  } cases[] = {{"IVU/MUN", "IVU", "MUN"}, {"IVU", "", "IVU"}};
  OpenShop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    {
      kdb::TKDBTable& sys = owned->Open("system");
      sys.First();
      sys.Edit();
      sys.FieldByName("Inv_Text2").SetAsString(c.text);
      sys.Post();
      sys.Close();
    }
    const std::vector<std::string> page = CopyPage(1001);
    ASSERT_GE(page.size(), 3u);
    EXPECT_EQ(page[1], c.first);
    EXPECT_EQ(page[2], c.second);
  }
}

// A line without pieces prints no quantity on the copy.
TEST_F(History, TheCopyPrintsNoQuantityForALineWithoutPieces) {
  OpenShop();
  garmtest::SetLinePieces(*owned, "histl", "Camisa", 1, 0);
  const std::vector<std::string> page = CopyPage(1001);
  const auto at = [&](const std::string& text) { return std::find(page.begin(), page.end(), text) - page.begin(); };
  ASSERT_LT(at("Camisa"), std::ptrdiff_t(page.size()));
  ASSERT_LT(at("Pantalon"), std::ptrdiff_t(page.size()));
  EXPECT_EQ(page[size_t(at("Camisa") - 1)], "2") << "two shirts";
  EXPECT_EQ(page[size_t(at("Pantalon") - 1)], "10.00") << "no quantity: the shirts' amount comes before";
}

TEST_F(History, PaymentReceiptOfThePaidDayOnTheInvoicePrinter) {
  OpenShop();
  app::TVariablesStore vars;
  vars.InvoicePrinter = "Facturas";
  pos->VariablesF = &vars;
  std::vector<std::pair<std::string, std::string>> jobs;
  rpt::SetPrinterSubmit([&](const std::string& queue, const std::string& pdf, const std::string&, int) {
    jobs.push_back({queue, pdf});
  });
  Show(1001, [&](THistInvF& f) { f.SpeedButton2.UserClick(); });
  rpt::SetPrinterSubmit(nullptr);
  pos->VariablesF = nullptr;
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].first, "Facturas");
  const std::string pdf = owned->Folder() + "/receipt.pdf";
  std::ofstream(pdf, std::ios::binary | std::ios::trunc) << jobs[0].second;
  const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
  for (const char* s : {"RECIBO", "1001", "21.40", "AA", "5551234"})
    EXPECT_NE(text.find(s), std::string::npos) << s << " in\n" << text;
}

TEST(HistoryCopy, FiguresAsPrinted) {
  EXPECT_EQ(garments::CopyPaperInches(10), 9.0);
  EXPECT_EQ(garments::CopyAmountText(kdb::Currency::FromDouble(12.5)), "12.50");
  EXPECT_EQ(garments::CopyAmountText(kdb::Currency::FromDouble(-3)), "-3.00");
  // 2026-03-01 is a Sunday.
  EXPECT_EQ(garments::CopyDueDayText(46082), "Do 1");
  EXPECT_EQ(garments::CopyDueDayText(46083), "Lu 2");
}

// The tag list: a tag number typed in the search lands on its row, and a
// click on the row opens its ticket's history; the lot filter takes a
// number only; the purge of tags older than 180 days asks a manager first.
TEST_F(History, TheTagListFindsATicketByItsTagNumber) {
  paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(1001, "20.00", "1.40")});
  shop.extra["Tag"] = {
      {{"InvNum", "1002"}, {"TagNum", "1207"}, {"Color", "A"}, {"NumP", "5"}, {"LotNum", "12"}, {"Date", "2025-06-01"}},
      {{"InvNum", "1001"}, {"TagNum", "3555"}, {"Color", "R"}, {"NumP", "3"}, {"LotNum", "12"}, {"Date", "2026-01-05"}},
      {{"InvNum", "1001"}, {"TagNum", "4100"}, {"Color", "R"}, {"NumP", "3"}, {"LotNum", "41"}, {"Date", "2026-01-05"}}};
  Open(shop, "AA", 5);
  std::string opened;
  h.driver.OnModal("THistInvF", [&](ui::Form& f) {
    opened = dynamic_cast<THistInvF&>(f).wwDBEdit1.Text();
    f.ModalResult = ui::mrOk;
  });
  h.driver.OnModal("TViewTagF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TViewTagF&>(form);
    ASSERT_TRUE(f.EdSearch.Focused());
    f.Type("3555");
    EXPECT_EQ(f.TblTag->FieldByName("InvNum").AsInteger(), 1001);
    EXPECT_EQ(f.wwDBGrid1.CellText(1, 0), "3555");
    const std::filesystem::path pictures = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pictures";
    std::filesystem::create_directories(pictures);
    ui::qt::SaveFormImage(f, (pictures / "tag_list.png").string());
    EXPECT_TRUE(std::filesystem::exists(pictures / "tag_list.png"));
    f.wwDBGrid1.UserClickCell(1, 0);
    EXPECT_EQ(opened, "1001") << "the ticket of tag 3555";
    // The lot filter.
    f.Edit1.SetFocus();
    f.Type("41\r");
    EXPECT_EQ(f.TblTag->RecordCount(), 1);
    h.dialogs.AcknowledgeMessages();
    ui::UserReplaceText(f.Edit1, "4 or 1=1");
    f.Edit1.SetFocus();
    f.PressKey(ui::vk::Return);
    EXPECT_EQ(h.dialogs.Texts().back(), "El lote es un numero: 4 or 1=1");
    ui::UserReplaceText(f.Edit1, "");
    f.Edit1.SetFocus();
    f.PressKey(ui::vk::Return);
    EXPECT_EQ(f.TblTag->RecordCount(), 3);
    // The purge: answered No, then Yes.
    h.dialogs.Answer(ui::mrNo);
    f.SBPurge.UserClick();
    EXPECT_EQ(f.TblTag->RecordCount(), 3);
    h.dialogs.Answer(ui::mrYes);
    f.SBPurge.UserClick();
    EXPECT_EQ(h.dialogs.Texts().back(), "1 tags borrados");
    EXPECT_EQ(f.TblTag->RecordCount(), 2);
    form.ModalResult = ui::mrClose;
  });
  app::ShowForm("TViewTagF", "Tags", app::FormContext{pos, {}});
  EXPECT_EQ(paytest::CountRows(*owned, "Tag"), 2);
}

// "&ANADIR" on the tag list: the tags typed there belong to the ticket typed
// in "# Fact" (found among the open tickets, its client shown), not to
// whatever ticket the counter has in hand; an unknown number keeps the
// focus; the pieces are that ticket's; an empty piece digit does not end
// the entry, Close does; then the list is writable on a new row.
TEST_F(History, TagsAddedFromTheTagListBelongToTheTicketTypedThere) {
  paytest::Ticket a = paytest::MakeTicket(1001, "20.00", "1.40");
  a.Toti = 3;
  a.Toti2 = 1;
  a.PatName = "Rivera, Ana";
  paytest::Ticket b = paytest::MakeTicket(1002, "10.00", "0.70");
  b.Toti = 9;
  paytest::Shop shop = paytest::ShopOf({a, b});
  shop.extra["Tag"] = {};
  Open(shop, "AA", 5);
  pos->wwDBEInvNum.Text = "1002";  // the counter's ticket in hand is another one
  h.driver.OnModal("TEnterTgF", [&](ui::Form& form) {
    auto& t = dynamic_cast<garments::TEnterTgF&>(form);
    ASSERT_TRUE(t.wwDBEdit4.Visible());
    ASSERT_TRUE(t.wwDBEdit4.Focused()) << "the ticket number first";
    t.Type("777\r");
    EXPECT_TRUE(t.wwDBEdit4.Focused()) << "no open ticket 777";
    EXPECT_EQ(t.Label3.Caption(), "");
    ui::UserReplaceText(t.wwDBEdit4, "1001");
    t.PressKey(ui::vk::Return);
    EXPECT_EQ(t.Label3.Caption(), "Rivera, Ana");
    EXPECT_TRUE(t.wwDBEdit1.Focused());
    t.Type("a3555\r");
    EXPECT_TRUE(t.wwDBEdit4.Focused()) << "back to the ticket number for the next tag";
    // The next tag on the touch keyboard: Enter keeps the ticket.
    for (char32_t k : std::u32string(U"\rB212\r")) t.Keyboard.KeyOf(k)->UserClick();
    EXPECT_EQ(t.Label5.Caption(), "   A3 555   B2 12");
    ui::qt::SaveFormImage(t, kalvotest::PicturePath("tag_entry_from_list.png"));
    EXPECT_TRUE(std::filesystem::exists(kalvotest::PicturePath("tag_entry_from_list.png")));
    t.wwDBEdit2.SetFocus();
    t.wwDBEdit3.SetFocus();  // leaving an empty piece digit goes on
    EXPECT_EQ(form.ModalResult(), 0);
    t.BitBtn1.UserClick();
  });
  h.driver.OnModal("TViewTagF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TViewTagF&>(form);
    f.SBAdd.UserClick();
    EXPECT_FALSE(f.wwDBGrid1.ReadOnly) << "writable after the entry";
    EXPECT_EQ(f.TblTag->State(), kdb::dsInsert);
    f.TblTag->Cancel();
    form.ModalResult = ui::mrClose;
  });
  app::ShowForm("TViewTagF", "Tags", app::FormContext{pos, {}});
  kdb::TKDBTable& tag = owned->Open("Tag");
  ASSERT_EQ(tag.RecordCount(), 2);
  ASSERT_TRUE(tag.Locate("TagNum", kdb::TKDBVariant::Integer(212), 0));
  EXPECT_EQ(tag.FieldByName("InvNum").AsInteger(), 1001);
  EXPECT_EQ(tag.FieldByName("Color").AsString(), "B");
  ASSERT_TRUE(tag.Locate("TagNum", kdb::TKDBVariant::Integer(3555), 0));
  EXPECT_EQ(tag.FieldByName("InvNum").AsInteger(), 1001);
  EXPECT_EQ(tag.FieldByName("Color").AsString(), "A");
  EXPECT_EQ(tag.FieldByName("NumP").AsInteger(), 4) << "the pieces of ticket 1001";
  tag.Close();
}

// "&EDITAR" and "&ANADIR" make the list's cells take typing: a tag's
// pieces changed in place, a row added in the grid (dated today).
TEST_F(History, TheTagListTakesTypingAfterEditarAndAnadir) {
  paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(1001, "20.00", "1.40")});
  shop.extra["Tag"] = {{{"InvNum", "1001"}, {"TagNum", "3555"}, {"NumP", "3"}, {"Date", "2026-01-05"}}};
  Open(shop, "AA", 5);
  h.driver.OnModal("TEnterTgF", [](ui::Form& form) { dynamic_cast<garments::TEnterTgF&>(form).BitBtn1.UserClick(); });
  h.driver.OnModal("TViewTagF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TViewTagF&>(form);
    f.SBEdit.UserClick();
    EXPECT_TRUE(f.wwDBGrid1.Focused());
    f.wwDBGrid1.SetSelectedIndex(3);  // "Piezas"
    f.wwDBGrid1.UserEditCell("4");
    f.wwDBGrid1.PostEditor();
    f.TblTag->Post();
    f.SBAdd.UserClick();  // nothing typed in the entry form: a new row in the grid
    ASSERT_EQ(f.TblTag->State(), kdb::dsInsert);
    f.wwDBGrid1.SetSelectedIndex(0);
    f.wwDBGrid1.UserEditCell("4100");
    f.wwDBGrid1.SetSelectedIndex(1);
    f.wwDBGrid1.UserEditCell("1001");
    f.wwDBGrid1.PostEditor();
    f.TblTag->Post();
    // Ctrl+Delete asks first: Cancel keeps the tag.
    h.dialogs.Answer(ui::mrCancel);
    f.wwDBGrid1.SetFocus();
    f.PressKey(ui::vk::Delete, ui::ssCtrl);
    EXPECT_EQ(h.dialogs.Texts().back(), ui::GridDeleteQuestion());
    EXPECT_EQ(f.TblTag->RecordCount(), 2);
    form.ModalResult = ui::mrClose;
  });
  app::ShowForm("TViewTagF", "Tags", app::FormContext{pos, {}});
  EXPECT_EQ(paytest::CountRows(*owned, "Tag"), 2);
  EXPECT_EQ(paytest::RowOf(*owned, "Tag", "TagNum", 3555, {"NumP"})["NumP"], "4");
  kdb::TKDBTable& tag = owned->Open("Tag");
  ASSERT_TRUE(tag.Locate("TagNum", kdb::TKDBVariant::Integer(4100), 0));
  EXPECT_EQ(tag.FieldByName("InvNum").AsInteger(), 1001);
  EXPECT_EQ(tag.FieldByName("Date").AsDateTime(), app::TodayNumber());
  tag.Close();
}

// "&Buscar Tag" is the locate dialog on the tag number: a text anywhere in
// it, the first row holding it, then the next.
TEST_F(History, BuscarTagLocatesATextAnywhereInTheTagNumber) {
  paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(1001, "20.00", "1.40")});
  shop.extra["Tag"] = {{{"InvNum", "1002"}, {"TagNum", "1207"}, {"Date", "2026-01-05"}},
                       {{"InvNum", "1001"}, {"TagNum", "3555"}, {"Date", "2026-01-05"}},
                       {{"InvNum", "1003"}, {"TagNum", "4100"}, {"Date", "2026-01-05"}}};
  Open(shop, "AA", 5);
  std::string offered;
  std::vector<int> found;
  garments::TViewTagF* list = nullptr;
  h.driver.OnModal("TLocateDlg", [&](ui::Form& form) {
    auto& d = dynamic_cast<ui::TLocateDlg&>(form);
    offered = d.FieldBox.Text();
    d.Type("55");
    d.FirstButton.UserClick();
    found.push_back(list->TblTag->FieldByName("TagNum").AsInteger());
    ui::UserReplaceText(d.ValueBox, "0");
    d.FirstButton.UserClick();
    found.push_back(list->TblTag->FieldByName("TagNum").AsInteger());
    d.NextButton.UserClick();
    found.push_back(list->TblTag->FieldByName("TagNum").AsInteger());
    form.ModalResult = ui::mrOk;
  });
  h.driver.OnModal("TViewTagF", [&](ui::Form& form) {
    list = &dynamic_cast<garments::TViewTagF&>(form);
    list->SBFind.UserClick();
    form.ModalResult = ui::mrClose;
  });
  app::ShowForm("TViewTagF", "Tags", app::FormContext{pos, {}});
  EXPECT_EQ(offered, "TagNum");
  EXPECT_EQ(found, (std::vector<int>{3555, 1207, 4100}));
}

// The purge is all or nothing: a tag held at another workstation stops it
// before any row goes, and the operator is told; once free, it runs.
TEST_F(History, TheTagPurgeDeletesAllItsRowsOrNone) {
  paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(1001, "20.00", "1.40")});
  for (const char* tag : {"1201", "1202", "1203"})
    shop.extra["Tag"].push_back({{"InvNum", "998"}, {"TagNum", tag}, {"Date", "2025-06-01"}});
  shop.extra["Tag"].push_back({{"InvNum", "1001"}, {"TagNum", "3555"}, {"Date", "2026-01-05"}});
  Open(shop, "AA", 5);
  auto other = garmtest::HoldRowElsewhere(owned->Folder(), "Tag", "TagNum", 1202);
  h.driver.OnModal("TViewTagF", [&](ui::Form& form) {
    auto& f = dynamic_cast<garments::TViewTagF&>(form);
    h.dialogs.AcknowledgeMessages();
    h.dialogs.Answer(ui::mrYes);
    f.SBPurge.UserClick();
    EXPECT_EQ(h.dialogs.Texts().back().rfind("No se borro ningun tag: ", 0), 0u) << h.dialogs.Texts().back();
    EXPECT_EQ(f.TblTag->RecordCount(), 4);
    other.reset();  // the other workstation lets go
    h.dialogs.Answer(ui::mrYes);
    f.SBPurge.UserClick();
    EXPECT_EQ(h.dialogs.Texts().back(), "3 tags borrados");
    form.ModalResult = ui::mrClose;
  });
  app::ShowForm("TViewTagF", "Tags", app::FormContext{pos, {}});
  EXPECT_EQ(paytest::CountRows(*owned, "Tag"), 1);
}

// Below a manager the purge is refused before anything is asked.
TEST_F(History, TheTagPurgeNeedsAManager) {
  paytest::Shop shop = paytest::ShopOf({paytest::MakeTicket(1001, "20.00", "1.40")});
  shop.extra["Tag"] = {{{"InvNum", "1002"}, {"TagNum", "1207"}, {"Date", "2025-06-01"}}};
  Open(shop, "AA", 3);
  h.dialogs.Answer(ui::mrOk);
  h.driver.OnModal("TViewTagF", [&](ui::Form& form) {
    dynamic_cast<garments::TViewTagF&>(form).SBPurge.UserClick();
    form.ModalResult = ui::mrClose;
  });
  app::ShowForm("TViewTagF", "Tags", app::FormContext{pos, {}});
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{"No tiene autorizacion para esta rutina"});
  EXPECT_EQ(paytest::CountRows(*owned, "Tag"), 1);
}

}  // namespace
