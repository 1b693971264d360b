/*
 * Bills a client's receivable tickets. TARF lets the user pick a client and a department code;
 * TARmiF lists a client's tickets, prints the marked ones on one invoice and posts them. Tickets
 * are copied from ArInvNum and inv into the memory table mem_, where they are marked and filtered,
 * while Sum keeps totalVar and discountVar in step. Printing has to come before billing:
 * ImprimeClick puts the number in NumFact and the listed tickets in printed_, and GuardarClick
 * posts that list. A change of marks, filters or discount goes through ForgetPrinted, which asks
 * for a fresh print.
 */
#include "customers/ar_billing_form.h"

#include <chrono>
#include <cstdlib>

#include "app/shifts.h"
#include "app/form_helpers.h"
#include "app/operator_words.h"
#include "app/schema.h"
#include "app/transaction.h"
#include "customers/accounts.h"
#include "customers/client_rules.h"
#include "customers/client_finder.h"
#include "customers/customer_forms.h"
#include "customers/mail_account.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace customers {

using app::Guarded;
using app::OpenIfClosed;

namespace {

// The grid lets its table go while a loop changes the table's rows, and
// shows it again after.
class GridLetGo {
 public:
  // Detaching happens here and reattaching in the destructor, so an early return or an exception
  // in the guarded block still gives the grid its table back. The grid and the source must outlive
  // this object, which holds a reference and a plain pointer to them.
  GridLetGo(ui::DBGrid& grid, kdb::TDataSource* source) : grid_(grid), source_(source) { grid_.SetDataSource(nullptr); }
  ~GridLetGo() { grid_.SetDataSource(source_); }
  // Not copyable: the copy's destructor would reattach the grid while the loop of the first object
  // is still running.
  GridLetGo(const GridLetGo&) = delete;
  GridLetGo& operator=(const GridLetGo&) = delete;

