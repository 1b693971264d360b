/*
 * Lists the AR invoices of one client, and shows the open AR lines in three linked grids that can
 * also be printed as statements. In the payment form a client number, typed or picked, becomes a
 * filter on the form's own invoice table. In the statement form each query takes its parameter
 * from the current row of the one before it, so a move in the client grid reopens the invoices and
 * then their lines. Printing does not use the grids' rows: it reads the same data through separate
 * queries, flattens it into one memory table and gives that to a report template grouped by client
 * and invoice.
 */
#include "customers/ar_statement_form.h"

#include <chrono>

#include "app/form_helpers.h"
#include "customers/client_finder.h"
#include "customers/client_rules.h"
#include "customers/customer_forms.h"
#include "customers/mail_account.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace customers {

using app::Guarded;

namespace {

// Per client its number and name, each open AR line of it with the
// invoice's lines under it and their sum, and the client's sums.
constexpr const char* kArStatement = R"({
  "format": 1, "title": "Estado de Cuentas por Cobrar",
  "page": {"width": 215.9, "height": 279.4, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [
   {"kind": "title", "name": "Title", "height": 24, "items": [
    {"kind": "text", "name": "StoreName", "x": 0, "y": 0, "w": 120, "h": 7, "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Add1", "x": 0, "y": 7, "w": 120, "h": 5},
    {"kind": "text", "name": "Add2", "x": 0, "y": 12, "w": 120, "h": 5},
    {"kind": "text", "name": "Add3", "x": 0, "y": 17, "w": 120, "h": 5}]},
   {"kind": "groupHeader", "name": "ClientHead", "group": "client", "height": 14, "items": [
    {"kind": "text", "x": 0, "y": 1, "w": 20, "h": 5, "text": "client", "font": {"bold": true}},
    {"kind": "text", "x": 22, "y": 1, "w": 80, "h": 5, "text": "patname", "font": {"bold": true}},
    {"kind": "field", "field": "client", "x": 0, "y": 6, "w": 20, "h": 5},
    {"kind": "field", "field": "patname", "x": 22, "y": 6, "w": 80, "h": 5}]},
   {"kind": "groupHeader", "name": "LineHead", "group": "InvNum", "height": 11, "items": [
    {"kind": "text", "x": 4, "y": 0, "w": 20, "h": 5, "text": "Invoice", "font": {"bold": true}},
    {"kind": "text", "x": 26, "y": 0, "w": 24, "h": 5, "text": "Date", "font": {"bold": true}},
    {"kind": "text", "x": 52, "y": 0, "w": 24, "h": 5, "text": "Balance", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 80, "y": 0, "w": 14, "h": 5, "text": "Dept", "font": {"bold": true}},
    {"kind": "text", "x": 96, "y": 0, "w": 14, "h": 5, "text": "Dept2", "font": {"bold": true}},
    {"kind": "text", "x": 112, "y": 0, "w": 14, "h": 5, "text": "Route", "font": {"bold": true}},
    {"kind": "text", "x": 128, "y": 0, "w": 14, "h": 5, "text": "Toti", "align": "right", "font": {"bold": true}},
    {"kind": "field", "field": "InvNum", "x": 4, "y": 5, "w": 20, "h": 5},
    {"kind": "field", "field": "Date", "x": 26, "y": 5, "w": 24, "h": 5},
    {"kind": "field", "field": "Total", "format": "#,##0.00", "x": 52, "y": 5, "w": 24, "h": 5, "align": "right"},
    {"kind": "field", "field": "Dept", "x": 80, "y": 5, "w": 14, "h": 5},
    {"kind": "field", "field": "Dept2", "x": 96, "y": 5, "w": 14, "h": 5},
    {"kind": "field", "field": "Route", "x": 112, "y": 5, "w": 14, "h": 5},
    {"kind": "field", "field": "Toti", "x": 128, "y": 5, "w": 14, "h": 5, "align": "right"}]},
   {"kind": "detail", "name": "Detail", "height": 5, "items": [
    {"kind": "field", "field": "Numi", "x": 30, "y": 0, "w": 12, "h": 5, "align": "right", "font": {"size": 8}},
    {"kind": "field", "field": "Desc", "x": 45, "y": 0, "w": 80, "h": 5, "font": {"size": 8}},
    {"kind": "field", "field": "Ext", "format": "#,##0.00", "x": 128, "y": 0, "w": 24, "h": 5, "align": "right",
     "font": {"size": 8}}]},
   {"kind": "groupFooter", "name": "LineFoot", "group": "InvNum", "height": 6, "items": [
    {"kind": "sum", "field": "Ext", "format": "#,##0.00", "x": 118, "y": 0, "w": 34, "h": 5, "align": "right"}]},
   {"kind": "groupFooter", "name": "ClientFoot", "group": "client", "height": 9, "items": [
    {"kind": "sum", "field": "TotalOnce", "format": "$#,##0.00", "x": 42, "y": 1, "w": 34, "h": 5, "align": "right",
     "font": {"bold": true}},
    {"kind": "sum", "field": "TotiOnce", "x": 118, "y": 1, "w": 24, "h": 5, "align": "right", "font": {"bold": true}}]}
  ]
})";


