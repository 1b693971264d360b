// The day-end forms driven through their controls, headless, on a real
// data folder: the end-of-day form with its reports and filter dialog, the
// payment-type correction, the print size, and the count form.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/shifts.h"
#include "app/data_module.h"
#include "app/form_registry.h"
#include "app/settings.h"
#include "payments/cash_out.h"
#include "payments/cash_out_form.h"
#include "payments/count_form.h"
#include "payments/shift_form.h"
#include "payments/end_of_day_form.h"
#include "payments/dayend_templates.h"
#include "payments/end_of_day_reports.h"
#include "platform/report/preview.h"
#include "platform/report/store.h"
#include "payments/posting.h"
#include "payments/recl_form.h"
#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/localizer.h"
#include "platform/ui/db_controls2.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/payments/support/pdf_text.h"
#include "tests/payments/support/screen_keys.h"
#include "platform/devices/spooler.h"
#include "tests/platform/devices/support/private_cupsd.h"
#include "tests/platform/devices/support/script_server.h"
#include "tests/reports/filter_script.h"
#include "tests/support/kdb_test_support.h"
#include "tests/support/picture_path.h"

namespace {

using kdb::Currency;
using payments::AmountText;

const double kToday = 46027;  // Monday 2026-01-05, the headless clock's day

class DayEndForms : public paytest::CounterTest {
 protected:
  // Three tickets of today paid at workstation 1: 21.40 cash, 32.10 Visa,
  // 5.35 debit (58.85 in all).
  void OpenDay(int rank = 5, const char* text9 = nullptr) {
    paytest::Shop shop;
    for (auto& [k, v] : shop.system)
      if (k == "Inv_Text9" && text9) v = text9;
    const std::pair<int, const char*> tickets[] = {{1001, "21.40"}, {1003, "32.10"}, {1006, "5.35"}};
    for (const auto& [num, total] : tickets) {
      paytest::Ticket t = paytest::MakeTicket(num, total, "0");
      t.Date = "2026-01-05";
      shop.tickets.push_back(t);
    }
    paytest::Client c;
    c.Num = 5551234;
    shop.clients = {c};
    shop.system.push_back({"PrintInvOnTop", "Y"});
    Open(shop, "AA", rank);
    data.With("Log").With("CashOut").With("CountCC").With("EmailConf");
    pos->VariablesF = &settings;
    settings.WSIDLab2 = "1";
    const std::pair<int, int> pays[] = {{1001, payments::kCash}, {1003, payments::kVisa}, {1006, payments::kDebit}};
    for (const auto& [num, method] : pays) {
      payments::PaymentInput in;
      in.InvNum = num;
      in.PayMethod = method;
      in.Paid = in.Balance = num == 1001 ? Currency::FromDouble(21.40)
                                         : num == 1003 ? Currency::FromDouble(32.10) : Currency::FromDouble(5.35);
      in.Oper = "AA";
      in.Wsid = 1;
      in.Shift = 3;
      in.Client = app::ClientKey{5551234, 0};
      in.Today = kToday;
      payments::PostFullPayment(data.Database(), in);
    }
  }
  // An open ticket of today as the counter saves it: with its history copy.
  void SaveTicket(int num, const char* total, const char* date = "2026-01-05") {
    paytest::Ticket t = paytest::MakeTicket(num, total, "0");
    t.Date = date;
    for (const char* table : {"inv", "hist"}) {
      kdb::TKDBTable& tb = data.Open(table);
      apptest::ShopData::Append(tb, paytest::TicketRow(t));
      tb.Close();
    }
  }
  std::unique_ptr<payments::TEndOfDF> EndOfDay(bool limited = false) {
    auto f = ui::CreateForm<payments::TEndOfDF>(*pos, limited);
    f->ReportFolder = out.Path();
    f->Show();
    return f;
  }
  // The shipped layouts of the day's close and count, with one column
  // title of `name` changed the way a shop may change it.
  void StoreLayouts(const std::string& name, const std::string& item, const std::string& caption) {
    kdb::TKDBTable& rf = data.Open("ReportFile");
    payments::StoreDayEndReportTemplates(rf);
    rpt::Template own;
    for (const rpt::Template& t : payments::DayEndReportTemplates())
      if (rpt::SameName(t.Name, name)) own = t;
    for (rpt::Band& b : own.Bands)
      for (rpt::Item& i : b.Items)
        if (i.Name == item) i.Caption = caption;
    rpt::StoreTemplate(rf, name, rpt::TemplateToJson(own));
    rf.Close();
  }
  // The papers of the test as the shop's printer receives them: a private
  // CUPS scheduler whose default queue prints to a loopback listener, with
  // no printer named in the settings. Started on first use.
  void UsePrinter() {
    if (cupsd) return;
    cupsd = std::make_unique<devtest::PrivateCupsd>();
    ASSERT_TRUE(cupsd->AddRawQueue("Oficina", paper.Port()));
    ASSERT_TRUE(cupsd->SetDefault("Oficina"));
    devices::SetSpooler(std::make_unique<devices::CupsSpooler>(cupsd->Socket()));
    settings.InvoicePrinter.clear();
  }
  void TearDown() override {
    if (cupsd) devices::SetSpooler(nullptr);
    paytest::CounterTest::TearDown();
  }
  // Paper `i` (from 0) as it reached the queue, kept as a PDF file.
  std::string PaperFile(size_t i) {
    const std::vector<std::string> jobs = paper.WaitForJobs(i + 1);
    if (jobs.size() <= i) return "";
    const std::string file = out.File("paper-" + std::to_string(i) + ".pdf");
    std::ofstream(file, std::ios::binary) << jobs[i];
    return file;
  }
  std::string Paper(size_t i) {
    const std::string file = PaperFile(i);
    return file.empty() ? "" : paytest::PdfText(file);
  }
  app::TVariablesStore settings;
  kdbtest::TempDir out;
  devtest::RawPrinterListener paper;
  std::unique_ptr<devtest::PrivateCupsd> cupsd;
};

TEST_F(DayEndForms, TheDayShowsItsFiguresAndTheReportsPostTheSplit) {
  OpenDay();
  auto f = EndOfDay();
  EXPECT_EQ(f->Box("TotPagado")->Text(), "58.85");
  EXPECT_EQ(f->Box("Cobrado")->Text(), "58.85");
  EXPECT_EQ(f->Box("Prepagado")->Text(), "0.00");
  EXPECT_EQ(f->Edit3.Text(), "3");
  EXPECT_EQ(f->wwDBGrid1.CellText(0, 0), "1001");
  EXPECT_EQ(f->wwDBGrid1.RowCount(), 3);
  // The terminal's arrows filter the journal list by its number only;
  // typing into the box alone filters nothing.
  ui::UserReplaceText(f->Edit1, "2");
  f->PressKey(ui::vk::Tab);
  EXPECT_EQ(f->wwDBGrid1.RowCount(), 3);
  f->UpDown1Down.UserClick();
  EXPECT_EQ(f->Edit1.Text(), "1");
  EXPECT_EQ(f->wwDBGrid1.RowCount(), 3);
  f->UpDown1Up.UserClick();
  EXPECT_EQ(f->wwDBGrid1.RowCount(), 0);
  f->UpDown2Up.UserClick();  // terminal 2, shift 1
  EXPECT_EQ(f->wwDBGrid1.RowCount(), 0);
  f->UpDown2Down.UserClick();
  f->UpDown2Down.UserClick();
  EXPECT_EQ(f->Edit2.Text(), "0") << "never below every shift";
  h.dialogs.Answer(ui::mrOk);
  ui::UserReplaceText(f->Edit1, "1 or 1=1");
  f->UpDown1Up.UserClick();
  EXPECT_EQ(h.dialogs.Texts().back(), "Terminal y turno son numeros");
  EXPECT_EQ(f->Edit1.Text(), "0");
  EXPECT_EQ(f->wwDBGrid1.RowCount(), 3);
  EXPECT_EQ(f->Box("Fac Reinstalada")->Text(), "0");

  // "Reportes": the filter dialog confirmed, the correction form shown,
  // and the shift question answered Yes (workstation 1 is on shift 3).
  h.driver.OnModal("TDayRepfilterF", [](ui::Form& d) {
    auto& dlg = dynamic_cast<payments::TDayRepfilterF&>(d);
    ui::UserReplaceText(dlg.Edit1, "1");
    dlg.OKBtn.UserClick();
  });
  h.driver.OnModal("TReclPF", [](ui::Form& d) { dynamic_cast<payments::TReclPF&>(d).BitBtn1.UserClick(); });
  h.dialogs.Answer(ui::mrYes);
  rpt::ClearRecordedJobs();
  const int journalRows = paytest::CountRows(data, "trans");
  f->SpeedButton2.UserClick();
  EXPECT_EQ(h.dialogs.Texts().back(), "Poner Turno en 1?");
  // The question sets the shifts back; only "Cuadre = 1" writes the
  // journal's shift row.
  EXPECT_EQ(paytest::CountRows(data, "trans"), journalRows);
  // On the screen nothing is written: the day summary, the three payment
  // reports and the reduced invoices are shown.
  EXPECT_TRUE(f->LastFiles.empty());
  int shown = 0;
  for (const rpt::RecordedJob& j : rpt::RecordedJobs()) shown += j.Device == "Screen";
  EXPECT_EQ(shown, 5);
  EXPECT_EQ(settings.Label32, "1");
  EXPECT_EQ(f->Box("Efectivo")->Text(), "21.40");
  EXPECT_EQ(f->Box("Tarjeta Cr")->Text(), "32.10");
  EXPECT_EQ(f->Box("ATH")->Text(), "5.35");
  EXPECT_EQ(f->Edit3.Text(), "1");
  EXPECT_EQ(app::WorkstationShift(data.Database(), true, 10), 1);
  moneycheck::ExpectMoneyAddsUp(data);
  // Every terminal, shift and operator: the recalculated day is kept on
  // the screen ("Postea a Total del dia"), until another day is chosen.
  EXPECT_TRUE(f->SBPostD.Visible());
  EXPECT_FALSE(f->Box("Efectivo")->Enabled());
  ui::qt::SaveFormImage(*f, kalvotest::PicturePath("end_of_day.png"));
  f->DateTimePicker1.UserSetDateTime(payments::dayend::DateTimeOf(kToday - 1));
  EXPECT_TRUE(f->Box("Efectivo")->Enabled());
  EXPECT_EQ(f->Box("Efectivo")->Text(), "0.00");
  EXPECT_EQ(f->Box("TotPagado")->Text(), "0.00");
}

// The day row of `date`, its money fields as cents (empty fields 0).
std::map<std::string, long long> DayCents(apptest::ShopData& data, double date) {
  std::map<std::string, long long> out;
  for (const auto& [field, value] : payments::DayRowOf(data.Database(), date))
    if (field != "Date" && field != "Filler") out[field] = value.empty() ? 0 : std::llround(std::stod(value) * 100);
  return out;
}

// What the journal and the tickets say of one day, to hold the day row
// against: the journal's payments by kind, and the tickets delivered that
// day (their totals with taxes, less what was paid on them before) and the
// deposits on the open ones.
struct DayTruth {
  long long pay = 0, prepaid = 0, onBalance = 0, credit = 0, delivered = 0, deposits = 0;
};
DayTruth TruthOf(apptest::ShopData& data, double date) {
  DayTruth t;
  auto cents = [](kdb::TKDBTable& tb, const char* f) {
    return tb.FieldByName(f).IsNull() ? 0 : std::llround(tb.FieldByName(f).AsFloat() * 100);
  };
  kdb::TKDBTable& trans = data.Open("trans");
  for (trans.First(); !trans.Eof(); trans.Next()) {
    if (std::floor(trans.FieldByName("Date").AsDateTime()) != date) continue;
    const std::string type = trans.FieldByName("Type").AsString();
    t.pay += cents(trans, "Pay");
    t.credit += cents(trans, "Credit");
    if (type == "PP") t.prepaid += cents(trans, "Pay");
    if (type == "Ba") t.onBalance += cents(trans, "Pay");
  }
  trans.Close();
  kdb::TKDBTable& hist = data.Open("hist");
  for (hist.First(); !hist.Eof(); hist.Next())
    if (!hist.FieldByName("DateP").IsNull() && std::floor(hist.FieldByName("DateP").AsDateTime()) == date)
      t.delivered += cents(hist, "Total") + cents(hist, "Tax1") + cents(hist, "Tax2") - cents(hist, "Deposit");
  hist.Close();
  kdb::TKDBTable& inv = data.Open("inv");
  for (inv.First(); !inv.Eof(); inv.Next()) t.deposits += cents(inv, "Deposit");
  inv.Close();
  return t;
}

// "Postea a Total del dia": the day's row takes the figures recalculated
// from the journal (collected, prepaid, paid on balance, left on credit),
// in one transaction, and keeps every other field; no other day's row
// moves. The row then agrees with the journal and the tickets.
TEST_F(DayEndForms, PostingTheDaysTotalWritesTheRecalculatedFiguresToItsRow) {
  OpenDay(5);
  kdb::TKDBDatabase& db = data.Database();
  SaveTicket(1010, "40.00");
  SaveTicket(1011, "30.00");
  {
    kdb::TKDBTable& pat = data.Open("pat");
    pat.First();
    pat.Edit();
    pat.FieldByName("Balance").SetAsString("25");
    pat.Post();
    pat.Close();
    kdb::TKDBTable& day = data.Open("day");  // yesterday's row
    apptest::ShopData::Append(day, {{"Date", "2026-01-04"}, {"TotDollarIn", "7"}, {"Credit", "3"}, {"Cash", "7"}});
    day.Close();
  }
  // What the books held before today's further payments: the money check
  // measures every change since against the journal rows written since.
  const moneycheck::MoneyBaseline earlier = moneycheck::TakeMoneyBaseline(data);
  auto pay = [&](int num, const char* paid, const char* balance, int method) {
    payments::PaymentInput in;
    in.InvNum = num;
    in.PayMethod = method;
    in.Paid = Currency::FromDouble(std::stod(paid));
    in.Balance = Currency::FromDouble(std::stod(balance));
    in.Oper = "AA";
    in.Wsid = 1;
    in.Shift = 3;
    in.Client = app::ClientKey{5551234, 0};
    in.Today = kToday;
    return in;
  };
  payments::PostPrepayment(db, pay(1010, "10", "40", payments::kCheck));  // a deposit by cheque
  payments::PostFullPayment(db, pay(1011, "20", "30", payments::kCash));  // 10.00 left on credit
  payments::BalancePaymentInput bal;
  bal.Client = app::ClientKey{5551234, 0};
  bal.Paid = Currency::FromDouble(15);
  bal.Oper = "AA";
  bal.Today = kToday;
  payments::PostBalancePayment(db, bal);
  moneycheck::ExpectMoneyAddsUp(data, earlier);
  // The row as an older program left it.
  {
    kdb::TKDBTable& day = data.Open("day");
    ASSERT_TRUE(day.Locate("Date", kdb::TKDBVariant::DateTime(kToday), 0));
    day.Edit();
    for (const char* f : {"TotDollarIn", "Prepaid", "PayToBal", "Credit"}) day.FieldByName(f).SetAsString("0");
    day.FieldByName("TotSale").SetAsString("123.45");
    day.Post();
    day.Close();
  }
  EXPECT_FALSE(moneycheck::MoneyDisagreements(data.Database(), earlier).empty()) << "the old row disagrees";
  const auto before = DayCents(data, kToday);
  const auto yesterday = DayCents(data, kToday - 1);

  auto f = EndOfDay();
  // The recalculation shows the journal's figures; the row is not written.
  EXPECT_EQ(f->Box("Cobrado")->Text(), "78.85");
  EXPECT_EQ(f->Box("Prepagado")->Text(), "10.00");
  EXPECT_EQ(f->Box("Pago a Bal")->Text(), "15.00");
  EXPECT_EQ(f->Box("TotPagado")->Text(), "103.85");
  EXPECT_EQ(f->Box("No Cobrado")->Text(), "10.00");
  EXPECT_EQ(DayCents(data, kToday), before);
  ASSERT_TRUE(f->SBPostD.Visible());

  // Another workstation takes one more payment before the manager posts:
  // the posting recalculates as it writes, so that payment is in the row.
  SaveTicket(1012, "5.00", "2026-01-02");
  payments::PostFullPayment(db, pay(1012, "5", "5", payments::kCash));
  f->SBPostD.UserClick();
  EXPECT_TRUE(h.dialogs.Texts().empty()) << h.dialogs.Texts().front();
  moneycheck::ExpectMoneyAddsUp(data, earlier);

  const auto after = DayCents(data, kToday);
  EXPECT_EQ(after.at("TotDollarIn"), 8385);
  EXPECT_EQ(after.at("Prepaid"), 1000);
  EXPECT_EQ(after.at("PayToBal"), 1500);
  EXPECT_EQ(after.at("Credit"), 1000);
  // Every other field as the day's postings left it.
  for (const auto& [field, cents] : before)
    if (field != "TotDollarIn" && field != "Prepaid" && field != "PayToBal" && field != "Credit" && field != "Cash" &&
        field != "CliOut" && field != "Cntrout")
      EXPECT_EQ(after.at(field), cents) << field;
  EXPECT_EQ(after.at("TotSale"), 12345);
  EXPECT_EQ(DayCents(data, kToday - 1), yesterday) << "no other day's row moves";

  // The row agrees with the journal and the tickets.
  const DayTruth t = TruthOf(data, kToday);
  EXPECT_EQ(after.at("TotDollarIn") + after.at("Prepaid") + after.at("PayToBal"), t.pay);
  EXPECT_EQ(after.at("Prepaid"), t.prepaid);
  EXPECT_EQ(after.at("PayToBal"), t.onBalance);
  EXPECT_EQ(after.at("Credit"), t.credit);
  EXPECT_EQ(after.at("TotDollarIn") + after.at("Credit"), t.delivered) << "what the delivered tickets came to";
  EXPECT_EQ(after.at("Prepaid"), t.deposits) << "the deposits on the open tickets";
  // The cheque deposit lies in the drawer with the cash.
  EXPECT_EQ(after.at("Cash") , 2140 + 1000 + 2000 + 1500 + 500);

  // The screen shows the row as posted and keeps it there.
  EXPECT_EQ(f->Box("Cobrado")->Text(), "83.85");
  EXPECT_EQ(f->Box("TotPagado")->Text(), "108.85");
  EXPECT_EQ(f->Box("Venta")->Text(), "123.45");
  EXPECT_FALSE(f->Box("Cobrado")->Enabled());
}

// A deposit taken by cheque lies in the drawer with the cheques taken at
// pick-ups: the day row counts it in Cash when it is taken, and the day's
// close, which posts cash and cheques together, leaves every tender field
// as it was. (Booked under the cards when taken, the close would move it.)
TEST_F(DayEndForms, AChequeDepositCountsWithTheCashBeforeAndAfterTheDaysClose) {
  OpenDay(5);
  SaveTicket(1010, "40.00", "2026-01-02");
  payments::PaymentInput in;
  in.InvNum = 1010;
  in.PayMethod = payments::kCheck;
  in.Paid = Currency::FromDouble(10);
  in.Balance = Currency::FromDouble(40);
  in.Oper = "AA";
  in.Wsid = 1;
  in.Client = app::ClientKey{5551234, 0};
  in.Today = kToday;
  payments::PostPrepayment(data.Database(), in);
  const auto taken = DayCents(data, kToday);
  EXPECT_EQ(taken.at("Cash"), 2140 + 1000);
  EXPECT_EQ(taken.at("CreditCard"), 3210);
  EXPECT_EQ(taken.at("Prepaid"), 1000);
  moneycheck::ExpectMoneyAddsUp(data);

  auto f = EndOfDay();
  h.driver.OnModal("TDayRepfilterF", [](ui::Form& d) { dynamic_cast<payments::TDayRepfilterF&>(d).CancelBtn.UserClick(); });
  h.dialogs.Answer(ui::mrNo);  // the shifts stay
  f->SpeedButton2.UserClick();  // "Reportes": the split and the day's figures posted
  const auto closed = DayCents(data, kToday);
  for (const char* field : {"Cash", "CreditCard", "ATM", "Prepaid", "TotDollarIn", "Credit", "PayToBal"})
    EXPECT_EQ(closed.at(field), taken.at(field)) << field;
  moneycheck::ExpectMoneyAddsUp(data);
  EXPECT_EQ(f->Box("Efectivo")->Text(), "31.40");
  EXPECT_EQ(f->Box("Prepagado")->Text(), "10.00");
}

// Two date boxes: the day row's own date moves to another day's row and
// shows its stored figures without a recalculation; the business date
// recalculates. The business date's calendar is open when the form comes
// up. Neither box ever writes the day row.
TEST_F(DayEndForms, TheDayRowsDateMovesWithoutRecalculatingAndTheCalendarStartsOpen) {
  OpenDay();
  {
    kdb::TKDBTable& day = data.Open("day");
    apptest::ShopData::Append(day, {{"Date", "2026-01-03"}, {"TotDollarIn", "12.50"}, {"Cash", "12.50"}});
    day.Close();
  }
  auto f = EndOfDay();
  EXPECT_TRUE(f->DateTimePicker1.DroppedDown()) << "the calendar comes up open";
  EXPECT_EQ(f->wwDBDateTimePicker1.DateTime(), payments::dayend::DateTimeOf(kToday));
  EXPECT_EQ(f->DateTimePicker1.DateTime(), payments::dayend::DateTimeOf(kToday));
  EXPECT_EQ(f->cntrx, 1);
  // Closing it keeps the day.
  f->DateTimePicker1.DroppedDown = false;
  EXPECT_EQ(f->dateh, kToday);
  EXPECT_EQ(f->Box("Cobrado")->Text(), "58.85");

  // The row's own date: Saturday's row, its stored figures, no recalculation.
  f->wwDBDateTimePicker1.DroppedDown = true;
  f->wwDBDateTimePicker1.UserSetDateTime(payments::dayend::DateTimeOf(kToday - 2));
  f->wwDBDateTimePicker1.DroppedDown = false;
  EXPECT_EQ(f->dateh, kToday - 2);
  EXPECT_EQ(f->cntrx, 1) << "no recalculation";
  EXPECT_EQ(f->Box("Cobrado")->Text(), "12.50");
  EXPECT_EQ(f->Box("Efectivo")->Text(), "12.50");
  EXPECT_EQ(f->DateTimePicker1.DateTime(), payments::dayend::DateTimeOf(kToday - 2)) << "both boxes agree";
  EXPECT_EQ(f->wwDBGrid1.RowCount(), 3) << "the journal list is today's until a recalculation";
  // A day without a row: both boxes show it, its figures are empty.
  f->wwDBDateTimePicker1.UserSetDateTime(payments::dayend::DateTimeOf(kToday - 3));
  f->wwDBDateTimePicker1.DroppedDown = true;
  f->wwDBDateTimePicker1.DroppedDown = false;
  EXPECT_EQ(f->dateh, kToday - 3);
  EXPECT_EQ(f->wwDBDateTimePicker1.DateTime(), payments::dayend::DateTimeOf(kToday - 3));
  EXPECT_EQ(f->Box("Cobrado")->Text(), "0.00");

  // The business date recalculates: today again, its figures and list.
  f->DateTimePicker1.UserSetDateTime(payments::dayend::DateTimeOf(kToday));
  EXPECT_EQ(f->cntrx, 2);
  EXPECT_EQ(f->dateh, kToday);
  EXPECT_EQ(f->wwDBDateTimePicker1.DateTime(), payments::dayend::DateTimeOf(kToday));
  EXPECT_EQ(f->Box("TotPagado")->Text(), "58.85");
  // Enter in it, or leaving it, takes its date as the business date; the
  // same day keeps the recalculated figures on the screen.
  f->Box("Cobrado")->Text = "recalculated";
  f->DateTimePicker1.SetFocus();
  f->PressKey(ui::vk::Return);
  f->PressKey(ui::vk::Tab);
  EXPECT_EQ(f->dateh, kToday);
  EXPECT_EQ(f->Box("Cobrado")->Text(), "recalculated");
  f->BitBtn1.UserClick();
  f.reset();

  // Neither box wrote a day row: the two rows keep their dates.
  std::vector<double> dates;
  kdb::TKDBTable& day = data.Open("day");
  for (day.First(); !day.Eof(); day.Next()) dates.push_back(day.FieldByName("Date").AsDateTime());
  day.Close();
  std::sort(dates.begin(), dates.end());
  EXPECT_EQ(dates, (std::vector<double>{kToday - 2, kToday}));
}

// The screen print is of the figures on white: while it is made the
// calendar is closed, the print and close buttons are gone, the window and
// its panels are white without panel or grid borders; afterwards all is
// as it was. The statistics form hides the open calendar meanwhile.
TEST_F(DayEndForms, TheScreenPrintIsMadeOnWhiteAndEverythingComesBack) {
  OpenDay();
  auto f = EndOfDay();
  ASSERT_TRUE(f->DateTimePicker1.DroppedDown());
  ui::Panel* panels[] = {&f->Panel1, &f->Panel2, &f->Panel3, &f->Panel4};
  const ui::Color formColor = f->Color(), panelColor = f->Panel1.Color();
  const ui::Bevel bevel = f->Panel1.BevelOuter();
  ASSERT_NE(formColor, ui::clWhite);
  int checked = 0;
  h.driver.OnModal("TPrintSizeF", [&](ui::Form& d) {
    ++checked;
    EXPECT_FALSE(f->DateTimePicker1.DroppedDown());
    EXPECT_FALSE(f->BitBtn2.Visible());
    EXPECT_FALSE(f->BitBtn1.Visible());
    EXPECT_EQ(f->Color(), ui::clWhite);
    for (ui::Panel* p : panels) {
      EXPECT_EQ(p->Color(), ui::clWhite) << p->Name();
      EXPECT_EQ(p->BevelOuter(), ui::Bevel::None) << p->Name();
    }
    for (ui::DBGrid* g : {&f->wwDBGrid1, &f->GridPayOper, &f->GridSalesOper, &f->GridCoupons})
      EXPECT_FALSE(g->Border()) << g->Name();
    d.ModalResult = ui::mrOk;
  });
  h.dialogs.Cancel();  // the printer dialog given up
  f->BitBtn2.UserClick();
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(f->Color(), formColor);
  for (ui::Panel* p : panels) {
    EXPECT_EQ(p->Color(), panelColor);
    EXPECT_EQ(p->BevelOuter(), bevel);
  }
  EXPECT_TRUE(f->wwDBGrid1.Border());
  EXPECT_TRUE(f->BitBtn2.Visible());
  EXPECT_TRUE(f->BitBtn1.Visible());
  EXPECT_TRUE(f->BitBtn1.Focused());

  // "Promedios" with the calendar open: the box is hidden while the
  // statistics show, and back afterwards.
  f->DateTimePicker1.DroppedDown = true;
  bool hiddenMeanwhile = false;
  app::Forms().Register("TPcsInfoF", [](const app::FormContext&) -> std::unique_ptr<ui::Form> {
    return std::make_unique<ui::Form>("TPcsInfoF", "PcsInfoF");
  });
  h.driver.OnModal("TPcsInfoF", [&](ui::Form& d) {
    hiddenMeanwhile = !f->DateTimePicker1.Visible() && !f->DateTimePicker1.DroppedDown();
    d.ModalResult = ui::mrCancel;
  });
  f->SpeedButton6.UserClick();
  app::Forms().Unregister("TPcsInfoF");
  EXPECT_TRUE(hiddenMeanwhile);
  EXPECT_TRUE(f->DateTimePicker1.Visible());
}

// "Reportes" on the screen: each report opens in the preview, laid out
// from the layout stored in the data folder (a shop's own column title
// shows), with the day's figures on its page: the day summary and the
// payment reports in a 600 x 600 window at 80 %, the reduced invoices at
// 80 % in the preview's own size.
TEST_F(DayEndForms, TheReportsOpenInThePreviewFromTheStoredLayouts) {
  OpenDay();
  StoreLayouts("TRANS40W", "LabC1", "Cobrado hoy");
  rpt::InstallPreview();
  rpt::ClearRecordedJobs();
  auto f = EndOfDay();
  h.driver.OnModal("TDayRepfilterF", [](ui::Form& d) { dynamic_cast<payments::TDayRepfilterF&>(d).OKBtn.UserClick(); });
  h.driver.OnModal("TReclPF", [](ui::Form& d) { dynamic_cast<payments::TReclPF&>(d).BitBtn1.UserClick(); });
  h.dialogs.Answer(ui::mrNo);
  struct Seen {
    int pages = 0;
    std::string caption;
    bool picture = false;
    std::string zoom;
    int width = 0, height = 0;
  };
  std::vector<Seen> seen;
  for (int i = 0; i < 5; ++i)
    h.driver.OnModal("TReportPreviewF", [&seen](ui::Form& d) {
      auto& p = dynamic_cast<rpt::TReportPreviewF&>(d);
      seen.push_back({p.PageCount(), p.LabPage.Caption(), std::filesystem::exists(p.PageFile()),
                      p.CBZoom.Items[p.CBZoom.ItemIndex], p.Width, p.Height});
      p.SBClose.UserClick();
    });
  f->SpeedButton2.UserClick();
  ASSERT_EQ(seen.size(), 5u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.pages, 1);
    EXPECT_EQ(s.caption, "Pagina 1 de 1");
    EXPECT_TRUE(s.picture);
    EXPECT_EQ(s.zoom, "80%");
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[size_t(i)].width, 600) << i;
    EXPECT_EQ(seen[size_t(i)].height, 600) << i;
  }
  EXPECT_NE(seen[4].width, 600);  // the reduced invoices
  const auto& jobs = rpt::RecordedJobs();
  ASSERT_EQ(jobs.size(), 5u);
  const std::pair<const char*, const char*> figures[] = {
      {"DaySummary", "TOTAL 58.85"},
      {"Trans40w", "Efectivo 21.40  Cheques 0.00  Targeta 32.10  ATM 5.35"},
      {"Trans40w", "Cobrado hoy"},
      {"Reducidas", "Reducidas"}};
  for (const auto& [name, text] : figures) {
    bool found = false;
    for (const rpt::RecordedJob& j : jobs)
      if (j.TemplateName == name) {
        EXPECT_EQ(j.Device, "Screen");
        found = j.AllText().find(text) != std::string::npos;
        EXPECT_TRUE(found) << name << ": " << j.AllText();
      }
    EXPECT_TRUE(found) << name;
  }
}