 private:
  ui::DBGrid& grid_;
  kdb::TDataSource* source_;
};

// Accepts plain digits alone: "15" gives 15, while "", "-5" and "7.5" are refused. On refusal out
// keeps its value, so callers set their default beforehand or test the result.
bool Digits(const std::string& s, int& out) {
  // Nine digits reach 999999999 at most, which fits a 32-bit int; a tenth digit could overflow it.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = std::atoi(s.c_str());
  return true;
}


// The AR invoice: Letter, 6.35 mm margins, the marked tickets grouped by
// department with a sum each, the discount and the net at the end.
constexpr const char* kArInvoice = R"({
  "format": 1, "title": "Factura",
  "page": {"width": 215.9, "height": 279.4, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [
   {"kind": "title", "name": "Title", "height": 70, "items": [
    {"kind": "text", "name": "StoreName", "x": 0, "y": 0, "w": 120, "h": 7, "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Add1", "x": 0, "y": 7, "w": 120, "h": 5},
    {"kind": "text", "name": "Add2", "x": 0, "y": 12, "w": 120, "h": 5},
    {"kind": "text", "name": "Add3", "x": 0, "y": 17, "w": 120, "h": 5},
    {"kind": "shape", "name": "Frame", "x": 0, "y": 0, "w": 203, "h": 23},
    {"kind": "text", "name": "TitleText", "x": 140, "y": 2, "w": 60, "h": 8, "text": "Factura", "align": "right",
     "font": {"size": 16, "bold": true}},
    {"kind": "text", "name": "NumFactLabel", "x": 120, "y": 26, "w": 25, "h": 5, "text": "NumFact"},
    {"kind": "text", "name": "NumFact", "x": 145, "y": 26, "w": 55, "h": 5, "font": {"bold": true}},
    {"kind": "text", "name": "InvDate", "x": 145, "y": 31, "w": 55, "h": 5},
    {"kind": "text", "name": "ClientLabel", "x": 0, "y": 26, "w": 25, "h": 5, "text": "NumCliente"},
    {"kind": "text", "name": "Client", "x": 25, "y": 26, "w": 90, "h": 5},
    {"kind": "text", "name": "Dir1", "x": 25, "y": 31, "w": 90, "h": 5},
    {"kind": "text", "name": "Dir2", "x": 25, "y": 36, "w": 90, "h": 5},
    {"kind": "text", "name": "Dir3", "x": 25, "y": 41, "w": 90, "h": 5},
    {"kind": "text", "name": "Dir4", "x": 25, "y": 46, "w": 90, "h": 5},
    {"kind": "text", "name": "UntilLabel", "x": 0, "y": 53, "w": 30, "h": 5, "text": "Ordenes hasta"},
    {"kind": "text", "name": "Until", "x": 30, "y": 53, "w": 40, "h": 5},
    {"kind": "text", "name": "AttnLabel", "x": 75, "y": 53, "w": 20, "h": 5, "text": "Atencion "},
    {"kind": "text", "name": "Attn", "x": 95, "y": 53, "w": 105, "h": 5},
    {"kind": "text", "name": "ComentFecha", "x": 0, "y": 59, "w": 200, "h": 5}
   ]},
   {"kind": "header", "name": "Heads", "height": 7, "items": [
    {"kind": "text", "x": 0, "y": 1, "w": 22, "h": 5, "text": "InvNum", "font": {"bold": true}},
    {"kind": "text", "x": 24, "y": 1, "w": 24, "h": 5, "text": "InvDate", "font": {"bold": true}},
    {"kind": "text", "x": 50, "y": 1, "w": 55, "h": 5, "text": "Description", "font": {"bold": true}},
    {"kind": "text", "x": 107, "y": 1, "w": 22, "h": 5, "text": "SubTotal", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 131, "y": 1, "w": 20, "h": 5, "text": "Tax", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 153, "y": 1, "w": 22, "h": 5, "text": "Paid", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 177, "y": 1, "w": 25, "h": 5, "text": "Total", "align": "right", "font": {"bold": true}}
   ]},
   {"kind": "groupHeader", "name": "DeptHead", "group": "Department", "height": 6, "items": [
    {"kind": "field", "name": "GDept", "field": "Department", "x": 0, "y": 0, "w": 40, "h": 5, "font": {"bold": true}}
   ]},
   {"kind": "detail", "name": "Detail", "height": 5, "items": [
    {"kind": "field", "field": "InvNum", "x": 0, "y": 0, "w": 22, "h": 5},
    {"kind": "field", "field": "InvDate", "x": 24, "y": 0, "w": 24, "h": 5},
    {"kind": "field", "field": "Description", "x": 50, "y": 0, "w": 55, "h": 5},
    {"kind": "field", "field": "Total", "format": "#,##0.00", "x": 107, "y": 0, "w": 22, "h": 5, "align": "right"},
    {"kind": "field", "field": "Tax", "format": "#,##0.00", "x": 131, "y": 0, "w": 20, "h": 5, "align": "right"},
    {"kind": "field", "field": "Paid", "format": "#,##0.00", "x": 153, "y": 0, "w": 22, "h": 5, "align": "right"},
    {"kind": "field", "field": "gTotal", "format": "#,##0.00", "x": 177, "y": 0, "w": 25, "h": 5, "align": "right"}
   ]},
   {"kind": "groupFooter", "name": "DeptFoot", "group": "Department", "height": 7, "items": [
    {"kind": "sum", "name": "DeptSum", "field": "gTotal", "format": "$#,##0.00", "x": 170, "y": 1, "w": 32, "h": 5,
     "align": "right"}
   ]},
   {"kind": "summary", "name": "Summary", "height": 20, "items": [
    {"kind": "sum", "name": "AllSum", "field": "gTotal", "format": "$#,##0.00", "x": 170, "y": 1, "w": 32, "h": 5,
     "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 130, "y": 7, "w": 35, "h": 5, "text": "Descuento"},
    {"kind": "text", "name": "Discount", "x": 170, "y": 7, "w": 32, "h": 5, "align": "right"},
    {"kind": "text", "x": 130, "y": 13, "w": 35, "h": 5, "text": "Total", "font": {"bold": true}},
    {"kind": "text", "name": "Net", "x": 170, "y": 13, "w": 32, "h": 5, "align": "right", "font": {"bold": true}}
   ]}
  ]
})";

}  // namespace

// Pairs of the text shown and the code handed on. The order matters: TARF fills its combo box from
// this list and later uses the box's index to find the code here, so an entry added or moved
// changes both together.
const std::vector<std::pair<std::string, std::string>>& ArDepartments() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"Usar Departamento del Cliente", "U"}, {"Solo Cuentas por cobrar Sin Departam.", "S"},
      {"Huespedes", "G"}, {"Administracion", "A"}, {"Casino", "C"}, {"Cosina", "K"}, {"Empleados", "E"},
      {"Cuartos", "R"}, {"Otros 1", "1"}, {"Otros 2", "2"}, {"Otros 3", "3"}};
  return list;
}

// ---- the picker ----

TARF::TARF(app::TPosF& pos) : ui::Form("TARF", "ARF"), pos_(pos) {
  Caption = "Cuentas por Cobrar";
  SetBounds(250, 180, 460, 200);
  Label1.SetBounds(16, 16, 80, 20);
  EdClient.SetBounds(100, 12, 110, 24);
  EdClient.MaxLength = kClientNumberDigits;
  LabName.SetBounds(220, 16, 220, 20);
  BtnBusca.SetBounds(100, 44, 130, 28);
  Label2.SetBounds(16, 88, 100, 20);
  CBDepart.SetBounds(120, 84, 320, 24);
  // Items are added in list order and nothing else is added, so item i of the box is entry i of
  // ArDepartments().
  for (const auto& d : ArDepartments()) CBDepart.Items.Add(d.first);
  BitBtn1.SetBounds(340, 140, 100, 32);
  BitBtn1.ModalResult = ui::mrOk;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  EdClient.OnExit = [this](ui::Component* s) { EdClientExit(s); };
  BtnBusca.OnClick = [this](ui::Component* s) { BuscaClick(s); };
  auto enterNext = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      // Zeroing the key consumes the Enter, so that it acts as a move to the next control and is
      // not handled further as a typed character.
      k = 0;
      SelectNext();
    }
  };
  EdClient.OnKeyPress = enterNext;
}