// Binds a new query to the session and database of `like`, so it reads the same data as the main
// window's client table. It comes back without SQL and not yet opened, and the caller owns it.
std::unique_ptr<kdb::TKDBQuery> QueryBeside(const kdb::TKDBTable& like) {
  auto q = std::make_unique<kdb::TKDBQuery>(nullptr);
  q->SetSessionName(like.SessionName());
  q->SetDatabaseName(like.DatabaseName());
  return q;
}

}  // namespace

// The typed text never reaches the filter expression: it is parsed to a number and that number is
// written out again, so " 305 " gives "NumCliente = 305". An empty result means "no client" and
// must not be applied as a filter; EdClienteExit stops on it.
std::string ArClientFilter(const std::string& typed) {
  std::int64_t n = 0;
  if (!TypedClientNumber(Trim(typed), n)) return {};
  return "NumCliente = " + std::to_string(n);
}

// ---- AR payment ----

TARPmntF::TARPmntF(app::TPosF& pos) : ui::Form("TARPmntF", "ARPmntF"), pos_(pos) {
  Caption = "ARPmntF";
  SetBounds(140, 80, 820, 520);
  int y = 12;
  // Puts a label and its box on one line and moves `y` down by 30. Seven calls take `y` from 12 to
  // 222, so the grid below starts at 228; a new row moves the grid by itself, but not the buttons
  // with fixed positions.
  auto row = [&](ui::Control& l, ui::Edit& e, int w) {
    l.SetBounds(16, y + 4, 110, 20);
    e.SetBounds(130, y, w, 24);
    y += 30;
  };
  row(Label1, EdOperador, 40);
  row(BtnCliente, EdCliente, 100);
  row(Label2, EdTotal, 100);
  row(Label3, EdTax1, 100);
  row(Label4, EdTax2, 100);
  row(Label5, EdCheque, 120);
  row(Label6, EdPagada, 100);
  // Replaces the label-sized bounds that `row` has just given this button. The 42 is the `y` of
  // the second row and has to follow if the rows above change.
  BtnCliente.SetBounds(16, 42, 100, 26);
  EdCliente.MaxLength = kClientNumberDigits;
  wwDBGrid1.SetBounds(16, y + 6, 788, 220);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.ReadOnly = true;
  for (auto [f, t, w] : std::initializer_list<std::tuple<const char*, const char*, int>>{
           {"NumFact", "NumFact", 70}, {"FechaFactura", "Fecha", 90}, {"Nombre Cliente", "Nombre Cliente", 200},
           {"Total", "Total", 80}, {"Discount", "Descuento", 80}, {"Paid", "Paid", 80}, {"PaidDate", "PaidDate", 90}})
    wwDBGrid1.AddColumn(f, t, w);
  BitBtn1.SetBounds(704, 470, 100, 32);
  BitBtn1.ModalResult = ui::mrClose;
  // This table is filtered, opened and closed by the form itself. The grid is not attached here:
  // it gets `source_` in EdClienteExit, once a client's filter is in place.
  arinv_ = SiblingTable(*pos.wwTBLPat, "Arinv");
  source_ = std::make_unique<kdb::TDataSource>();
  source_->SetDataSet(arinv_.get());
  OnShow = [this](ui::Component* s) { FormShow(s); };
  BtnCliente.OnClick = [this](ui::Component* s) { ClienteClick(s); };
  EdCliente.OnExit = [this](ui::Component* s) { EdClienteExit(s); };
}