TEST_F(DayEndForms, TheHistoryGridsSumEachOperatorsLinesAndTheJournalSumTakesEveryDay) {
  OpenDay();
  auto hist = [](const char* num, const char* oper, const char* date) {
    return apptest::Row{{"Num", num}, {"Oper", oper}, {"Date", date}, {"Total", "1"}};
  };
  auto line = [](const char* num, const char* chrg, const char* numi, const char* extl, const char* menu) {
    return apptest::Row{{"Num", num}, {"Chrg", chrg}, {"Numi", numi}, {"ExtLUpch", extl}, {"MenuNum", menu}};
  };
  auto add = [&](const char* table, const std::vector<apptest::Row>& rows) {
    kdb::TKDBTable& t = data.Open(table);
    for (const auto& r : rows) apptest::ShopData::Append(t, r);
    t.Close();
  };
  add("hist", {hist("2001", "CC", "2026-01-05"), hist("2002", "BB", "2026-01-05"), hist("2003", "CC", "2026-01-04")});
  add("histl", {line("2001", "10", "2", "8", "1"),    // up-charge: 20 - 16 = 4
                line("2001", "5", "1", "7", "1"),     // down-charge: 5 - 7 = -2
                line("2002", "30", "1", "0", "3"),    // a price without a base
                line("2002", "-3", "1", "0", "11"),   // a coupon
                line("2003", "10", "1", "4", "1")});  // another day
  add("trans", {{{"Date", "2025-12-10"}, {"Pay", "10"}, {"InvNum", "1"}}});  // an earlier day
  auto f = EndOfDay();
  auto rows = [](ui::DBGrid& g) {
    std::vector<std::string> out;
    for (int r = 0; r < g.RowCount(); ++r) out.push_back(g.CellText(r, 0) + " " + g.CellText(r, 1));
    return out;
  };
  EXPECT_EQ(rows(f->GridUpch), std::vector<std::string>{"CC 4.00"});
  EXPECT_EQ(rows(f->GridDownc), std::vector<std::string>{"CC -2.00"});
  // The day's paid tickets (operator AA) are priced from the menu too.
  const auto noBase = rows(f->GridNoBase);
  EXPECT_NE(std::find(noBase.begin(), noBase.end(), "BB 30.00"), noBase.end());
  for (const auto& r : noBase) EXPECT_NE(r.substr(0, 2), "CC") << r;
  EXPECT_EQ(rows(f->GridCoupons), std::vector<std::string>{"BB -3.00"});
  EXPECT_EQ(f->GridUpch.TitleText(1), "Cargos Adic");
  h.dialogs.Answer(ui::mrOk);
  f->ToolbarButton971.UserClick();
  EXPECT_EQ(h.dialogs.Texts().back(), "68.85");
}