// Each showing starts from the first department and an empty client, so a choice from an earlier
// use of the form does not carry over.
void TARF::FormShow(ui::Component*) {
  CBDepart.ItemIndex = 0;
  CBDepart.Text = ArDepartments()[0].first;
  EdClient.Text = std::string();
  LabName.Caption = std::string();
}

// Looks up the typed number when the box loses the focus and shows the client's name as a check
// for the user. A number that is not found empties the label.
void TARF::EdClientExit(ui::Component*) {
  std::int64_t num = 0;
  if (Trim(EdClient.Text()).empty()) {
    EdClient.SetFocus();  // the number must be given
    return;
  }
  if (!TypedClientNumber(Trim(EdClient.Text()), num)) return;
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  auto t = SiblingTable(pat, "pat");
  Guarded([&] {
    t->Open();
    if (t->Locate("Num", kdb::TKDBVariant::Int64(num), 0))
      LabName.Caption = Trim(t->FieldByName("FirstName").AsString()) + t->FieldByName("LastNames").AsString();
    else
      LabName.Caption = std::string();
    t->Close();
  });
}

void TARF::BuscaClick(ui::Component*) {
  // The dialog works on this table object and moves its cursor, so after mrOk the current record
  // is the client chosen and is read straight from t.
  auto t = SiblingTable(*pos_.wwTBLPat, "pat");
  t->SetIndexName("LastNK");
  TPatLookDlg dlg(*t, "");
  // An empty table has no current record to read, so OK on an empty list counts as no choice.
  if (dlg.ShowModal() != ui::mrOk || t->IsEmpty()) return;
  EdClient.Text = t->FieldByName("Num").AsString();
  LabName.Caption = Trim(t->FieldByName("FirstName").AsString()) + t->FieldByName("LastNames").AsString();
  CBDepart.SetFocus();
}

// Leaves the choice in Statement and ClientAr for the caller. The modal result is not looked at
// here, so the caller has to test it before using them.
void TARF::FormClose(ui::Component*, ui::CloseAction&) {
  const int i = CBDepart.ItemIndex();
  // The index is -1 when no item is selected, and the range check keeps that from reaching the
  // list. In that case, or with an empty text, Statement keeps the value it had.
  if (!CBDepart.Text().empty() && i >= 0 && i < int(ArDepartments().size())) Statement = ArDepartments()[size_t(i)].second;
  ClientAr = EdClient.Text();
}

// ---- the AR invoice ----

TARmiF::TARmiF(app::TPosF& pos) : ui::Form("TARmiF", "ARmiF"), pos_(pos) {
  Caption = "ARmiF";
  SetBounds(120, 60, 900, 680);  // tall enough for "Cerrar" below the buttons
  int y = 12;
  // Places a label and its box on one line and moves y down 30 for the next. After the nine calls
  // y is 12 + 9 * 30 = 282, and the grid and everything below it are placed from there.
  auto row = [&](ui::Label& l, ui::Control& c, int w) {
    l.SetBounds(16, y + 4, 130, 20);
    c.SetBounds(150, y, w, 24);
    y += 30;
  };
  row(Label1, EdOperador, 40);
  row(Label2, EdFechaFactura, 130);
  row(Label3, EdNumCliente, 110);
  row(Label4, EdFechaHasta, 130);
  row(Label5, EdDept, 40);
  row(Label6, EdAtencionA, 300);
  row(Label7, EdTitulo, 300);
  row(Label8, EdComentFecha, 300);
  row(Label9, EdPorcDesc, 60);
  EdNombre.SetBounds(480, 12, 300, 24);
  EdDir1.SetBounds(480, 42, 300, 24);
  EdDir2.SetBounds(480, 72, 300, 24);
  EdDir3.SetBounds(480, 102, 300, 24);
  EdDir4.SetBounds(480, 132, 300, 24);
  EdNumCliente.MaxLength = kClientNumberDigits;
  wwDBGrid2.SetBounds(16, y + 6, 868, 250);
  wwDBGrid2.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid2.ReadOnly = true;
  for (auto [f, t, w] : std::initializer_list<std::tuple<const char*, const char*, int>>{
           {"Select", "Select", 50}, {"InvNum", "InvNum", 80}, {"InvDate", "InvDate", 90},
           {"Department", "Dept", 40}, {"Description", "Description", 220}, {"Total", "Total", 80},
           {"Tax", "Tax", 70}, {"Paid", "Paid", 80}, {"gTotal", "gTotal", 90}})
    wwDBGrid2.AddColumn(f, t, w);
  // With y at 282 this is 548, ten below the grid, which runs from 288 to 538. The close button
  // then ends at 548 + 70 + 32 = 650, inside the form's 680.
  const int low = y + 266;
  LabTotal.SetBounds(600, low, 280, 20);
  LabDiscount.SetBounds(600, low + 22, 280, 20);
  LabNet.SetBounds(600, low + 44, 280, 20);
  RGHeader.SetBounds(16, low, 220, 60);
  RGHeader.Items = std::vector<std::string>{"&Si", "&No"};
  RGHeader.ItemIndex = 0;
  BtnSelectAll.SetBounds(250, low, 140, 30);
  BtnImprime.SetBounds(400, low, 120, 30);
  BtnGuardar.SetBounds(250, low + 40, 270, 30);
  BitBtn1.SetBounds(784, low + 70, 100, 32);
  BitBtn1.ModalResult = ui::mrClose;
  // Made once for the life of the form, while the table behind it is made anew at each showing.
  source_ = std::make_unique<kdb::TDataSource>();
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  EdNumCliente.OnExit = [this](ui::Component* s) { EdNumClienteExit(s); };
  EdFechaHasta.OnExit = [this](ui::Component* s) { EdFechaHastaExit(s); };
  EdDept.OnEnter = [this](ui::Component* s) { EdDeptEnter(s); };
  EdDept.OnExit = [this](ui::Component* s) { EdDeptExit(s); };
  EdPorcDesc.OnExit = [this](ui::Component* s) { EdPorcDescExit(s); };
  wwDBGrid2.OnClick = [this](ui::Component* s) { wwDBGrid2Click(s); };
  BtnSelectAll.OnClick = [this](ui::Component* s) { SelectAllClick(s); };
  BtnImprime.OnClick = [this](ui::Component* s) { ImprimeClick(s); };
  BtnGuardar.OnClick = [this](ui::Component* s) { GuardarClick(s); };
  // The print button is hidden in FormShow and comes up once the user has been through one of the
  // later boxes, or has pressed the select-all button.
  auto show = [this](ui::Component*) { BtnImprime.Visible = true; };
  EdAtencionA.OnExit = show;
  EdTitulo.OnExit = show;
  EdComentFecha.OnExit = show;
}

