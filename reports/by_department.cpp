/*
 * Lists the ticket lines of a range of dates and departments in a grid and shows them as a report
 * on the screen. The date pickers, department boxes, rack choice and search button all lead to
 * Search, which binds the values, reopens KDBQuery1 and filters its rows by rack. The grid and the
 * report read that same query, so the report follows the last search. The price choice matters
 * only when the report is made.
 */
#include "reports/by_department.h"

#include "app/operator_words.h"
#include "platform/report/report.h"
#include "reports/report_templates.h"

namespace reports {

// Any index but 0 gives the empty-slot test, so for "All" the caller must leave the filter off, as
// Search does.
std::string RackFilterText(int index) {
  return index == 0 ? "conv >=  '  .'" : "conv =''";
}

TByDepF::TByDepF(ReportDb db) : ui::Form("TByDepF", "ByDepF"), db_(std::move(db)) {
  Caption = "Report x Department on Active Invoices";
  SetBounds(50, 50, 960, 600);
  KDBQuery1 = std::make_unique<kdb::TKDBQuery>();
  KDBQuery1->SetSessionName(db_.Session);
  KDBQuery1->SetDatabaseName(db_.Database);
  // On menus 9 and 10 a line counts its own quantity, elsewhere quantity times totpc1: 3 with a
  // totpc1 of 2 gives 6, but 3 on menu 9. Three at 5.00 over a base of 4.00 give an upch of 3.00.
  // A line whose department has no row in department drops out of the join.
  KDBQuery1->SetSQLText(
      "select Inv.date, Inv.ddate, Inv.num, numi, desc, if (menunum=9 or menunum=10 then 1*numi else  totpc1*numi) "
      "as toti, totpc2*numi as toti2, ext, extLUpch*numi as Cost, Dist, menunum, numi*chrg as totchrg, "
      "(numi*chrg)-(numi*extlupch) as upch, Inv.conv, dep.name\n"
      "from Invl, Inv, department dep\nwhere Invl.num=Inv.num\nand Invl.dist = dep.num\n"
      "and Inv.date >=:datefv\nand Inv.date<=:dateTv\nand Inv.Shift >= :shiftf\nand Inv.shift <= :shiftt\n"
      "and Invl.dist >= :distfv\nand Invl.dist <= :disttv\norder by dist,num");
  DS1 = std::make_unique<kdb::TDataSource>();
  DS1->SetDataSet(KDBQuery1.get());

  wwDBDateTF.SetBounds(8, 8, 110, 21);
  wwDBDateTT.SetBounds(124, 8, 110, 21);
  Edit1.SetBounds(244, 8, 40, 21);
  Edit2.SetBounds(290, 8, 40, 21);
  RadioGroup1.SetBounds(340, 0, 296, 40);
  RadioGroup1.Items = {"On Rack", "Not on Rack", "All"};
  RadioGroup1.Columns = 3;
  RadioGroup2.SetBounds(642, 0, 220, 40);
  RadioGroup2.Items = {"Base Price", "Invoiced"};
  RadioGroup2.Columns = 2;
  Button1.SetBounds(866, 8, 90, 24);
  wwDBGrid1.SetBounds(8, 48, 940, 480);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid1.ReadOnly = true;
  for (const char* f : {"date", "ddate", "num", "numi", "desc", "toti", "toti2", "ext", "Cost", "Dist", "conv", "name"})
    wwDBGrid1.AddColumn(f, f, std::string(f) == "desc" ? 120 : 64);
  wwDBGrid1.SetDataSource(DS1.get());
  BitBtn2.SetBounds(8, 540, 90, 28);
  BitBtn1.SetBounds(860, 540, 90, 28);
  BitBtn1.ModalResult = ui::mrCancel;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  for (ui::DateTimePicker* p : {&wwDBDateTF, &wwDBDateTT}) p->OnCloseUp = [this](ui::Component* s) { Search(s); };
  for (ui::Edit* e : {&Edit1, &Edit2}) e->OnChange = [this](ui::Component* s) { Search(s); };
  // RadioGroup2 has no handler, since it changes the report and not the list.
  RadioGroup1.OnClick = [this](ui::Component* s) { Search(s); };
  Button1.OnClick = [this](ui::Component* s) { Search(s); };
  BitBtn2.OnClick = [this](ui::Component* s) { BitBtn2Click(s); };
}

// The grid lets go of DS1 first, so it holds no pointer to it while the members are destroyed.
TByDepF::~TByDepF() {
  wwDBGrid1.SetDataSource(nullptr);
  KDBQuery1->Close();
}

void TByDepF::FormShow(ui::Component*) {
  // Holds back the searches that filling the controls may set off; one search runs at the end with
  // all values in place.
  showing_ = true;
  Edit1.Text = "1";
  Edit2.Text = "10";
  wwDBDateTF.DateTime = Today() - std::chrono::days(7);
  wwDBDateTT.DateTime = Today();
  RadioGroup1.ItemIndex = 2;
  RadioGroup2.ItemIndex = 1;
  showing_ = false;
  Search(nullptr);
}

void TByDepF::Search(ui::Component*) {
  if (showing_) return;
  // A failed search (a department box that is no number) leaves the list
  // as it stood, without a message.
  try {
    // An empty upper box means 10, while an empty lower box makes stoi throw and ends the search
    // before the list closes.
    if (Edit2.Text().empty()) Edit2.Text = "10";
    // Read before the list closes, so that a box being typed in keeps it.
    const int from = std::stoi(Edit1.Text()), to = std::stoi(Edit2.Text());
    KDBQuery1->Close();
    KDBQuery1->ParamByName("datefv").SetAsDate(DateNumber(wwDBDateTF.DateTime()));
    KDBQuery1->ParamByName("dateTv").SetAsDate(DateNumber(wwDBDateTT.DateTime()));
    KDBQuery1->ParamByName("distfv").SetAsInteger(from);
    KDBQuery1->ParamByName("disttv").SetAsInteger(to);
    KDBQuery1->ParamByName("shiftf").SetAsInteger(0);
    KDBQuery1->ParamByName("shiftt").SetAsInteger(10000);
    // The cursor is put back on both paths; the rethrown error goes to the outer handler, which
    // logs it.
    const ui::Cursor was = ui::App().ScreenCursor();
    ui::App().SetScreenCursor(ui::Cursor::HourGlass);
    try {
      KDBQuery1->Open();
    } catch (...) {
      ui::App().SetScreenCursor(was);
      throw;
    }
    ui::App().SetScreenCursor(was);
    // The old filter is switched off before its text changes, and on again only for the two rack
    // choices.
    KDBQuery1->SetFiltered(false);
    KDBQuery1->SetFilter(RackFilterText(RadioGroup1.ItemIndex()));
    KDBQuery1->SetFiltered(RadioGroup1.ItemIndex() == 0 || RadioGroup1.ItemIndex() == 1);
  } catch (const std::exception& e) {
    app::LogProgramError("departments list", e.what());
  }
}

// The template is told whether "Base Price" is chosen.
void TByDepF::BitBtn2Click(ui::Component*) {
  rpt::Report rep(ByDepartmentTemplate(RadioGroup2.ItemIndex() == 0));
  rep.SetDataSet(KDBQuery1.get());
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

}  // namespace reports