TEST_F(DayEndForms, WithoutSoloHoyThePaidOutListTakesTheFilterDialogs) {
  OpenDay(5);
  {
    kdb::TKDBTable& t = data.Open("CashOut");
    apptest::ShopData::Append(t, {{"Date", "2026-01-02"}, {"Description", "HIELO"}, {"Amount", "3"}, {"Oper", "BB"}});
    apptest::ShopData::Append(t, {{"Date", "2026-01-05"}, {"Description", "GAS"}, {"Amount", "12"}, {"Oper", "AA"}});
    apptest::ShopData::Append(t, {{"Date", "2026-01-03"}, {"Description", "TAXI"}, {"Amount", "7"}, {"Oper", "AA"}});
    t.Close();
  }
  auto f = ui::CreateForm<payments::TCashOutF>(*pos);
  f->Show();
  rpt::SetPreviewShow(nullptr);  // headless: the preview records what it shows
  // The list is shown in the preview.
  auto previewed = [] {
    const rpt::RecordedJob& j = rpt::RecordedJobs().back();
    EXPECT_EQ(j.Device, "Screen");
    return j.AllText();
  };
  rpt::ClearRecordedJobs();
  f->SBRep.UserClick();  // today's only
  std::string text = previewed();
  EXPECT_NE(text.find("GAS"), std::string::npos) << text;
  EXPECT_EQ(text.find("TAXI"), std::string::npos) << text;
  // The page's foot: the print date and the page number.
  EXPECT_NE(text.find("05/01/2026", text.find("05/01/2026") + 1), std::string::npos) << "the row's and the foot's\n"
                                                                                       << text;
  EXPECT_NE(text.find("Page 1 of 1"), std::string::npos) << text;
  f->CheckBox1.UserClick();
  reptest::FillFilter(h.driver, "Oper", "=", "AA' or Oper = 'BB");  // only ever a value
  f->SBRep.UserClick();
  text = previewed();
  EXPECT_EQ(text.find("HIELO"), std::string::npos) << text;
  EXPECT_EQ(text.find("GAS"), std::string::npos) << text;
  reptest::FillFilter(h.driver, "Oper", "=", "AA");
  f->SBRep.UserClick();
  text = previewed();
  EXPECT_NE(text.find("TAXI"), std::string::npos) << text;
  EXPECT_NE(text.find("GAS"), std::string::npos) << text;
  EXPECT_EQ(text.find("HIELO"), std::string::npos) << text;
  EXPECT_EQ(f->ReportFilter, "UPPER(Oper) = UPPER('AA')");
  const size_t shown = rpt::RecordedJobs().size();
  h.driver.OnModal("TFilterDlg", [](ui::Form& d) { static_cast<ui::TFilterDlg&>(d).CancelButton.UserClick(); });
  f->SBRep.UserClick();  // cancelled: no report
  EXPECT_EQ(rpt::RecordedJobs().size(), shown);
  EXPECT_EQ(f->ReportFilter, "UPPER(Oper) = UPPER('AA')");
}

