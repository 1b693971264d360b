/*
 * Shows whether the journal's record numbers run in order over a span of dates. Two paths start
 * from the same date boxes: Q1 feeds the upper grid and the chart with one row per day, and
 * TblTrans feeds the lower grid with the journal rows themselves. The date handlers rerun OpenQ1
 * and then SpeedButton1Click, so both paths cover the same dates. SpeedButton2Click walks TblTrans
 * as it then stands, so the table must have been opened and ranged first.
 */
#include "reports/sequence_check.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/filter_dialog.h"
#include "reports/drill_down.h"
#include "reports/window_print.h"

namespace reports {

TTrasRecnumF::TTrasRecnumF(ReportDb db) : ui::Form("TTrasRecnumF", "TrasRecnumF"), db_(std::move(db)) {
  Caption = "TrasRecnumF";
  SetBounds(80, 60, 860, 560);
  // One row per day with that day's highest record number; changed and
  // reinstated entries left out. Grouped by the day: the engine refuses a
  // grouping by the aggregate's own alias, and a row per day is what the
  // caption, the chart and the order by date show.
  Q1 = std::make_unique<kdb::TKDBQuery>();
  Q1->SetSessionName(db_.Session);
  Q1->SetDatabaseName(db_.Database);
  Q1->SetSQLText(
      "select  date, max(recnum) as RecNumg\nfrom trans\nwhere\n(trans.Date >= :Fdate)\nand (trans.Date <=:Tdate)\n"
      "and type <> 'C'\nand type <> 'R'\nGROUP BY date\norder by date");
  DS1 = std::make_unique<kdb::TDataSource>();
  DS1->SetDataSet(Q1.get());
  TblTrans = std::make_unique<kdb::TKDBTable>();
  TblTrans->SetSessionName(db_.Session);
  TblTrans->SetDatabaseName(db_.Database);
  TblTrans->SetTableName("trans");
  // Audit is calculated, so the marker can show in the grid without anything being stored. While
  // marked_ is -1 no row is marked and the handler leaves Audit unset.
  TblTrans->AddField("Audit", kdb::ftInteger, 0, kdb::fkCalculated);
  TblTrans->OnCalcFields = [this](kdb::TDataSet& ds) {
    if (marked_ >= 0 && ds.FieldByName("RecNum").AsInteger() == marked_) ds.FieldByName("Audit").SetAsInteger(999999999);
  };
  DS2 = std::make_unique<kdb::TDataSource>();
  DS2->SetDataSet(TblTrans.get());

  wwDBDateTF.SetBounds(8, 8, 110, 21);
  wwDBDateTT.SetBounds(124, 8, 110, 21);
  Label1.SetBounds(250, 10, 300, 18);
  wwDBGrid1.SetBounds(8, 36, 260, 220);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid1.ReadOnly = true;
  wwDBGrid1.AddColumn("date", "date", 90);
  wwDBGrid1.AddColumn("RecNumg", "RecNumg", 90);
  wwDBGrid1.SetDataSource(DS1.get());
  DBChart1.SetBounds(276, 36, 576, 220);
  DBChart1.ShowLegend = false;
  Series1.SeriesColor = ui::clRed;
  Series1.SetDataSource(DS1.get());
  // Each day's highest number at its own date, the axis named in dates.
  DBChart1.DateAxis = true;
  Series1.SetXValues("date");
  Series1.SetXLabels("date");
  Series1.SetYValues("RecNumg");
  wwDBGrid2.SetBounds(8, 264, 420, 240);
  wwDBGrid2.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid2.ReadOnly = true;
  for (const char* f : {"Date", "RecNum", "InvNum", "Type", "Audit"}) wwDBGrid2.AddColumn(f, f, 76);
  wwDBGrid2.SetDataSource(DS2.get());
  SpeedButton1.SetBounds(440, 264, 100, 26);
  SpeedButton2.SetBounds(440, 296, 200, 26);
  SBNext.SetBounds(548, 264, 30, 26);
  Label4.SetBounds(440, 330, 410, 170);
  BitBtn1.SetBounds(8, 516, 90, 30);
  BitBtn2.SetBounds(760, 516, 90, 30);
  BitBtn2.ModalResult = ui::mrCancel;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SBNext.OnClick = [this](ui::Component*) { TblTrans->Next(); };
  SBfindMinv.SetBounds(582, 264, 26, 26);
  SBfindMinv.Hint = "Factura";
  SBfindMinv.OnClick = [this](ui::Component* s) { SBfindMinvClick(s); };
  SpeedButton3.SetBounds(612, 264, 90, 26);
  SpeedButton3.OnClick = [this](ui::Component*) {
    // An answer without a value keeps the filter as it is. The present text is offered for editing
    // only while filtering is on; otherwise the question starts empty.
    if (auto filter = ui::AskFilter(*TblTrans, "RecNum", TblTrans->Filtered() ? TblTrans->Filter() : std::string())) {
      TblTrans->SetFilter(*filter);
      TblTrans->SetFiltered(true);
    }
  };
  wwDBGrid2.OnClick = [this](ui::Component* s) { SBfindMinvClick(s); };
  wwDBDateTF.OnCloseUp = [this](ui::Component* s) { wwDBDateTFCloseUp(s); };
  wwDBDateTT.OnCloseUp = [this](ui::Component* s) { wwDBDateTTCloseUp(s); };
  // One handler serves both boxes, since the From handler also covers what the To handler does
  // about a From later than the To.
  auto enter = EnterRuns([this](ui::Component* s) { wwDBDateTFCloseUp(s); });
  wwDBDateTF.OnKeyDown = enter;
  wwDBDateTT.OnKeyDown = enter;
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
}

TTrasRecnumF::~TTrasRecnumF() {
  // The grids and the series are declared before the data sources and so are destroyed after them;
  // detaching them first keeps them from pointing at a source that is gone.
  wwDBGrid1.SetDataSource(nullptr);
  wwDBGrid2.SetDataSource(nullptr);
  Series1.SetDataSource(nullptr);
  Q1->Close();
  TblTrans->Close();
}

void TTrasRecnumF::OpenQ1() {
  Q1->Close();
  Q1->ParamByName("Fdate").SetAsDate(DateNumber(wwDBDateTF.DateTime()));
  Q1->ParamByName("Tdate").SetAsDate(DateNumber(wwDBDateTT.DateTime()));
  Q1->Open();
}

void TTrasRecnumF::FormShow(ui::Component*) {
  // Both ends count, so the first view spans eight dates: on the 15th it runs from the 8th to the
  // 15th.
  wwDBDateTF.DateTime = Today() - std::chrono::days(7);
  wwDBDateTT.DateTime = Today();
  OpenQ1();
  SpeedButton1Click(nullptr);
}

void TTrasRecnumF::SpeedButton1Click(ui::Component*) {
  missRN = 0;
  HOlder = 0;
  if (TblTrans->Active()) TblTrans->Close();
  TblTrans->Open();
  // The bounds name only the date, the first part of the key, so the rows of those days stay in
  // whatever their record number.
  TblTrans->SetRange({kdb::TKDBVariant::DateTime(DateNumber(wwDBDateTF.DateTime()))},
                     {kdb::TKDBVariant::DateTime(DateNumber(wwDBDateTT.DateTime()))});
}

void TTrasRecnumF::SpeedButton2Click(ui::Component*) {
  TblTrans->First();
  Label4.Caption = std::string();
  if (TblTrans->Eof()) return;
  // The first row's own number starts the count, so that row passes by definition.
  missRN = TblTrans->FieldByName("RecNum").AsInteger();
  const int count = TblTrans->RecordCount();
  // The row count taken beforehand bounds the walk along with Eof, as the table is refreshed in
  // the middle of it.
  for (int i = 0; i < count && !TblTrans->Eof(); ++i) {
    const int r = TblTrans->FieldByName("RecNum").AsInteger();
    // With 10, 11, 15, 12, 13 the expected number goes 10, 11, 12, 13; the 12 is below 13 and is
    // reported. A reported row does not raise the count, so the last 13 passes. A repeated number
    // is reported too: after one 10, a second 10 is below 11.
    if (r >= missRN) {
      TblTrans->Next();
      ++missRN;  // one more, whatever the number read: a gap is not followed
      continue;
    }
    // Out of sequence: the marker shows on the row while the message is up;
    // nothing is written.
    marked_ = r;
    // marked_ has to be set before this, because the refresh is what brings the marker into Audit.
    TblTrans->Refresh();
    ui::ShowMessage("Record Num " + std::to_string(r) + " Date of Record Not in sequense");
    // Adds expected number, number read and ticket to the earlier finds, as in "13- 12-" and the
    // ticket's number.
    Label4.Caption = Label4.Caption() + std::to_string(missRN) + "- " + std::to_string(r) + "-" +
                     TblTrans->FieldByName("InvNum").AsString() + "  ";
    marked_ = -1;
    TblTrans->Next();
  }
}

void TTrasRecnumF::wwDBDateTFCloseUp(ui::Component*) {
  if (wwDBDateTT.DateTime() == ui::DateTime{}) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
  // The From wins: From the 10th with To the 5th becomes the 10th for both, a single day.
  if (wwDBDateTF.DateTime() > wwDBDateTT.DateTime()) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
  OpenQ1();
  SpeedButton1Click(nullptr);
}

void TTrasRecnumF::wwDBDateTTCloseUp(ui::Component*) {
  if (wwDBDateTF.DateTime() > wwDBDateTT.DateTime()) wwDBDateTT.DateTime = wwDBDateTF.DateTime();
  OpenQ1();
  SpeedButton1Click(nullptr);
}

void TTrasRecnumF::BitBtn1Click(ui::Component*) {
  PrintWindowWithoutButtons(*this, {&BitBtn2, &BitBtn1}, StretchedPictureSize(false, kPrinterDpi));
}

void TTrasRecnumF::SBfindMinvClick(ui::Component*) {
  // Clicks on the lower grid arrive here as well, possibly while it has no rows.
  if (!TblTrans->Active() || TblTrans->IsEmpty()) return;
  OpenTicketHistory(Pos, TblTrans->FieldByName("InvNum").AsString());
}

}  // namespace reports
