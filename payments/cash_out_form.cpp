/*
 * Takes a paid-out from the operator, has PostCashOut store it and then prints a voucher from the
 * same entry. Storing and printing fail separately: a refused entry stays on the form to be
 * corrected, while a failed voucher leaves the stored row alone. Operators above rank 3 can also
 * preview a list of paid-outs, for today or by a filter, and open the drawer. The rank is read
 * from the main window, which must outlive the form.
 */
#include "payments/cash_out_form.h"

#include <cmath>
#include <filesystem>

#include "app/shifts.h"
#include "app/form_helpers.h"
#include "app/settings.h"
#include "payments/cash_out.h"
#include "payments/cobro1_form.h"
#include "payments/end_of_day_form.h"
#include "payments/end_of_day_reports.h"
#include "payments/posting.h"
#include "app/print_failures.h"
#include "platform/devices/device_log.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filter_dialog.h"

namespace payments {

namespace {
// A time of day as the paid-outs show it: "hh:mm".
std::string CashOutTimeText(double tm) {
  // The time is a fraction of a day, and whole days fall away: 0.40625 * 24 is 9.75, cut to 9, and
  // 0.40625 * 1440 is 585, which leaves 45 after the hours, so the text is "09:45".
  char hm[8];
  std::snprintf(hm, sizeof hm, "%02d:%02d", int(tm * 24) % 24, int(tm * 1440) % 60);
  return hm;
}
}  // namespace

TCashOutF::TCashOutF(app::TPosF& pos) : ui::Form("TCashOutF", "CashOutF"), pos_(pos) {
  Caption = "Cash Out";
  SetBounds(200, 150, 420, 220);
  Label1.SetBounds(8, 12, 80, 16);
  EdDescription.SetBounds(100, 8, 300, 21);
  // The same limit as PostCashOut's cut, so what is typed here is not shortened later; the code's
  // limit of 2 below matches in the same way.
  EdDescription.MaxLength = 25;
  EdDescription.CharCase = ui::CharCase::Upper;
  Label2.SetBounds(8, 40, 80, 16);
  EdAmount.SetBounds(100, 36, 100, 21);
  Label3.SetBounds(8, 68, 80, 16);
  EdType.SetBounds(100, 64, 40, 21);
  EdType.MaxLength = 2;
  EdType.CharCase = ui::CharCase::Upper;
  BitBtn2.SetBounds(8, 110, 90, 30);
  SBRep.SetBounds(110, 110, 90, 30);
  CheckBox1.SetBounds(110, 146, 90, 20);
  BitBtn3.SetBounds(212, 110, 90, 30);
  BitBtn1.SetBounds(314, 110, 90, 30);
  BitBtn1.ModalResult = ui::mrCancel;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  EdDescription.OnChange = [this](ui::Component* s) { DescriptionChange(s); };
  for (ui::CustomEdit* e : std::initializer_list<ui::CustomEdit*>{&EdDescription, &EdAmount, &EdType})
    e->OnKeyPress = [this](ui::Component*, char32_t& k) {
      if (k == '\r') {
        // The key is cleared so that the edit does not handle Enter as well; Enter only moves to
        // the next control.
        k = 0;
        SelectNext();
      }
    };
  BitBtn2.OnClick = [this](ui::Component* s) { BitBtn2Click(s); };
  SBRep.OnClick = [this](ui::Component* s) { SBRepClick(s); };
  BitBtn3.OnClick = [this](ui::Component* s) { BitBtn3Click(s); };
}

void TCashOutF::FormShow(ui::Component*) {
  CheckBox1.Checked = true;
  // Hiding the buttons is only the first barrier: the report and drawer handlers test the rank
  // again themselves.
  const bool manager = pos_.OperRank > 3;
  SBRep.Visible = manager;
  CheckBox1.Visible = manager;
  BitBtn3.Visible = manager;
  // Saving becomes possible once a description is typed; DescriptionChange shows the button.
  BitBtn2.Visible = false;
  EdDescription.SetFocus();
}

void TCashOutF::DescriptionChange(ui::Component*) { BitBtn2.Visible = !EdDescription.Text().empty(); }

void TCashOutF::BitBtn2Click(ui::Component*) {
  // The amount first: a text the money rule refuses is said, and nothing
  // is kept.
  Currency amount;
  if (!EdAmount.ReadAmount(app::kPositiveMoney, amount)) return;
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  // The workstation is read once because the shift is looked up by it and both go into the row.
  const int ws = dayend::Workstation(pos_);
  CashOutEntry e{EdDescription.Text(),
                 amount,
                 EdType.Text(),
                 pos_.OperatorHolder_,
                 ws,
                 app::WorkstationShift(db, dayend::PerWorkstation(pos_), ws),
                 app::TodayNumber(),
                 app::NowTimeOfDay()};
  try {
    PostCashOut(db, e);
  } catch (const std::exception& err) {
    // The fields are left filled and the button visible, so the operator can correct the entry and
    // try again.
    ui::ShowMessage(err.what());
    return;
  }
  // Hidden as soon as the row is stored, so the same paid-out cannot be saved again with another
  // click.
  BitBtn2.Visible = false;
  ListReport v;
  v.Name = "CashOutVoucher";
  v.Title = "Cash Out";
  v.Columns = {{"", 40}, {"", 80}};
  v.Rows = {{"Date", DateText(e.Date)},        {"Time", CashOutTimeText(e.Time)}, {"Wsid", std::to_string(e.Wsid)},
            {"Shift", std::to_string(e.Shift)}, {"Oper", e.Oper},
            {"Description", EdDescription.Text()}, {"Amount", AmountText(e.Amount)},
            {"Type", EdType.Text()}};
  try {
    // On the shop's printer (the default queue when none is named).
    PrintListReport(db, v, pos_.VariablesF ? pos_.VariablesF->InvoicePrinter : std::string());
  } catch (const std::exception& e) {
    // The paid-out is already kept; only the voucher failed.
    devices::LogDeviceError(std::string("paid-out voucher: ") + e.what());
    ui::ShowMessage("printing error");
  }
  // Reached whether or not the voucher printed, because the row exists either way and the form is
  // ready for the next one.
  EdDescription.Text = "";
  EdAmount.Text = "";
  EdType.Text = "";
  EdDescription.SetFocus();
}

void TCashOutF::SBRepClick(ui::Component*) {
  if (pos_.OperRank <= 3) return;
  kdb::TKDBDatabase& db = dayend::Database(pos_);
  ListReport r;
  r.Name = "CashOutList";
  r.Title = "Cash Out";
  r.Columns = {{"Date", 25}, {"Time", 18}, {"Description", 55}, {"Oper", 12},
               {"Shift", 12}, {"Wsid", 12}, {"Amount", 25, true}, {"Code", 12}};
  const double today = app::TodayNumber();
  Currency sum;
  auto t = OpenTable(db, "CashOut");
  if (!CheckBox1.Checked()) {
    // The operator builds the filter; a typed value only ever compares
    // with its field. Cancel makes no report.
    const auto f = ui::AskFilter(*t, "Date", ReportFilter);
    // Returning here also leaves ReportFilter as it was, so the next report is offered the earlier
    // filter again.
    if (!f) return;
    ReportFilter = *f;
    t->SetFilter(ReportFilter);
    // An empty filter turns filtering off, and the report then covers the whole table.
    t->SetFiltered(!ReportFilter.empty());
  }
  for (t->First(); !t->Eof(); t->Next()) {
    const double d = t->FieldByName("Date").IsNull() ? 0 : t->FieldByName("Date").AsDateTime();
    // The day is tested row by row without a table filter. The floor removes any time of day, and
    // a missing date counts as 0, so such a row is not taken for today's.
    if (CheckBox1.Checked() && std::floor(d) != today) continue;
    const double tm = t->FieldByName("Time").IsNull() ? 0 : t->FieldByName("Time").AsDateTime();
    const std::string hm = CashOutTimeText(tm);
    const Currency a = t->FieldByName("Amount").AsCurrency();
    sum += a;
    r.Rows.push_back({DateText(d), hm, t->FieldByName("Description").AsString(), t->FieldByName("Oper").AsString(),
                      t->FieldByName("Shift").AsString(), t->FieldByName("Wsid").AsString(), AmountText(a),
                      t->FieldByName("Type").AsString()});
  }
  r.Footing = {"Total " + AmountText(sum)};
  r.PageFoot = DateText(today);  // the print date
  // The list is previewed; its print button prints it.
  r.Printer = pos_.VariablesF ? pos_.VariablesF->InvoicePrinter : std::string();
  try {
    ShowListReport(db, r, nullptr);
  } catch (const std::exception& e) {
    devices::LogDeviceError(r.Name + ": " + e.what());
    ui::ShowMessage(app::PrintFailureText("No se mostro la lista de pagos", "The paid-out list was not shown", "",
                                          r.Printer, e));
  }
}

void TCashOutF::BitBtn3Click(ui::Component*) {
  const bool flag3 = app::FlagOn(dayend::SystemText(pos_, "Inv_Text9"), 3);
  // Rank 4 is needed, or rank 3 when flag 3 of Inv_Text9 is on.
  if (pos_.OperRank < (flag3 ? 3 : 4)) return;
  // The log row comes before the drawer, so an error thrown while writing it leaves the drawer
  // closed.
  dayend::WriteLog(pos_, "S", app::TodayNumber());
  dayend::OpenDrawer(pos_);
}

}  // namespace payments
