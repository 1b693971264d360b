// The invoice-number dialog and the transaction finder on a counter,
// driven through their controls: the dialog's answers by mode and number,
// a ticket held by another workstation (a real process), the Insert key;
// the finder's search window from the ticket's dates, the client mode with
// its debts filter, and its printed list.

#include <gtest/gtest.h>

#include <iostream>
#include <unistd.h>

#include "app/form_registry.h"
#include "garments/invoice_dialogs.h"
#include "platform/report/report.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/garments/support/ticket_holder.h"
#include "tests/support/kdb_test_support.h"

namespace {

using garments::TChangeInvF;
using garments::TTransFindF;

using garmtest::kTicketHolderRole;

// Drives two modal forms, the invoice-number dialog and the transaction finder, against a small
// shop that each test opens first. Work inside a form sits in a script handed to the modal driver
// beforehand, because the showing call comes back only after the form has closed. Dialog and Find
// wrap that order and end the form through ModalResult. The caption picks the dialog's mode; the
// finder works by ticket when invhldpp is filled on the main window, and by client when EditCliNUM
// is made visible before opening.
class Dialogs : public paytest::CounterTest {
 protected:
  void SetUp() override {
    // A new fixture is built for each test, so the flag is static: a plain member would start
    // false again and register the dialogs once per test.
    static bool once = false;
    if (!once) garments::RegisterInvoiceDialogs();
    once = true;
  }
  // 1001 delivered (history only), 1002 open with a deposit of 3.
  void OpenShop() {
    paytest::Ticket open = paytest::MakeTicket(1002, "10.00", "0.70", "3.00");
    paytest::Shop shop = paytest::ShopOf({open});
    paytest::Ticket gone = paytest::MakeTicket(1001, "20.00", "1.40");
    shop.delivered = {gone};
    Open(shop);
  }
  // The dialog with `caption`; `script` types into it, then it is cancelled.
  void Dialog(const std::string& caption, std::function<void(TChangeInvF&)> script) {
    h.driver.OnModal("TChangeInvF", [script](ui::Form& f) {
      script(dynamic_cast<TChangeInvF&>(f));
      // A script that closed the form itself, say by clicking OK, keeps its result; otherwise
      // mrCancel ends the modal showing.
      if (f.ModalResult == ui::mrNone) f.ModalResult = ui::mrCancel;
    });
    app::ShowForm("TChangeInvF", caption, app::FormContext{pos, {}},
                  [&](ui::Form& f) { f.Caption = caption; });
  }
};

// The same number gets opposite answers by mode. Reinstating wants a delivered ticket, so 1001
// passes and 1002 is refused as still active; the other captions want an open one, so 1002 passes.
// A refused number stays in the field when the ticket is active and is wiped when it is not found.
TEST_F(Dialogs, AnswersByModeAndNumber) {
  struct Case {
    const char* caption;
    const char* number;
    const char* label1;
    const char* label2;
    bool ok;
    const char* left;  // the number after the check
  } cases[] = {
      {garments::kReinstateCaption, "1001", "Rivera, Ana", "", true, "1001"},
      {garments::kReinstateCaption, "1002", "Factura Activa", "", false, "1002"},
      {garments::kReinstateCaption, "9999", "9999  Not found", "", false, ""},
      {garments::kChangeCaption, "1001", "1001  Not found", "", false, ""},
      {garments::kChangeCaption, "1002", "Rivera, Ana", "7", true, "1002"},
      {"Pago Adelantado a Factura #", "1002", "Rivera, Ana", "7", true, "1002"},
  };
  OpenShop();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.caption) + " " + c.number);
    Dialog(c.caption, [&](TChangeInvF& f) {
      EXPECT_TRUE(f.EditN1.Focused());
      EXPECT_FALSE(f.BitBtn1.Enabled());
      f.Type(c.number);
      // The check runs on leaving the field, which is why OK is still disabled before the Tab.
      f.PressKey(ui::vk::Tab);
      EXPECT_EQ(f.Label1.Caption(), c.label1);
      EXPECT_EQ(f.Label2.Caption(), c.label2);
      EXPECT_EQ(f.BitBtn1.Enabled(), c.ok);
      EXPECT_EQ(f.EditN1.Text(), c.left);
      // Label2 gets its "7" in change mode too but stays hidden there. The std::string makes this
      // a comparison of text, not of pointers.
      EXPECT_EQ(f.Label2.Visible(), std::string(c.caption) != garments::kChangeCaption);
    });
  }
}