// The log is printed whole and never purged. Opening the drawer count
// clears the conveyor look-ups of clients without an open ticket, client
// number and family member together: the look-ups of a client who still
// has a ticket stay, those of the same number's other member go.
TEST_F(DayEndForms, TheLogIsKeptAndTheCountClearsLookUpsOfClientsWithoutATicket) {
  OpenDay(5);
  {
    kdb::TKDBTable& inv = data.Open("inv");
    apptest::ShopData::Append(inv, paytest::TicketRow([] {
      paytest::Ticket t = paytest::MakeTicket(1010, "9.00", "0");
      t.Pat = 0;
      return t;
    }()));
    inv.Last();
    inv.Edit();
    inv.FieldByName("Pat").SetAsLargeInt(7875550000LL);  // ten digits: the telephone with its area code
    inv.Post();
    inv.Close();
  }
  data.With("ConvVw", {{{"Date", "2025-11-01"}, {"Pat", "5551234"}, {"Pat2", "0"}, {"Oper", "AA"}},
                       {{"Date", "2026-01-05"}, {"Pat", "7875550000"}, {"Pat2", "0"}, {"Oper", "BB"}},
                       {{"Date", "2026-01-04"}, {"Pat", "7875550000"}, {"Pat2", "0"}, {"Oper", "AA"}},
                       {{"Date", "2026-01-05"}, {"Pat", "7875550000"}, {"Pat2", "1"}, {"Oper", "BB"}},
                       {{"Date", "2026-01-05"}, {"Pat", "5551234"}, {"Pat2", "0"}, {"Oper", "BB"}}});
  {
    kdb::TKDBTable& log = data.Open("Log");
    apptest::ShopData::Append(log, {{"Date", "2025-12-05"}, {"Oper", "AA"}, {"LogCode", "S"}});  // 31 days old
    apptest::ShopData::Append(log, {{"Date", "2025-12-07"}, {"Oper", "BB"}, {"LogCode", "S"}});  // 29 days old
    log.Close();
  }
  const int logRows = paytest::CountRows(data, "Log"), tickets = paytest::CountRows(data, "inv");
  auto f = EndOfDay();
  rpt::InstallPreview();
  struct NoPreview {
    ~NoPreview() { rpt::SetPreviewShow(nullptr); }
  } noPreview;
  std::string zoom;
  h.driver.OnModal("TReportPreviewF", [&zoom](ui::Form& d) {
    auto& p = dynamic_cast<rpt::TReportPreviewF&>(d);
    zoom = p.CBZoom.Items[p.CBZoom.ItemIndex];
    p.SBClose.UserClick();
  });
  rpt::ClearRecordedJobs();
  f->SpeedButton4.UserClick();  // "Log": previewed whole, nothing purged
  EXPECT_EQ(zoom, "100%");      // the preview's own start
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const std::string text = rpt::RecordedJobs()[0].AllText();
  EXPECT_EQ(rpt::RecordedJobs()[0].Device, "Screen");
  EXPECT_NE(text.find("05/12/2025"), std::string::npos) << text;
  EXPECT_NE(text.find("07/12/2025"), std::string::npos) << text;
  // The look-ups before the count opens: it has not been opened yet.
  EXPECT_EQ(paytest::CountRows(data, "ConvVw"), 5);
  h.driver.OnModal("TCountM2F", [](ui::Form& c) { c.ModalResult = ui::mrClose; });
  f->LoadCount.UserClick();
  EXPECT_EQ(paytest::CountRows(data, "Log"), logRows);
  EXPECT_EQ(paytest::CountRows(data, "inv"), tickets);
  std::vector<std::string> kept;
  {
    kdb::TKDBTable& looks = data.Open("ConvVw");
    for (looks.First(); !looks.Eof(); looks.Next())
      kept.push_back(looks.FieldByName("Pat").AsString() + "/" + looks.FieldByName("Pat2").AsString() + " " +
                     looks.FieldByName("Oper").AsString());
    looks.Close();
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"7875550000/0 BB", "7875550000/0 AA"}));
}

// A mail server on loopback that refuses every client at its greeting.
const char* kRefusingSmtp = R"PY(
import socket, threading
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(5)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    c.sendall(b'554 5.3.2 Service refused\r\n')
    c.close()
)PY";

TEST_F(DayEndForms, TheDayMailThatIsRefusedSaysSoAndNeverEnd) {
  OpenDay();
  devtest::ScriptServer smtp(kRefusingSmtp, {});
  {
    kdb::TKDBTable& conf = data.Open("EmailConf");
    apptest::ShopData::Append(conf, {{"Host", "127.0.0.1"}, {"FillerN", std::to_string(smtp.Port())},
                                     {"UserName", "tienda@example.com"}, {"Password", "s3cret-pw"}});
    conf.Close();
  }
  if (pos->DM) {
    pos->DM->IdSMTP1.Host = "127.0.0.1";
    pos->DM->IdSMTP1.Port = smtp.Port();
    pos->DM->IdSMTP1.UserName = "tienda@example.com";
    pos->DM->IdSMTP1.Password = "s3cret-pw";
  }
  auto f = EndOfDay();
  h.dialogs.Answer(ui::mrNo);  // the shift question
  h.dialogs.Answer(ui::mrOk);  // the failure
  f->SpeedButton7.UserClick();
  EXPECT_EQ(f->LastFiles.size(), 7u);
  const std::string said = h.dialogs.Texts().back();
  EXPECT_EQ(said.rfind("Error  Sending Email", 0), 0u) << said;
  EXPECT_EQ(said.find("s3cret-pw"), std::string::npos) << said;
  for (const std::string& t : h.dialogs.Texts()) EXPECT_NE(t, "END");

  // With no folder given the mail's files go to this run's private folder,
  // where no other program or user writes or reads them.
  namespace fs = std::filesystem;
  auto g = ui::CreateForm<payments::TEndOfDF>(*pos, false);
  g->Show();
  h.dialogs.Answer(ui::mrNo);
  h.dialogs.Answer(ui::mrOk);
  g->SpeedButton7.UserClick();
  ASSERT_EQ(g->LastFiles.size(), 7u);
  const fs::path folder = fs::path(g->LastFiles[0]).parent_path();
  EXPECT_TRUE(fs::exists(g->LastFiles[0]));
  EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
      << folder;
  EXPECT_EQ(folder.string().find("kalvo-eod"), std::string::npos) << folder;
  if (pos->DM && pos->DM->KDBSession1 && !pos->DM->KDBSession1->PrivateDir().empty())
    EXPECT_EQ(folder.string().rfind(pos->DM->KDBSession1->PrivateDir(), 0), 0u) << folder;
}

TEST_F(DayEndForms, TheCountsKeyboardPaperHeightBoxAndJournalQuery) {
  OpenDay();
  data.With("Checks", {{{"Operator", "AA"}}, {{"Operator", "AA"}}, {{"Operator", "AA"}}, {{"Operator", "BB"}}});
  UsePrinter();
  auto f = ui::CreateForm<payments::TCountM2F>(*pos);
  f->Show();
  EXPECT_FALSE(f->Keyboard1.Visible());
  f->SpeedButton7.UserClick();
  EXPECT_TRUE(f->Keyboard1.Visible());
  EXPECT_EQ(f->Keyboard1.Top(), 352);
  EXPECT_EQ(f->Keyboard1.Width(), 797);
  f->CountBoxes[2]->SetFocus();
  f->CountBoxes[2]->Text = std::string();
  ASSERT_NE(f->Keyboard1.KeyOf("7"), nullptr);
  f->Keyboard1.KeyOf("7")->UserClick();
  EXPECT_EQ(f->CountBoxes[2]->Text(), "7");
  f->SpeedButton7.UserClick();
  EXPECT_FALSE(f->Keyboard1.Visible());

  EXPECT_FALSE(f->Edit4.Visible());
  f->SpeedButton6.UserClick();
  f->SpeedButton6.UserClick();
  EXPECT_TRUE(f->Edit4.Visible());
  EXPECT_EQ(f->Edit4.Text(), "14");
  EXPECT_EQ(f->SpeedButton6.Caption(), "2");
  auto pageInches = [](const std::string& pdf) {
    FILE* p = ::popen(("pdfinfo '" + pdf + "'").c_str(), "r");
    std::string info;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) info += buf;
    if (p) ::pclose(p);
    double w = 0, hh = 0;
    const auto at = info.find("Page size:");
    if (at != std::string::npos) std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &hh);
    return hh / 72;
  };
  size_t papers = 0;
  auto operatorPrint = [&] {
    h.driver.OnModal("TConfirmF", [](ui::Form& d) {
      auto& c = dynamic_cast<payments::TConfirmF&>(d);
      c.RGOper.UserSelect(1);  // the signed-in operator
      c.OKBtn.UserClick();
    });
    f->SpeedButton3.UserClick();
    const double inches = pageInches(PaperFile(papers));
    papers += 2;  // the count, then the list of reduced tickets
    return inches;
  };
  f->CheckBox1.UserClick();  // 8.5-inch paper: the box's height
  EXPECT_NEAR(operatorPrint(), 14, 0.01);
  f->CheckBox1.UserClick();  // 3.5-inch paper: 3 rows of AA / 6 + 11 wins
  EXPECT_NEAR(operatorPrint(), 11.5, 0.01);

  f->RadioGroup2.UserSelect(0);  // every operator
  f->SBQtrans.UserClick();
  ASSERT_TRUE(f->QTrans);
  std::vector<std::string> nums;
  for (f->QTrans->First(); !f->QTrans->Eof(); f->QTrans->Next())
    nums.push_back(f->QTrans->FieldByName("InvNum").AsString() + "=" +
                   f->QTrans->FieldByName("PayPlusTax").AsCurrency().ToString());
  EXPECT_EQ(nums.size(), 3u);
  EXPECT_EQ(nums[0].substr(0, 5), "1001=");
}