// FormClose already drops mem_ on the usual way out; this covers a form destroyed while the table
// is still there. The grid is detached first so that it does not look at a table being closed.
TARmiF::~TARmiF() {
  wwDBGrid2.SetDataSource(nullptr);
  if (mem_) Guarded([&] { mem_->Close(); });
}

// Puts the form in its starting state: no invoice number, nothing to print or bill, today's dates,
// an empty ticket list and an empty ARmde.
void TARmiF::FormShow(ui::Component*) {
  BtnImprime.Visible = false;
  BtnGuardar.Visible = false;
  // Zero means that no number has been looked up yet: ImprimeClick then fetches one, and
  // GuardarClick refuses to run.
  NumFact = 0;
  const auto today = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
  EdFechaFactura.DateTime = ui::DateTime(today);
  EdFechaHasta.DateTime = ui::DateTime(today);
  // The invoice and its journal rows carry the operator signed in: the
  // counter's operator box is emptied between tickets.
  EdOperador.Text = pos_.OperatorHolder_;
  EdOperador.ReadOnly = true;
  // The list of the form, in memory; made when the run has none.
  mem_ = std::make_unique<kdb::TKDBTable>(nullptr);
  mem_->SetSessionName(pos_.wwTBLPat->SessionName());
  mem_->SetDatabaseName("Memory");
  mem_->SetTableName("MemTable");
  if (!mem_->Exists()) app::CreateTableFrom(app::TableOf("MemTable", app::Store::Memory), *mem_);
  // The memory table may already exist with rows from an earlier use, so it is emptied before the
  // grid is connected to it.
  mem_->EmptyTable();
  mem_->Open();
  source_->SetDataSet(mem_.get());
  wwDBGrid2.SetDataSource(source_.get());
  // The invoice being made starts empty (whatever a closed form left there
  // goes at once, or stays).
  auto armde = SiblingTable(*pos_.wwTBLPat, "ARmde");
  // The transaction below runs on the database of wwTBLPat, so that table is opened before
  // Database() is asked for.
  app::OpenIfClosed(*pos_.wwTBLPat);
  app::InTransaction(*pos_.wwTBLPat->Database(), {"ARmde"}, [&] {
    armde->Open();
    // There is no Next in this loop: after a Delete the following row becomes the current one, and
    // a Next would pass over every second row.
    for (armde->First(); !armde->Eof();) armde->Delete();
    armde->Close();
  });
}

// The order matters: the grid lets go, then the table is closed, emptied and destroyed. From here
// mem_ is null until the next FormShow, which is why the grid's click handler tests it.
void TARmiF::FormClose(ui::Component*, ui::CloseAction&) {
  wwDBGrid2.SetDataSource(nullptr);
  if (mem_) Guarded([&] {
      mem_->Close();
      mem_->EmptyTable();
      mem_.reset();
    });
}

