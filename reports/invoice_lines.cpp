/*
 * Shows history ticket lines, and totals made from them, for one range of dates and shifts typed
 * at the top of a window. The constructor prepares three queries that share one range clause but
 * opens none. FormShow fills the range boxes and loads the line list; after that Refresh picks the
 * query of the page in front, and Reload binds the boxes to it and runs it again. The radio
 * choice, the department list and the filter dialogs run no new SQL: each puts its text on the
 * line query and replaces the filter before it. Printing and the click on a line read that same
 * query.
 */
#include "reports/invoice_lines.h"

#include <filesystem>

#include "platform/report/report.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filter_dialog.h"
#include "reports/by_department.h"
#include "reports/drill_down.h"
#include "reports/report_templates.h"

namespace reports {

namespace {

// The range of ticket dates and shifts every page reads.
const char kRange[] =
    "where Histl.num=Hist.num\nand Hist.date >=:datefv\nand Hist.date<=:dateTv\nand Hist.Shift >= :shiftf\n"
    "and Hist.shift <= :shiftt";
// A tailoring line counts one piece per unit whatever its pieces per unit.
const char kPieces[] = "if (menunum=9 or menunum=10 then 1*numi else  totpc1*numi)";

}  // namespace

// The text is tested against the result columns of the line query, so upch is the computed
// difference and not a stored field. Two units with chrg 5 and extlupch 6 give 10 - 12 = -2, which
// choice 0 keeps.
std::string LineChoiceFilter(int index) {
  switch (index) {
    case 0: return "upch <0";
    case 1: return "upch >0";
    case 2: return "(menunum >=9 and menunum <=10) or (menunum>=900 and menunum <=999)";
    default: return "";
  }
}

// Relies on the list holding departments 1 to 10 in order from item 0, so the department is the
// item plus one: item 4 gives "Dist =5".
std::string DepartmentFilter(int itemIndex) {
  if (itemIndex == 0) return "Dist =0 or Dist =1";
  return "Dist =" + std::to_string(itemIndex < 0 ? 0 : itemIndex + 1);
}

TinvlvF::TinvlvF(ReportDb db, app::TPosF* pos, int operRank)
    : ui::Form("TinvlvF", "InvlF"), db_(std::move(db)), pos_(pos), rank_(operRank) {
  Caption = "InvlF";
  SetBounds(40, 40, 980, 620);
  Invlq = Query(std::string("select Hist.date, Hist.ddate,num,numi, desc,     ") + kPieces +
                "  as toti, totpc2*numi as toti2,ext,extLUpch,Dist,menunum,numi*chrg as totchrg,"
                "(numi*chrg)-(numi*extlupch) as upch\nfrom Histl, Hist\n" + kRange);
  // The join on dep.Num leaves out lines whose Dist has no Department row, so these totals can be
  // lower than the sum of the line list.
  Query1 = Query(std::string("select dep.name as Dept, Dist, sum(numi) as Qntys, sum(") + kPieces +
                 ") as Pieces1, sum(totpc2*numi) as Pieces2, sum(ext) as Invoiced, sum(extLUpch) as Upchrg\n"
                 "from Histl, Hist, Department dep\n" + kRange + "\nand Histl.Dist = dep.Num\ngroup by dist, dep.name");
  // Chrg is the plain average over lines, not weighted by units: one unit at 10 and nine at 20
  // show 15, while Ext adds up to 190. Lines without a matching pricel row drop out.
  QmenuOpt = Query(std::string(
      "SELECT histl.MenuNum, histl.MenuOpt,\npricel.Description,\nAvg(histl.Chrg) Chrg,\nSUM(histl.Numi) Numitems,\n"
      "SUM(histl.Chrg*histl.Numi) Ext\nFROM Hist Hist, histl histl, pricel pricel\n") + kRange +
      "\nand (pricel.Num = histl.MenuNum)\nAND (pricel.MenuPosition = histl.MenuOpt)\n"
      "GROUP BY histl.MenuNum, histl.MenuOpt, pricel.Description\nORDER BY histl.MenuNum, histl.MenuOpt");
  DSInvlq = std::make_unique<kdb::TDataSource>();
  DSInvlq->SetDataSet(Invlq.get());
  DSQuery1 = std::make_unique<kdb::TDataSource>();
  DSQuery1->SetDataSet(Query1.get());
  DSQmenuOpt = std::make_unique<kdb::TDataSource>();
  DSQmenuOpt->SetDataSet(QmenuOpt.get());

  wwDBDateTF.SetBounds(8, 8, 110, 21);
  wwDBDateTT.SetBounds(124, 8, 110, 21);
  wwDBEdit1.SetBounds(244, 8, 60, 21);
  wwDBEdit2.SetBounds(310, 8, 60, 21);
  PageControl1.SetBounds(8, 36, 964, 540);
  PageControl1.ActivePage = &TabSheet1;
  RadioGroup1.SetBounds(4, 4, 560, 40);
  RadioGroup1.Items = {"&Rebaja", "Cargos Adicionales", "Sastreria", "Todas"};
  RadioGroup1.Columns = 4;
  RadioGroup1.ItemIndex = 3;
  CheckBox1.SetBounds(566, 14, 110, 20);  // "By Department" whole beside its box
  ComboBox1.SetBounds(678, 12, 108, 21);
  ComboBox1.Style = ui::ComboStyle::DropDownList;
  ComboBox1.Visible = false;
  BitBtn1.SetBounds(790, 4, 164, 20);
  BitBtn2.SetBounds(790, 26, 164, 20);
  wwDBGrid1.SetBounds(4, 50, 950, 450);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid1.ReadOnly = true;
  // The description gets 120, the two names ending in "date" get 84 and the other columns 62.
  for (const char* f : {"date", "ddate", "num", "numi", "desc", "toti", "toti2", "ext", "extLUpch", "Dist", "menunum",
                        "totchrg", "upch"})
    wwDBGrid1.AddColumn(f, f, std::string(f) == "desc" ? 120 : std::string(f).ends_with("date") ? 84 : 62);
  wwDBGrid1.SetDataSource(DSInvlq.get());
  wwDBGrid2.SetBounds(4, 4, 470, 500);
  wwDBGrid2.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid2.ReadOnly = true;
  for (const char* f : {"Dept", "Dist", "Qntys", "Pieces1", "Pieces2", "Invoiced", "Upchrg"}) wwDBGrid2.AddColumn(f, f, 62);
  wwDBGrid2.SetDataSource(DSQuery1.get());
  DBChart1.SetBounds(480, 4, 470, 500);
  // The pie reads the same data source as the grid beside it, so one reload of Query1 refreshes
  // both.
  Series1.SetDataSource(DSQuery1.get());
  Series1.SetXLabels("Dept");
  Series1.SetYValues("Invoiced");
  wwDBGrid3.SetBounds(4, 4, 950, 500);
  wwDBGrid3.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid3.ReadOnly = true;
  for (const char* f : {"MenuNum", "MenuOpt", "Description", "Chrg", "Numitems", "Ext"}) wwDBGrid3.AddColumn(f, f, 90);
  wwDBGrid3.SetDataSource(DSQmenuOpt.get());
  DBChart2.SetBounds(4, 4, 950, 500);
  Series2.SetDataSource(DSQmenuOpt.get());
  Series2.SetXLabels("Description");
  Series2.SetYValues("Ext");
  BitBtn3.SetBounds(8, 580, 180, 34);
  SpeedButton1.SetBounds(200, 584, 90, 28);
  SpeedButton1.Hint = "Ver totales en pantalla.\r\nImprimir data.";
  SpeedButton2.SetBounds(296, 584, 90, 28);
  BitBtn4.SetBounds(880, 584, 90, 28);
  BitBtn5.SetBounds(392, 584, 90, 28);
  BitBtn4.ModalResult = ui::mrCancel;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  // The shift boxes get no handler here; a typed shift counts from the next reload, whatever sets
  // that off.
  wwDBDateTF.OnCloseUp = [this](ui::Component*) { Refresh(false); };
  wwDBDateTT.OnCloseUp = [this](ui::Component*) { Refresh(false); };
  PageControl1.OnChange = [this](ui::Component*) { Refresh(false); };
  auto enter = EnterRuns([this](ui::Component*) { Refresh(true); });
  wwDBDateTF.OnKeyDown = enter;
  wwDBDateTT.OnKeyDown = enter;
  RadioGroup1.OnClick = [this](ui::Component* s) { RadioGroup1Click(s); };
  ComboBox1.OnCloseUp = [this](ui::Component* s) { ComboBox1CloseUp(s); };
  ComboBox1.OnSelect = [this](ui::Component* s) { ComboBox1CloseUp(s); };
  CheckBox1.OnClick = [this](ui::Component* s) { CheckBox1Click(s); };
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
  BitBtn2.OnClick = [this](ui::Component* s) { BitBtn2Click(s); };
  BitBtn5.OnClick = [this](ui::Component* s) { BitBtn5Click(s); };
  wwDBGrid1.OnClick = [this](ui::Component* s) { wwDBGrid1MouseUp(s); };
  BitBtn3.OnClick = [this](ui::Component* s) { BitBtn3Click(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
}

// The data sources and queries are declared after the controls, so they are destroyed first. Grids
// and series must let go of them here, or they would hold dangling pointers while they are torn
// down themselves.
TinvlvF::~TinvlvF() {
  DropDeptTemp();
  for (ui::DBGrid* g : {&wwDBGrid1, &wwDBGrid2, &wwDBGrid3}) g->SetDataSource(nullptr);
  Series1.SetDataSource(nullptr);
  Series2.SetDataSource(nullptr);
  for (auto* q : {Invlq.get(), Query1.get(), QmenuOpt.get()}) q->Close();
}

std::unique_ptr<kdb::TKDBQuery> TinvlvF::Query(const std::string& sql) {
  auto q = std::make_unique<kdb::TKDBQuery>();
  q->SetSessionName(db_.Session);
  q->SetDatabaseName(db_.Database);
  q->SetSQLText(sql);
  return q;
}

// Works for any query whose SQL carries the four range parameters. The cursor is put back on both
// ways out, and an error goes on to the caller with the query left closed.
void TinvlvF::Reload(kdb::TKDBQuery& q) {
  const ui::Cursor was = ui::App().ScreenCursor();
  ui::App().SetScreenCursor(ui::Cursor::HourGlass);
  try {
    q.Close();
    q.ParamByName("datefv").SetAsDate(DateNumber(wwDBDateTF.DateTime()));
    q.ParamByName("dateTv").SetAsDate(DateNumber(wwDBDateTT.DateTime()));
    // std::stoi throws on a text that does not start with a number or does not fit an int, so an
    // empty box ends the reload here.
    q.ParamByName("shiftf").SetAsInteger(std::stoi(wwDBEdit1.Text()));
    q.ParamByName("shiftt").SetAsInteger(std::stoi(wwDBEdit2.Text()));
    q.Open();
  } catch (...) {
    ui::App().SetScreenCursor(was);
    throw;
  }
  ui::App().SetScreenCursor(was);
}

// The boxes must be filled before Reload, which reads them. Only the line list is loaded; the
// other pages load when their tab is chosen.
void TinvlvF::FormShow(ui::Component*) {
  PageControl1.ActivePage = &TabSheet1;
  // 0 to 30000 is the starting shift range, and with today at both ends the window opens on a
  // single day.
  wwDBEdit1.Text = "0";
  wwDBEdit2.Text = "30000";
  wwDBDateTF.DateTime = Today();
  wwDBDateTT.DateTime = Today();
  Reload(*Invlq);
  // The department list: each name, a tab and its number.
  kdb::TKDBTable dep;
  dep.SetSessionName(db_.Session);
  dep.SetDatabaseName(db_.Database);
  dep.SetTableName("Department");
  dep.Open();
  ComboBox1.Items.Clear();
  for (int i = 1; i <= 10; ++i) {
    // A number with no department row has no name, never the name of
    // whatever row the table stands on.
    const bool found = dep.Locate("Num", {kdb::TKDBVariant::Integer(i)}, 0);
    // An entry is added even when the name is missing, because DepartmentFilter works from the
    // position: skipping one would shift every later department.
    ComboBox1.Items.Add((found ? dep.FieldByName("Name").AsString() : std::string()) + "\t" + std::to_string(i));
  }
  dep.Close();
  MakeDeptTemp();
}

void TinvlvF::MakeDeptTemp() {
  // The work table is this window's own: an in-memory table under a name
  // no other window of the run takes. Made in the shared data folder, it
  // was one table for every workstation, and the first window to close
  // deleted it under the others.
  static int made = 0;
  try {
    TblDeptTemp = std::make_unique<kdb::TKDBTable>();
    TblDeptTemp->SetSessionName(db_.Session);
    TblDeptTemp->SetDatabaseName("Memory");
    // The counter is static, so it runs across all windows of the process, and a number is used up
    // even when creating the table fails.
    TblDeptTemp->SetTableName("DeptTemp" + std::to_string(++made));
    TblDeptTemp->FieldDefs().Clear();
    TblDeptTemp->FieldDefs().Add("Num", kdb::ftInteger, 0, false, "");
    TblDeptTemp->FieldDefs().Add("Desc", kdb::ftString, 15, false, "");
    TblDeptTemp->CreateTable();
    TblDeptTemp->Open();
  } catch (const std::exception&) {
    ui::ShowMessage("Error on TblDeptTemp memory table");
    return;
  }
  // Ten rows numbered 1 to 10, the same numbers as the department list; Desc is left unset.
  for (int i = 1; i <= 10; ++i) {
    TblDeptTemp->Append();
    TblDeptTemp->FieldByName("Num").SetAsInteger(i);
    TblDeptTemp->Post();
  }
}

// Runs from both FormClose and the destructor. The reset stands outside the try, so the pointer is
// null afterwards even if closing or deleting threw, and a second call does nothing.
void TinvlvF::DropDeptTemp() {
  try {
    if (TblDeptTemp) {
      TblDeptTemp->Close();
      TblDeptTemp->DeleteTable();
    }
  } catch (...) {
    // Closing goes on whatever the work table says.
  }
  TblDeptTemp.reset();
}

// Only the department totals are closed here; the other two queries stay as they are until the
// destructor.
void TinvlvF::FormClose(ui::Component*, ui::CloseAction&) {
  try {
    Query1->Close();
  } catch (...) {
    // Closing goes on whatever the query says.
  }
  DropDeptTemp();
}

// Pages three and four share QmenuOpt, so either one reloads it. Enter on the fourth page reloads
// nothing.
void TinvlvF::Refresh(bool fromEnter) {
  ui::TabSheet* page = PageControl1.ActivePage();
  if (page == &TabSheet1) {
    Reload(*Invlq);
    // With the box ticked, a date picked from the calendar or a change back to this page puts the
    // department filter on again, replacing a radio or dialog filter set in between.
    if (!fromEnter && CheckBox1.Checked()) {
      ComboBox1.SetFocus();
      ComboBox1CloseUp(nullptr);
    }
  } else if (page == &TabSheet2) {
    Reload(*Query1);
  } else if (page == &TabSheet3 || (page == &TabSheet4 && !fromEnter)) {
    Reload(*QmenuOpt);
  }
}

// Filtering is switched off while the text changes and on again afterwards, so the new text takes
// effect as a whole. Filters do not add up: the last one applied is the only one in force.
void TinvlvF::ApplyLineFilter(const std::string& text) {
  Invlq->SetFiltered(false);
  Invlq->SetFilter(text);
  Invlq->SetFiltered(true);
}

void TinvlvF::RadioGroup1Click(ui::Component*) { ApplyLineFilter(LineChoiceFilter(RadioGroup1.ItemIndex())); }

void TinvlvF::ComboBox1CloseUp(ui::Component*) { ApplyLineFilter(DepartmentFilter(ComboBox1.ItemIndex())); }

// Unticking hides the list but does not touch the filter, which holds until another is applied.
void TinvlvF::CheckBox1Click(ui::Component*) { ComboBox1.Visible = CheckBox1.Checked(); }

// The dialog starts from the filter in force, if there is one, so it can be narrowed further. No
// result leaves the list as it was.
void TinvlvF::BitBtn1Click(ui::Component*) {
  if (auto filter = ui::AskFilter(*Invlq, "desc", Invlq->Filtered() ? Invlq->Filter() : std::string()))
    ApplyLineFilter(*filter);
}

void TinvlvF::BitBtn2Click(ui::Component*) {
  if (auto filter = ui::AskFilter(*Invlq, "ddate", Invlq->Filtered() ? Invlq->Filter() : std::string()))
    ApplyLineFilter(*filter);
}

void TinvlvF::BitBtn5Click(ui::Component*) { ui::AskLocate(*Invlq, "desc"); }

// Without an open query and at least one row there is no current ticket number to read.
void TinvlvF::wwDBGrid1MouseUp(ui::Component*) {
  if (!Invlq->Active() || Invlq->IsEmpty()) return;
  OpenTicketHistory(pos_, Invlq->FieldByName("num").AsString());
}

// The window receives only the database, so the dates, shifts and filters set here have no effect
// on it. It lives just as long as the modal call.
void TinvlvF::BitBtn3Click(ui::Component*) {
  TByDepF byDepartment(db_);
  byDepartment.ShowModal();
}

// Hands over the line query itself, whichever page is in front, so the report follows the range
// last loaded. Below rank 4 the click does nothing.
void TinvlvF::SpeedButton1Click(ui::Component*) {
  if (rank_ < 4) return;
  rpt::Report rep(InvoiceLinesTemplate());
  ShowLogo(rep, std::filesystem::current_path().string());
  rep.Component("ppPrinted").Caption = PrintedAt(true);
  rep.SetDataSet(Invlq.get());
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

// The rank test sits in the print handler, so a lower rank sees this message and then nothing
// more. The null sender is fine because that handler ignores it.
void TinvlvF::SpeedButton2Click(ui::Component*) {
  ui::ShowMessage("Usar Imprimir reporte para exportar archivo ");
  SpeedButton1Click(nullptr);
}

}  // namespace reports