// "I&mprime Cobros" previews the journal list as the screen shows it (its
// terminal filter and its order) at 80 %, for a manager only; the shift
// totals button previews every shift of the day at the preview's own zoom,
// printing to the receipt printer.
TEST_F(DayEndForms, TheJournalAndShiftTotalsButtonsPreviewTheirLists) {
  OpenDay();
  {  // a later row of a lower invoice number, on terminal 2, shift 1
    kdb::TKDBTable& trans = data.Open("trans");
    trans.Append();
    trans.FieldByName("Date").SetAsDateTime(kToday);
    trans.FieldByName("InvNum").SetAsInteger(990);
    trans.FieldByName("Pay").SetAsCurrency(Currency::FromDouble(4.00));
    trans.FieldByName("CardType").SetAsInteger(payments::kTypeCheck);
    trans.FieldByName("Oper").SetAsString("BB");
    trans.FieldByName("Wsid").SetAsInteger(2);
    trans.FieldByName("Shift").SetAsInteger(1);
    trans.Post();
    trans.Close();
  }
  settings.InvoicePrinter = "Recibos";
  rpt::InstallPreview();
  struct NoPreview {
    ~NoPreview() { rpt::SetPreviewShow(nullptr); }
  } noPreview;
  auto f = EndOfDay();
  std::vector<std::string> zooms;
  for (int i = 0; i < 3; ++i)
    h.driver.OnModal("TReportPreviewF", [&zooms](ui::Form& d) {
      auto& p = dynamic_cast<rpt::TReportPreviewF&>(d);
      zooms.push_back(p.CBZoom.Items[p.CBZoom.ItemIndex]);
      p.SBClose.UserClick();
    });
  auto journalRows = [](const rpt::RecordedJob& j) {
    std::vector<std::string> nums;
    for (const std::string& t : j.Pages.at(0))
      if (t == "990" || t == "1001" || t == "1003" || t == "1006") nums.push_back(t);
    return nums;
  };
  rpt::ClearRecordedJobs();
  f->BitBtn3.UserClick();  // as stored
  f->RadioGroup1.UserSelect(1);
  EXPECT_EQ(f->wwDBGrid1.CellText(0, 0), "990");
  f->BitBtn3.UserClick();  // by invoice number
  ui::UserReplaceText(f->Edit1, "1");
  f->PressKey(ui::vk::Tab);
  f->SBshift.UserClick();  // every terminal still
  ASSERT_EQ(rpt::RecordedJobs().size(), 3u);
  const rpt::RecordedJob& stored = rpt::RecordedJobs()[0];
  const rpt::RecordedJob& byNumber = rpt::RecordedJobs()[1];
  const rpt::RecordedJob& shifts = rpt::RecordedJobs()[2];
  EXPECT_EQ(stored.TemplateName, "Journal");
  EXPECT_EQ(journalRows(stored), (std::vector<std::string>{"1001", "1003", "1006", "990"}));
  EXPECT_EQ(journalRows(byNumber), (std::vector<std::string>{"990", "1001", "1003", "1006"}));
  EXPECT_NE(stored.AllText().find("Pay 62.85"), std::string::npos) << stored.AllText();
  EXPECT_NE(stored.AllText().find("Check"), std::string::npos);
  EXPECT_EQ(shifts.TemplateName, "Turnos");
  EXPECT_EQ(shifts.Printer, "Recibos");
  EXPECT_NEAR(shifts.PaperWidth, 88.9, 0.1);
  const std::string t = shifts.AllText();
  for (const char* text : {"Turnos 05/01/2026", "Terninal 1", "$21.40", "$32.10", "$5.35", "$4.00", "Total $62.85"})
    EXPECT_NE(t.find(text), std::string::npos) << text << ": " << t;
  EXPECT_EQ(zooms, (std::vector<std::string>{"80%", "80%", "100%"}));

  // With the terminal box at 1 the journal list keeps to terminal 1; below
  // a manager the button prints nothing.
  rpt::ClearRecordedJobs();
  h.driver.OnModal("TReportPreviewF", [](ui::Form& d) { dynamic_cast<rpt::TReportPreviewF&>(d).SBClose.UserClick(); });
  f->BitBtn3.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_EQ(journalRows(rpt::RecordedJobs()[0]), (std::vector<std::string>{"1001", "1003", "1006"}));
  pos->OperRank = 3;
  rpt::ClearRecordedJobs();
  f->BitBtn3.UserClick();
  EXPECT_TRUE(rpt::RecordedJobs().empty());
}

// The client number is the telephone: a payment of a ten-digit client is
// listed with its number, and the day's lists still open.
TEST_F(DayEndForms, TheJournalListShowsATenDigitClient) {
  OpenDay();
  {
    kdb::TKDBTable& trans = data.Open("trans");
    trans.Append();
    trans.FieldByName("Date").SetAsDateTime(kToday);
    trans.FieldByName("InvNum").SetAsInteger(991);
    trans.FieldByName("Pat").SetAsLargeInt(7875551234);
    trans.FieldByName("Pay").SetAsCurrency(Currency::FromDouble(4.00));
    trans.FieldByName("CardType").SetAsInteger(payments::kTypeCash);
    trans.FieldByName("Wsid").SetAsInteger(1);
    trans.Post();
    trans.Close();
  }
  const auto rows = payments::JournalOf(data.Database(), kToday);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().Pat, 7875551234);
  rpt::InstallPreview();
  struct NoPreview {
    ~NoPreview() { rpt::SetPreviewShow(nullptr); }
  } noPreview;
  auto f = EndOfDay();
  h.driver.OnModal("TReportPreviewF", [](ui::Form& d) { dynamic_cast<rpt::TReportPreviewF&>(d).SBClose.UserClick(); });
  rpt::ClearRecordedJobs();
  f->BitBtn3.UserClick();
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_NE(rpt::RecordedJobs()[0].AllText().find("7875551234"), std::string::npos)
      << rpt::RecordedJobs()[0].AllText();
}

// In the English interface (the panel title "INGRESOS" translated) the
// payments detail is laid out from the stored "ETrans40w"; in Spanish from
// "Trans40w".
TEST_F(DayEndForms, TheEnglishInterfaceTakesTheEnglishPaymentsLayout) {
  OpenDay();
  StoreLayouts("ETRANS40W", "LabC1", "Paid today");
  rpt::SetPreviewShow(nullptr);  // the reports are only recorded
  payments::RegisterDayEndEnglishTexts();
  struct Native {
    ~Native() { ui::App().localizer().SwitchToExt(ui::Localizer::kNative); }
  } native;
  auto spanish = EndOfDay();
  EXPECT_EQ(spanish->PaymentsDetailLayout(), "Trans40w");
  ui::App().localizer().SwitchToExt(ui::Localizer::kEnglish);
  auto f = EndOfDay();
  EXPECT_EQ(f->PaymentsDetailLayout(), "ETrans40w");
  h.driver.OnModal("TDayRepfilterF", [](ui::Form& d) { dynamic_cast<payments::TDayRepfilterF&>(d).OKBtn.UserClick(); });
  h.driver.OnModal("TReclPF", [](ui::Form& d) { dynamic_cast<payments::TReclPF&>(d).BitBtn1.UserClick(); });
  h.dialogs.Answer(ui::mrNo);
  rpt::ClearRecordedJobs();
  f->SpeedButton2.UserClick();
  std::vector<std::string> names;
  for (const rpt::RecordedJob& j : rpt::RecordedJobs()) {
    names.push_back(j.TemplateName);
    if (j.TemplateName == "ETrans40w")
      EXPECT_NE(j.AllText().find("Paid today"), std::string::npos) << j.AllText();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"DaySummary", "ETrans40w", "PayByOper", "SalesByOper", "Reducidas"}));
  // Back in Spanish the same form takes the Spanish layout again.
  ui::App().localizer().SwitchToExt(ui::Localizer::kNative);
  EXPECT_EQ(f->PaymentsDetailLayout(), "Trans40w");
}

// "Promedios" opens the piece statistics marked as opened from the day's
// close, "Inv not Picked" the tickets not picked up (stand-ins here: those
// forms live with the reports).
TEST_F(DayEndForms, TheStatisticsAndNotPickedUpButtonsOpenTheirForms) {
  OpenDay();
  std::vector<std::pair<std::string, std::string>> made;  // class, fromEOD
  for (const char* name : {"TPcsInfoF", "TAuditInvByCF"})
    app::Forms().Register(name, [&made, name](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
      auto it = c.args.find("fromEOD");
      made.emplace_back(name, it == c.args.end() ? "" : it->second);
      EXPECT_NE(c.pos, nullptr);
      return std::make_unique<ui::Form>(name, std::string(name).substr(1));
    });
  auto f = EndOfDay();
  for (const char* name : {"TPcsInfoF", "TAuditInvByCF"})
    h.driver.OnModal(name, [](ui::Form& d) { d.ModalResult = ui::mrCancel; });
  f->SpeedButton6.UserClick();
  f->SBnotPickup.UserClick();
  EXPECT_EQ(made, (std::vector<std::pair<std::string, std::string>>{{"TPcsInfoF", "a"}, {"TAuditInvByCF", ""}}));
}

// On receipt paper (InvoiceForm "I") the payments detail is as long as its
// rows: 3 rows give 3 / 6 + 3 = 3.5 inches; the reduced invoices 7 inches.
TEST_F(DayEndForms, OnReceiptPaperThePaymentsDetailIsAsLongAsItsRows) {
  OpenDay();
  {
    kdb::TKDBTable& sys = data.Open("system");
    sys.First();
    sys.Edit();
    sys.FieldByName("InvoiceForm").SetAsString("I");
    sys.Post();
    sys.Close();
  }
  rpt::SetPreviewShow(nullptr);  // the reports are only recorded
  auto f = EndOfDay();
  h.driver.OnModal("TDayRepfilterF", [](ui::Form& d) { dynamic_cast<payments::TDayRepfilterF&>(d).OKBtn.UserClick(); });
  h.driver.OnModal("TReclPF", [](ui::Form& d) { dynamic_cast<payments::TReclPF&>(d).BitBtn1.UserClick(); });
  h.dialogs.Answer(ui::mrNo);
  rpt::ClearRecordedJobs();
  f->SpeedButton2.UserClick();
  std::map<std::string, double> height;
  for (const rpt::RecordedJob& j : rpt::RecordedJobs()) height[j.TemplateName] = j.PaperHeight;
  EXPECT_NEAR(height["Trans40w"], 3.5 * 25.4, 0.01);
  EXPECT_NEAR(height["Reducidas"], 7 * 25.4, 0.01);
  EXPECT_NEAR(height["DaySummary"], 279.4, 0.01);  // the letter page
}

