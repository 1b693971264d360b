/*
 * A search screen for clients who stopped coming, with the exits that lead from its result.
 * Showing the form sets the default dates and the amount box, and Busca then runs the one query,
 * which the grid, the printed list, the labels and the address list all read. Searching therefore
 * comes before the other buttons have rows to work on. The days box and the cut-off picker
 * describe the same date and update each other under a shared flag. Closing detaches the controls
 * before the data they show goes away.
 */
#include "reports/lost_clients.h"

#include <charconv>
#include <chrono>
#include <cstdio>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/main_window.h"
#include "app/trim.h"
#include "customers/send_mail_form.h"
#include "platform/report/report.h"
#include "platform/ui/dialogs.h"
#include "reports/analysis_common.h"

namespace reports {

namespace {

// The whole trimmed text must be consumed, so " 30 " gives 30 while "30a", "3.5" and an empty box
// are refused. A minus sign is accepted, a plus sign is not. On "30a" out already holds 30
// although the result is false, so callers must test the result before using it.
bool WholeNumber(const std::string& s, int& out) {
  const std::string t = app::Trim(s);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

}  // namespace

rpt::Template AveryLabelsTemplate() {
  rpt::Template t;
  t.Name = "Avery5162";
  t.Title = "Avery 5162";
  t.MarginTop = 21.082;
  t.MarginLeft = 4.064;
  t.MarginRight = 0;
  t.MarginBottom = 6.35;
  t.Cols.Count = 2;
  t.Cols.Width = 101.6;
  // The second column has to start 110.49 from the sheet's left edge. Taking off the left margin
  // and one label width leaves a gap of 4.826, and 4.064 + 101.6 + 4.826 gives 110.49 again.
  t.Cols.Gap = 110.49 - 4.064 - 101.6;
  rpt::Band label;
  label.Kind = rpt::BandKind::Detail;
  label.Name = "Label";
  label.Height = 33.782;
  // Each line must stay inside the 101.6 label width: the widest ends at 8.467 + 90 = 98.467. The
  // last two share one row, the left one ending at 54.467, just before the other begins at 55.563.
  const struct {
    const char* event;
    double x, y, w;
  } lines[] = {{"ppName", 8.467, 3.969, 90},   {"ppAddr1", 8.467, 9.79, 90}, {"ppAddr2", 8.467, 16.14, 90},
               {"ppId1", 8.467, 21.696, 46},  {"ppZip", 55.563, 21.696, 40}};
  for (const auto& l : lines) {
    rpt::Item i = TextItem(l.event, l.x, l.y, l.w, "", 10);
    i.TextFont.Family = "Liberation Sans";  // metric twin of Arial
    i.Kind = rpt::ItemKind::Calc;
    // The event name is the link to LabelsClick, which supplies the text under the same five
    // names. Renaming one here means renaming it there.
    i.Event = l.event;
    label.Items.push_back(i);
  }
  t.Bands = {label};
  return t;
}

TCliBestF::TCliBestF(ReportDb db, app::TPosF* pos, std::function<int()> operRank)
    : ui::Form("TCliBestF", "CliBestF"), db_(std::move(db)), pos_(pos), operRank_(std::move(operRank)) {
  Caption = "Reporte de Clientes que dejaron de venir";
  SetBounds(40, 40, 1000, 620);
  Query1 = NewQuery(db_, LostClientsStatement());
  DS1 = std::make_unique<kdb::TDataSource>();
  DS1->SetDataSet(Query1.get());
  // This source has no data set yet, because the amount table is only created when the form is
  // shown.
  DSFormat = std::make_unique<kdb::TDataSource>();

  Label1.SetBounds(8, 10, 150, 16);
  FromDate.SetBounds(160, 8, 110, 21);
  Label2.SetBounds(290, 10, 140, 16);
  JvValidateEdit1.SetBounds(432, 8, 50, 21);
  LastDate.SetBounds(490, 8, 110, 21);
  Label3.SetBounds(606, 10, 114, 16);  // "Consume mas de :" whole
  DBEdit1.SetBounds(722, 8, 80, 21);
  Busca.SetBounds(820, 6, 80, 26);
  LabHint.SetBounds(8, 36, 600, 16);
  wwDBGrid1.SetBounds(8, 56, 984, 480);
  wwDBGrid1.Options = ui::dgTitles | ui::dgColumnResize;
  wwDBGrid1.ReadOnly = true;
  const struct {
    const char* field;
    const char* title;
    int chars;
  } cols[] = {{"pat", "Cliente", 13},   {"pat2", "Cli2", 4},      {"firstname", "Nombre", 10},
              {"Lastnames", "Apellido", 17}, {"total", "total", 12}, {"Last", "Ultima", 10},
              {"addr1", "Direccion", 30}, {"addr2", "Direccion", 30}, {"id1", "id1", 20}, {"zip", "zip", 20}};
  // Widths are given in characters at 7 pixels each, so the 13 characters of the client number
  // take 91 pixels.
  for (const auto& c : cols) wwDBGrid1.AddColumn(c.field, c.title, c.chars * 7);
  wwDBGrid1.SetDataSource(DS1.get());
  SBPrint.SetBounds(8, 548, 70, 32);
  Labels.SetBounds(86, 548, 140, 32);
  Html.SetBounds(234, 548, 120, 32);
  Email.SetBounds(362, 548, 100, 32);
  TextMsg.SetBounds(470, 548, 120, 32);
  ListBox1.SetBounds(600, 548, 200, 60);
  ListBox1.Visible = false;
  BitBtn1.SetBounds(900, 548, 90, 32);
  BitBtn1.ModalResult = ui::mrCancel;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  JvValidateEdit1.OnChange = [this](ui::Component* s) { JvValidateEdit1Change(s); };
  LastDate.OnChange = [this](ui::Component* s) { LastDateChange(s); };
  Busca.OnClick = [this](ui::Component* s) { BuscaClick(s); };
  wwDBGrid1.OnClick = [this](ui::Component* s) { wwDBGrid1Click(s); };
  SBPrint.OnClick = [this](ui::Component* s) { PrintClick(s); };
  Labels.OnClick = [this](ui::Component* s) { LabelsClick(s); };
  Html.OnClick = [this](ui::Component* s) { HtmlClick(s); };
  Email.OnClick = [this](ui::Component*) { SendClick(false); };
  TextMsg.OnClick = [this](ui::Component*) { SendClick(true); };
}

// The controls are declared before the queries and sources, so they are destroyed after them.
// Running the close steps here detaches the grid and the amount box while everything still exists,
// even if the form was never closed by the user. The sender and action are unused by FormClose.
TCliBestF::~TCliBestF() {
  ui::CloseAction a = ui::CloseAction::caHide;
  FormClose(nullptr, a);
}

void TCliBestF::FormShow(ui::Component*) {
  FromDate.DateTime = Today() - std::chrono::days(365);
  // Both boxes are set to the same 30 days here, so their change handlers are held off while the
  // pair is written.
  syncing_ = true;
  JvValidateEdit1.Text = "30";
  LastDate.DateTime = Today() - std::chrono::days(30);
  syncing_ = false;
  // The amount box's one-row memory table, 50 to start.
  app::Guarded([&] {
    Formatv2 = std::make_unique<kdb::TKDBTable>(nullptr);
    Formatv2->SetSessionName(db_.Session);
    Formatv2->SetDatabaseName("Memory");
    Formatv2->SetTableName("Formatv2");
    // A table of this name may remain in the session from an earlier showing, and it is removed so
    // that the box starts with exactly one fresh row.
    if (Formatv2->Exists()) Formatv2->DeleteTable();
    app::TableSpec spec;
    spec.name = "Formatv2";
    spec.store = app::Store::Memory;
    app::FieldSpec amount;
    amount.name = "MemFloat";
    amount.type = kdb::ftFloat;
    spec.fields = {amount};
    app::CreateTableFrom(spec, *Formatv2);
    Formatv2->Open();
    Formatv2->Append();
    Formatv2->FieldByName("MemFloat").SetAsFloat(50);
    Formatv2->Post();
    DSFormat->SetDataSet(Formatv2.get());
    DBEdit1.SetDataSource(DSFormat.get());
    DBEdit1.SetDataField("MemFloat");
  });
}

// This can run twice, once on closing and again from the destructor. The second time the memory
// table pointer is already empty and its part is skipped.
void TCliBestF::FormClose(ui::Component*, ui::CloseAction&) {
  wwDBGrid1.SetDataSource(nullptr);
  DBEdit1.SetDataSource(nullptr);
  app::Guarded([&] { Query1->Close(); });
  if (Formatv2) {
    app::Guarded([&] {
      Formatv2->Close();
      Formatv2->DeleteTable();
    });
    Formatv2.reset();
  }
}

// Turns days into a cut-off date: 45 puts the picker 45 days before today. The flag keeps that
// assignment from coming back through LastDateChange.
void TCliBestF::JvValidateEdit1Change(ui::Component*) {
  if (syncing_) return;
  int n = 0;
  // A box that is no whole number leaves the cut-off where it was.
  if (!WholeNumber(JvValidateEdit1.Text(), n)) {
    ui::ShowMessage("'" + JvValidateEdit1.Text() + "' is not a valid integer value");
    return;
  }
  syncing_ = true;
  LastDate.DateTime = Today() - std::chrono::days(n);
  syncing_ = false;
}

// The reverse of JvValidateEdit1Change. The picked moment is cut to its day first, so a time of
// day in the picker cannot shorten the count: yesterday at 15:00 still counts as 1.
void TCliBestF::LastDateChange(ui::Component*) {
  if (syncing_) return;
  syncing_ = true;
  JvValidateEdit1.Text = std::to_string(
      std::chrono::floor<std::chrono::days>(Today() - std::chrono::floor<std::chrono::days>(LastDate.DateTime())).count());
  syncing_ = false;
}

void TCliBestF::BuscaClick(ui::Component*) {
  // The amount is read as a number: typed text never reaches the filter.
  const std::optional<std::string> filter = TotalFilterText(DBEdit1.Text());
  if (!filter) {
    ui::ShowMessage("'" + DBEdit1.Text() + "' is not a valid floating point value");
    return;
  }
  app::Guarded([&] {
    // The old filter is off while the statement runs with the new dates, and the new one goes on
    // once the rows are there. The amount acts only as a filter on the result; the two dates are
    // the parameters bound here.
    Query1->SetFiltered(false);
    ReopenWaiting(*Query1, [&](kdb::TKDBQuery& q) {
      q.ParamByName("fromD").SetAsDate(DateNumber(FromDate.DateTime()));
      q.ParamByName("LastD").SetAsDate(DateNumber(LastDate.DateTime()));
    });
    Query1->SetFilter(*filter);
    Query1->SetFiltered(true);
  });
  LabHint.Caption = "Pulse en  el numero de cliente para ver historial";
}

void TCliBestF::wwDBGrid1Click(ui::Component*) {
  // Rank 3 or more is needed, and a missing rank function counts as not allowed.
  if (!operRank_ || operRank_() < 3 || pos_ == nullptr) return;
  kdb::TField* f = wwDBGrid1.SelectedField();
  if (f == nullptr || f->FieldName() != "pat" || !Query1->Active() || Query1->IsEmpty()) return;
  app::ShowForm("TInvByCliF", "TInvByCliF",
                app::FormContext{pos_, {{"Patvar", Query1->FieldByName("pat").AsString()},
                                        {"PatVar2", Query1->FieldByName("pat2").AsString()}}});
}

void TCliBestF::PrintClick(ui::Component*) {
  TableLayout layout;
  layout.Name = "LostClients";
  layout.Title = "Clientes que Dejaron de venir";
  layout.Columns = {{"pat", "Cli", 20},       {"pat2", "Cli2", 10},
                    {"Lastnames", "Apellidos", 45}, {"firstname", "Nombre", 30},
                    {"total", "Total", 25, "#,##0.00", false, rpt::Align::Right}, {"Last", "Last", 25}};
  rpt::Report rep(TableTemplate(layout));
  rep.SetDataSet(Query1.get());
  PreviewReport(rep);
}

void TCliBestF::LabelsClick(ui::Component*) {
  rpt::Report rep(AveryLabelsTemplate());
  kdb::TKDBQuery* q = Query1.get();
  // The helper reads whatever record the query stands on when the report raises an event, so each
  // label gets its own client. Trimming both names before joining turns "Ana  " and "Ruiz " into
  // "Ana Ruiz".
  auto text = [q](const char* field) { return app::Trim(q->FieldByName(field).AsString()); };
  rep.On("ppName", [text](rpt::EventContext& e) { e.Value = text("firstname") + " " + text("Lastnames"); });
  rep.On("ppAddr1", [text](rpt::EventContext& e) { e.Value = text("addr1"); });
  rep.On("ppAddr2", [text](rpt::EventContext& e) { e.Value = text("addr2"); });
  rep.On("ppId1", [text](rpt::EventContext& e) { e.Value = text("id1"); });
  rep.On("ppZip", [text](rpt::EventContext& e) { e.Value = text("zip"); });
  rep.SetDataSet(q);
  PreviewReport(rep);
}

void TCliBestF::HtmlClick(ui::Component*) { ExportGridAndOpen(wwDBGrid1, System); }

// Walks the filtered result and scans the address table from its start for each client, so 200
// clients against 1000 addresses can take 200000 steps. The list is cleared first, which leaves it
// empty when no search has been run.
void TCliBestF::CollectAddresses(bool textMessages) {
  ListBox1.Visible = true;
  ListBox1.Items.Clear();
  if (!Query1->Active()) return;
  // The clients' addresses are read from the program's data folder.
  kdb::TKDBTable mail(nullptr);
  mail.SetSessionName(db_.Session);
  mail.SetDatabaseName(db_.Database);
  mail.SetTableName("EmailCli");
  app::Guarded([&] {
    mail.Open();
    // The walk moves the same query the grid shows, so the user's row is remembered here and
    // restored afterwards.
    const kdb::TBookmark here = Query1->GetBookmark();
    for (Query1->First(); !Query1->Eof(); Query1->Next()) {
      const std::int64_t num = Query1->FieldByName("pat").AsLargeInt();
      const int num2 = Query1->FieldByName("pat2").AsInteger();
      for (mail.First(); !mail.Eof(); mail.Next()) {
        if (mail.FieldByName("Num").AsLargeInt() != num || mail.FieldByName("Num2").AsInteger() != num2) continue;
        const std::string address = app::Trim(mail.FieldByName(textMessages ? "Flag1" : "Email").AsString());
        // Needs at least four characters, which drops blanks and stubs. The scan stops at the
        // first record matching both client numbers even when its address is too short, so a later
        // duplicate is not tried.
        if (address.size() > 3) ListBox1.Items.Add(address);
        break;
      }
    }
    Query1->GotoBookmark(here);
    mail.Close();
  });
}

void TCliBestF::SendClick(bool textMessages) {
  CollectAddresses(textMessages);
  if (pos_ == nullptr) return;
  const std::vector<std::string> addresses = ListBox1.Items();
  // The addresses are captured by value, so the mail form's setup does not depend on this list
  // box. The cast fills the list only if the registry really produced that form class.
  app::ShowForm("TSendInv1F", "TSendInv1F", app::FormContext{pos_, {}}, [addresses](ui::Form& f) {
    if (auto* mail = dynamic_cast<customers::TSendInv1F*>(&f)) {
      mail->ListAddr.Items = addresses;
      mail->flag_UseList = "L";
    }
  });
}

}  // namespace reports