// Rebuilds mem_ for the typed client: it clears the old rows, collects the client's marks from
// ArInvNum, completes each from inv, then fills in the name and address. It does not compute
// totals, so callers run Sum(false) afterwards.
void TARmiF::LoadClient() {
  std::int64_t client = 0;
  if (!TypedClientNumber(Trim(EdNumCliente.Text()), client)) return;
  // A new list: whatever was printed is no longer what would be billed.
  printed_.clear();
  BtnGuardar.Visible = false;
  // The list is emptied and filled with the grid let go: a grid showing the
  // table moves its cursor as rows go, and a row would stay behind (another
  // client's ticket, billed to this one).
  GridLetGo letGo(wwDBGrid2, source_.get());
  // The filter has to be off before the rows are deleted: the loop sees just the rows that pass
  // it, and hidden ones would remain in the new client's list.
  mem_->SetFiltered(false);
  mem_->SetFilter("");
  for (mem_->First(); !mem_->Eof();) mem_->Delete();
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  auto marks = SiblingTable(pat, "ArInvNum");
  auto inv = SiblingTable(pat, "inv");
  marks->Open();
  inv->Open();
  std::vector<std::pair<int, std::string>> rows;  // by number, then department
  // Walks the whole of ArInvNum and keeps the rows whose ARClient matches. The rows are gathered
  // first so that they can be sorted before being added.
  for (marks->First(); !marks->Eof(); marks->Next())
    if (marks->FieldByName("ARClient").AsLargeInt() == client)
      rows.push_back({marks->FieldByName("InvNum").AsInteger(), marks->FieldByName("Department").AsString()});
  // Pairs compare by number first and by department on a tie, so (12, "A"), (9, "K") becomes (9,
  // "K"), (12, "A").
  std::sort(rows.begin(), rows.end());
  for (const auto& [num, dept] : rows) {
    mem_->Append();
    // Rows start unmarked, so a ticket is billed just when the user has marked it. Sum, the click
    // handler and the print filter rely on the exact words "Yes" and "No".
    mem_->FieldByName("Select").SetAsString("No");
    mem_->FieldByName("InvNum").SetAsInteger(num);
    mem_->FieldByName("Department").SetAsString(dept);
    // A mark whose ticket is not found in inv still gets a row, with the mark, number and
    // department alone set.
    if (inv->Locate("Num", kdb::TKDBVariant::Integer(num), 0)) {
      const kdb::Currency total = inv->FieldByName("Total").AsCurrency();
      const kdb::Currency deposit = inv->FieldByName("Deposit").AsCurrency();
      const kdb::Currency tax1 = inv->FieldByName("Tax1").AsCurrency(), tax2 = inv->FieldByName("Tax2").AsCurrency();
      mem_->FieldByName("InvDate").SetAsDateTime(inv->FieldByName("Date").AsDateTime());
      mem_->FieldByName("Description").SetAsString(inv->FieldByName("PatName").AsString());
      mem_->FieldByName("Total").SetAsCurrency(total);
      // The grid shows both taxes as one amount, while ArTicketOwes below receives them
      // separately.
      mem_->FieldByName("Tax").SetAsCurrency(tax1 + tax2);
      mem_->FieldByName("Paid").SetAsCurrency(deposit);
      // What the ticket owes, its taxes with it: billing is the only time
      // they are ever billed.
      mem_->FieldByName("gTotal").SetAsCurrency(ArTicketOwes(total, tax1, tax2, deposit));
    }
    mem_->Post();
  }
  inv->Close();
  marks->Close();
  // The client's name and address as the lookup would give them.
  auto clients = SiblingTable(pat, "pat");
  clients->Open();
  if (clients->Locate("Num", kdb::TKDBVariant::Int64(client), 0)) {
    EdNombre.Text = clients->FieldByName("LastNames").AsString();
    EdDir1.Text = clients->FieldByName("Addr1").AsString();
    EdDir2.Text = clients->FieldByName("Addr2").AsString();
    EdDir3.Text = clients->FieldByName("Id1").AsString() + clients->FieldByName("Id2").AsString();
    // Undoes the red left by an earlier number that was not found.
    EdNumCliente.Color = ui::clWindow;
  } else {
    // No client of that number: the name and address shown before belong
    // to another.
    for (ui::Edit* e : {&EdNombre, &EdDir1, &EdDir2, &EdDir3, &EdDir4}) e->Text = std::string();
    EdNumCliente.Color = ui::clRed;
  }
  clients->Close();
  // The appends leave the cursor on the last row; the list is shown from its start.
  mem_->First();
}

// LoadClient takes the filter off the table, so the two remembered filter strings are emptied to
// match. ImprimeClick builds its own filter from those strings, and a leftover one would narrow
// the new client's print.
void TARmiF::EdNumClienteExit(ui::Component*) {
  LoadClient();
  dateFilter_.clear();
  deptFilter_.clear();
  Sum(false);
}