// The source and the table are declared after the grid, so they are destroyed before it; detaching
// first keeps the grid from holding a pointer to a dead source. The close is guarded because an
// exception leaving a destructor would end the program.
TARPmntF::~TARPmntF() {
  wwDBGrid1.SetDataSource(nullptr);
  Guarded([&] { arinv_->Close(); });
}

void TARPmntF::FormShow(ui::Component*) {
  EdOperador.Text = pos_.OperatorHolder_;  // the operator signed in, not the counter's box
  EdCliente.Text = std::string();
}

// The dialog works on a table made for this click, and the chosen client is read from that table's
// current row after OK. The empty test covers an OK with no row to read. The exit handler is
// called directly so that a picked number loads its invoices just as a typed one does.
void TARPmntF::ClienteClick(ui::Component*) {
  auto t = SiblingTable(*pos_.wwTBLPat, "pat");
  t->SetIndexName("LastNK");
  TPatLookDlg dlg(*t, "");
  if (dlg.ShowModal() != ui::mrOk || t->IsEmpty()) return;
  EdCliente.Text = t->FieldByName("Num").AsString();
  EdClienteExit(&EdCliente);
}

// The grid is detached and the table closed before the filter changes, and the grid comes back
// only after the reopening. When the text is no client number the method stops in between, leaving
// an empty grid instead of the invoices of all clients.
void TARPmntF::EdClienteExit(ui::Component*) {
  const std::string filter = ArClientFilter(EdCliente.Text());
  wwDBGrid1.SetDataSource(nullptr);
  arinv_->Close();
  if (filter.empty()) return;  // no client, no invoices
  arinv_->SetFilter(filter);
  arinv_->SetFiltered(true);
  arinv_->Open();
  wwDBGrid1.SetDataSource(source_.get());
}

// ---- AR statements ----

