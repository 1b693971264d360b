/*
 * Shows a small modal form for a ticket with just pieces and a promised day and hour, then has the
 * main window number and save it. The form works directly on the window's open ticket row:
 * FormShow saves five fields and overwrites them, the date and time handlers keep the row in step
 * with the controls, and FormClose either hands the result to the window or puts the fields back.
 * The controller then clicks two of the window's buttons while its quick-ticket flags are set.
 * Dates travel as day numbers held in doubles, with 25569 standing for 1970-01-01, and become
 * clock dates at the picker. A button on the form prints the quick tickets by due date.
 */
#include "counter/quick_ticket.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/form_helpers.h"
#include "app/operator_words.h"
#include "app/shop_date.h"
#include "engine/dataset/kdb_query.h"
#include "platform/report/report.h"
#include "platform/report/template.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace counter {

namespace {

// Floors to whole days before adding the offset, so the time of day is dropped: 1970-01-01 18:00
// gives 25569.
double DayOf(ui::DateTime t) {
  return double(std::chrono::floor<std::chrono::days>(t).time_since_epoch().count()) + 25569.0;
}
// The inverse of DayOf for whole days; the cast cuts off a fraction, so the result is midnight.
ui::DateTime DateOf(double day) { return ui::DateTime(std::chrono::days(std::int64_t(day - 25569.0))); }

// Day 0 (1899-12-30) was a Saturday.
bool IsSunday(double day) { return (std::int64_t(day) % 7 + 7) % 7 == 1; }

// Day 45000 is 19431 days after 1970-01-01 and gives "2023-03-15".
std::string DayText(double day) {
  const std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(std::int64_t(day - 25569.0)))};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return buf;
}

// The quick tickets by due date: number, pieces, due date; the pieces
// summed at the end with the time of printing.
const char* kQuickTicketReport = R"({
  "format": 1, "title": "Ticket Rapidos",
  "page": {"width": 215.9, "height": 279.4, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [
    {"kind": "title", "height": 20, "items": [
      {"kind": "text", "name": "ppLabel1", "x": 0, "y": 0, "w": 120, "h": 8, "text": "Ticket Rapidos",
       "font": {"size": 14, "bold": true}},
      {"kind": "text", "name": "ppLabel2", "x": 0, "y": 12, "w": 30, "h": 6, "text": "Num"},
      {"kind": "text", "name": "ppLabel3", "x": 35, "y": 12, "w": 30, "h": 6, "text": "Piezas"},
      {"kind": "text", "name": "ppLabel4", "x": 70, "y": 12, "w": 40, "h": 6, "text": "Prometido"}]},
    {"kind": "detail", "name": "Detail", "height": 6, "items": [
      {"kind": "field", "name": "ppDBText1", "field": "Num", "x": 0, "y": 0, "w": 30, "h": 5},
      {"kind": "field", "name": "ppDBText2", "field": "Toti", "x": 35, "y": 0, "w": 30, "h": 5},
      {"kind": "field", "name": "ppDBText3", "field": "Ddate", "format": "dd/mm/yyyy", "x": 70, "y": 0, "w": 40, "h": 5}]},
    {"kind": "summary", "height": 12, "items": [
      {"kind": "calc", "name": "ppSystemVariable1", "event": "PrintedAt", "x": 0, "y": 2, "w": 60, "h": 5},
      {"kind": "sum", "name": "ppDBCalc1", "field": "Toti", "x": 35, "y": 2, "w": 30, "h": 5}]}
  ]
})";

}  // namespace

// A current of 0 means the ticket has no due date yet. The Sunday step comes last, so it applies
// to a date already on the ticket as well as to a proposed one. With today 45000 (a Wednesday) and
// 4 due days the sum is 45004, a Sunday, and the result is 45005.
double QuickDueDate(double today, int dueDays, double current) {
  // A setting of 0, 1 or less counts as one day, so a proposal is not for today itself.
  const int n = dueDays >= 2 ? dueDays : 1;
  double d = current != 0 ? current : today + n;
  if (IsSunday(d)) d += 1;
  return d;
}