TEST_F(Dialogs, OkHandsTheNumberBack) {
  OpenShop();
  h.driver.OnModal("TChangeInvF", [](ui::Form& f) {
    auto& d = dynamic_cast<TChangeInvF&>(f);
    // The carriage return acts as Enter: the number is checked and the focus moves on to the newly
    // enabled OK.
    f.Type("1002\r");
    EXPECT_TRUE(d.BitBtn1.Focused());
    EXPECT_EQ(d.BitBtn1.Font.Color(), ui::clRed);
    d.BitBtn1.UserClick();
  });
  const garments::InvoiceNumberAnswer a = garments::AskInvoiceNumber(*pos, garments::kChangeCaption);
  EXPECT_EQ(a.ModalResult, ui::mrOk);
  EXPECT_EQ(a.Number, "1002");
}

TEST_F(Dialogs, InsertRepeatsTheLastTicketAndAnEmptyDoubleClickDoesNothing) {
  OpenShop();
  // Insert takes its number from here. The double click comes first, on the empty field, to show
  // that it does not bring the number in.
  pos->NumInvHolder2 = 1002;
  Dialog(garments::kChangeCaption, [&](TChangeInvF& f) {
    f.EditN1.UserDblClick();
    EXPECT_EQ(f.EditN1.Text(), "");
    EXPECT_FALSE(f.BitBtn1.Enabled());
    f.PressKey(ui::vk::Insert);
    EXPECT_EQ(f.EditN1.Text(), "1002");
  });
}

TEST_F(Dialogs, ATicketHeldByAnotherWorkstationCannotBeTaken) {
  OpenShop();
  kdbtest::ScriptedChild other(kTicketHolderRole);
  // The holder is a separate process, so the test waits until it is ready and then for its "held"
  // reply; otherwise the dialog could look at 1002 before the hold exists.
  kdbtest::WaitReady(other, owned->Folder());
  ASSERT_EQ(other.Command("hold 1002"), "held");
  h.dialogs.Answer(ui::mrOk);
  Dialog(garments::kReinstateCaption, [&](TChangeInvF& f) {
    f.Type("1002");
    f.PressKey(ui::vk::Tab);
    EXPECT_EQ(f.EditN1.Text(), "");
    // Without the hold, this mode would answer "Factura Activa" for the open 1002 and keep the
    // number.
    EXPECT_NE(f.Label1.Caption(), "Factura Activa");
  });
  EXPECT_EQ(h.dialogs.Texts(), std::vector<std::string>{garments::kInUseText});
}

// ---- the finder ----

class Finder : public Dialogs {
 protected:
  void OpenFinderShop() {
    paytest::Shop shop = paytest::ShopOf({});
    // 1001 due 1 March, paid 20 March; 1003 due 1 March, never paid.
    shop.extra["hist"] = {
        {{"Num", "1001"}, {"Pat", "5551234"}, {"PatName", "Rivera, Ana"}, {"Date", "2026-02-27"},
         {"Ddate", "2026-03-01"}, {"DateP", "2026-03-20"}},
        {{"Num", "1003"}, {"Pat", "5551234"}, {"PatName", "Rivera, Ana"}, {"Date", "2026-02-27"},
         {"Ddate", "2026-03-01"}}};
    auto t = [](const char* date, int inv, const char* pay, const char* credit, const char* type) {
      return apptest::Row{{"Date", date}, {"InvNum", std::to_string(inv)}, {"Pat", "5551234"}, {"Pat2", "0"},
                          {"Pay", pay},   {"Credit", credit},              {"Type", type}, {"Oper", "AA"}};
    };
    // The dates sit on both sides of each ticket's limit: 19 and 20 May for 1001, 30 April and 1
    // May for 1003. The December rows come before the date in of both tickets, 27 February, so a
    // ticket search leaves them out.
    shop.extra["trans"] = {t("2026-02-27", 1001, "5", "0", "PP"),  t("2026-03-20", 1001, "16.40", "0", ""),
                           t("2026-05-19", 1001, "1", "0", "X"),   t("2026-05-20", 1001, "2", "0", "X"),
                           t("2026-04-30", 1003, "3", "0", ""),    t("2026-05-01", 1003, "4", "0", ""),
                           t("2025-12-20", 1003, "0", "12.00", ""), t("2025-12-21", 1005, "8", "0", "BP"),
                           t("2025-12-22", 1006, "9", "0", "")};
    // A client whose number is a ten-digit telephone.
    apptest::Row wide = t("2025-12-23", 1007, "6", "0", "");
    // 7875551234 does not fit a 32-bit integer and ends in 5551234, the other client's number, so
    // an overflow or a match on the last seven digits would show in the results.
    for (auto& [k, v] : wide)
      if (k == "Pat") v = "7875551234";
    shop.extra["trans"].push_back(wide);
    Open(shop);
  }
  std::vector<std::string> Rows(TTransFindF& f) {
    std::vector<std::string> out;
    kdb::TDataSet& ds = *f.DataSource1->DataSet();
    // The walk leaves the dataset at its end, so a test that needs a selected row has to click one
    // afterwards.
    for (ds.First(); !ds.Eof(); ds.Next())
      out.push_back(ds.FieldByName("InvNum").AsString() + " " + ds.FieldByName("Pay").AsString());
    return out;
  }
  void Find(std::function<void(TTransFindF&)> setup, std::function<void(TTransFindF&)> script) {
    h.driver.OnModal("TTransFindF", [script](ui::Form& f) {
      script(dynamic_cast<TTransFindF&>(f));
      f.ModalResult = ui::mrOk;
    });
    // Ticket mode passes an empty function, and calling an empty std::function throws, hence the
    // check.
    app::ShowForm("TTransFindF", "Transacciones", app::FormContext{pos, {}},
                  [setup](ui::Form& f) { if (setup) setup(dynamic_cast<TTransFindF&>(f)); });
  }
};