// Narrows the list by the chosen date. The department filter is passed into the new one, since the
// table holds a single filter and setting this one replaces whatever was there.
void TARmiF::EdFechaHastaExit(ui::Component*) {
  ForgetPrinted();
  BtnImprime.Visible = true;
  const std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(EdFechaHasta.DateTime())};
  const std::string filter = ArDateFilter(deptFilter_, int(d.year()), int(unsigned(d.month())), int(unsigned(d.day())));
  // Remembered apart from deptFilter_ because ImprimeClick prefers it when it is not empty.
  dateFilter_ = filter;
  mem_->SetFilter(filter);
  mem_->SetFiltered(true);
  Sum(false);
}

// Entering the department box shows the full list again and drops the date filter too. The date
// narrows the list again once its own box has been left after the department was given.
void TARmiF::EdDeptEnter(ui::Component*) {
  deptFilter_.clear();
  dateFilter_.clear();
  mem_->SetFiltered(false);
  mem_->SetFilter("");
}

void TARmiF::EdDeptExit(ui::Component*) {
  ForgetPrinted();
  deptFilter_ = ArDepartmentFilter(Trim(EdDept.Text()));
  mem_->SetFilter(deptFilter_);
  // An empty department gives no filter, and filtering is then switched off so that all tickets
  // show.
  mem_->SetFiltered(!deptFilter_.empty());
  Sum(false);
}

// Adds gTotal over the rows that pass the table's current filter, either all of them or just the
// marked ones. With 100.00 marked and 50.00 unmarked, Sum(false) gives 150.00 and Sum(true)
// 100.00. The cursor ends on the first row, so a caller that needs its place must save it.
void TARmiF::Sum(bool markedOnly) {
  kdb::Currency sum;
  for (mem_->First(); !mem_->Eof(); mem_->Next())
    if (!markedOnly || Trim(mem_->FieldByName("Select").AsString()) == "Yes") sum += mem_->FieldByName("gTotal").AsCurrency();
  mem_->First();
  totalVar = sum;
  LabTotal.Caption = MoneyText(sum);
  if (!markedOnly) {
    // The list itself has changed, so the percentage typed for the former one is dropped along
    // with its discount. Sum(true) keeps the percentage and applies it to the new total.
    EdPorcDesc.Text = std::string();
    LabDiscount.Caption = std::string();
    LabNet.Caption = std::string();
    discountVar = kdb::Currency();
  } else {
    ShowDiscount();
  }
}

void TARmiF::ShowDiscount() {
  int percent = 0;
  // An empty box, or a text such as "7.5" that is not plain digits, counts as no discount.
  if (!Digits(Trim(EdPorcDesc.Text()), percent)) percent = 0;
  discountVar = ArDiscount(totalVar, percent);
  LabDiscount.Caption = MoneyText(discountVar);
  // The net is worked out again here and on the invoice from the same two fields, so the screen
  // and the paper agree.
  LabNet.Caption = MoneyText(totalVar - discountVar);
}

// The discount is printed on the invoice, so changing it makes the earlier print out of date just
// as a change of marks does.
void TARmiF::EdPorcDescExit(ui::Component*) {
  ForgetPrinted();
  ShowDiscount();
  BtnImprime.Visible = true;
}

// Turns the mark of the clicked row over and brings the totals up to date.
void TARmiF::wwDBGrid2Click(ui::Component*) {
  if (!mem_ || !mem_->Active() || mem_->IsEmpty()) return;
  const bool yes = Trim(mem_->FieldByName("Select").AsString()) == "Yes";
  // Sum walks the table and ends on the first row; the bookmark puts the cursor back on the row
  // the user clicked.
  const kdb::TBookmark here = mem_->GetBookmark();
  mem_->Edit();
  mem_->FieldByName("Select").SetAsString(yes ? "No" : "Yes");
  mem_->Post();
  Sum(true);
  mem_->GotoBookmark(here);
  ForgetPrinted();
}

// printed_ and the visible billing button go together: ImprimeClick sets both and this undoes
// both. NumFact is left alone, so a new print of the same invoice keeps its number.
void TARmiF::ForgetPrinted() {
  // Billing takes what was printed, and nothing else: a change of the
  // marks or of the rows shown asks for a new print first.
  printed_.clear();
  BtnGuardar.Visible = false;
}

// Marks the rows that pass the current filter; tickets hidden by date or department keep the mark
// they had. The inner block ends before Sum runs, so the grid has its table back by then.
void TARmiF::SelectAllClick(ui::Component*) {
  {
    // Marked with the grid let go, as the list is filled: a grid showing
    // the table moves its cursor as rows change, and a row would be passed
    // over.
    GridLetGo letGo(wwDBGrid2, source_.get());
    for (mem_->First(); !mem_->Eof(); mem_->Next()) {
      mem_->Edit();
      mem_->FieldByName("Select").SetAsString("Yes");
      mem_->Post();
    }
    mem_->First();
  }
  ForgetPrinted();
  Sum(true);
  BtnImprime.Visible = true;
  BtnImprime.SetFocus();
}