TARstatF::TARstatF(app::TPosF& pos) : ui::Form("TARstatF", "ARstatF"), pos_(pos) {
  Caption = "ARstatF";
  SetBounds(60, 40, 980, 640);
  Label1.SetBounds(16, 14, 100, 20);
  DateStatement.SetBounds(120, 10, 120, 24);
  Label2.SetBounds(260, 14, 100, 20);
  DateUntil.SetBounds(360, 10, 120, 24);
  RGClients.SetBounds(16, 44, 200, 60);
  RGClients.Items = std::vector<std::string>{"All Clients", "One Client"};
  RGClients.ItemIndex = 0;
  Label3.SetBounds(230, 54, 100, 20);
  EdClient.SetBounds(330, 50, 100, 24);
  RGBillTo.SetBounds(450, 44, 240, 60);
  RGBillTo.Items = std::vector<std::string>{"No", "Yes"};
  RGBillTo.ItemIndex = 0;
  CBReprint.SetBounds(710, 50, 160, 22);
  GridClients.SetBounds(16, 112, 300, 440);
  GridArli.SetBounds(324, 112, 640, 210);
  GridLines.SetBounds(324, 330, 640, 222);
  for (ui::DBGrid* g : {&GridClients, &GridArli, &GridLines}) {
    g->Options = ui::dgTitles | ui::dgRowSelect;
    g->ReadOnly = true;
  }
  GridClients.AddColumn("client", "client", 70);
  GridClients.AddColumn("patname", "patname", 200);
  for (auto [f, t, w] : std::initializer_list<std::tuple<const char*, const char*, int>>{
           {"InvNum", "Invoice", 70}, {"Date", "Date", 90}, {"Total", "Balance", 80}, {"Dept", "Dept", 50},
           {"Dept2", "Dept2", 50}, {"Route", "Route", 50}, {"Toti", "Toti", 50}})
    GridArli.AddColumn(f, t, w);
  for (auto [f, t, w] : std::initializer_list<std::tuple<const char*, const char*, int>>{
           {"Numi", "Numi", 50}, {"Desc", "Desc", 300}, {"Ext", "Ext", 80}})
    GridLines.AddColumn(f, t, w);
  BtnCreate.SetBounds(16, 566, 160, 32);
  BitBtn1.SetBounds(864, 566, 100, 32);
  BitBtn1.ModalResult = ui::mrClose;
  // `distinct` works on the pair of client and name, so a client with five open lines under one
  // name gives one row. The name comes from hist, so a client is listed only if at least one of
  // its lines has a hist record with that number.
  clients_ = QueryBeside(*pos.wwTBLPat);
  clients_->SetSQL({"select distinct a.client, h.patname from arli as a, hist as h", "where a.invnum=h.num",
                    "order by a.client"});
  // This query and the next are reopened for each new master row; their parameters must be set
  // while they are closed, as Follow and FollowLines do.
  arli_ = QueryBeside(*pos.wwTBLPat);
  arli_->SetSQL({"select * from arli", "where client = :client", "order by invnum"});
  histl_ = QueryBeside(*pos.wwTBLPat);
  histl_->SetSQL({"select * from histl", "where num = :invnum", "order by recnum"});
  clientsSrc_ = std::make_unique<kdb::TDataSource>();
  clientsSrc_->SetDataSet(clients_.get());
  arliSrc_ = std::make_unique<kdb::TDataSource>();
  arliSrc_->SetDataSet(arli_.get());
  histlSrc_ = std::make_unique<kdb::TDataSource>();
  histlSrc_->SetDataSet(histl_.get());
  // The grid on the right follows the row chosen on the left.
  clientsSrc_->OnDataChange = [this](kdb::TDataSource&, kdb::TField* f) {
    // A null field means that the row or the whole set changed, not one field's value. Moves made
    // while a grid is being drawn are passed over, or painting would itself reopen the queries.
    if (f == nullptr && !ui::ReadingForDrawing()) Follow();
  };
  arliSrc_->OnDataChange = [this](kdb::TDataSource&, kdb::TField* f) {
    if (f == nullptr && !ui::ReadingForDrawing()) FollowLines();
  };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  BtnCreate.OnClick = [this](ui::Component* s) { CreateStatementClick(s); };
  RGClients.OnClick = [this](ui::Component* s) { RGClientsClick(s); };
}

// The handlers are cleared before the queries are closed, because closing can raise a data change,
// and Follow would then reopen queries that are being shut. The grids are detached first since the
// sources are destroyed before them. Closing runs from the invoice lines back to the clients.
TARstatF::~TARstatF() {
  for (ui::DBGrid* g : {&GridClients, &GridArli, &GridLines}) g->SetDataSource(nullptr);
  clientsSrc_->OnDataChange = nullptr;
  arliSrc_->OnDataChange = nullptr;
  Guarded([&] {
    histl_->Close();
    arli_->Close();
    clients_->Close();
  });
}

// Both dates are cut to whole days, so no time of day is carried. The client query is closed and
// opened again to run it anew, which brings in AR lines added since the form was last shown. The
// last call fills the two right-hand grids without depending on a change event.
void TARstatF::FormShow(ui::Component*) {
  const auto today = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
  DateStatement.DateTime = ui::DateTime(today);
  DateUntil.DateTime = ui::DateTime(today);
  RGClientsClick(nullptr);
  clients_->Close();
  clients_->Open();
  GridClients.SetDataSource(clientsSrc_.get());
  GridArli.SetDataSource(arliSrc_.get());
  GridLines.SetDataSource(histlSrc_.get());
  Follow();
}

