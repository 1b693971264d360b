/*
 * Shows one client's route stops in an editable grid, and gathers the clients seen per day into an
 * in-memory table. A click on the main window's menu item passes the ticket's client numbers as
 * text through the form registry; the form parses them when it shows, filters the stops by them
 * and saves a pending edit when it closes. The second form empties its table at each show, and its
 * fill step copies in the rows of a history query.
 */
#include "customers/schedules_form.h"

#include "customers/client_rules.h"

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "customers/customer_forms.h"
#include "customers/mail_account.h"
#include "engine/dataset/kdb_query.h"

namespace customers {

using app::Guarded;

namespace {

bool WholeNumberText(const std::string& s, int& out) {
  // Nine digits at most keep the value within int (999999999 is below 2147483647), so stoi cannot
  // overflow. On failure out is left as it was.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = std::stoi(s);
  return true;
}

}  // namespace

std::string RouteClientFilter(std::int64_t num, int num2) {
  return "clientnum = " + std::to_string(num) + " and clientnum2 = " + std::to_string(num2);
}

// ---- the route visit schedule ----

TScheduleRF::TScheduleRF(app::TPosF& pos) : ui::Form("TScheduleRF", "ScheduleRF"), pos_(pos) {
  Caption = "Visitas de Ruta";
  SetBounds(120, 160, 900, 300);
  wwDBGrid1.SetBounds(8, 8, 884, 220);
  wwDBGrid1.Options = ui::dgEditing | ui::dgTitles | ui::dgColumnResize | ui::dgCancelOnExit;
  wwDBGrid1.AddColumn("Num", "Ruta", 50).ReadOnly = true;
  wwDBGrid1.AddColumn("ClientName", "Cliente", 150).ReadOnly = true;
  static const char* const days[][2] = {{"Monday", "Lunes"},       {"Tuesday", "Martes"}, {"Wednesday", "Miercoles"},
                                        {"Thursday", "Jueves"},    {"Friday", "Viernes"}, {"Saturday", "Sabado"},
                                        {"Sunday", "Domingo"}};
  for (const auto& d : days) {
    // The boxes are owned by boxes_, while a column keeps a plain pointer to its editor, so they
    // must stay there as long as the grid is used. A ticked day is stored as "T", an unticked one
    // as "F".
    auto box = std::make_unique<ui::DBCheckBox>(this, std::string("Chk") + d[0]);
    box->ValueChecked = "T";
    box->ValueUnchecked = "F";
    box->Visible = false;
    wwDBGrid1.AddColumn(d[0], d[1], 62).Editor = box.get();
    boxes_.push_back(std::move(box));
  }
  wwDBGrid1.AddColumn("VisitDay", "Visitar", 90);
  wwDBGrid1.AddColumn("Comments", "Comentario", 170);
  BitBtn1.SetBounds(792, 240, 100, 32);
  BitBtn1.ModalResult = ui::mrClose;
  route_ = SiblingTable(*pos.wwTBLPat, "RouteCl");
  source_ = std::make_unique<kdb::TDataSource>();
  source_->SetDataSet(route_.get());
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
}

TScheduleRF::~TScheduleRF() {
  wwDBGrid1.SetDataSource(nullptr);
  Guarded([&] { route_->Close(); });
}

void TScheduleRF::FormShow(ui::Component*) {
  std::int64_t num = 0;  // a client number: ten digits with the area code
  int num2 = 0;
  // A number that is not a whole number shows no stop at all.
  if (!TypedClientNumber(Trim(ClientNum), num)) num = -1;
  // An empty second number counts as 0. Anything else unreadable drops the whole search to client
  // -1, so "12x" filters on clientnum = -1 and clientnum2 = 0.
  if (!WholeNumberText(Trim(ClientNum2).empty() ? "0" : Trim(ClientNum2), num2)) num = -1;
  route_->Close();
  route_->SetFilter(RouteClientFilter(num, num2));
  route_->SetFiltered(true);
  route_->Open();
  wwDBGrid1.SetDataSource(source_.get());
}

void TScheduleRF::FormClose(ui::Component*, ui::CloseAction&) {
  // What the operator was changing in the grid is kept.
  wwDBGrid1.PostEditor();
  if (route_->Active() && (route_->State() == kdb::dsEdit || route_->State() == kdb::dsInsert)) route_->Post();
  wwDBGrid1.SetDataSource(nullptr);
  route_->Close();
}

void ForzarVisitaRutaClick(app::TPosF& pos) {
  const std::string client = Trim(pos.wwDBECliNum.Text());
  std::string name;
  Guarded([&] {
    if (pos.wwTBLInv->Active() && !pos.wwTBLInv->IsEmpty()) name = Trim(pos.wwTBLInv->FieldByName("PatName").AsString());
  });
  if (client.empty() || name.empty()) return;
  std::string second;
  if (auto* e = dynamic_cast<ui::Edit*>(pos.FindComponent("EdPatnum2"))) second = Trim(e->Text());
  app::ShowForm("TScheduleRF", "Forzar Visita Ruta",
                app::FormContext{&pos, {{"Num", client}, {"Num2", second.empty() ? "0" : second}}});
}

// ---- clients by date ----

TCliByDateF::TCliByDateF(app::TPosF& pos) : ui::Form("TCliByDateF", "CliByDateF"), pos_(pos) {
  Caption = "CliByDateF";
  SetBounds(200, 200, 400, 300);
  OnShow = [this](ui::Component* s) { FormShow(s); };
  mem_ = std::make_unique<kdb::TKDBTable>(nullptr);
  mem_->SetSessionName(pos.wwTBLPat->SessionName());
  mem_->SetDatabaseName("Memory");
  mem_->SetTableName("CliByDate");
}

TCliByDateF::~TCliByDateF() {
  Guarded([&] { mem_->Close(); });
}

void TCliByDateF::FormShow(ui::Component*) {
  // The definitions are needed only when the table does not exist yet; a table already there is
  // emptied, between a close and an open.
  if (!mem_->Exists()) {
    mem_->FieldDefs().Clear();
    mem_->FieldDefs().Add("Date", kdb::ftDate, 0, false, "");
    mem_->FieldDefs().Add("Pat", kdb::ftInteger, 0, false, "");
    mem_->FieldDefs().Add("Pat2", kdb::ftInteger, 0, false, "");
    mem_->CreateTable();
  }
  mem_->Close();
  mem_->EmptyTable();
  mem_->Open();
}

void TCliByDateF::Fill(double fromDate, double toDate) {
  // Opens the table, and so empties it, only when it is not open yet; a second call adds its rows
  // to those of the first.
  if (!mem_->Active()) FormShow(this);
  kdb::TKDBQuery q(nullptr);
  q.SetSessionName(pos_.wwTBLPat->SessionName());
  q.SetDatabaseName(pos_.wwTBLPat->DatabaseName());
  // Both end dates are included. The grouping gives one row per day and client: three tickets of a
  // client on one day give a single row.
  q.SetSQL({"select date,pat,pat2 from hist  where date >= :Fdate and date <= :Tdate group by date,pat,pat2"});
  q.ParamByName("Fdate").SetAsDate(fromDate);
  q.ParamByName("Tdate").SetAsDate(toDate);
  q.Open();
  for (q.First(); !q.Eof(); q.Next()) {
    mem_->Append();
    mem_->FieldByName("Date").SetAsDateTime(q.FieldByName("date").AsDateTime());
    mem_->FieldByName("Pat").SetAsLargeInt(q.FieldByName("pat").AsLargeInt());
    mem_->FieldByName("Pat2").SetAsInteger(q.FieldByName("pat2").AsInteger());
    mem_->Post();
  }
  q.Close();
}

void RegisterScheduleForms() {
  app::Forms().Register("TScheduleRF", [](const app::FormContext& c) {
    auto f = std::make_unique<TScheduleRF>(*c.pos);
    // Set before the form is shown, because FormShow builds its filter from them.
    if (auto it = c.args.find("Num"); it != c.args.end()) f->ClientNum = it->second;
    if (auto it = c.args.find("Num2"); it != c.args.end()) f->ClientNum2 = it->second;
    return f;
  });
  app::Forms().Register("TCliByDateF", [](const app::FormContext& c) { return std::make_unique<TCliByDateF>(*c.pos); });
  // Registration may run more than once, but the binder must be added once, or each window would
  // be bound repeatedly.
  static bool bound = false;
  if (bound) return;
  bound = true;
  // The menu item is the counter's; it opens the schedule of the ticket's client.
  app::TPosFBinders().push_back([](app::TPosF& pos) -> std::unique_ptr<app::TPosFController> {
    // The handler sits on a member of pos, so the captured reference lasts as long as the handler
    // does.
    pos.ForzarVisitaRuta.OnClick = [&pos](ui::Component*) { ForzarVisitaRutaClick(pos); };
    return std::make_unique<app::TPosFController>();
  });
}

}  // namespace customers