// Checks the client and the operator, totals the marked rows, fixes the number, stores the invoice
// in ARmde, fills the report, and then filters mem_ down to what is printed. printed_ is filled at
// the very end, so a print that is cancelled or throws does not make its tickets billable.
void TARmiF::ImprimeClick(ui::Component*) {
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  // Nothing is printed that could not be billed: an invoice for a number
  // that is no client (it would carry the name and address shown before),
  // or one nobody signed in would stamp.
  {
    std::int64_t client = 0;
    bool known = false;
    if (TypedClientNumber(Trim(EdNumCliente.Text()), client)) {
      auto clients = SiblingTable(pat, "pat");
      clients->Open();
      known = clients->Locate("Num", kdb::TKDBVariant::Int64(client), 0);
      clients->Close();
    }
    if (!known) {
      ForgetPrinted();
      ui::ShowMessage("El cliente " + Trim(EdNumCliente.Text()) + " no existe; no se imprimio la factura");
      return;
    }
    if (Trim(pos_.OperatorHolder_).empty()) {
      ForgetPrinted();
      ui::ShowMessage("No hay operador registrado; no se imprimio la factura");
      return;
    }
  }
  // The last total may cover unmarked rows, as after a change of date, so it is taken again over
  // the marked ones before it is stored and printed.
  Sum(true);
  // The invoice shows the number its posting will take; the number is
  // used up only when the posting commits, so an invoice printed and never
  // posted (or one whose posting fails) leaves no gap.
  if (NumFact == 0) {
    auto arnum = SiblingTable(pat, "ARnum");
    arnum->Open();
    NumFact = PeekArInvoiceNumber(*arnum);
    arnum->Close();
  }
  {
    auto armde = SiblingTable(pat, "ARmde");
    armde->Open();
    // ARmde is used as a single row describing the invoice in hand: the first print appends it and
    // a later one overwrites it.
    armde->First();
    if (armde->Eof()) armde->Append();
    else armde->Edit();
    std::int64_t client = 0;
    int percent = 0;
    TypedClientNumber(Trim(EdNumCliente.Text()), client);
    // When the box is not a plain number, percent keeps its 0, the same reading that ShowDiscount
    // gives it.
    Digits(Trim(EdPorcDesc.Text()), percent);
    // The texts stored here are cut to a length each, such as 2 for the operator and 40 for the
    // name, while the report below takes the full text of the boxes.
    armde->FieldByName("Operador").SetAsString(FirstChars(pos_.OperatorHolder_, 2));
    armde->FieldByName("FechaFactura").SetAsDateTime(DayNumberOf(EdFechaFactura.DateTime()));
    armde->FieldByName("NumCliente").SetAsLargeInt(client);
    armde->FieldByName("Nombre Cliente").SetAsString(FirstChars(EdNombre.Text(), 40));
    armde->FieldByName("FechaHasta").SetAsDateTime(DayNumberOf(EdFechaHasta.DateTime()));
    armde->FieldByName("Dept").SetAsString(FirstChars(Trim(EdDept.Text()), 1));
    armde->FieldByName("AtencionA").SetAsString(FirstChars(EdAtencionA.Text(), 40));
    armde->FieldByName("Titulo").SetAsString(FirstChars(EdTitulo.Text(), 40));
    armde->FieldByName("NumFact").SetAsInteger(NumFact);
    armde->FieldByName("ComentFecha").SetAsString(FirstChars(EdComentFecha.Text(), 40));
    armde->FieldByName("PorcDesc").SetAsInteger(percent);
    armde->FieldByName("Dir1").SetAsString(FirstChars(EdDir1.Text(), 30));
    armde->FieldByName("Dir2").SetAsString(FirstChars(EdDir2.Text(), 30));
    armde->FieldByName("Dir3").SetAsString(FirstChars(EdDir3.Text(), 30));
    armde->FieldByName("Dir4").SetAsString(FirstChars(EdDir4.Text(), 30));
    armde->FieldByName("Total").SetAsCurrency(totalVar);
    armde->FieldByName("Discount").SetAsCurrency(discountVar);
    armde->Post();
    armde->Close();
  }
  rpt::Report rep(rpt::ParseTemplate(kArInvoice, "ppARInvoice"));
  const bool header = RGHeader.ItemIndex() != 1;
  // Answering "No" hides the store's name, address, frame and title; the rest of the layout keeps
  // its place, because the items are hidden and not removed.
  for (const char* n : {"StoreName", "Add1", "Add2", "Add3", "Frame", "TitleText"}) rep.Component(n).Visible = header;
  FillStoreHeader(rep, *pos_.wwTblSys);
  rep.Component("NumFact").Caption = std::to_string(NumFact);
  rep.Component("InvDate").Caption = DateText(EdFechaFactura.DateTime());
  rep.Component("Client").Caption = Trim(EdNumCliente.Text()) + " " + EdNombre.Text();
  rep.Component("Dir1").Caption = EdDir1.Text();
  rep.Component("Dir2").Caption = EdDir2.Text();
  rep.Component("Dir3").Caption = EdDir3.Text();
  rep.Component("Dir4").Caption = EdDir4.Text();
  rep.Component("Until").Caption = DateText(EdFechaHasta.DateTime());
  rep.Component("Attn").Caption = EdAtencionA.Text() + " " + EdTitulo.Text();
  rep.Component("ComentFecha").Caption = EdComentFecha.Text();
  rep.Component("Discount").Caption = MoneyText(discountVar);
  rep.Component("Net").Caption = MoneyText(totalVar - discountVar);
  // Only the marked rows are billed and printed.
  const std::string shown = dateFilter_.empty() ? deptFilter_ : dateFilter_;
  // The grid shows the list again however the print ends (a printer that
  // cannot be reached leaves it as it was).
  GridLetGo letGo(wwDBGrid2, source_.get());
  // The brackets keep the earlier filter whole. If it were "A or B", then without them the "and"
  // would bind to B alone and unmarked rows matching A would be printed.
  mem_->SetFilter(shown.empty() ? "Select = 'Yes'" : "(" + shown + ") and Select = 'Yes'");
  mem_->SetFiltered(true);
  // The tickets this paper lists are the ones "Guardar" bills.
  std::vector<int> printing;
  // Collected under the same filter that the report reads, so the list to be billed and the rows
  // on the paper come from the same set.
  for (mem_->First(); !mem_->Eof(); mem_->Next()) printing.push_back(mem_->FieldByName("InvNum").AsInteger());
  mem_->First();
  // Marked tickets that the date or department filter hides do not count here, so the list can be
  // empty although something is marked.
  if (printing.empty()) {
    ForgetPrinted();
    ui::ShowMessage(app::InScreenLanguage("No hay ordenes marcadas entre las que se muestran: nada que imprimir ni facturar.",
                                          "No marked orders among those shown: nothing to print or bill."));
    return;
  }
  std::string printer;
  int copies = 1;
  const bool ok = ui::PrintDialog(printer, copies);
  if (ok) {
    rep.SetDataSet(mem_.get());
    rep.DeviceType = rpt::Device::Printer;
    rep.PrinterName = printer;
    rep.Copies = copies;
    rep.Print();
    // Reached once Print has returned; an exception there skips this line, and the new list is not
    // taken for billing.
    printed_ = printing;
    BtnGuardar.Visible = true;
    BtnGuardar.SetFocus();
  }
}

