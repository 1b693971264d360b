/*
 * Shows the client table in a grid, narrows it by debt, birthday range or a free filter, and sends
 * the rows left to label, card and list reports, to an HTML file or to the mail form. The grid,
 * the reports and the mail walk share one table object, so the filter in force decides what gets
 * printed or mailed. They also share its cursor, which is why the grid is cut off from the table
 * while the rows are being walked. Report layouts are JSON texts whose item and event names must
 * match those that Print fills in.
 */
#include "customers/client_list_form.h"

#include <filesystem>

#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "customers/accounts.h"
#include "customers/customer_forms.h"
#include "customers/mail_account.h"
#include "customers/send_mail_form.h"
#include "platform/report/export.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filter_dialog.h"

namespace customers {

namespace fs = std::filesystem;
using app::Guarded;

namespace {

// Each label: the names, the two address lines, the city and the zip.
constexpr const char* kLabelItems = R"(
    {"kind": "calc", "name": "LNames", "event": "NamesCalc", "x": 2, "y": 1, "w": 64, "h": 4.5, "font": {"size": 9}},
    {"kind": "field", "name": "LAddr1", "field": "Addr1", "x": 2, "y": 5.5, "w": 64, "h": 4.2, "font": {"size": 9}},
    {"kind": "field", "name": "LAddr2", "field": "Addr2", "x": 2, "y": 9.7, "w": 64, "h": 4.2, "font": {"size": 9}},
    {"kind": "field", "name": "LId1", "field": "Id1", "x": 2, "y": 13.9, "w": 40, "h": 4.2, "font": {"size": 9}},
    {"kind": "field", "name": "LId2", "field": "Id2", "x": 42, "y": 13.9, "w": 24, "h": 4.2, "font": {"size": 9}})";

// The widths add up exactly: three columns of 69.85 and side margins of 4.826 and 1.524 make the
// 215.9 of the page. In height, 279.4 less 12.7 and 6.35 leaves 260.35, room for ten bands of
// 25.4, so thirty labels a page. Changing one measure shifts the print against the label stock.
std::string ThreeColumnLabels() {
  return std::string(R"({"format": 1, "title": "Labels",
  "page": {"width": 215.9, "height": 279.4, "margins": [4.826, 12.7, 1.524, 6.35]},
  "columns": {"count": 3, "width": 69.85, "gap": 0, "order": "across"},
  "bands": [{"kind": "detail", "name": "Detail", "height": 25.4, "items": [)") +
         kLabelItems + "]}]}";
}

// One column on a long page with no top or bottom margin: 304.8 holds twelve whole bands of
// 23.876. The shared items end at 13.9 + 4.2 = 18.1, so they fit this shorter band as well.
std::string ContinuousLabels() {
  return std::string(R"({"format": 1, "title": "Labels Avery 4013",
  "page": {"width": 107.95, "height": 304.8, "margins": [9.652, 0, 0, 0]},
  "bands": [{"kind": "detail", "name": "Detail", "height": 23.876, "items": [)") +
         kLabelItems + "]}]}";
}

// StoreName, Add1 to Add3 and Bulk carry no text here; Print supplies it when it finds an item
// called StoreName. Renaming that item would leave the sender's block and the bulk-mail text
// blank.
constexpr const char* kPostCard = R"({"format": 1, "title": "Post Cards",
  "page": {"width": 139.7, "height": 114.3, "margins": [6, 6, 6, 6]},
  "bands": [{"kind": "detail", "name": "Detail", "height": 102, "items": [
    {"kind": "text", "name": "StoreName", "x": 0, "y": 0, "w": 80, "h": 5, "font": {"size": 9, "bold": true}},
    {"kind": "text", "name": "Add1", "x": 0, "y": 5, "w": 80, "h": 4.5, "font": {"size": 8}},
    {"kind": "text", "name": "Add2", "x": 0, "y": 9.5, "w": 80, "h": 4.5, "font": {"size": 8}},
    {"kind": "text", "name": "Add3", "x": 0, "y": 14, "w": 80, "h": 4.5, "font": {"size": 8}},
    {"kind": "text", "name": "Bulk", "x": 92, "y": 0, "w": 35, "h": 12, "align": "center", "font": {"size": 8}},
    {"kind": "calc", "name": "CName", "event": "CardNameCalc", "x": 45, "y": 60, "w": 82, "h": 6, "font": {"size": 11}},
    {"kind": "field", "name": "CAddr1", "field": "Addr1", "x": 45, "y": 66, "w": 82, "h": 5.5, "font": {"size": 11}},
    {"kind": "field", "name": "CAddr2", "field": "Addr2", "x": 45, "y": 71.5, "w": 82, "h": 5.5, "font": {"size": 11}},
    {"kind": "field", "name": "CId1", "field": "Id1", "x": 45, "y": 77, "w": 50, "h": 5.5, "font": {"size": 11}},
    {"kind": "field", "name": "CId2", "field": "Id2", "x": 95, "y": 77, "w": 32, "h": 5.5, "font": {"size": 11}}
  ]}]})";

// Each client takes two lines inside a detail band of 10, the first at y 0 under the headings and
// the second at y 5 with its captions beside the values. PrintDate is empty here and gets its text
// in Print.
constexpr const char* kClientList = R"({"format": 1, "title": "Clients",
  "page": {"width": 215.9, "height": 279.4, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [
   {"kind": "title", "name": "Title", "height": 12, "items": [
    {"kind": "text", "x": 0, "y": 0, "w": 100, "h": 9, "text": "Clients", "font": {"size": 16, "bold": true}},
    {"kind": "image", "name": "Logo", "x": 150, "y": 0, "w": 50, "h": 11, "visible": false}]},
   {"kind": "header", "name": "Heads", "height": 6, "items": [
    {"kind": "text", "x": 0, "y": 0, "w": 50, "h": 5, "text": "Nombre", "font": {"bold": true}},
    {"kind": "text", "x": 52, "y": 0, "w": 22, "h": 5, "text": "Num", "font": {"bold": true}},
    {"kind": "text", "x": 76, "y": 0, "w": 40, "h": 5, "text": "Addr1", "font": {"bold": true}},
    {"kind": "text", "x": 118, "y": 0, "w": 30, "h": 5, "text": "Addr2", "font": {"bold": true}},
    {"kind": "text", "x": 150, "y": 0, "w": 28, "h": 5, "text": "City", "font": {"bold": true}},
    {"kind": "text", "x": 180, "y": 0, "w": 20, "h": 5, "text": "Zip", "font": {"bold": true}}]},
   {"kind": "detail", "name": "Detail", "height": 10, "items": [
    {"kind": "calc", "event": "NamesCalc", "x": 0, "y": 0, "w": 50, "h": 4.5, "font": {"size": 8}},
    {"kind": "field", "field": "Num", "x": 52, "y": 0, "w": 22, "h": 4.5, "font": {"size": 8}},
    {"kind": "field", "field": "Addr1", "x": 76, "y": 0, "w": 40, "h": 4.5, "font": {"size": 8}},
    {"kind": "field", "field": "Addr2", "x": 118, "y": 0, "w": 30, "h": 4.5, "font": {"size": 8}},
    {"kind": "field", "field": "Id1", "x": 150, "y": 0, "w": 28, "h": 4.5, "font": {"size": 8}},
    {"kind": "field", "field": "Id2", "x": 180, "y": 0, "w": 20, "h": 4.5, "font": {"size": 8}},
    {"kind": "field", "field": "Telephone2", "x": 0, "y": 5, "w": 15, "h": 4.5, "font": {"size": 7}},
    {"kind": "text", "x": 16, "y": 5, "w": 16, "h": 4.5, "text": "DateStart", "font": {"size": 7}},
    {"kind": "field", "field": "DateStart", "x": 32, "y": 5, "w": 20, "h": 4.5, "font": {"size": 7}},
    {"kind": "text", "x": 54, "y": 5, "w": 14, "h": 4.5, "text": "Balance", "font": {"size": 7}},
    {"kind": "field", "field": "Balance", "format": "#,##0.00", "x": 68, "y": 5, "w": 20, "h": 4.5, "font": {"size": 7}},
    {"kind": "text", "x": 90, "y": 5, "w": 16, "h": 4.5, "text": "LastTrans", "font": {"size": 7}},
    {"kind": "field", "field": "LastTrans", "x": 106, "y": 5, "w": 20, "h": 4.5, "font": {"size": 7}},
    {"kind": "text", "x": 128, "y": 5, "w": 10, "h": 4.5, "text": "Class", "font": {"size": 7}},
    {"kind": "field", "field": "Class", "x": 138, "y": 5, "w": 12, "h": 4.5, "font": {"size": 7}},
    {"kind": "text", "x": 152, "y": 5, "w": 10, "h": 4.5, "text": "Rute", "font": {"size": 7}},
    {"kind": "field", "field": "Rute", "x": 162, "y": 5, "w": 12, "h": 4.5, "font": {"size": 7}}]},
   {"kind": "footer", "name": "Foot", "height": 6, "items": [
    {"kind": "text", "name": "PrintDate", "x": 0, "y": 1, "w": 80, "h": 4.5, "font": {"size": 7}}]}
  ]})";

}  // namespace

// The case with both boxes must be tested first, or the single tests would catch it. With the debt
// box alone a balance of 0.01 is left out and 0.02 is kept. An empty result means no filter, and
// CheckBoxClick relies on that to turn filtering off.
std::string DebtFilter(bool withDebt, bool billedToOther) {
  if (withDebt && billedToOther) return "passports >0 and balance>0";
  if (withDebt) return "balance >0.01";
  if (billedToOther) return "passports >0";
  return {};
}

// Both ends are included, so the same value given twice selects just that value. The field
// compared, telephone2, is the one the grid shows under "Cuple Año".
std::string BirthdayRangeFilter(const std::string& from, const std::string& to) {
  return "telephone2>=" + QuotedText(from) + " and telephone2<=" + QuotedText(to);
}

bool ListEmailAddress(const std::string& email) {
  const size_t at = email.find('@');
  return email.size() > 2 && at != std::string::npos && at >= 2;
}

bool ListSmsAddress(const std::string& sms) {
  const size_t no = sms.find("NOSMS");
  return ListEmailAddress(sms) && (no == std::string::npos || no == 0);
}

// Builds the controls and prepares the tables but opens none of them; FormShow opens the client
// list and MailOf the mail table. The main window's wwTBLPat must already exist, because the
// session and database names are read from it.
TClientf::TClientf(app::TPosF& pos) : ui::Form("TClientf", "Clientf"), pos_(pos) {
  Caption = "Clientes";
  SetBounds(60, 40, 1000, 640);
  Label1.SetBounds(12, 12, 200, 20);
  Label2.SetBounds(12, 36, 50, 20);
  wwDBEdit1.SetBounds(60, 32, 60, 24);
  Label3.SetBounds(130, 36, 50, 20);
  wwDBEdit2.SetBounds(180, 32, 60, 24);
  Button1.SetBounds(250, 30, 70, 28);
  CheckBox1.SetBounds(340, 12, 180, 22);
  CheckBox2.SetBounds(340, 36, 180, 22);
  Label4.SetBounds(540, 16, 80, 20);
  Edit1.SetBounds(620, 12, 100, 24);
  wwDBGrid1.SetBounds(12, 70, 840, 500);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.ReadOnly = true;
  // Each entry is the table field, the column title and the width. Some titles differ from the
  // field's name: Passports is shown as "Factura a" and is what the second check box filters on.
  for (auto [f, t, w] : std::initializer_list<std::tuple<const char*, const char*, int>>{
           {"Num", "Num", 110}, {"Num2", "Num2", 40}, {"LastNames", "Apellidos", 130}, {"FirstName", "Nombre", 110},
           {"Telephone", "Telefono", 100}, {"Telephone2", "Cuple Año", 70}, {"Addr1", "Dir1", 150},
           {"Addr2", "Dir2", 120}, {"Id1", "Ciudad", 90}, {"Id2", "Zip", 60}, {"DollarToDate", "Consumido", 80},
           {"Balance", "Balance", 80}, {"DateStart", "Fecha 1ra Factura", 90}, {"LastTrans", "UltimTrans", 90},
           {"Class", "Grupo", 50}, {"PTable", "TablaP", 50}, {"SalesAmount", "Ventas", 80}, {"Rute", "Ruta", 50},
           {"Message1", "Mensage1", 150}, {"Message2", "Mensage2", 150}, {"Multiple", "Multiple", 50},
           {"Passports", "Factura a", 110}})
    wwDBGrid1.AddColumn(f, t, w);
  ListBox1.SetBounds(860, 70, 128, 500);
  // Stays hidden until OpenMailForm fills it with the addresses found.
  ListBox1.Visible = false;
  int x = 12;
  // Buttons 90 wide are set 96 apart from x = 12, so the eighth starts at 684 and ends at 774,
  // short of the close button at 888. The order in this list is the order on screen.
  for (ui::SpeedButton* b : {&SpeedButton2, &SpeedButton6, &SpeedButton3, &SpeedButton4, &SpeedButton5,
                             &SpeedButton7, &SpeedButton8, &SpeedButton9}) {
    b->SetBounds(x, 580, 90, 44);
    x += 96;
  }
  SpeedButton1.SetBounds(740, 10, 90, 44);
  BitBtn1.SetBounds(888, 586, 100, 32);
  BitBtn1.ModalResult = ui::mrClose;

  // A table object of the form's own, so its filter, order and cursor are separate from those of
  // the main window's client table, though both use the same session and database.
  list_ = std::make_unique<kdb::TKDBTable>(nullptr);
  list_->SetSessionName(pos.wwTBLPat->SessionName());
  list_->SetDatabaseName(pos.wwTBLPat->DatabaseName());
  list_->SetTableName("pat");
  list_->SetIndexName("LastNK");
  mail_ = std::make_unique<kdb::TKDBTable>(nullptr);
  mail_->SetSessionName(pos.wwTBLPat->SessionName());
  mail_->SetDatabaseName(pos.wwTBLPat->DatabaseName());
  mail_->SetTableName("EmailCli");
  source_ = std::make_unique<kdb::TDataSource>();
  source_->SetDataSet(list_.get());

  OnShow = [this](ui::Component* s) { FormShow(s); };
  wwDBEdit1.OnKeyPress = [this](ui::Component* s, char32_t& k) { wwDBEdit1KeyPress(s, k); };
  wwDBEdit2.OnKeyPress = [this](ui::Component* s, char32_t& k) { wwDBEdit2KeyPress(s, k); };
  // The button appears once the upper end has four characters. Enter in that field runs the search
  // without this test.
  wwDBEdit2.OnChange = [this](ui::Component*) { Button1.Visible = wwDBEdit2.Text().size() >= 4; };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  // A click on a client: its transactions.
  wwDBGrid1.Hint = "Click en Cliente para ver detalle de trasacciones";
  wwDBGrid1.OnClick = [this](ui::Component*) {
    kdb::TDataSet* list = wwDBGrid1.DataSet();
    // The grid has no data set while it is detached for a print or a mail walk, and a filter can
    // leave the list empty; in both cases there is no client to show.
    if (!list || !list->Active() || list->IsEmpty()) return;
    const std::string number = list->FieldByName("Num").AsString();
    ShowClientTransactions(pos_, "Transacciones", number, false);
  };
  CheckBox1.OnClick = [this](ui::Component* s) { CheckBoxClick(s); };
  CheckBox2.OnClick = [this](ui::Component* s) { CheckBoxClick(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton3Click(s); };
  SpeedButton4.OnClick = [this](ui::Component* s) { SpeedButton4Click(s); };
  SpeedButton5.OnClick = [this](ui::Component* s) { SpeedButton5Click(s); };
  SpeedButton6.OnClick = [this](ui::Component* s) { SpeedButton6Click(s); };
  SpeedButton7.OnClick = [this](ui::Component* s) { SpeedButton7Click(s); };
  SpeedButton8.OnClick = [this](ui::Component* s) { SpeedButton8Click(s); };
  SpeedButton9.OnClick = [this](ui::Component* s) { SpeedButton9Click(s); };
}

// The grid lets go of the source before the tables close, so it is not left drawing from a table
// that is shutting down. Each Close has its own Guarded call, keeping the two apart.
TClientf::~TClientf() {
  wwDBGrid1.SetDataSource(nullptr);
  Guarded([&] { list_->Close(); });
  Guarded([&] { mail_->Close(); });
}

void TClientf::FormShow(ui::Component*) {
  Button1.Visible = false;
  // A list already open is left alone, so showing the form again does not reopen it or disturb its
  // filter.
  if (!list_->Active()) list_->Open();
  wwDBGrid1.SetDataSource(source_.get());
  BitBtn1.SetFocus();
}

void TClientf::wwDBEdit1KeyPress(ui::Component*, char32_t& Key) {
  if (Key != '\r') return;
  Key = 0;
  // Enter copies the lower end into the upper one, so a single value is searched by typing it once
  // and pressing Enter twice: the second Enter reaches wwDBEdit2KeyPress, which runs the search.
  wwDBEdit2.Text = wwDBEdit1.Text();
  wwDBEdit2.SetFocus();
}

void TClientf::wwDBEdit2KeyPress(ui::Component*, char32_t& Key) {
  if (Key != '\r') return;
  Key = 0;
  Button1Click(nullptr);
}

void TClientf::Button1Click(ui::Component*) {
  // The list holds one filter at a time. This replaces whatever the check boxes or the filter
  // dialog had set, and the boxes keep their ticks.
  list_->SetFilter(BirthdayRangeFilter(wwDBEdit1.Text(), wwDBEdit2.Text()));
  list_->SetFiltered(true);
  list_->First();
}

void TClientf::SpeedButton1Click(ui::Component*) {
  // The dialog puts every typed value in quotes or checks it is a number
  // or a date, so what is typed is only ever compared with a field.
  if (auto f = ui::AskFilter(*list_, "LastNames", list_->Filtered() ? list_->Filter() : std::string())) {
    // Reached only when the dialog returns a filter; otherwise the present one stays. An empty
    // filter turns filtering off, so the whole list comes back.
    list_->SetFilter(*f);
    list_->SetFiltered(!f->empty());
    list_->First();
  }
}

void TClientf::CheckBoxClick(ui::Component*) {
  // Either box recomputes the filter from both. Clearing the two gives an empty text, which also
  // removes a birthday range or dialog filter set earlier.
  const std::string f = DebtFilter(CheckBox1.Checked(), CheckBox2.Checked());
  list_->SetFilter(f);
  list_->SetFiltered(!f.empty());
  list_->First();
}

// Serves all four layouts. Both name handlers are registered regardless of layout, and the items
// that only some layouts have are looked up before they are filled.
void TClientf::Print(const char* layout, const char* name) {
  rpt::Report rep(rpt::ParseTemplate(layout, name));
  auto names = [this](rpt::EventContext& e) {
    e.Value = list_->FieldByName("FirstName").AsString() + " " + list_->FieldByName("LastNames").AsString();
  };
  rep.On("NamesCalc", names);
  // Unlike NamesCalc, the card trims both parts, so padding in the fields does not widen the gap
  // between the names.
  rep.On("CardNameCalc", [this](rpt::EventContext& e) {
    e.Value = Trim(list_->FieldByName("FirstName").AsString()) + " " + Trim(list_->FieldByName("LastNames").AsString());
  });
  // Only the post card has StoreName. Bulk is set under the same test, so a layout with StoreName
  // must have Bulk as well.
  if (rep.Layout().FindItem("StoreName")) {
    FillStoreHeader(rep, *pos_.wwTblSys);
    rep.Component("Bulk").Caption = Edit1.Text();
  }
  if (rep.Layout().FindItem("PrintDate")) rep.Component("PrintDate").Caption = DateText(ui::App().clock().Now());
  // The report moves the cursor of list_ through the rows; with the grid still attached, it would
  // follow each move. The source is put back on both the normal and the failing path, and a
  // failure is passed on to the caller.
  wwDBGrid1.SetDataSource(nullptr);
  rep.SetDataSet(list_.get());
  rep.DeviceType = rpt::Device::Printer;
  rep.PrinterName = PrinterName;
  try {
    rep.Print();
  } catch (...) {
    wwDBGrid1.SetDataSource(source_.get());
    throw;
  }
  wwDBGrid1.SetDataSource(source_.get());
}

// The layout string is a temporary, but it lives until the end of this statement, so the pointer
// stays valid for the whole of Print.
void TClientf::SpeedButton2Click(ui::Component*) { Print(ThreeColumnLabels().c_str(), "ppLabels"); }
void TClientf::SpeedButton6Click(ui::Component*) { Print(ContinuousLabels().c_str(), "ppAvery4013"); }
void TClientf::SpeedButton4Click(ui::Component*) { Print(kPostCard, "ppPostCards"); }
void TClientf::SpeedButton3Click(ui::Component*) { Print(kClientList, "ppClients"); }

void TClientf::SpeedButton5Click(ui::Component*) {
  // Without a WorkFolder the file goes to the current directory. The name is fixed, so successive
  // exports to one folder use the same path.
  const fs::path folder = WorkFolder.empty() ? fs::current_path() : fs::path(WorkFolder);
  const std::string file = (folder / "rep.html").string();
  rpt::ExportGridHtml(wwDBGrid1, file);
  if (pos_.System) pos_.System->Open(file);
}

void TClientf::SpeedButton7Click(ui::Component*) {
  // Below rank 4 the click does nothing and shows no message.
  if (pos_.OperRank < 4) return;
  app::FormContext c;
  c.pos = &pos_;
  app::ShowForm("TCuponMakerF", "Cupon", c);
}

// Opens the mail table at the first call and leaves it open for the next rows. A client without a
// record gives two empty strings, which the address tests refuse. The number is 64-bit because a
// ten-digit client number can exceed what 32 bits hold.
std::pair<std::string, std::string> TClientf::MailOf(std::int64_t num) {
  if (!mail_->Active()) mail_->Open();
  if (!mail_->Locate("Num", kdb::TKDBVariant::Int64(num), 0)) return {};
  return {Trim(mail_->FieldByName("Email").AsString()), Trim(mail_->FieldByName("Flag1").AsString())};
}

// Walks the filtered list from the first row to the last and keeps the addresses that pass: Flag1
// for SMS, Email otherwise. The cursor ends on the first row, so the row selected before is not
// kept.
void TClientf::OpenMailForm(bool sms) {
  ListBox1.Visible = true;
  // Cleared first, so a second click does not add to the addresses of the one before.
  ListBox1.Items.Clear();
  wwDBGrid1.SetDataSource(nullptr);
  for (list_->First(); !list_->Eof(); list_->Next()) {
    const auto [email, flag1] = MailOf(list_->FieldByName("Num").AsLargeInt());
    if (sms ? ListSmsAddress(flag1) : ListEmailAddress(email)) ListBox1.Items.Add(sms ? flag1 : email);
  }
  list_->First();
  wwDBGrid1.SetDataSource(source_.get());
  TSendInv1F mail(pos_);
  // The addresses and the flag must be in place before ShowModal, which returns only when the mail
  // form closes.
  mail.ListAddr.Items = ListBox1.Items();
  mail.flag_UseList = "L";
  mail.ShowModal();
}

void TClientf::SpeedButton8Click(ui::Component*) { OpenMailForm(false); }
void TClientf::SpeedButton9Click(ui::Component*) { OpenMailForm(true); }

}  // namespace customers
