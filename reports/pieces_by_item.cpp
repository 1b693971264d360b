/*
 * Sums lines, pieces and money by menu item with grouped queries, and shows one result at a time
 * in a grid and a pie chart. The constructor builds the queries, sources and handlers; showing the
 * form loads the price names first, because the calculated fields look them up while rows are
 * read. Date and basis changes then go through Run, which binds the dates, opens the query, swaps
 * the visible grid and chart and keeps the query in printed_. The print buttons send that last run
 * query to a template.
 */
#include "reports/pieces_by_item.h"

#include "engine/dataset/kdb_table.h"
#include "platform/report/report.h"
#include "reports/report_templates.h"

namespace reports {

TTotPcF::TTotPcF(ReportDb db, bool history, int operRank)
    : ui::Form(history ? "TTotPcHF" : "TTotPcF", history ? "TotPcHF" : "TotPcF"), db_(std::move(db)),
      history_(history), rank_(operRank) {
  Caption = history ? "TotPcHF" : "TotPcF";
  SetBounds(60, 60, 900, 560);
  const std::string tables = history ? "Hist as i, histl as il" : "inv as i, invl as il";
  Q1a = Query(tables);
  Q1H = Query("Hist as i, Histl as il");
  Q2a = Query(tables);
  // Replaces the text Query set but keeps its calculated fields and handler, so the selected
  // columns must stay the same in both texts. This is the one query with the :ddatefv and :ddatetv
  // parameters.
  Q2a->SetSQLText(
      "select il.menuNum, il.menuopt,\nsum(il.numi),sum(il.totpc1*il.numi),sum(il.ext)\nfrom  " + tables +
      "\nwhere\ni.date >= :datefv and\ni.date <= :datetv and\ni.ddate >= :ddatefv and\ni.ddate <= :ddatetv and\n"
      "( i.Num =il.num)\ngroup by il.menunum, il.menuopt");
  DS1 = std::make_unique<kdb::TDataSource>();
  DS1->SetDataSet(Q1a.get());
  DS2 = std::make_unique<kdb::TDataSource>();
  DS2->SetDataSet(Q2a.get());

  wwDBDateTF.SetBounds(8, 8, 110, 21);
  wwDBDateTT.SetBounds(124, 8, 110, 21);
  RadioGroup1.SetBounds(244, 0, 220, 40);
  RadioGroup1.Items = {"Factura", "Prometida"};
  RadioGroup1.Columns = 2;
  RadioGroup1.ItemIndex = 0;
  SpeedButton3.SetBounds(470, 8, 22, 22);
  Label1.SetBounds(500, 10, 260, 16);
  Label1.Caption = history ? "DATA DE ARCHIVO HISTORICO" : "DATA DE ARCHIVO FACT ACTIVAS";
  Label1.Visible = false;
  for (ui::DBGrid* g : {&wwDBGrid1, &wwDBGrid2}) {
    g->SetBounds(8, 48, 400, 440);
    g->Options = ui::dgTitles | ui::dgColumnResize;
    g->ReadOnly = true;
    for (const auto& [field, title] : std::vector<std::pair<const char*, const char*>>{
             {"Menu", "Menu"}, {"menuNum", "Num"}, {"Descripcion", "Descripcion"}, {"menuopt", "Opciion"},
             {"Sum Of numi", "Veces \\nFacturada"}, {"Piezas", "Total\\nPiezas"}, {"Sum Of ext", "Facturado"}}) {
      std::string t = title;
      // The titles hold a backslash and an n as two characters; this loop turns each pair into a
      // real line break.
      for (std::size_t at; (at = t.find("\\n")) != std::string::npos;) t.replace(at, 2, "\n");
      ui::GridColumn& c = g->AddColumn(field, t, std::string(field) == "Descripcion" ? 110 : 56);
      if (std::string(field) == "Sum Of ext") c.DisplayFormat = "#,##0.00";
    }
  }
  wwDBGrid1.SetDataSource(DS1.get());
  wwDBGrid2.SetDataSource(DS2.get());
  // Each pie shares its source with the grid beside it, so its slices are the grid's rows.
  for (auto [chart, series, source] : {std::tuple{&DBChart1, &Series1, DS1.get()}, std::tuple{&DBChart2, &Series2, DS2.get()}}) {
    chart->SetBounds(480, 48, 412, 440);
    series->SetDataSource(source);
    series->SetXLabels("Descripcion");
    series->SetYValues("Piezas");
  }
  SpeedButton1.SetBounds(8, 500, 120, 28);
  SpeedButton2.SetBounds(134, 500, 120, 28);
  BitBtn1.SetBounds(800, 500, 90, 28);
  BitBtn1.ModalResult = ui::mrCancel;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  RadioGroup1.OnClick = [this](ui::Component* s) { RadioGroup1Click(s); };
  // A new date runs the radio group's handler, so the chosen basis still holds for the new range.
  wwDBDateTF.OnCloseUp = [this](ui::Component* s) { RadioGroup1Click(s); };
  wwDBDateTT.OnCloseUp = [this](ui::Component* s) { RadioGroup1Click(s); };
  auto enter = EnterRuns([this](ui::Component* s) { RadioGroup1Click(s); });
  wwDBDateTF.OnKeyDown = enter;
  wwDBDateTT.OnKeyDown = enter;
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton3Click(s); };
}

// The queries and sources are declared after the grids and series and so are destroyed before
// them; the controls must let go of the sources here.
TTotPcF::~TTotPcF() {
  wwDBGrid1.SetDataSource(nullptr);
  wwDBGrid2.SetDataSource(nullptr);
  Series1.SetDataSource(nullptr);
  Series2.SetDataSource(nullptr);
  for (auto* q : {Q1a.get(), Q2a.get(), Q1H.get()}) q->Close();
}