// Builds the 42 day buttons once; ShowMonth later changes their captions and fonts. The handlers
// capture `this`, so the panel must stay where it was built.
TMonthCalendar::TMonthCalendar(ui::Component* parent, std::string name) : ui::Panel(parent, std::move(name)) {
  Prior = &Add<ui::SpeedButton>("Prior", "<");
  Next = &Add<ui::SpeedButton>("Next", ">");
  Title = &Add<ui::Label>("Title", "");
  Title->Alignment = ui::Alignment::Center;
  for (int i = 0; i < 42; ++i) {
    ui::SpeedButton& b = Add<ui::SpeedButton>("Day" + std::to_string(i + 1), "");
    // Seven columns 26 wide and rows 20 high: i = 8 is column 1, row 1, at x 28, y 44.
    b.SetBounds(2 + (i % 7) * 26, 24 + (i / 7) * 20, 25, 19);
    b.Flat = true;
    b.OnClick = [this, i](ui::Component*) {
      // first_ is read at the click, not when the handler is made, so one handler serves whatever
      // month is shown. ShowMonth runs before OnPick, so a grey day of a neighbouring month turns
      // the page to that month first.
      date_ = first_ + i;
      ShowMonth(date_);
      if (OnPick) OnPick(date_);
    };
    Days.push_back(&b);
  }
  Prior->SetBounds(2, 2, 20, 20);
  Next->SetBounds(162, 2, 20, 20);
  Title->SetBounds(24, 4, 136, 18);
  // Paging marks the first of the new month but does not call OnPick, so looking through the
  // months leaves the due date alone.
  auto month = [this](int step) {
    const std::chrono::year_month_day d{std::chrono::sys_days(std::chrono::days(std::int64_t(date_ - 25569.0)))};
    // Steps from the first of the month because adding a month to a 31st can name a day that does
    // not exist, such as 31 February.
    const auto other = std::chrono::year_month_day{d.year() / d.month() / std::chrono::day(1)} + std::chrono::months(step);
    date_ = double(std::chrono::sys_days(other).time_since_epoch().count()) + 25569.0;
    ShowMonth(date_);
  };
  Prior->OnClick = [month](ui::Component*) { month(-1); };
  Next->OnClick = [month](ui::Component*) { month(1); };
}

void TMonthCalendar::ShowMonth(double day) {
  static const char* kMonths[] = {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio",
                                  "Agosto", "Septiembre", "Octubre", "Noviembre", "Diciembre"};
  // A whole number here lets the marked day be found by exact comparison below.
  date_ = std::floor(day);
  const std::chrono::sys_days d{std::chrono::days(std::int64_t(date_ - 25569.0))};
  const std::chrono::year_month_day ymd{d};
  const std::chrono::sys_days firstOfMonth{ymd.year() / ymd.month() / std::chrono::day(1)};
  const unsigned weekDay = std::chrono::weekday(firstOfMonth).c_encoding();  // Sunday 0
  // Goes back to the Sunday on or before the first. For March 2023 the first is day 44986, a
  // Wednesday (3), so the grid starts at 44983, 26 February. At most 6 leading days and 31 of the
  // month make 37, so 42 cells always hold the whole month.
  first_ = double(firstOfMonth.time_since_epoch().count()) + 25569.0 - weekDay;
  Title->Caption = std::string(kMonths[unsigned(ymd.month()) - 1]) + " " + std::to_string(int(ymd.year()));
  for (std::size_t i = 0; i < Days.size(); ++i) {
    const std::chrono::year_month_day shown{
        std::chrono::sys_days(std::chrono::days(std::int64_t(first_ + double(i) - 25569.0)))};
    Days[i]->Caption = std::to_string(unsigned(shown.day()));
    Days[i]->Font.Bold = first_ + double(i) == date_;
    Days[i]->Font.Color = shown.month() == ymd.month() ? ui::clBlack : ui::clGray;
  }
}