TEST_F(Finder, TicketModeSearchesFromTheDateInToSixtyDaysAfterTheLaterOfDueAndPaid) {
  OpenFinderShop();
  struct Case {
    const char* num;
    std::vector<std::string> rows;
  } cases[] = {
      {"1001", {"1001 5", "1001 16.4", "1001 1"}},  // up to 19 May (20 March + 60)
      {"1003", {"1003 3"}},                         // up to 30 April (1 March + 60)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.num);
    pos->invhldpp = c.num;
    Find({}, [&](TTransFindF& f) {
      EXPECT_EQ(f.EditINVNUM.Text(), c.num);
      EXPECT_FALSE(f.CheckBox1.Visible());
      EXPECT_EQ(Rows(f), c.rows);
      // A wider window reruns the search at once.
      f.ToDate.UserSetDateTime(ui::MakeDateTime(2026, 6, 30));
      // The extra row is the 20 May payment for 1001 and the 1 May payment for 1003.
      EXPECT_EQ(Rows(f).size(), c.rows.size() + 1);
    });
  }
}

TEST_F(Finder, ClientModeShowsNinetyDaysAndFiltersDebts) {
  OpenFinderShop();  // the clock's today is 5 January 2026
  Find([](TTransFindF& f) {
         f.EditCliNUM.Visible = true;
         f.EditCliNUM.Text = "5551234";
       },
       [&](TTransFindF& f) {
         EXPECT_TRUE(f.CheckBox1.Visible());
         EXPECT_FALSE(f.EditINVNUM.Visible());
         // Every control showing can be reached: none lies over another.
         std::vector<ui::Control*> shown;
         // Only direct children of the form are compared, since their positions are measured from
         // the same corner.
         for (ui::Component* c : f.Components())
           if (auto* k = dynamic_cast<ui::Control*>(c); k && k->Visible() && k->Parent() == &f)
             shown.push_back(k);
         for (std::size_t i = 0; i < shown.size(); ++i)
           for (std::size_t j = i + 1; j < shown.size(); ++j) {
             const ui::Control& a = *shown[i];
             const ui::Control& b = *shown[j];
             // Touching edges count as apart: a control at left 10 with width 20 ends at 30 and
             // does not cover one that starts at 30.
             const bool apart = a.Left() + a.Width() <= b.Left() || b.Left() + b.Width() <= a.Left() ||
                                a.Top() + a.Height() <= b.Top() || b.Top() + b.Height() <= a.Top();
             EXPECT_TRUE(apart) << a.Name() << " lies over " << b.Name();
           }
         // Ninety days back from today is 7 October 2025. The December rows fall inside, those
         // from February on lie after today, and 1007 belongs to the other client.
         EXPECT_EQ(Rows(f), (std::vector<std::string>{"1003 0", "1005 8", "1006 9"}));
         f.CheckBox1.UserClick();
         // The filter keeps 1003 for its credit of 12.00 and 1005 for its type BP, and drops 1006,
         // which has neither.
         EXPECT_EQ(Rows(f), (std::vector<std::string>{"1003 0", "1005 8"}));
         // Jobs recorded earlier would spoil the count of one, so they are cleared just before the
         // click.
         rpt::ClearRecordedJobs();
         f.SpeedButton2.UserClick();
         ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
         const rpt::RecordedJob& job = rpt::RecordedJobs()[0];
         EXPECT_EQ(job.Device, "Screen");
         const std::string text = job.AllText();
         for (const char* s : {"5551234", "07/10/2025", "05/01/2026", "1005", "12.00"})
           EXPECT_NE(text.find(s), std::string::npos) << s << " in\n" << text;
         // The printed list follows the filter as well: 1006 lies within the printed dates but
         // must not appear.
         EXPECT_EQ(text.find("1006"), std::string::npos) << text;
       });
}