// `from` must give the ticket table the alias i and the line table il, since the rest of the text
// uses them.
std::unique_ptr<kdb::TKDBQuery> TTotPcF::Query(const std::string& from) {
  auto q = std::make_unique<kdb::TKDBQuery>();
  q->SetSessionName(db_.Session);
  q->SetDatabaseName(db_.Database);
  q->SetSQLText(
      "select il.menuNum, il.menuopt,\nsum(il.numi),sum(il.totpc1*il.numi),sum(il.ext)\nfrom  " + from +
      "\nwhere\ni.date >= :datefv and\ni.date <= :datetv and\n( i.Num =il.num)\ngroup by il.menunum, il.menuopt");
  // The item's names from the price tables, and the pieces as a whole number.
  q->AddField("Menu", kdb::ftString, 15, kdb::fkCalculated);
  q->AddField("Descripcion", kdb::ftString, 15, kdb::fkCalculated);
  q->AddField("Piezas", kdb::ftInteger, 0, kdb::fkCalculated);
  q->OnCalcFields = [this](kdb::TDataSet& ds) {
    const int menu = ds.FieldByName("menuNum").AsInteger();
    const int option = ds.FieldByName("menuopt").AsInteger();
    // An item missing from the price tables shows no name, never the name
    // of whatever item the tables stand on.
    auto t = titles_.find(menu);
    ds.FieldByName("Menu").SetAsString(t == titles_.end() ? std::string() : t->second);
    auto d = descriptions_.find({menu, option});
    ds.FieldByName("Descripcion").SetAsString(d == descriptions_.end() ? std::string() : d->second);
    // The unaliased sum(il.totpc1*il.numi) is read as "Sum Of Expr". A line with numi 3 and totpc1
    // 2 adds 3 to "Sum Of numi" and 6 here; a fraction in the sum is cut off.
    ds.FieldByName("Piezas").SetAsInteger(static_cast<int>(ds.FieldByName("Sum Of Expr").AsFloat()));
  };
  return q;
}

// Clearing first drops items deleted since the last showing. If a key occurs twice, the later row
// wins.
void TTotPcF::LoadPriceNames() {
  titles_.clear();
  descriptions_.clear();
  kdb::TKDBTable t;
  t.SetSessionName(db_.Session);
  t.SetDatabaseName(db_.Database);
  t.SetTableName("PriceT");
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) titles_[t.FieldByName("Num").AsInteger()] = t.FieldByName("Title").AsString();
  t.Close();
  t.SetTableName("PriceL");
  t.Open();
  for (t.First(); !t.Eof(); t.Next())
    descriptions_[{t.FieldByName("Num").AsInteger(), t.FieldByName("MenuPosition").AsInteger()}] =
        t.FieldByName("Description").AsString();
  t.Close();
}

void TTotPcF::FormShow(ui::Component*) {
  LoadPriceNames();
  wwDBGrid1.Visible = true;
  DBChart1.Visible = true;
  wwDBGrid2.Visible = false;
  DBChart2.Visible = false;
  wwDBDateTF.DateTime = Today();
  wwDBDateTT.DateTime = Today();
  Run(*Q1a, false);
  // From rank 4 up the print with money is offered, and the grids grow from 400 to 433 wide.
  SpeedButton1.Visible = rank_ >= 4;
  if (rank_ >= 4) {
    wwDBGrid1.Width = 433;
    wwDBGrid2.Width = 433;
  }
}

void TTotPcF::Run(kdb::TKDBQuery& q, bool promised) {
  q.Close();
  const double from = DateNumber(wwDBDateTF.DateTime()), to = DateNumber(wwDBDateTT.DateTime());
  // For 20 to 22 March, the promised view takes tickets dated 5 to 22 March and promised 20 to 22
  // March.
  q.ParamByName("datefv").SetAsDate(promised ? from - 15 : from);
  q.ParamByName("datetv").SetAsDate(to);
  if (promised) {
    q.ParamByName("ddatefv").SetAsDate(from);
    q.ParamByName("ddatetv").SetAsDate(to);
  }
  q.Open();
  printed_ = &q;
  wwDBGrid2.Visible = promised;
  DBChart2.Visible = promised;
  wwDBGrid1.Visible = !promised;
  DBChart1.Visible = !promised;
}

void TTotPcF::RadioGroup1Click(ui::Component*) {
  if (RadioGroup1.ItemIndex() == 1) {
    Run(*Q2a, true);
  } else {
    // The history button leaves DS1 on Q1H, so the active view must take the source back before it
    // runs.
    if (DS1->DataSet() != Q1a.get()) DS1->SetDataSet(Q1a.get());
    Run(*Q1a, false);
  }
}

void TTotPcF::SpeedButton3Click(ui::Component*) {
  // Q1H has no promised-date parameters, so the button does nothing while "Prometida" is chosen.
  if (RadioGroup1.ItemIndex() != 0) return;
  DS1->SetDataSet(Q1H.get());
  Run(*Q1H, false);
}

// Needs a view to have been run: printed_ is null until the first Run, which FormShow makes.
void TTotPcF::Print(bool withMoney) {
  rpt::Report rep(PiecesByItemTemplate(withMoney));
  rep.SetDataSet(printed_);
  rep.DeviceType = rpt::Device::Screen;
  rep.Print();
}

void TTotPcF::SpeedButton1Click(ui::Component*) { Print(true); }
void TTotPcF::SpeedButton2Click(ui::Component*) { Print(false); }

}  // namespace reports
