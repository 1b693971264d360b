/*
 * Builds two forms that report over a range of dates. TUpchDownF keeps six queries, one per radio
 * choice, and shows them in three grids that each serve a neighbouring pair. Picking a date or a
 * choice leads to RunView, which closes the other queries, reopens the chosen one with both dates
 * and hands it to its grid; printing then reads that same query. TClientOrdersF has one grouped
 * query, run again when a picker changes, with showing_ holding those runs back while the opening
 * dates are set. Both destructors detach their grids before closing the queries.
 */
#include "reports/charge_analysis.h"

#include <chrono>

#include "app/form_helpers.h"
#include "platform/report/report.h"
#include "reports/analysis_common.h"

namespace reports {

TUpchDownF::TUpchDownF(ReportDb db, std::function<int()> operRank)
    : ui::Form("TUpchDownF", "UpchDownF"), db_(std::move(db)), operRank_(std::move(operRank)) {
  Caption = "Cargos Adicionales y Rebajas";
  SetBounds(40, 40, 760, 560);
  // The index v ties everything together: it is the radio item's position, the argument of
  // ChargeViewStatement and the slot in Q and DS. Reordering the radio items therefore means
  // reordering the statements as well.
  for (int v = 0; v < 6; ++v) {
    Q[v] = NewQuery(db_, ChargeViewStatement(v));
    DS[v] = std::make_unique<kdb::TDataSource>();
    DS[v]->SetDataSet(Q[v].get());
  }
  Label1.SetBounds(8, 10, 40, 16);
  DateF.SetBounds(50, 8, 110, 21);
  Label2.SetBounds(170, 10, 40, 16);
  DateT.SetBounds(212, 8, 110, 21);
  RadioGroup1.SetBounds(8, 36, 744, 64);
  RadioGroup1.Items = {"Desglose Cargos Adic", "Desglose Rebajas en Precio", "Cargos Adic x Articulo",
                       "Rebajas x Articulos",  "Cargos Adic x Operador",     "Rebaja x Operador"};
  RadioGroup1.Columns = 3;
  const struct {
    ui::DBGrid* grid;
    std::vector<std::tuple<const char*, const char*, int>> cols;
  } grids[] = {
      {&wwDBGrid1, {{"num", "Num", 10}, {"desc", "Desc", 15}, {"numi", "Qty", 10}, {"Invoiced", "Invoiced", 10},
                    {"Amount", "Amount", 8}}},
      {&wwDBGrid2, {{"desc", "Desc", 20}, {"Qty", "Qty", 15}, {"Invoiced", "Total", 10}, {"Upcharges", "Upcharges", 10}}},
      {&wwDBGrid3, {{"oper", "Oper", 3}, {"Qty", "Qty", 8}, {"Invoiced", "Amount", 10}, {"Upcharges", "Upcharges", 10}}}};
  // Widths are given in characters and become pixels at 9 each, so "num" with 10 is 90 wide. The
  // text fields desc, oper and num get no number format.
  for (const auto& g : grids) {
    g.grid->SetBounds(8, 108, 744, 390);
    g.grid->Options = ui::dgTitles | ui::dgColumnResize;
    g.grid->ReadOnly = true;
    for (const auto& [field, title, chars] : g.cols) g.grid->AddColumn(field, title, chars * 9).DisplayFormat =
        std::string(field) == "desc" || std::string(field) == "oper" || std::string(field) == "num" ? "" : "#,##0.00";
  }
  SBPrint.SetBounds(8, 508, 80, 40);
  BitBtn1.SetBounds(660, 508, 90, 40);
  BitBtn1.ModalResult = ui::mrCancel;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  for (ui::DateTimePicker* p : {&DateF, &DateT}) {
    p->OnCloseUp = [this](ui::Component*) { RunView(); };
    p->OnKeyDown = EnterRuns([this](ui::Component*) { RunView(); });
  }
  RadioGroup1.OnClick = [this](ui::Component*) { RunView(); };
  SBPrint.OnClick = [this](ui::Component* s) { PrintClick(s); };
}

// The data sources are declared after the grids and so are destroyed before them; detaching first
// leaves no grid pointing at a dead source. Each query is closed under its own guard, separately
// from the others.
TUpchDownF::~TUpchDownF() {
  for (ui::DBGrid* g : {&wwDBGrid1, &wwDBGrid2, &wwDBGrid3}) g->SetDataSource(nullptr);
  for (auto& q : Q) app::Guarded([&] { q->Close(); });
}

void TUpchDownF::FormShow(ui::Component*) {
  DateF.DateTime = Today();
  DateT.DateTime = Today();
  // The article view once on today's dates, then the up-charge lines.
  app::Guarded([&] {
    ReopenWaiting(*Q[2], [&](kdb::TKDBQuery& q) {
      q.ParamByName("datefv").SetAsDate(DateNumber(Today()));
      q.ParamByName("dateTv").SetAsDate(DateNumber(Today()));
    });
  });
  // With choice 0 already selected the assignment below changes nothing, so the view is run here
  // by hand; otherwise moving the selection to 0 is left to trigger it through OnClick.
  if (RadioGroup1.ItemIndex() == 0) RunView();
  RadioGroup1.ItemIndex = 0;
}

// Runs the selected view with the pickers' dates. View() turns "nothing selected" (-1) into 0, so
// the index always fits Q and DS.
void TUpchDownF::RunView() {
  const int view = View();
  for (int v = 0; v < 6; ++v)
    if (v != view) app::Guarded([&] { Q[v]->Close(); });
  app::Guarded([&] {
    ReopenWaiting(*Q[view], [&](kdb::TKDBQuery& q) {
      q.ParamByName("datefv").SetAsDate(DateNumber(DateF.DateTime()));
      q.ParamByName("dateTv").SetAsDate(DateNumber(DateT.DateTime()));
    });
  });
  ui::DBGrid* grids[] = {&wwDBGrid1, &wwDBGrid2, &wwDBGrid3};
  // Integer division maps views to grids: 0 and 1 to the line grid, 2 and 3 to the description
  // grid, 4 and 5 to the operator grid. View 3, for example, gives 3 / 2 = 1, so wwDBGrid2 is
  // shown on DS[3] while the other two are hidden and detached.
  for (int g = 0; g < 3; ++g) {
    grids[g]->Visible = g == view / 2;
    grids[g]->SetDataSource(g == view / 2 ? DS[view].get() : nullptr);
  }
}

// Prints the rows of the view's query as RunView left them, without running it again. A missing
// rank function counts as no permission, and a refusal is silent.
void TUpchDownF::PrintClick(ui::Component*) {
  if (!operRank_ || operRank_() < 4) return;
  const int view = View();
  TableLayout layout;
  layout.Name = "UpchDown" + std::to_string(view);
  const char* money = "#,##0.00";
  // The layouts follow the same pairing as the grids: views 0 and 1 list single lines, 2 and 3
  // group by desc, 4 and 5 by oper. The field names must match what each statement returns.
  if (view < 2) {
    layout.Title = Caption();
    layout.Columns = {{"num", "Num", 20},
                      {"desc", "Desc", 60},
                      {"numi", "Veces", 15, "", false, rpt::Align::Right},
                      {"Amount", "Cargo Adic", 25, money, true, rpt::Align::Right},
                      {"Invoiced", "Facturado", 25, money, false, rpt::Align::Right}};
  } else {
    // The headings read "Cargos Adicional" in the down-charge views too.
    const bool byDesc = view < 4;
    layout.Title = byDesc ? "Articulos por Descripcion" : "Cargos Adicionales Por Operador";
    layout.Columns = {{byDesc ? "desc" : "oper", byDesc ? "Descripcion" : "Oper", byDesc ? 60.0 : 20.0},
                      {"Qty", byDesc ? "Veces facturado" : "Veces", 25, "#,##0", true, rpt::Align::Right},
                      {"Invoiced", "Facturado", 25, money, true, rpt::Align::Right},
                      {"Upcharges", byDesc ? "Cargos Adicional" : "Cargos Adici.", 25, money, true, rpt::Align::Right}};
  }
  rpt::Report rep(TableTemplate(layout));
  rep.SetDataSet(Q[view].get());
  PreviewReport(rep);
}

TClientOrdersF::TClientOrdersF(ReportDb db) : ui::Form("TClientOrdersF", "lientOrdersF"), db_(std::move(db)) {
  Caption = "Totales x Clientes";
  SetBounds(60, 60, 640, 520);
  // Both dates are included in the range. The aliases are the field names the grid columns below
  // bind to, so renaming one means changing both places.
  Query1 = NewQuery(db_,
      "select pat as Client_Num, patname as Client, count(*) NumOfInv, sum(toti) NumOfPieces, sum(total) Total\n"
      "from hist\nwhere Hist.date >= :startD\nand Hist.date <= :endD\ngroup by Client_num\norder by total desc");
  DS1 = std::make_unique<kdb::TDataSource>();
  DS1->SetDataSet(Query1.get());
  DateTimePicker1.SetBounds(8, 8, 110, 21);
  DateTimePicker2.SetBounds(128, 8, 110, 21);
  wwDBGrid1.SetBounds(8, 40, 624, 420);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid1.ReadOnly = true;
  wwDBGrid1.AddColumn("Client_Num", "Num Cliente", 80);
  wwDBGrid1.AddColumn("Client", "Cliente", 220);
  wwDBGrid1.AddColumn("NumOfInv", "Num de Fact", 80);
  wwDBGrid1.AddColumn("NumOfPieces", "Num de Piezas", 90);
  wwDBGrid1.AddColumn("Total", "Total", 80).DisplayFormat = "#,##0.00";
  wwDBGrid1.SetDataSource(DS1.get());
  Html.SetBounds(8, 470, 130, 32);
  BitBtn1.SetBounds(540, 470, 90, 32);
  BitBtn1.ModalResult = ui::mrCancel;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  for (ui::DateTimePicker* p : {&DateTimePicker1, &DateTimePicker2})
    p->OnChange = [this](ui::Component*) { RunList(); };
  Html.OnClick = [this](ui::Component* s) { HtmlClick(s); };
}

// DS1 is destroyed before the grid that uses it, so the grid lets go of it first.
TClientOrdersF::~TClientOrdersF() {
  wwDBGrid1.SetDataSource(nullptr);
  app::Guarded([&] { Query1->Close(); });
}

// Assigning the pickers can fire OnChange, so showing_ makes RunList return until both dates are
// in place, and the list then runs once with the complete range. Today and the 125 days before it
// give 126 dates.
void TClientOrdersF::FormShow(ui::Component*) {
  showing_ = true;
  DateTimePicker1.DateTime = Today() - std::chrono::days(125);
  DateTimePicker2.DateTime = Today();
  showing_ = false;
  RunList();
}

void TClientOrdersF::RunList() {
  if (showing_) return;
  app::Guarded([&] {
    ReopenWaiting(*Query1, [&](kdb::TKDBQuery& q) {
      q.ParamByName("startD").SetAsDate(DateNumber(DateTimePicker1.DateTime()));
      q.ParamByName("endD").SetAsDate(DateNumber(DateTimePicker2.DateTime()));
    });
  });
}

// Exports the grid as it stands. System is set by the form's creator, stays null otherwise, and is
// not owned here.
void TClientOrdersF::HtmlClick(ui::Component*) { ExportGridAndOpen(wwDBGrid1, System); }

}  // namespace reports