// Posts the tickets in printed_ under NumFact, after checking the operator's rank and asking for
// confirmation. The marks on screen are not read here.
void TARmiF::GuardarClick(ui::Component*) {
  if (NumFact == 0) return;
  if (pos_.OperRank < kArBillingRank) {
    ui::ShowMessage("Solo un operador de nivel " + std::to_string(kArBillingRank) + " o mas puede facturar ordenes");
    return;
  }
  // Billed: what the invoice in hand lists, as printed.
  const std::vector<int> tickets = printed_;
  if (tickets.empty()) {
    BtnGuardar.Visible = false;
    return;
  }
  if (ui::MessageDlg("Facturar " + std::to_string(tickets.size()) + " ordenes en la factura " +
                         std::to_string(NumFact) + "?",
                     ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  OpenIfClosed(pat);
  try {
    ArPostingAt at;
    // The clock is read once, so the day and the time of day belong to the same moment even if
    // midnight passes during the call.
    const ui::DateTime now = ui::App().clock().Now();
    at.Today = DayNumberOf(now);
    // The time of day as a fraction of a day, from milliseconds: 18:00 is 64800000 / 86400000 =
    // 0.75.
    at.Now = double((now - std::chrono::floor<std::chrono::days>(now)).count()) / 86400000.0;
    const std::string ws = pos_.VariablesF ? pos_.VariablesF->WSIDLab : std::string();
    // Without a workstation number, or without the form that holds it, the posting is booked to
    // workstation 1.
    at.Wsid = ws.empty() ? 1 : std::atoi(ws.c_str());
    at.Shift = app::WorkstationShift(pos_);
    PostArInvoice(*pat.Database(), NumFact, tickets, at);
  } catch (const EArNumberTaken& e) {
    // Another workstation posted an invoice with this number meanwhile:
    // the paper in hand is void, a new print takes the next number.
    ui::ShowMessage(e.what());
    // Back to zero so that the next print looks the number up again; any other value would be kept
    // and printed once more.
    NumFact = 0;
    BtnGuardar.Visible = false;
    return;
  } catch (const std::exception& e) {
    ui::ShowMessage(std::string("No se pudo guardar la factura; nada fue cambiado: ") + e.what());
    // The list as it stands now (another workstation may have billed or
    // delivered a ticket): printed again before anything is billed.
    LoadClient();
    Sum(false);
    return;
  }
  BtnGuardar.Visible = false;
  printed_.clear();
  // The number now belongs to a posted invoice; zero makes the next print fetch a new one.
  NumFact = 0;
  // Read again from the tables so that the list shows what the posting left for this client, with
  // no marks and no discount after Sum(false).
  LoadClient();
  Sum(false);
  EdOperador.SetFocus();
}

}  // namespace customers