TEST_F(DayEndForms, CancelOnTheReportFilterIsCancel) {
  OpenDay();
  auto f = EndOfDay();
  settings.Label32 = "7";
  h.driver.OnModal("TDayRepfilterF", [](ui::Form& d) {
    auto& dlg = dynamic_cast<payments::TDayRepfilterF&>(d);
    EXPECT_EQ(dlg.Label2.Caption(), "Cuadre");
    EXPECT_EQ(dlg.Edit2.Hint(), "Solo las del turno.  Numero 0 da todos los turnos.");
    // The arrows step between 0 and 100.
    dlg.UpDown2Down.UserClick();
    EXPECT_EQ(dlg.Edit2.Text(), "0");
    dlg.UpDown2Up.UserClick();
    EXPECT_EQ(dlg.Edit2.Text(), "1");
    ui::UserReplaceText(dlg.Edit1, "100");
    dlg.UpDown1Up.UserClick();
    EXPECT_EQ(dlg.Edit1.Text(), "100");
    ui::UserReplaceText(dlg.Edit1, "2");
    dlg.CancelBtn.UserClick();
  });
  h.dialogs.Answer(ui::mrNo);  // the shift question
  rpt::SetPreviewShow(nullptr);  // the reports are only recorded
  rpt::ClearRecordedJobs();
  f->SpeedButton2.UserClick();
  // Only the reports that need no filter; no correction form; the filter
  // the store held is the one the form wrote before the dialog.
  std::vector<std::string> names;
  for (const rpt::RecordedJob& j : rpt::RecordedJobs()) names.push_back(j.TemplateName);
  EXPECT_EQ(names, (std::vector<std::string>{"DaySummary", "Reducidas"}));
  EXPECT_EQ(settings.Label32, "0");
  EXPECT_EQ(app::WorkstationShift(data.Database(), true, 1), 3);
}

TEST_F(DayEndForms, ALevelThreeViewerNeitherResetsShiftsNorCorrectsPayments) {
  OpenDay(3);
  auto f = EndOfDay(true);
  EXPECT_FALSE(f->SpeedButton1.Visible());
  f->SpeedButton1.Click();
  EXPECT_EQ(app::WorkstationShift(data.Database(), true, 1), 3);
  auto recl = ui::CreateForm<payments::TReclPF>(*pos, kToday);
  recl->Show();
  EXPECT_FALSE(recl->BtnCambia.Enabled());
  const int rows = paytest::CountRows(data, "trans");
  recl->ComboBox1.ItemIndex = payments::kTypeVisa;
  h.dialogs.Answer(ui::mrOk);
  recl->BtnCambiaClick(nullptr);
  EXPECT_EQ(paytest::CountRows(data, "trans"), rows);
}

