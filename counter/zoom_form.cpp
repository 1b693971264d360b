/*
 * Shows how many pieces are promised for each due date, with a breakdown by department for one
 * chosen day. Two tables feed it: countpc, read as it stands, and countpcpo, rebuilt by a query
 * whenever the pressing-only choice is clicked. Row moves, the calendar and the radio group all
 * lead to FillDay, which draws the current row of the table it is given. The filling_ flag
 * silences the row and calendar handlers while code moves the tables itself, so such code calls
 * FillDay at its end.
 */
#include "counter/zoom_form.h"

#include <chrono>

#include "app/form_helpers.h"
#include "app/piece_rules.h"
#include "app/form_registry.h"
#include "platform/ui/dialogs.h"
#include "counter/counter_log.h"

namespace counter {

using app::OpenIfClosed;

namespace {

// Totpcc: the pieces of the ten departments of a promised-pieces row.
void SumDepartments(kdb::TDataSet& ds) {
  // Runs as the calculated-fields handler of both tables, so a row's total follows its Pices1 to
  // Pices10 and is not stored.
  double total = 0;
  for (int n = 1; n <= 10; ++n) total += ds.FieldByName("Pices" + std::to_string(n)).AsFloat();
  ds.FieldByName("Totpcc").SetAsFloat(total);
}

// The owner frees the table. Totpcc is added as a calculated field because the pressing query
// creates no such column, yet both charts plot it by that name.
kdb::TKDBTable* PiecesTable(kdb::TComponent* owner, const char* name, const char* database, const char* table) {
  auto* t = new kdb::TKDBTable(owner);
  t->SetName(name);
  t->SetSessionName("KDBSession1_1");
  t->SetDatabaseName(database);
  t->SetTableName(table);
  t->AddField("Totpcc", kdb::ftFloat, 0, kdb::fkCalculated);
  t->OnCalcFields = SumDepartments;
  return t;
}

ui::DateTime DayOf(double day) {
  // Day 25569 is the clock's epoch, so 25570 gives one day after it; long() drops any time of day.
  return ui::DateTime(std::chrono::days(long(day) - 25569));
}

double DayNumber(ui::DateTime t) {
  // Inverse of DayOf. Rounding down, not toward zero, keeps a time before the epoch on its own
  // day.
  return double(std::chrono::floor<std::chrono::days>(t).time_since_epoch().count()) + 25569.0;
}

}  // namespace

TZoomGF::TZoomGF(app::TPosF* pos) : ui::Form("TZoomGF", "ZoomGF"), pos_(pos) {
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  countpc = PiecesTable(parts_.get(), "countpc", "vovovovav", "countpc");
  DSCountpc = new kdb::TDataSource(parts_.get());
  DSCountpc->SetDataSet(countpc);
  countpcpo = PiecesTable(parts_.get(), "countpcpo", "Memory", "countpcpo");
  DSCountpcpo = new kdb::TDataSource(parts_.get());
  DSCountpcpo->SetDataSet(countpcpo);
  QPressing = new kdb::TKDBQuery(parts_.get());
  QPressing->SetName("QPressing");
  QPressing->SetSessionName("KDBSession1_1");
  QPressing->SetDatabaseName("vovovovav");
  // A move to another due date shows that day by department.
  DSCountpc->OnDataChange = [this](kdb::TDataSource&, kdb::TField* f) {
    // A null field means the row changed and not a single value. The radio test lets only the
    // table of the present choice redraw the day.
    if (!f && !filling_ && RadioGroup1.ItemIndex() != 1) FillDay(countpc);
  };
  DSCountpcpo->OnDataChange = [this](kdb::TDataSource&, kdb::TField* f) {
    if (!f && !filling_ && RadioGroup1.ItemIndex() == 1) FillDay(countpcpo);
  };

  Caption = "Piezas Prometidas";
  SetBounds(60, 40, 1000, 640);
  RadioGroup1.SetBounds(12, 4, 320, 40);
  RadioGroup1.Items.Assign({"Todas Activasl", "Planchado Solo"});
  RadioGroup1.Columns = 2;
  RadioGroup1.ItemIndex = 0;
  RadioGroup1.OnClick = [this](ui::Component* s) { RadioGroup1Click(s); };
  Label1.SetBounds(344, 12, 644, 24);
  Label1.Font.Size = 12;
  Label1.Font.Bold = true;
  // Both charts occupy the same rectangle, so the radio handlers keep just one of them visible.
  for (ui::DBChart* c : {&DBChart1, &DBChart3}) {
    c->SetBounds(12, 48, 600, 260);
    c->ShowLegend = false;
  }
  DBChart1.Title.Assign({"Piezas Prometidas"});
  DBChart3.Title.Assign({"", "Piezas Prometidas Planchado Solamente"});
  DBChart3.Visible = false;
  struct Bound {
    ui::ChartSeries* series;
    kdb::TDataSource* source;
  } bound[] = {{&Series1, DSCountpc}, {&Series4, DSCountpcpo}};
  // Both series read the same three field names, so the pressing table must supply DDate and
  // DateAlfa1 too.
  for (const Bound& b : bound) {
    b.series->SeriesColor = ui::clRed;
    b.series->ShowMarks = true;
    b.series->SetDataSource(b.source);
    b.series->SetXValues("DDate");
    b.series->SetXLabels("DateAlfa1");
    b.series->SetYValues("Totpcc");
  }
  wwDBMonthCalendar1.SetBounds(624, 48, 200, 28);
  wwDBMonthCalendar1.OnChange = [this](ui::Component* s) { wwDBMonthCalendar1Change(s); };
  DBChart2.SetBounds(624, 80, 364, 228);
  DBChart2.ShowLegend = false;
  Series2.Title = "Piezas";
  Series2.ShowMarks = true;
  DBGrid1.SetBounds(12, 316, 976, 264);
  DBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  DBGrid1.ReadOnly = true;
  DBGrid1.AddColumn("DDate", "Fecha", 96);
  for (int n = 1; n <= 10; ++n) DBGrid1.AddColumn("Pices" + std::to_string(n), "", 80);
  DBGrid1.AddColumn("Totpcc", "Total", 70);
  BitBtn1.SetBounds(888, 588, 100, 40);
  BitBtn1.ModalResult = ui::mrOk;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  // Cancel drops an unsaved edit before the close. The pressing table stays open until the next
  // rebuild or the destructor.
  OnClose = [this](ui::Component*, ui::CloseAction&) {
    Guarded([&] {
      countpc->Cancel();
      countpc->Close();
    });
  };
}

TZoomGF::~TZoomGF() {
  // The grid and series let go of their sources before the tables close, so they are not left
  // reading closed data.
  DBGrid1.SetDataSource(nullptr);
  Series1.SetDataSource(nullptr);
  Series4.SetDataSource(nullptr);
  Guarded([&] { countpc->Close(); });
  Guarded([&] { countpcpo->Close(); });
}

// Falls back to a name such as "Dep 3" when there is no main window, no department table or no
// matching row. A match moves the cursor of the main window's own table.
std::string TZoomGF::DepartmentName(int n) {
  std::string name = "Dep " + std::to_string(n);
  kdb::TKDBTable* dept = pos_ ? pos_->dmDepartment : nullptr;
  Guarded([&] {
    if (!dept) return;
    OpenIfClosed(*dept);
    if (dept->Locate("Num", kdb::TKDBVariant::Integer(n), 0)) name = dept->FieldByName("Name").AsString();
  });
  return name;
}

void TZoomGF::FormShow(ui::Component*) {
  filling_ = true;
  // The grid's department columns carry the departments' names.
  for (int n = 1; n <= 10; ++n) DBGrid1.Column(n).Title = DepartmentName(n);
  DBGrid1.SetDataSource(DSCountpc);
  Guarded([&] {
    OpenIfClosed(*countpc);
    countpc->Refresh();
    // The day the counter stands on.
    if (pos_ && pos_->dmCountpc->Active() && !pos_->dmCountpc->Eof())
      countpc->Locate("DDate", kdb::TKDBVariant::DateTime(pos_->dmCountpc->FieldByName("DDate").AsDateTime()), 0);
  });
  // Today is set first and stays if the table is closed or empty; otherwise the current row's day
  // replaces it.
  wwDBMonthCalendar1.DateTime = DayOf(app::TodayNumber());
  Guarded([&] {
    if (countpc->Active() && !countpc->IsEmpty())
      wwDBMonthCalendar1.DateTime = DayOf(countpc->FieldByName("DDate").AsFloat());
  });
  filling_ = false;
  FillDay(countpc);
}

void TZoomGF::FillDay(kdb::TKDBTable* from) {
  if (!from) from = countpc;
  // Cleared before the checks, so a closed or empty table leaves no bars of an earlier day.
  Series2.Clear();
  Guarded([&] {
    if (!from->Active() || from->IsEmpty()) return;
    Label1.Caption = "Fecha Prometida " + from->FieldByName("DDate").AsString() + ": " +
                     from->FieldByName("Totpcc").AsString() + " piezas";
    for (int n = 1; n <= 10; ++n) {
      std::string name = DepartmentName(n);
      if (name.size() > 10) name = name.substr(0, 10);
      Series2.Add(from->FieldByName("Pices" + std::to_string(n)).AsFloat(), name);
    }
  });
}

void TZoomGF::wwDBMonthCalendar1Change(ui::Component*) {
  if (filling_) return;
  kdb::TKDBTable* t = RadioGroup1.ItemIndex() == 1 ? countpcpo : countpc;
  const double day = DayNumber(wwDBMonthCalendar1.DateTime());
  // A day without a row leaves everything where it was.
  bool found = false;
  // A match also moves the table's cursor, and with it whatever is bound to that table.
  Guarded([&] { found = t->Active() && t->Locate("DDate", kdb::TKDBVariant::DateTime(day), 0); });
  if (found) FillDay(t);
}

void TZoomGF::RadioGroup1Click(ui::Component*) {
  if (RadioGroup1.ItemIndex() == 1) {
    FillPressing();
    return;
  }
  Guarded([&] {
    // Ends on the first row in the table's order, which is the day FillDay then draws.
    countpc->Last();
    countpc->First();
  });
  DBChart1.Visible = true;
  DBChart3.Visible = false;
  DBChart1.RefreshData();
  FillDay(countpc);
}

void TZoomGF::FillPressing() {
  filling_ = true;
  try {
    // The query creates this table through its "into" clause, so the old one must be closed and
    // then deleted first.
    if (countpcpo->Active()) countpcpo->Close();
    if (countpcpo->Exists()) countpcpo->DeleteTable();
    kdb::TKDBQuery& q = *QPressing;
    q.Close();
    // The statement names the days by parameters so that "today" is the
    // counter's own day.
    const std::string measure = app::LinePiecesSql("il0");
    std::vector<std::string> sql = {"select i0.ddate,"};
    // Department 1 also takes lines whose dist is 0; a dist above 10 is counted in none of the ten
    // columns.
    sql.push_back("sum(if(il0.dist=0 or il0.dist=1 then " + measure + " else 0 ) ) as Pices1,");
    for (int n = 2; n <= 10; ++n)
      sql.push_back("sum(if(il0.dist=" + std::to_string(n) + " then " + measure + " else 0 ) ) as Pices" +
                    std::to_string(n) + ",");
    sql.push_back("sum(if(i0.conv >'' then " + measure + " else 0 ) ) as Totalpc,");
    // DateAlfa1 is selected only so that the column exists for Series4's labels. The menu range
    // includes both ends, 13 and 15.
    for (const char* line : {"'' as DateAlfa1", "into \"memory\\countpcpo\"", "from",
                             "inv as i0  inner join invl as il0 on (i0.num=il0.num)", "where i0.date >= :since",
                             "and i0.ddate >= :today", "and il0.MenuNum between 13 and 15", "group by i0.ddate"})
      sql.push_back(line);
    q.SetSQL(sql);
    const double today = app::TodayNumber();
    // With today as 45000, a ticket counts if its date is 44985 or later and its ddate is 45000 or
    // later.
    q.ParamByName("since").SetAsDate(today - 15);
    q.ParamByName("today").SetAsDate(today);
    q.ExecSQL();
    q.Close();
    countpcpo->Open();
  } catch (const std::exception& e) {
    // The flag must be reset on this path too, or the row and calendar handlers would stay silent.
    // Returning here leaves the visible chart as it was.
    filling_ = false;
    ui::ShowMessage(e.what());
    return;
  }
  filling_ = false;
  // Right after the switch the bars show the day of countpc; a day chosen
  // in the calendar then shows the pressing row.
  FillDay(countpc);
  DBChart1.Visible = false;
  DBChart3.Visible = true;
  DBChart3.RefreshData();
}

void TZoomGF::Register() {
  // The main window pointer is passed on as given; the form tests it for null before each use.
  app::Forms().Register("TZoomGF", [](const app::FormContext& c) { return std::make_unique<TZoomGF>(c.pos); });
}

}  // namespace counter