// With no client to follow, the parameter becomes -1, which leaves the invoice grid open but
// empty. The number is passed as 64 bits because a ten-digit client such as 9999999999 exceeds the
// 32-bit limit of 2147483647. The lines are refreshed last, since they depend on the invoice row
// just loaded.
void TARstatF::Follow() {
  arli_->Close();
  arli_->ParamByName("client").SetAsLargeInt(
      clients_->Active() && !clients_->IsEmpty() ? clients_->FieldByName("client").AsLargeInt() : -1);
  arli_->Open();
  FollowLines();
}

// Uses -1 in the same way when the client has no invoice row, so the lines of the previous invoice
// do not stay on screen.
void TARstatF::FollowLines() {
  histl_->Close();
  histl_->ParamByName("invnum").SetAsInteger(
      arli_->Active() && !arli_->IsEmpty() ? arli_->FieldByName("InvNum").AsInteger() : -1);
  histl_->Open();
}

void TARstatF::RGClientsClick(ui::Component*) {
  const bool one = RGClients.ItemIndex() == 1;
  Label3.Visible = one;
  EdClient.Visible = one;
}

// Builds the flat table, prints it and removes it again; the table is dropped when there is
// nothing to list, after printing, and when printing throws. The client query is run again first,
// so the statement reflects the AR lines of this moment and not those of when the form was opened.
void TARstatF::CreateStatementClick(ui::Component*) {
  clients_->Close();
  clients_->Open();
  // One row per invoice line (a line-less invoice keeps one row); the
  // client's sums count each invoice once.
  kdb::TKDBTable mem(nullptr);
  mem.SetSessionName(pos_.wwTBLPat->SessionName());
  mem.SetDatabaseName("Memory");
  mem.SetTableName("ARstatMem");
  // A table of this name may remain from an earlier run. It is dropped so that its rows do not mix
  // with the new ones and the field list below is the one in force.
  if (mem.Exists()) mem.DeleteTable();
  mem.FieldDefs().Clear();
  mem.FieldDefs().Add("client", kdb::ftLargeint, 0, false, "");  // ten digits with the area code
  mem.FieldDefs().Add("patname", kdb::ftString, 40, false, "");
  mem.FieldDefs().Add("InvNum", kdb::ftInteger, 0, false, "");
  mem.FieldDefs().Add("Date", kdb::ftDate, 0, false, "");
  mem.FieldDefs().Add("Total", kdb::ftCurrency, 0, false, "");
  mem.FieldDefs().Add("Dept", kdb::ftString, 3, false, "");
  mem.FieldDefs().Add("Dept2", kdb::ftInteger, 0, false, "");
  mem.FieldDefs().Add("Route", kdb::ftString, 4, false, "");
  mem.FieldDefs().Add("Toti", kdb::ftInteger, 0, false, "");
  mem.FieldDefs().Add("Numi", kdb::ftInteger, 0, false, "");
  mem.FieldDefs().Add("Desc", kdb::ftString, 60, false, "");
  mem.FieldDefs().Add("Ext", kdb::ftCurrency, 0, false, "");
  mem.FieldDefs().Add("TotalOnce", kdb::ftCurrency, 0, false, "");
  mem.FieldDefs().Add("TotiOnce", kdb::ftInteger, 0, false, "");
  mem.CreateTable();
  mem.Open();
  // Separate queries are used because moving through `clients_` can trigger Follow, which closes
  // and reopens the grids' own invoice and line queries during this loop.
  auto lines = QueryBeside(*pos_.wwTBLPat);
  lines->SetSQL({"select * from histl", "where num = :invnum", "order by recnum"});
  auto rows = QueryBeside(*pos_.wwTBLPat);
  rows->SetSQL({"select * from arli", "where client = :client", "order by invnum"});
  for (clients_->First(); !clients_->Eof(); clients_->Next()) {
    const std::int64_t client = clients_->FieldByName("client").AsLargeInt();
    const std::string name = clients_->FieldByName("patname").AsString();
    rows->Close();
    rows->ParamByName("client").SetAsLargeInt(client);
    rows->Open();
    for (rows->First(); !rows->Eof(); rows->Next()) {
      const int inv = rows->FieldByName("InvNum").AsInteger();
      lines->Close();
      lines->ParamByName("invnum").SetAsInteger(inv);
      lines->Open();
      // True until the invoice has its first row. It decides both which row carries the once-only
      // sums and whether a row without a line is needed.
      bool first = true;
      auto add = [&](bool withLine) {
        mem.Append();
        mem.FieldByName("client").SetAsLargeInt(client);
        // The cut matches the field's width of 40; a shorter name passes whole.
        mem.FieldByName("patname").SetAsString(name.substr(0, 40));
        mem.FieldByName("InvNum").SetAsInteger(inv);
        mem.FieldByName("Date").SetAsDateTime(rows->FieldByName("Date").AsDateTime());
        mem.FieldByName("Total").SetAsCurrency(rows->FieldByName("Total").AsCurrency());
        mem.FieldByName("Dept").SetAsString(rows->FieldByName("Dept").AsString());
        mem.FieldByName("Dept2").SetAsInteger(rows->FieldByName("Dept2").AsInteger());
        mem.FieldByName("Route").SetAsString(rows->FieldByName("Route").AsString());
        mem.FieldByName("Toti").SetAsInteger(rows->FieldByName("Toti").AsInteger());
        // For an invoice without lines these three fields stay unset, so its heading still prints
        // and nothing is added to the sum of Ext.
        if (withLine) {
          mem.FieldByName("Numi").SetAsInteger(lines->FieldByName("Numi").AsInteger());
          mem.FieldByName("Desc").SetAsString(lines->FieldByName("Desc").AsString());
          mem.FieldByName("Ext").SetAsCurrency(lines->FieldByName("Ext").AsCurrency());
        }
        // Total is repeated on each row of an invoice, so summing it would count it several times.
        // An invoice of 90.00 with three lines stores TotalOnce as 90.00, 0 and 0: the client's
        // footer adds 90.00, not 270.00.
        mem.FieldByName("TotalOnce").SetAsCurrency(first ? rows->FieldByName("Total").AsCurrency() : kdb::Currency());
        mem.FieldByName("TotiOnce").SetAsInteger(first ? rows->FieldByName("Toti").AsInteger() : 0);
        mem.Post();
        first = false;
      };
      for (lines->First(); !lines->Eof(); lines->Next()) add(true);
      if (first) add(false);
    }
  }
  lines->Close();
  rows->Close();
  if (mem.IsEmpty()) {
    // Nothing to list: no blank page, and the operator is told.
    mem.Close();
    mem.DeleteTable();
    clients_->First();
    ui::ShowMessage("No hay cuentas por cobrar que listar: no se imprimio nada.");
    return;
  }
  // The template breaks into groups where client or InvNum changes, so rows of one group must
  // stand together. The `order by` of the client and invoice queries provides that; changing
  // either would split groups and their sums.
  rpt::Report rep(rpt::ParseTemplate(kArStatement, "ppARStatement"));
  FillStoreHeader(rep, *pos_.wwTblSys);
  mem.First();
  rep.SetDataSet(&mem);
  if (!PdfFile.empty()) {
    rep.DeviceType = rpt::Device::File;
    rep.FileName = PdfFile;
  } else {
    rep.DeviceType = rpt::Device::Printer;
    rep.PrinterName = PrinterName;
  }
  // The memory table is removed before the error goes on to the caller, so a failed print leaves
  // no table behind and is still reported.
  try {
    rep.Print();
  } catch (...) {
    mem.Close();
    mem.DeleteTable();
    throw;
  }
  mem.Close();
  mem.DeleteTable();
  // The loop left the client query at its end; this returns the grids to the first client.
  clients_->First();
}

}  // namespace customers