// Lays out the controls and wires their events. BitBtn1 and BitBtn2 have no click handlers: their
// ModalResult is what FormClose and SpeedButton40Click go by.
TFastTF::TFastTF(app::TPosF& pos) : ui::Form("TFastTF", "FastTF"), pos_(pos) {
  Caption = "Factura Rapida";
  SetBounds(40, 10, 460, 420);
  Label1.SetBounds(20, 10, 120, 20);
  wwDBEdit1.SetBounds(20, 32, 120, 30);
  TouchKeyboard1.Layout = "NumPad";
  // Keys wide enough for "Enter" in the keypad's own font.
  TouchKeyboard1.SetBounds(20, 66, 220, 200);
  CalendarView1.SetBounds(250, 116, 186, 146);
  CalendarView1.OnPick = [this](double day) { CalendarView1Click(day); };
  wwDBEdit1.Font.Size = 16;
  Label2.SetBounds(250, 10, 150, 20);
  wwDbdatet.SetBounds(250, 32, 170, 30);
  wwDBComboBox1.SetBounds(250, 80, 170, 30);
  wwDBComboBox1.Style = ui::ComboStyle::DropDownList;
  BitBtn1.SetBounds(20, 280, 130, 40);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn2.SetBounds(170, 280, 130, 40);
  BitBtn2.ModalResult = ui::mrCancel;
  SpeedButton2.SetBounds(20, 340, 130, 30);
  CheckBox1.SetBounds(170, 345, 100, 20);
  OnCreate = [this](ui::Component* s) { FormCreate(s); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  wwDBEdit1.OnKeyPress = [this](ui::Component* s, char32_t& k) { wwDBEdit1KeyPress(s, k); };
  wwDbdatet.OnExit = [this](ui::Component* s) { wwDbdatetExit(s); };
  // The field in hand shows yellow.
  wwDBEdit1.OnEnter = [this](ui::Component*) { wwDBEdit1.Color = ui::clYellow; };
  wwDBEdit1.OnExit = [this](ui::Component*) { wwDBEdit1.Color = ui::clWindow; };
  wwDbdatet.OnEnter = [this](ui::Component*) {
    wwDbdatet.Color = ui::clYellow;
    wwDbdatet.Font.Color = ui::clRed;
  };
  // A day picked on the picker's calendar: the due time comes next.
  wwDbdatet.OnCloseUp = [this](ui::Component*) {
    if (wwDBComboBox1.CanFocus()) wwDBComboBox1.SetFocus();
  };
  wwDBComboBox1.OnExit = [this](ui::Component*) { wwDBComboBox1.Color = ui::clWindow; };
  wwDBComboBox1.OnEnter = [this](ui::Component* s) { wwDBComboBox1Enter(s); };
  wwDBComboBox1.OnSelect = [this](ui::Component* s) { wwDBComboBox1Select(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  // Fills the due times here as well as on OnCreate; the check in FormCreate keeps a second run
  // from adding them twice.
  FormCreate(this);
}

void TFastTF::FormCreate(ui::Component*) {
  if (wwDBComboBox1.Items.Count() > 0) return;
  for (const std::string& t : app::DueTimeItems()) wwDBComboBox1.Items.Add(t);
}

// Prepares the form for each showing, since one form is reused, and writes the proposals straight
// into the ticket row. The old values must be saved before the first write, or a cancel would put
// back the proposals.
void TFastTF::FormShow(ui::Component*) {
  BitBtn1.Visible = !pos_.wwDBECliNum.Text().empty();
  Color = ui::clSkyBlue;
  wwDbdatet.Color = ui::clWindow;
  wwDBEdit1.Text = "";
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  kdb::TKDBTable& sys = *pos_.wwTblSys;
  app::OpenIfClosed(sys);
  sys.First();
  const double today = app::TodayNumber();
  // A row already being entered or edited stays in that state; one merely browsed must be put into
  // edit before its fields can be set.
  if (inv.State() == kdb::dsBrowse) inv.Edit();
  before_.clear();
  for (const char* f : {"Ddate", "Conv", "PatName", "Date", "Timeout"})
    before_.push_back({f, inv.FieldByName(f).Value()});
  kdb::TField& ddate = inv.FieldByName("Ddate");
  // A null due date is passed as 0, which QuickDueDate takes as none; floor drops any time of day.
  const double due = QuickDueDate(today, sys.FieldByName("DueDays").AsInteger(),
                                  ddate.IsNull() ? 0 : std::floor(ddate.AsDateTime()));
  ddate.SetAsDateTime(due);
  wwDbdatet.DateTime = DateOf(due);
  CalendarView1.ShowMonth(due);
  inv.FieldByName("Conv").SetAsString("FAST");
  inv.FieldByName("PatName").SetAsString(pos_.EdPatName.Text());
  inv.FieldByName("Date").SetAsDateTime(today);
  inv.FieldByName("Timeout").Assign(sys.FieldByName("DueHour"));
  // The list shows the ticket's due time, as a list bound to it does.
  wwDBComboBox1.ItemIndex = wwDBComboBox1.Items.IndexOf(inv.FieldByName("Timeout").AsString());
  wwDBEdit1.SetFocus();
  // A ticket number from 1 to 98 in the window's number field is the
  // pieces of a pre-printed quick ticket: the form closes at once.
  const std::string num = pos_.wwDBEInvNum.Text();
  int n = 0;
  // The length and digit checks come before stoi, so it cannot throw here. Text that fails them
  // leaves n at 0, outside the range tested next.
  if (!num.empty() && num.size() <= 2 && num.find_first_not_of("0123456789") == std::string::npos) n = std::stoi(num);
  if (n >= 1 && n <= 98) {
    // The text goes over as typed, so "07" stays "07"; "00" and "99" fall outside the range and
    // leave the form open.
    wwDBEdit1.Text = num;
    ModalResult = ui::mrOk;
  }
}

// Runs for both ways of closing and does not post the row: after OK that is left to the window's
// buttons, and after a cancel the row keeps its edit state with the old values back.
void TFastTF::FormClose(ui::Component*, ui::CloseAction&) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  if (ModalResult() != ui::mrOk) {
    // Nothing is handed over, and the ticket row is as it was.
    pos_.FastTicket2.clear();
    // Field values can be set only while the row is being edited or inserted, so a row back in
    // browse is left alone.
    if (inv.State() != kdb::dsBrowse)
      for (const auto& [field, value] : before_) inv.FieldByName(field).SetValue(value);
    return;
  }
  // The "a" keeps FastTicket2 from being empty after OK, while a cancel leaves it empty.
  pos_.FastTicket2 = wwDBEdit1.Text().empty() ? "a" : wwDBEdit1.Text();
  // Read from the row rather than the list, because the row also holds a time that is not among
  // the list's items.
  pos_.FastTicketTime = inv.FieldByName("Timeout").AsString();
  pos_.FastTicketDate = DayText(DayOf(wwDbdatet.DateTime()));
}

void TFastTF::wwDBEdit1KeyPress(ui::Component*, char32_t& Key) {
  if (Key == '\r') {
    // Enter acts as a move to the next control; clearing the key keeps it from the edit.
    Key = 0;
    SelectNext();
    return;
  }
  // Control keys such as Backspace pass through, even when four digits are in.
  if (Key < ' ') return;
  // When the whole text is selected the next digit replaces it, so it counts as empty; otherwise a
  // fifth digit is dropped.
  const std::string text = wwDBEdit1.AllSelected() ? std::string() : wwDBEdit1.Text();
  if (Key < '0' || Key > '9' || text.size() >= 4) Key = 0;
}

// Updates picker, row and FastTicketDate together, so they agree without waiting for the picker's
// exit event. The day is taken as picked: QuickDueDate's Sunday rule is applied at showing.
void TFastTF::CalendarView1Click(double day) {
  wwDbdatet.DateTime = DateOf(day);
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  if (inv.State() != kdb::dsBrowse) inv.FieldByName("Ddate").SetAsDateTime(day);
  pos_.FastTicketDate = DayText(day);
  if (wwDBComboBox1.CanFocus()) wwDBComboBox1.SetFocus();
}

void TFastTF::wwDbdatetExit(ui::Component*) {
  wwDbdatet.Color = ui::clWindow;
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  // With no time chosen in the list the shop's DueHour is used again.
  if (wwDBComboBox1.ItemIndex() < 0 && inv.State() != kdb::dsBrowse)
    inv.FieldByName("Timeout").Assign(pos_.wwTblSys->FieldByName("DueHour"));
  if (inv.State() != kdb::dsBrowse) inv.FieldByName("Ddate").SetAsDateTime(DayOf(wwDbdatet.DateTime()));
  pos_.FastTicketDate = DayText(DayOf(wwDbdatet.DateTime()));
}

void TFastTF::wwDBComboBox1Enter(ui::Component*) {
  wwDBComboBox1.Color = ui::clYellow;
  const double due = DayOf(wwDbdatet.DateTime()), today = app::TodayNumber();
  // More than a week ahead turns the form red as a warning: with today 45000, day 45007 is still
  // ordinary and 45008 is red.
  if (due > today + 7) {
    Color = ui::clRed;
    pos_.Color = ui::clSkyBlue;
    wwDbdatet.Color = ui::clRed;
    wwDbdatet.Font.Color = ui::clWhite;
  } else {
    Color = ui::clSkyBlue;
    wwDbdatet.Color = ui::clWindow;
    wwDbdatet.Font.Color = ui::clBlack;
  }
  // A day already past sends the user back to the picker instead of opening the times; today
  // itself is accepted.
  if (due < today) wwDbdatet.SetFocus();
  else wwDBComboBox1.DroppedDown = true;
}

void TFastTF::wwDBComboBox1Select(ui::Component*) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  const int i = wwDBComboBox1.ItemIndex();
  if (i >= 0 && inv.State() != kdb::dsBrowse) inv.FieldByName("Timeout").SetAsString(wwDBComboBox1.Items[i]);
}

// Runs on a query of its own, so the window's ticket table keeps its place. The report reads from
// that query, which is therefore closed after Print returns.
void TFastTF::SpeedButton2Click(ui::Component*) {
  kdb::TKDBQuery FQuery(nullptr);
  FQuery.SetSessionName("KDBSession1_1");
  FQuery.SetDatabaseName("vovovovav");
  FQuery.SetSQL({"select * from Inv", "where conv= 'FAST'", "and", "ddate >=:ddate1", "and ", "ddate <= :ddate2",
                 "order by ddate,num"});
  const double now = app::TodayNumber() + app::NowTimeOfDay();
  const double picked = DayOf(wwDbdatet.DateTime());
  // With the box checked the range is a year either way from now. Otherwise both ends are the
  // picked day, which matches due dates stored as whole days, as this form writes them.
  FQuery.ParamByName("ddate1").SetAsDateTime(CheckBox1.Checked() ? now - 365 : picked);
  FQuery.ParamByName("ddate2").SetAsDateTime(CheckBox1.Checked() ? now + 365 : picked);
  FQuery.Open();
  rpt::Report ppReport1(rpt::ParseTemplate(kQuickTicketReport, "FastTF.ppReport1"));
  ppReport1.SetDataSet(&FQuery);
  // Answers the event named in the template's summary band, so the time is taken when the report
  // asks for it.
  ppReport1.On("PrintedAt", [](rpt::EventContext& e) {
    const auto now = ui::App().clock().Now();
    const auto day = std::chrono::floor<std::chrono::days>(now);
    const std::chrono::hh_mm_ss hms{std::chrono::floor<std::chrono::minutes>(now - day)};
    char clock[8];
    std::snprintf(clock, sizeof clock, "%02d:%02d", int(hms.hours().count()), int(hms.minutes().count()));
    e.Value = app::ShopDateText(double(day.time_since_epoch().count()) + 25569.0) + " " + clock;
  });
  ppReport1.DeviceType = rpt::Device::Screen;
  ppReport1.Print();
  FQuery.Close();
}

// Makes the form once and takes over the window's button. The handler holds `this`, so the
// controller must live as long as the button can be clicked.
TQuickTicket::TQuickTicket(app::TPosF& pos) : pos_(pos) {
  fastTF_ = std::make_unique<TFastTF>(pos);
  pos.SpeedButton40.SetBounds(344, 696, 90, 42);
  pos.SpeedButton40.OnClick = [this](ui::Component* s) { SpeedButton40Click(s); };
}

TQuickTicket::~TQuickTicket() = default;

// Registers a factory instead of building a controller, since each one needs the window it will
// serve.
void TQuickTicket::Install() {
  app::TPosFBinders().push_back([](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> {
    return std::make_unique<TQuickTicket>(pos);
  });
}

// The order matters: the form must close with OK before the flags are set, the flags must stand
// during both clicks, and the ticket needs its number before it is saved.
void TQuickTicket::SpeedButton40Click(ui::Component*) {
  if (pos_.wwDBECliNum.Text().empty()) return;
  // A client still being entered is not stored yet: a ticket saved now
  // would name a client that is not there, and the client's row would
  // later be stored without its number (the save empties the number field).
  if (pos_.wwTBLPat->Active() && pos_.wwTBLPat->State() == kdb::dsInsert) {
    ui::ShowMessage(app::InScreenLanguage("Termine de entrar el cliente antes de la factura rapida.",
                                          "Finish entering the client before the quick ticket."));
    return;
  }
  if (fastTF_->ShowModal() != ui::mrOk) return;
  pos_.MRFastTicket.assign(1, 'a');  // (assigning the literal trips a false -Wrestrict of GCC 12)
  // The number button hands out a client number while the client's fields
  // were the last entered; a quick ticket needs a ticket number.
  pos_.fromwhereflag.assign(1, 'I');
  pos_.SpeedButton24.Click();
  pos_.Button2.Click();
  // The run is over: the next ticket is an ordinary one.
  pos_.MRFastTicket.clear();
  pos_.FastTicket2.clear();
}

}  // namespace counter