// The correction form lists the days with their totals; moving to a day
// shows its journal rows and its payments per type. A manager moves a
// payment to another type: two journal rows are added, the totals follow,
// the day rows stay as they are until the day's close posts the split.
TEST_F(DayEndForms, AManagerBrowsesTheDaysAndMovesAPaymentToAnotherTypeWithNewJournalRows) {
  OpenDay(4);
  UsePrinter();
  // Saturday: a cheque of 12.00 for ticket 1020; Friday: a day row with
  // no journal rows.
  {
    kdb::TKDBTable& inv = data.Open("inv");
    paytest::Ticket t = paytest::MakeTicket(1020, "12.00", "0");
    apptest::ShopData::Append(inv, paytest::TicketRow(t));
    inv.Close();
    kdb::TKDBTable& day = data.Open("day");
    apptest::ShopData::Append(day, {{"Date", "2026-01-02"}, {"TotSale", "4"}});
    day.Close();
  }
  payments::PaymentInput in;
  in.InvNum = 1020;
  in.PayMethod = payments::kCheck;
  in.Paid = in.Balance = Currency::FromDouble(12);
  in.Oper = "AA";
  in.Wsid = 1;
  in.Client = app::ClientKey{5551234, 0};
  in.Today = kToday - 2;
  payments::PostFullPayment(data.Database(), in);
  const auto saturday = payments::DayRowOf(data.Database(), kToday - 2);

  auto recl = ui::CreateForm<payments::TReclPF>(*pos, kToday);
  recl->Show();
  auto column = [](ui::DBGrid& g, int c) {
    std::vector<std::string> v;
    for (int r = 0; r < g.RowCount(); ++r) v.push_back(g.CellText(r, c));
    return v;
  };
  using Texts = std::vector<std::string>;
  // The days, each with what it collected; the caller's day is shown.
  ASSERT_EQ(recl->wwDBGrid3.RowCount(), 3);
  EXPECT_EQ(recl->wwDBGrid3.Column(1).Title, "Cobrado");
  EXPECT_EQ(column(recl->wwDBGrid3, 1), (Texts{"0.00", "12.00", "58.85"}));
  EXPECT_EQ(column(recl->wwDBGrid3, 5), (Texts{"0.00", "12.00", "21.40"})) << "Efectivo";
  EXPECT_EQ(column(recl->wwDBGrid3, 8), (Texts{"4.00", "0.00", "0.00"})) << "Venta";
  EXPECT_EQ(recl->Date, kToday);
  EXPECT_EQ(column(recl->wwDBGrid1, 1), (Texts{"1001", "1003", "1006"}));
  EXPECT_EQ(column(recl->wwDBGrid2, 1), (Texts{"Cash", "Visa", "Debit"}));
  EXPECT_EQ(column(recl->wwDBGrid2, 2), (Texts{"21.40", "32.10", "5.35"}));

  // Saturday, then Friday (no journal rows: both lists empty).
  recl->wwDBGrid3.UserClickCell(1, 0);
  EXPECT_EQ(recl->Date, kToday - 2);
  EXPECT_EQ(column(recl->wwDBGrid1, 1), (Texts{"1020"}));
  EXPECT_EQ(column(recl->wwDBGrid1, 6), (Texts{"Check"})) << "FP by its name";
  EXPECT_EQ(column(recl->wwDBGrid2, 1), (Texts{"Check"}));
  EXPECT_EQ(column(recl->wwDBGrid2, 2), (Texts{"12.00"}));
  recl->wwDBGrid3.UserClickCell(0, 0);
  EXPECT_EQ(recl->wwDBGrid1.RowCount(), 0);
  EXPECT_EQ(recl->wwDBGrid2.RowCount(), 0);

  // Saturday's cheque was a Visa: corrected through the lists.
  recl->wwDBGrid3.UserClickCell(1, 0);
  recl->wwDBGrid1.UserClickCell(0, 1);
  ui::UserChooseText(recl->ComboBox1, "Visa");
  recl->BtnCambia.UserClick();
  EXPECT_EQ(column(recl->wwDBGrid1, 2), (Texts{"12.00", "-12.00", "12.00"}));
  EXPECT_EQ(column(recl->wwDBGrid2, 1), (Texts{"Check", "Visa"}));
  EXPECT_EQ(column(recl->wwDBGrid2, 2), (Texts{"0.00", "12.00"}));
  EXPECT_EQ(payments::DayRowOf(data.Database(), kToday - 2), saturday) << "the day's close posts the split";
  ui::qt::SaveFormImage(*recl, kalvotest::PicturePath("payment_type_correction.png"));

  // Back to Monday: 1001 was paid by Visa, not cash.
  recl->wwDBGrid3.UserClickCell(2, 0);
  EXPECT_EQ(recl->Date, kToday);
  recl->wwDBGrid1.UserClickCell(0, 1);  // 1001, cash
  ui::UserChooseText(recl->ComboBox1, "Visa");
  recl->BtnCambia.UserClick();
  EXPECT_EQ(paytest::CountRows(data, "trans"), 8);
  EXPECT_EQ(column(recl->wwDBGrid2, 1), (Texts{"Cash", "Visa", "Debit"}));
  EXPECT_EQ(column(recl->wwDBGrid2, 2), (Texts{"0.00", "53.50", "5.35"}));
  EXPECT_EQ(recl->wwDBGrid1.Column(1).Title, "Num");
  EXPECT_EQ(recl->wwDBGrid1.Column(6).Title, "FP");
  recl->BtnPrint.UserClick();
  const std::string printed = Paper(0);
  EXPECT_NE(printed.find("Formas de pago"), std::string::npos) << printed;
  EXPECT_NE(printed.find("ADVERTENCIA"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Total 58.85"), std::string::npos) << printed;
  EXPECT_NE(printed.find("5 transacciones"), std::string::npos) << printed;
  // "Filtro": only the Visa rows are listed, and printed; the totals per
  // type stay the day's.
  reptest::FillFilter(h.driver, "CardType", "=", "4");
  recl->SBfiltro.UserClick();
  EXPECT_EQ(recl->Filter, "CardType = 4");
  EXPECT_EQ(recl->wwDBGrid1.RowCount(), 2) << "the moved payment and the Visa one";
  recl->BtnPrint.UserClick();
  const std::string visa = Paper(1);
  EXPECT_NE(visa.find("Total 53.50"), std::string::npos) << visa;
  EXPECT_NE(visa.find("2 transacciones"), std::string::npos) << visa;
  recl->SBsum.UserClick();
  EXPECT_EQ(column(recl->wwDBGrid2, 2), (Texts{"0.00", "53.50", "5.35"}));
  // The day's close then posts the corrected split to Monday's row.
  payments::PostPaymentSplit(data.Database(), kToday);
  recl->SBsum.UserClick();
  EXPECT_EQ(recl->wwDBGrid3.CellText(2, 5), "0.00");
  EXPECT_EQ(recl->wwDBGrid3.CellText(2, 6), "53.50");
  // Saturday's row still holds the cheque until its own close posts the
  // split; then every day agrees with the corrected journal.
  const std::vector<std::string> pending = moneycheck::MoneyDisagreements(data.Database());
  ASSERT_EQ(pending.size(), 2u);
  for (const std::string& d : pending) EXPECT_NE(d.find("day 46025"), std::string::npos) << d;
  payments::PostPaymentSplit(data.Database(), kToday - 2);
  moneycheck::ExpectMoneyAddsUp(data);
}

TEST_F(DayEndForms, ThePrintScaleDrawsAtEverySetting) {
  OpenDay();
  const int expected[][2] = {{600, 800}, {1200, 1600}, {1800, 2400}, {2400, 3200}, {3000, 4000}};
  for (int pos = 1; pos <= 5; ++pos) {
    const payments::PrintRect r = payments::ScreenPrintRect(payments::PrintSizeOf(pos));
    EXPECT_EQ(r.Width, expected[pos - 1][0]) << pos;
    EXPECT_EQ(r.Height, expected[pos - 1][1]) << pos;
  }
  auto size = ui::CreateForm<payments::TPrintSizeF>(*pos);
  size->Show();
  EXPECT_EQ(size->Edit1.Text(), "100");
  EXPECT_EQ(size->Label2.Caption(), "%");
  EXPECT_NE(size->Label1.Caption().find("Debido a diferencias en impresoras"), std::string::npos);
  size->TrackBar1.UserSelect(0);
  EXPECT_EQ(size->Edit1.Text(), "33.3333333333333");
  size->TrackBar1.UserSelect(4);
  EXPECT_NEAR(settings.PrintSize, 166.6667, 0.001);
  EXPECT_EQ(size->Edit1.Text(), "166.666666666667");
  size->Hide();
  size->Show();
  // Shown again, the slider and the size agree at 100 %.
  EXPECT_EQ(size->TrackBar1.ItemIndex(), 2);
  EXPECT_EQ(settings.PrintSize, 100);
  EXPECT_EQ(size->Edit1.Text(), "100");
}

// The count prints take the layouts stored in the data folder by name.
TEST_F(DayEndForms, TheCountPrintsUseTheStoredLayouts) {
  OpenDay();
  payments::PostCashOut(data.Database(), {"gas", Currency::FromDouble(10), "G", "AA", 1, 3, kToday, 0.4});
  StoreLayouts("Retiros", "LabC2", "Concepto pagado");
  UsePrinter();
  auto f = ui::CreateForm<payments::TCountM2F>(*pos);
  f->Show();
  f->SpeedButton5.UserClick();
  const std::string withdrawals = Paper(0);
  EXPECT_NE(withdrawals.find("Concepto pagado"), std::string::npos) << withdrawals;
  EXPECT_NE(withdrawals.find("GAS"), std::string::npos) << withdrawals;
  EXPECT_NE(withdrawals.find("Total 10.00"), std::string::npos) << withdrawals;
}

// On the screen, an amount typed into the initial balance or the
// withdrawals replaces the one selected on entering the cell ("20" typed
// over "0.00" was kept as "0.0020").
TEST_F(DayEndForms, TypingOnScreenReplacesTheCountsAmounts) {
  ui::qt::EnsureApplication();
  OpenDay();
  auto f = ui::CreateForm<payments::TCountM2F>(*pos);
  f->Show();
  ui::qt::WindowOf(*f);
  f->wwDBEdit14.SetFocus();
  f->PressKey(ui::vk::Tab);
  f->PressKey(ui::vk::Tab, ui::ssShift);  // entered by the keyboard
  ASSERT_TRUE(f->wwDBEdit14.Focused());
  ASSERT_EQ(f->wwDBEdit14.Text(), "0.00");
  paytest::TypeOnScreen(f->wwDBEdit14, "20");
  EXPECT_EQ(f->wwDBEdit14.Text(), "20");
  f->PressKey(ui::vk::Tab);
  ASSERT_TRUE(f->wwDBEdit17.Focused());
  paytest::TypeOnScreen(f->wwDBEdit17, "10");
  EXPECT_EQ(f->wwDBEdit17.Text(), "10");
  f->PressKey(ui::vk::Tab);
  EXPECT_EQ(f->wwDBEdit16.Text(), "-10.00") << "nothing counted: 10 taken out less 20 to begin with";
}

TEST_F(DayEndForms, TheCountBalancesTheDrawerAndLogsEachPrint) {
  OpenDay();
  payments::PostCashOut(data.Database(), {"gas", Currency::FromDouble(10), "G", "AA", 1, 3, kToday, 0.4});
  for (const auto& [amount, type] : std::vector<std::pair<const char*, const char*>>{{"32.10", "4"}, {"5.35", "5"}})
    apptest::ShopData::Append(data.Open("CountCC"), {{"TotalP", amount}, {"PayW", type}});
  UsePrinter();
  auto f = ui::CreateForm<payments::TCountM2F>(*pos);
  f->Show();
  EXPECT_EQ(f->RGShift.Items[2], "Turno activo 3");
  EXPECT_EQ(f->Label11.Caption(), "AA");
  EXPECT_EQ(f->LabVouchers.Caption(), "Vouchers 37.45  Cheques 0.00");
  // The drawer began with 20.00 and holds 20.00 + 21.40 - 10.00 = 31.40.
  for (int i : {4, 5, 7, 9, 10, 11}) {
    ui::UserReplaceText(*f->CountBoxes[i], "1");
    f->PressKey(ui::vk::Tab);
  }
  ui::UserReplaceText(f->wwDBEdit14, "20");
  f->PressKey(ui::vk::Tab);
  ui::UserReplaceText(f->wwDBEdit17, "10");
  f->PressKey(ui::vk::Tab);
  EXPECT_EQ(f->Edit2.Text(), "31.00");
  EXPECT_EQ(f->Edit1.Text(), "0.40");
  EXPECT_EQ(f->Edit3.Text(), "31.40");
  EXPECT_EQ(f->wwDBEdit16.Text(), "21.40");
  // A cancelled options dialog prints and logs nothing.
  h.driver.OnModal("TConfirmF", [](ui::Form& d) { dynamic_cast<payments::TConfirmF&>(d).CancelBtn.UserClick(); });
  f->SpeedButton3.UserClick();
  EXPECT_EQ(paytest::CountRows(data, "Log"), 0);
  for (int print = 1; print <= 2; ++print) {
    h.driver.OnModal("TConfirmF", [](ui::Form& d) { dynamic_cast<payments::TConfirmF&>(d).OKBtn.UserClick(); });
    f->SpeedButton3.UserClick();
    EXPECT_EQ(f->TimesPrinted, print);
  }
  ASSERT_EQ(f->LastFigures.Lines.size(), 5u);
  for (const payments::CountLine& l : f->LastFigures.Lines) EXPECT_EQ(AmountText(l.Difference), "0.00") << l.Name;
  EXPECT_EQ(AmountText(f->LastFigures.Lines[4].Computer), "58.85");
  // Both count reports came out of the default queue (no printer named).
  EXPECT_NE(Paper(0).find("58.85"), std::string::npos) << Paper(0);
  EXPECT_FALSE(Paper(1).empty());
  f->SBOpendrw.UserClick();
  const auto log = payments::LogRows(data.Database());
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].Code, "S");
  EXPECT_EQ(log[2].Code, "D");
  EXPECT_EQ(log[2].Shift, 3);
  ui::qt::SaveFormImage(*f, kalvotest::PicturePath("count_form.png"));

  // The detail printouts: the journal by type (totals agree with their
  // lines), the types per shift, then the correction form.
  ASSERT_TRUE(f->SBPrintTrans.Visible());
  h.driver.OnModal("TReclPF", [](ui::Form& d) { dynamic_cast<payments::TReclPF&>(d).BitBtn1.UserClick(); });
  f->SBPrintTrans.UserClick();
  EXPECT_NE(Paper(2).find("Total 58.85"), std::string::npos) << Paper(2);
  EXPECT_NE(Paper(3).find("Total $58.85"), std::string::npos) << Paper(3);
  // Cards only: types 1 to 4, no per-shift list.
  f->CBSoloT.Checked = true;
  h.driver.OnModal("TReclPF", [](ui::Form& d) { dynamic_cast<payments::TReclPF&>(d).BitBtn1.UserClick(); });
  f->SBPrintTrans.UserClick();
  const std::string cards = Paper(4);
  EXPECT_NE(cards.find("Total 32.10"), std::string::npos) << cards;
  EXPECT_EQ(cards.find("21.40"), std::string::npos) << cards;
  f->SpeedButton5.UserClick();
  const std::string withdrawals = Paper(5);
  EXPECT_NE(withdrawals.find("GAS"), std::string::npos) << withdrawals;
  EXPECT_NE(withdrawals.find("Total 10.00"), std::string::npos) << withdrawals;
  f->SpeedButton2.UserClick();
  const std::string vouchers = Paper(6);
  EXPECT_NE(vouchers.find("Total 37.45"), std::string::npos) << vouchers;
  EXPECT_NE(vouchers.find("$20.00 x 1 = 20.00"), std::string::npos) << vouchers;
  EXPECT_EQ(paper.Jobs().size(), 7u) << "cards only prints no per-shift list";
  // A cheque voucher counted in the grid shows in the sums as it is posted.
  f->wwDBGrid2.UserDblClick();
  f->wwDBGrid2.SetFocus();
  f->Type("12.5\t1");
  f->PressKey(ui::vk::Up);  // leaving the new row posts it
  EXPECT_EQ(f->LabVouchers.Caption(), "Vouchers 49.95  Cheques 12.50");
  // Per type, in the order of the types, and their sum at the foot.
  ASSERT_EQ(f->wwDBGrid3.RowCount(), 3);
  EXPECT_EQ(f->wwDBGrid3.CellText(0, 1), "Check");
  EXPECT_EQ(f->wwDBGrid3.CellText(0, 2), "12.50");
  EXPECT_EQ(f->wwDBGrid3.CellText(2, 1), "Debit");
  EXPECT_EQ(f->wwDBGrid3.CellText(2, 2), "5.35");
  EXPECT_EQ(f->wwDBGrid3.FooterText(2), "49.95");
}