// A client number of ten digits is searched as it is.
TEST_F(Finder, ClientModeTakesATenDigitNumber) {
  OpenFinderShop();
  Find([](TTransFindF& f) {
         f.EditCliNUM.Visible = true;
         f.EditCliNUM.Text = "7875551234";
       },
       [&](TTransFindF& f) { EXPECT_EQ(Rows(f), (std::vector<std::string>{"1007 6"})); });
}

// "Ver Foto": the pick-up photo of the selected row's ticket, following
// the selection; a ticket without a photo shows none.
TEST_F(Finder, PhotoOfTheSelectedRowsTicket) {
  OpenFinderShop();
  // Builds only the start of a PNG, the signature and the header with each size as four bytes,
  // highest first: 30 becomes 0, 0, 0, 30. There are no pixels, as the test reads back just the
  // width.
  auto png = [](int w, int h) {
    std::string s = "\x89PNG\r\n\x1a\n";
    // The length is given because the literal begins with a zero byte, at which the string would
    // otherwise end.
    s += std::string("\0\0\0\x0dIHDR", 8);
    for (int v : {w, h})
      for (int shift : {24, 16, 8, 0}) s += char((v >> shift) & 0xFF);
    return s + std::string("\x08\x02\0\0\0", 5);
  };
  {
    owned->With("Pickupphoto");
    kdb::TKDBTable& photos = owned->Open("Pickupphoto");
    // 1005 is left without a photo, and the widths 30 and 60 tell the other two pictures apart.
    for (auto [num, w] : {std::pair{1003, 30}, {1006, 60}}) {
      photos.Append();
      photos.FieldByName("InvNum").SetAsInteger(num);
      photos.FieldByName("Photo").SetAsString(png(w, 20));
      photos.Post();
    }
    photos.Close();
  }
  Find([](TTransFindF& f) {
         f.EditCliNUM.Visible = true;
         f.EditCliNUM.Text = "5551234";
       },
       [&](TTransFindF& f) {
         ASSERT_EQ(Rows(f), (std::vector<std::string>{"1003 0", "1005 8", "1006 9"}));
         EXPECT_FALSE(f.DBImage1.Visible());
         f.wwDBGrid1.UserClickCell(0, 0);
         f.SpeedButton1.UserClick();
         EXPECT_TRUE(f.DBImage1.Visible());
         EXPECT_EQ(f.DBImage1.Info().Width, 30);
         // Moving to 1005 must empty the picture, not leave the one of 1003 standing.
         f.wwDBGrid1.UserClickCell(1, 0);
         EXPECT_TRUE(f.DBImage1.PictureData().empty());
         f.wwDBGrid1.UserClickCell(2, 0);
         EXPECT_EQ(f.DBImage1.Info().Width, 60);
       });
}

TEST_F(Finder, ATicketNotInTheHistoryRunsNoSearchUntilBusca) {
  OpenFinderShop();
  // 1006 has a payment but no row in hist, so there are no ticket dates to build a window from.
  pos->invhldpp = "1006";
  h.dialogs.AcknowledgeMessages();
  Find({}, [&](TTransFindF& f) {
    EXPECT_FALSE(f.KDBQuery1->Active());
    f.FromDate.DateTime = ui::MakeDateTime(2025, 12, 1);
    f.ToDate.DateTime = ui::MakeDateTime(2025, 12, 31);
    f.Button1.UserClick();
    EXPECT_EQ(Rows(f), std::vector<std::string>{"1006 9"});
    // Not a whole number: the conversion error, and no search.
    f.EditINVNUM.Text = "10x";
    // The handler is called directly so that the exception reaches this check. "10x" has to fail
    // as a whole, not be read as 10.
    EXPECT_THROW(f.Button1Click(&f.Button1), std::invalid_argument);
  });
}

}  // namespace
