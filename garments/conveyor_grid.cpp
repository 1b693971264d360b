/*
 * Ties the conveyor's slot data to the counter window: a controller takes over the ticket grid's
 * colouring and clicks, and adds the button that opens the conveyor form. Painting a slot cell
 * gathers the ticket's values into a ConvCell, and ConvCellColors decides from those alone. The
 * window's `showconv` text is shared state: while it is empty and flag 9 is on, codes are painted
 * invisibly, and the show button fills it and logs the look. The clean-up and column layout are
 * free functions the controller calls.
 */
#include "garments/conveyor_grid.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

#include "app/shifts.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/main_shell.h"
#include "garments/form_bits.h"
#include "payments/posting.h"
#include "platform/ui/more_events.h"
#include "platform/ui/dialogs.h"

namespace garments {

namespace {

using kdb::TKDBVariant;

// Compares without regard to case. The size test comes first because this form of std::equal reads
// as many characters from b as a has. The casts keep a negative char out of tolower, where it
// would be undefined.
bool SameField(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// True for "7"; false for "", "12" and "A7".
bool SingleDigit(const std::string& s) { return s.size() == 1 && std::isdigit(static_cast<unsigned char>(s[0])); }

}  // namespace

// Later rules override earlier ones, and hiding comes last so that it copies the final background.
// Cells outside the slot column only get the black font.
ui::CellColors ConvCellColors(const ConvCell& c, ui::CellColors colors) {
  colors.Font = ui::clBlack;
  if (!c.isConv) return colors;
  // `due` must be a whole day number, since it is tested for equality with today. With both at
  // 45000, a due time of 0.50 is late at 0.60, but not at exactly 0.50.
  const bool lateToday = c.due == c.today && c.nowTime > c.dueTime;
  const bool overdue = c.due < c.today;
  if (c.conv.empty()) {
    colors.Background = kConvWaiting;
    if (lateToday || overdue) colors.Background = kConvLate;
  }
  // A one-digit code turns red when late, as an empty one does; a longer code such as "A12" keeps
  // the grid's own background however late it is.
  if (SingleDigit(c.conv) && (lateToday || overdue)) colors.Background = kConvLate;
  // Red whatever the due time; the match is exact, capitals included.
  if (c.conv == "FAST") colors.Background = kConvLate;
  // A hidden code is painted in its cell's own colour.
  if (c.hidden) colors.Font = colors.Background;
  return colors;
}

// Works in two passes: the numbers are gathered first, so that no row is deleted from under the
// cursor walking the table.
int DeleteDeliveredOpenTickets(kdb::TKDBDatabase& db) {
  auto inv = payments::OpenTable(db, "inv");
  auto hist = payments::OpenTable(db, "hist");
  std::vector<int> delivered;
  for (inv->First(); !inv->Eof(); inv->Next()) {
    const int num = inv->FieldByName("Num").AsInteger();
    // DateP is read only after Locate succeeds; otherwise the history cursor would not stand on
    // this ticket.
    if (hist->Locate("Num", TKDBVariant::Integer(num), 0) && !hist->FieldByName("DateP").IsNull())
      delivered.push_back(num);
  }
  int gone = 0;
  for (int num : delivered) {
    // The row may have gone since the first pass, or its number may have been listed twice.
    if (!inv->Locate("Num", TKDBVariant::Integer(num), 0)) continue;
    try {
      inv->Edit();  // the row lock: a ticket held elsewhere stays
    } catch (const std::exception&) {
      app::Guarded([&] { inv->Cancel(); });
      continue;
    }
    inv->Delete();
    ++gone;
  }
  return gone;
}

void ArrangeInventoryColumns(ui::DBGrid& g) {
  // Field, title and width in characters, in the order the counter shows
  // them. The due day and the balance are calculated by the client panel:
  // placed here when it made them, never made here.
  struct Col {
    const char* field;
    const char* title;
    int chars;
    bool calculated;
  } const cols[] = {{"Selected", "Cobra?", 5, false}, {"Num", "Num", 10, false},      {"Pat2", "Fam", 3, false},
                    {"Date", "Fecha", 10, false},     {"DueDCalc", "Prometida", 12, true}, {"Toti", "Pcs", 5, false},
                    {"Conv", "Conv", 17, false},      {"BalanceCalc", "Balance", 10, true}, {"Oper", "Oper", 3, false},
                    {"Total", "Total", 11, false},    {"Wsid", "Wsid", 4, false},    {"Shift", "Shift", 4, false},
                    {"Deposit", "Deposit", 10, false}, {"TimeIn", "TimeIn", 10, false}, {"Route", "Route", 4, false},
                    {"Toti2", "Toti2", 5, false},     {"TotTailor", "TotTailor", 10, false}};
  // The present columns are copied before ClearColumns, so their settings can be carried into the
  // rebuilt ones.
  std::vector<ui::GridColumn> had;
  for (int i = 0; i < g.ColumnCount(); ++i) had.push_back(g.Column(i));
  // Removes the column it finds from `had`, so what remains after the loop is exactly the columns
  // this layout does not name.
  auto take = [&](const std::string& field) -> std::optional<ui::GridColumn> {
    for (auto it = had.begin(); it != had.end(); ++it) {
      if (SameField(it->FieldName, field)) {
        ui::GridColumn c = *it;
        had.erase(it);
        return c;
      }
    }
    return std::nullopt;
  };
  g.ClearColumns();
  for (const Col& c : cols) {
    std::optional<ui::GridColumn> kept = take(c.field);
    if (!kept && c.calculated) continue;
    // Eight pixels a character plus ten: 5 characters give 50, 17 give 146.
    ui::GridColumn& col = g.AddColumn(c.field, c.title, c.chars * 8 + 10);
    // Title and width come from the table above; only these four settings survive from the old
    // column.
    if (kept) {
      col.DisplayFormat = kept->DisplayFormat;
      col.FooterValue = kept->FooterValue;
      col.Editor = kept->Editor;
      col.ReadOnly = kept->ReadOnly;
    }
  }
  // Columns other parts of the counter added stay, after these.
  for (const ui::GridColumn& c : had) g.AddColumn(c.FieldName, c.Title, c.Width) = c;
}

// The handlers capture `this`, so the controller must live as long as the grid and buttons can
// raise events.
TConveyorGrid::TConveyorGrid(app::TPosF& pos) : pos_(pos) {
  ui::DBGrid& g = pos.wwDBGrid3;
  ArrangeInventoryColumns(g);
  g.OnCalcCellColors = [this](ui::Component* s, kdb::TField* f, bool hl, ui::CellColors& c) {
    wwDBGrid3CalcCellColors(s, f, hl, c);
  };
  g.OnClick = [this](ui::Component* s) { wwDBGrid3MouseDown(s); };
  ui::OnIButtonClick(g) = [this](ui::Component* s) { wwDBGrid3IButtonClick(s); };
  ui::IButtonHint(g) = "Quita este listado";
  pos.SBShowConv.OnClick = [this](ui::Component* s) { SBShowConvClick(s); };
  SBConv = &pos.Add<ui::SpeedButton>("SBConv", "Con&veyor");
  SBConv->SetBounds(4, 160, 92, 40);
  SBConv->Hint = "Entra factura a conveyor";
  SBConv->ShowHint = true;
  SBConv->OnClick = [this](ui::Component* s) { SBConvClick(s); };
  // It shares the operator column's place: shown once the operator's
  // buttons give way after sign-in.
  SBConv->Visible = !pos.PanelOper.Visible();
  pos.OperatorColumnGuests.push_back(SBConv);
}

void TConveyorGrid::wwDBGrid3IButtonClick(ui::Component*) { pos_.wwDBGrid3.Visible = false; }

void TConveyorGrid::Install() {
  app::TPosFBinders().push_back(
      [](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> { return std::make_unique<TConveyorGrid>(pos); });
}

std::string TConveyorGrid::SystemText(const char* field) { return SystemField(pos_, field); }

void TConveyorGrid::wwDBGrid3CalcCellColors(ui::Component*, kdb::TField* Field, bool, ui::CellColors& Colors) {
  if (pos_.Label8.Caption().empty()) pos_.Label8.Caption = "0";
  ConvCell c;
  c.isConv = Field && Field->FieldName() == "Conv";
  const std::string flags = SystemText("Inv_Text9");
  // The ninth character of the flags text; the length is tested first, as the text may be shorter
  // or empty.
  const bool flag9 = flags.size() >= 9 && flags[8] == '9';
  if (pos_.showconv.empty() && flag9 && c.isConv) {
    c.hidden = true;
    pos_.SBShowConv.Visible = true;
    pos_.ImageShowConv.Visible = true;
  }
  if (c.isConv) {
    kdb::TDataSet& row = *Field->DataSet();
    c.conv = row.FieldByName("Conv").AsString();
    // Drops any time of day, so 45000.75 compares as day 45000.
    c.due = std::floor(row.FieldByName("Ddate").AsDateTime());
    c.dueTime = row.FieldByName("Timeout").AsDateTime();
    c.today = app::TodayNumber();
    c.nowTime = app::NowTimeOfDay();
  }
  Colors = ConvCellColors(c, Colors);
}

void TConveyorGrid::SBShowConvClick(ui::Component*) {
  // Set before the logging, so the codes appear even when there is no database to log to.
  pos_.showconv = "a";
  pos_.wwDBGrid3.Invalidate();
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  kdb::TKDBDatabase* db = pat.Database();
  if (!db) return;
  const std::string w = pos_.VariablesF ? pos_.VariablesF->WSIDLab : std::string();
  // Empty, non-numeric, zero or negative text gives workstation 1.
  const int wsid = std::atoi(w.c_str()) > 0 ? std::atoi(w.c_str()) : 1;
  int shift = 0;
  app::Guarded([&] { shift = app::WorkstationShift(*db, app::ShiftsPerWorkstation(pos_), wsid); });
  auto look = payments::OpenTable(*db, "ConvVw");
  look->Append();
  look->FieldByName("Date").SetAsDateTime(app::TodayNumber());
  look->FieldByName("Time").SetAsDateTime(app::NowTimeOfDay());
  // With no client row to read, the look is still logged, without client numbers.
  if (pat.Active() && !pat.IsEmpty()) {
    look->FieldByName("Pat").SetAsLargeInt(pat.FieldByName("Num").AsLargeInt());
    look->FieldByName("Pat2").SetAsInteger(pat.FieldByName("Num2").AsInteger());
  }
  look->FieldByName("Oper").SetAsString(pos_.OperatorHolder());
  look->FieldByName("Wsid").SetAsInteger(wsid);
  look->FieldByName("Shift").SetAsInteger(shift);
  look->Post();
}

void TConveyorGrid::wwDBGrid3MouseDown(ui::Component*) {
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  // A ticket being entered is given up and a fresh row started before the tables are closed for
  // the chooser; they are reopened when ShowForm returns.
  if (!pos_.wwDBEInvNum.Text().empty()) {
    app::Guarded([&] {
      inv.Cancel();
      inv.Insert();
    });
    pos_.wwDBEInvNum.Text = "";
  }
  app::Guarded([&] { inv.Close(); });
  app::Guarded([&] { pos_.wwTblInvbyCL->Close(); });
  pos_.FooterCalcFlag = "D";
  app::ShowForm("TChooseF", "Escoje Facturas", app::FormContext{&pos_, {}});
  app::Guarded([&] {
    app::OpenIfClosed(inv);
    app::OpenIfClosed(*pos_.wwTblInvbyCL);
  });
  pos_.wwDBEOperator.FocusIfCan();
}

void TConveyorGrid::SBConvClick(ui::Component*) {
  // Only the workstation hosting the data folder cleans up, and only for a
  // manager: the clean-up deletes shared rows.
  const bool hosts = pos_.Shell && pos_.Shell->HostsDataFolder;
  if (hosts && pos_.OperRank >= 4 && pos_.wwTBLInv->Database())
    DeleteDeliveredOpenTickets(*pos_.wwTBLInv->Database());
  // Rank 0 goes no further: no form, question or piece count.
  if (pos_.OperRank == 0) return;
  const std::string flags = SystemText("Inv_Text9");
  // The 25th character decides between the form's two arguments: the operator code when it is 'p',
  // otherwise no sound.
  const bool spoken = flags.size() >= 25 && flags[24] == 'p';
  app::FormContext ctx{&pos_, {}};
  if (spoken) ctx.args["OperV"] = pos_.OperatorHolder_;
  else ctx.args["SinSonido"] = "1";
  app::ShowForm("TConvVF", "Conveyor", ctx);
  // The question is the recount button's caption, read as the operator
  // sees it on the button: its short-cut marks ("&") are not shown.
  std::string question;
  const std::string caption = pos_.SpeedButton1.Caption();
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // Skips the mark and keeps the character after it: "Re&count" becomes "Recount", "A && B"
    // becomes "A & B". A mark at the very end is kept.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    question += caption[i];
  }
  if (ui::MessageDlg(question, ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes)
    pos_.SpeedButton1.Click();
  // Read after the recount's click has returned. With TotalpcC 120 and Totalpc 45 the caption
  // becomes "75"; without a row for today it stays as it was.
  app::Guarded([&] {
    kdb::TKDBTable& cnt = *pos_.dmCountpc;
    app::OpenIfClosed(cnt);
    if (cnt.Locate("DDate", TKDBVariant::DateTime(app::TodayNumber()), 0))
      pos_.SBOverDue.Caption =
          std::to_string(cnt.FieldByName("TotalpcC").AsInteger() - cnt.FieldByName("Totalpc").AsInteger());
  });
  pos_.wwDBEOperator.FocusIfCan();
}

}  // namespace garments