// The operator's count prints the summary of what was counted against the
// journal, with the audit counts, and then the tickets lowered by a change.
TEST_F(DayEndForms, TheOperatorsCountSumsUpAndListsTheReducedTickets) {
  OpenDay();
  // Ticket 1001 was changed today from 25.00 down to 21.40.
  kdb::TKDBTable& hist = data.Open("hist");
  ASSERT_TRUE(hist.Locate("Num", kdb::TKDBVariant::Integer(1001), 0));
  hist.Edit();
  hist.FieldByName("TotalHL").SetAsCurrency(Currency::FromDouble(25));
  hist.Post();
  apptest::ShopData::Append(data.Open("trans"), {{"Date", "2026-01-05"}, {"InvNum", "1001"}, {"Type", "C"},
                                                  {"Oper", "AA"}, {"Wsid", "1"}, {"Shift", "3"}, {"Pay", "0"},
                                                  {"CardType", "0"}, {"Pat", "5551234"}});
  // An open ticket due today whose slot was looked up today, and one due
  // later whose look-up does not count.
  paytest::Ticket due = paytest::MakeTicket(1010, "8.00", "0");
  due.Pat = 777, due.Ddate = "2026-01-05";
  paytest::Ticket later = paytest::MakeTicket(1011, "8.00", "0");
  later.Pat = 778;
  for (const paytest::Ticket& t : {due, later}) apptest::ShopData::Append(data.Open("inv"), paytest::TicketRow(t));
  data.With("ConvVw");
  for (const char* pat : {"777", "778"})
    apptest::ShopData::Append(data.Open("ConvVw"),
                              {{"Date", "2026-01-05"}, {"Pat", pat}, {"Pat2", "0"}, {"Oper", "AA"}, {"Wsid", "1"}});
  apptest::ShopData::Append(data.Open("CountCC"), {{"TotalP", "37.45"}, {"PayW", "4"}});
  UsePrinter();
  auto f = ui::CreateForm<payments::TCountM2F>(*pos);
  f->Show();
  ui::UserReplaceText(*f->CountBoxes[4], "1");  // one 20.00 and ...
  f->PressKey(ui::vk::Tab);
  ui::UserReplaceText(*f->CountBoxes[7], "1");  // ... one 1.00: 21.00 of 21.40 in cash
  f->PressKey(ui::vk::Tab);
  h.driver.OnModal("TConfirmF", [](ui::Form& d) {
    auto& c = dynamic_cast<payments::TConfirmF&>(d);
    c.RGOper.UserSelect(1);  // the signed-in operator
    c.OKBtn.UserClick();
  });
  f->SpeedButton3.UserClick();
  const std::string count = Paper(0);
  for (const char* line : {"Billetes 21.00", "Monedas 0.00", "Retiro contado 0.00", "Efect.+Ret x Computer 21.40",
                           "Caja Chk & Tarj 37.45", "Total x Trans Comp 37.45", "Contado-Bal ini Incluye Retiros",
                           "Total Trans.x Comp 58.85", "Sobra/Falta -0.40", "Conveyor vistos 1", "Reducidas 1"})
    EXPECT_NE(count.find(line), std::string::npos) << line << "\n" << count;
  EXPECT_EQ(f->ConveyorLookups, 1);
  const std::string reduced = Paper(1);
  EXPECT_NE(reduced.find("Reducidas"), std::string::npos) << reduced;
  EXPECT_NE(reduced.find("1001"), std::string::npos) << reduced;
  EXPECT_NE(reduced.find("25.00"), std::string::npos) << reduced;
  EXPECT_NE(reduced.find("-3.60"), std::string::npos) << reduced;
  // The all-operators count prints the count alone.
  h.driver.OnModal("TConfirmF", [](ui::Form& d) {
    auto& c = dynamic_cast<payments::TConfirmF&>(d);
    c.RGOper.UserSelect(0);
    c.OKBtn.UserClick();
  });
  f->SpeedButton3.UserClick();
  const std::string all = Paper(2);
  EXPECT_NE(all.find("Todos los operadores."), std::string::npos) << all;
  EXPECT_NE(all.find("Total x Trans Comp 37.45"), std::string::npos) << all;
  EXPECT_EQ(paper.Jobs().size(), 3u) << "no list of reduced tickets after the all-operators count";
}

TEST_F(DayEndForms, TheShiftDialogTakesOnlyAHigherShiftAndLetsAManagerOpenTheDrawer) {
  OpenDay(5);
  auto d = ui::CreateForm<payments::TShiftDlgF>(*pos, 3);
  d->Show();
  EXPECT_FALSE(d->OKBtn.Visible());
  EXPECT_TRUE(d->BitBtn1.Visible());
  d->UpDown1Down.UserClick();
  EXPECT_EQ(d->MaskEdit1.Text(), "3");  // never below the active shift
  d->OKBtn.UserClick();
  EXPECT_EQ(d->ModalResult(), 0);
  d->UpDown1Up.UserClick();
  EXPECT_EQ(d->MaskEdit1.Text(), "4");
  EXPECT_EQ(d->Label3.Caption(), "Use flechas para  cambiar");
  d->OKBtn.UserClick();
  EXPECT_EQ(d->ModalResult(), ui::mrOk);
  d->BitBtn1.UserClick();
  const auto log = payments::LogRows(data.Database());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Code, "D");
  EXPECT_EQ(log[0].Oper, "AA");
  EXPECT_EQ(log[0].Shift, 3);
}

TEST_F(DayEndForms, AScreenPrintThatFailsIsToldWithThePrinterAndWhy) {
  OpenDay();
  UsePrinter();
  auto f = EndOfDay();
  h.driver.OnModal("TPrintSizeF", [](ui::Form& d) { d.ModalResult = ui::mrOk; });
  h.dialogs.AnswerPrinter("Trastienda").AcknowledgeMessages();
  f->BitBtn2.UserClick();
  ASSERT_FALSE(h.dialogs.Texts().empty()) << "the failure was told";
  EXPECT_EQ(h.dialogs.Texts().back(),
            "No se imprimio la pantalla en la impresora \"Trastienda\": la impresora no existe o no responde.");
  EXPECT_TRUE(f->Visible()) << "the day's figures stay on the screen";
  EXPECT_TRUE(f->BitBtn1.Focused());
}

TEST_F(DayEndForms, BelowAManagerTheShiftDialogOpensNoDrawer) {
  OpenDay(3);
  auto d = ui::CreateForm<payments::TShiftDlgF>(*pos, 3);
  d->Show();
  EXPECT_FALSE(d->BitBtn1.Visible());
  EXPECT_FALSE(d->BitBtn2.Visible());
  d->BitBtn1.Click();
  EXPECT_TRUE(payments::LogRows(data.Database()).empty());
}

// The system's flag shows "Abre Caja" to a level-3 operator, but only a
// manager's press writes the log and opens the drawer. The arrow keys in
// the number work the arrows; "Turno =1" shows once the number reads 99.
TEST_F(DayEndForms, TheShiftDialogsArrowsKeysAndFlaggedDrawerButton) {
  OpenDay(3, "..3......................");
  auto d = ui::CreateForm<payments::TShiftDlgF>(*pos, 97);
  d->Show();
  EXPECT_TRUE(d->BitBtn1.Visible());
  EXPECT_FALSE(d->BitBtn2.Visible());
  d->BitBtn1.UserClick();
  EXPECT_TRUE(payments::LogRows(data.Database()).empty());
  d->PressKey(ui::vk::Down);
  EXPECT_EQ(d->MaskEdit1.Text(), "97");
  d->PressKey(ui::vk::Up);
  EXPECT_EQ(d->MaskEdit1.Text(), "98");
  EXPECT_TRUE(d->OKBtn.Visible());
  EXPECT_FALSE(d->BitBtn2.Visible());
  d->PressKey(ui::vk::Up);
  EXPECT_EQ(d->MaskEdit1.Text(), "99");
  EXPECT_TRUE(d->BitBtn2.Visible());
  // Leaving the number for OK at the active shift puts it back and keeps
  // the focus in it.
  d->UpDown1Down.UserClick();
  d->UpDown1Down.UserClick();
  d->OKBtn.UserClick();
  EXPECT_EQ(d->ModalResult(), 0);
  EXPECT_EQ(d->MaskEdit1.Text(), "97");
  EXPECT_EQ(d->ActiveControl(), &d->MaskEdit1);
}

TEST_F(DayEndForms, APaidOutIsStampedKeptInCapitalsAndNeedsAnOperator) {
  OpenDay(3);
  UsePrinter();
  auto f = ui::CreateForm<payments::TCashOutF>(*pos);
  f->Show();
  EXPECT_FALSE(f->SBRep.Visible());
  EXPECT_FALSE(f->BitBtn3.Visible());
  f->Type("gas station\r12.5\rab");
  f->BitBtn2.UserClick();
  const auto row = paytest::RowOf(data, "CashOut", "Wsid", 1, {"Description", "Amount", "Type", "Oper", "Shift", "Date"});
  EXPECT_EQ(row.at("Description"), "GAS STATION");
  EXPECT_EQ(row.at("Amount"), "12.5");
  EXPECT_EQ(row.at("Type"), "AB");
  EXPECT_EQ(row.at("Oper"), "AA");
  EXPECT_EQ(row.at("Shift"), "3");
  const std::string voucher = Paper(0);
  EXPECT_NE(voucher.find("GAS STATION"), std::string::npos) << voucher;
  EXPECT_NE(voucher.find("12.50"), std::string::npos) << voucher;
  // Stamped with the time of day too (the headless clock's 09:00).
  EXPECT_NE(voucher.find("Time"), std::string::npos) << voucher;
  EXPECT_NE(voucher.find("09:00"), std::string::npos) << voucher;
  EXPECT_EQ(f->EdDescription.Text(), "");
  // Nobody signed in: nothing is kept.
  pos->OperatorHolder_.clear();
  h.dialogs.Answer(ui::mrOk);
  f->Type("taxi\r5");
  f->BitBtn2.UserClick();
  EXPECT_EQ(h.dialogs.Texts().back(), "No tiene autorizacion para esta rutina");
  EXPECT_EQ(paytest::CountRows(data, "CashOut"), 1);
  EXPECT_EQ(payments::CashOutDayFilter(kToday), "date = '2026-1-5'");
}

// The paid-out amount is read by the one money rule: a key that is no part
// of an amount is refused with a word as it is typed, and what is left
// must be an amount above zero, else "Guarda" says so and keeps nothing.
TEST_F(DayEndForms, APaidOutAmountIsReadByTheMoneyRule) {
  OpenDay(3);
  UsePrinter();
  h.dialogs.AcknowledgeMessages();
  auto f = ui::CreateForm<payments::TCashOutF>(*pos);
  f->Show();
  struct Case {
    const char* typed;
    const char* kept;    // the box after typing
    int keyWords;        // words while typing (one a refused key)
    const char* stored;  // the row kept by "Guarda", "" none
  } cases[] = {{"12.50", "12.50", 0, "12.5"}, {"12,50", "1250", 1, ""},  {"1e5", "15", 1, ""},
               {"-12.50", "12.50", 1, ""},    {"inf", "", 3, ""},        {"0", "0", 0, ""},
               {"0.00", "0.00", 0, ""},       {"", "", 0, ""},           {"7.5", "7.5", 0, "7.5"},
               {"3.999", "3.99", 1, ""}};
  int rows = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    f->EdDescription.SetFocus();
    f->Type("hielo");
    f->EdAmount.SetFocus();
    size_t said = h.dialogs.Texts().size();
    f->Type(c.typed);
    EXPECT_EQ(f->EdAmount.Text(), c.kept);
    EXPECT_EQ(int(h.dialogs.Texts().size() - said), c.keyWords);
    if (c.keyWords > 0) {
      // A refused key never leaves another amount behind to be kept.
      f->EdAmount.SelectAll();
      f->EdAmount.Text = "";
      f->EdDescription.Text = "";
      continue;
    }
    said = h.dialogs.Texts().size();
    f->BitBtn2.UserClick();
    if (*c.stored) {
      ++rows;
      EXPECT_EQ(int(h.dialogs.Texts().size()), int(said));
    } else {
      ASSERT_EQ(h.dialogs.Texts().size(), said + 1);
      EXPECT_NE(h.dialogs.Texts().back().find("cero"), std::string::npos) << h.dialogs.Texts().back();
      EXPECT_TRUE(f->EdAmount.Focused());
      f->EdAmount.Text = "";
      f->EdDescription.Text = "";
    }
    EXPECT_EQ(paytest::CountRows(data, "CashOut"), rows);
  }
  std::vector<std::string> amounts;
  kdb::TKDBTable& t = data.Open("CashOut");
  for (t.First(); !t.Eof(); t.Next()) amounts.push_back(t.FieldByName("Amount").AsString());
  t.Close();
  EXPECT_EQ(amounts, (std::vector<std::string>{"12.5", "7.5"}));
  // A text pasted whole that is no amount is refused whole.
  f->EdAmount.Text = "4";
  EXPECT_FALSE(f->EdAmount.UserSetText("12,50"));
  EXPECT_FALSE(f->EdAmount.UserSetText("1e5"));
  EXPECT_EQ(f->EdAmount.Text(), "4");
}

}  // namespace
