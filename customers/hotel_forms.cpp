/*
 * Drives the hotel screens: choosing a bill-to client and department, listing tickets, printing
 * and posting vouchers, billing them on an invoice, reporting from the history and moving tickets
 * to another company. The forms share the main window's TPosF, which holds the chosen client,
 * department and price list, and DataTable opens the tables they need. Typed values pass the Parse
 * functions to become filters, a print works from the filtered list, and the functions of
 * hotel_accounts post it once the operator confirms. Report handlers read the query's current row
 * while the report runs.
 */
#include "customers/hotel_forms.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/shifts.h"
#include "app/price_tables.h"
#include "app/shop_date.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/schema.h"
#include "app/transaction.h"
#include "customers/accounts.h"
#include "customers/customer_forms.h"
#include "customers/mail_account.h"
#include "platform/report/export.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace customers {

using app::Guarded;
using app::OpenIfClosed;
using kdb::TKDBVariant;

namespace {

constexpr const char* kHotelStyle = "Light";

double Today() { return DayNumberOf(ui::App().clock().Now()); }
double TimeOfDay() {
  const ui::DateTime now = ui::App().clock().Now();
  const auto ms = (now - std::chrono::floor<std::chrono::days>(now)).count();
  // 86400000 is the number of milliseconds in a day, so 18:00 gives 64800000 / 86400000 = 0.75.
  // The division relies on ui::DateTime ticking in milliseconds.
  return double(ms) / 86400000.0;
}
ui::DateTime DaysAgo(int n) {
  // Flooring first makes the result a midnight: DaysAgo(0) is today at 00:00 and DaysAgo(7) the
  // same weekday a week earlier.
  return ui::DateTime(std::chrono::floor<std::chrono::days>(ui::App().clock().Now()) - std::chrono::days(n));
}

// A table of the data folder beside the window's client table, made from
// the catalogue when an older folder has none, and opened.
std::unique_ptr<kdb::TKDBTable> DataTable(app::TPosF& pos, const std::string& name) {
  // Each call makes a separate table object, so a filter or index a form sets on its "inv" is not
  // set on the main window's own table object.
  auto t = SiblingTable(*pos.wwTBLPat, name);
  if (!t->Exists()) app::CreateTableFrom(app::TableOf(name), *t);
  t->Open();
  return t;
}

kdb::TKDBDatabase& DatabaseOf(app::TPosF& pos) {
  // The client table is opened first so that Database(), which is dereferenced without a test, has
  // a database to give.
  OpenIfClosed(*pos.wwTBLPat);
  return *pos.wwTBLPat->Database();
}

// A copy of the client's fields, so the table they came from can be closed before the caller uses
// them. `found` tells a missing client from one whose fields are blank.
struct Client {
  bool found = false;
  std::string first, last, addr1, addr2, ptable;
};

Client FindClient(app::TPosF& pos, std::int64_t num) {
  Client c;
  auto pat = DataTable(pos, "pat");
  if (pat->Locate("Num", TKDBVariant::Int64(num), 0)) {
    c.found = true;
    c.first = pat->FieldByName("FirstName").AsString();
    c.last = pat->FieldByName("LastNames").AsString();
    c.addr1 = pat->FieldByName("Addr1").AsString();
    c.addr2 = pat->FieldByName("Addr2").AsString();
    // Trimmed because this code is later tested for empty and used to look up the folder of the
    // company's prices.
    c.ptable = Trim(pat->FieldByName("PTable").AsString());
  }
  return c;
}

// A department number as typed (up to four digits); nullopt otherwise.
std::optional<int> DepartmentNumber(const std::string& typed) {
  const auto d = ParseDepartment(typed);
  if (!d) return std::nullopt;
  return std::atoi(d->c_str());
}

std::string DepartmentName(app::TPosF& pos, const std::string& typed) {
  auto n = DepartmentNumber(typed);
  // An empty result stands both for text that is no department number and for a number without a
  // row. TARhEF shows it as a blank name, and the items report prints a placeholder instead.
  if (!n) return {};
  auto d = DataTable(pos, "HDepartment");
  return d->Locate("Num", TKDBVariant::Integer(*n), 0) ? d->FieldByName("Department").AsString() : std::string();
}

// The minus is written here and MoneyText gets the magnitude. A voucher's due goes below zero when
// the guests' deposits exceed its total: 40.00 less 50.00 prints a minus before the text for
// 10.00.
std::string SignedMoney(kdb::Currency v) { return v < kdb::Currency() ? "-" + MoneyText(-v) : MoneyText(v); }

bool MayPost(app::TPosF& pos) {
  // The refusal is shown here, so callers simply return. They ask after the operator has confirmed
  // or pressed the button and before the call that posts.
  if (pos.OperRank >= kHotelPostingRank) return true;
  ui::ShowMessage("Solo un operador de nivel " + std::to_string(kHotelPostingRank) + " o mas puede hacerlo");
  return false;
}

// The voucher's rows: one per line of each listed ticket (a ticket without
// lines has one row), grouped by ticket.
app::TableSpec VoucherRowsSpec() {
  // The ticket's own columns are repeated on the row of each of its lines, because the group
  // header of kVoucher reads them from the data set's current row and a group is a run of rows
  // with the same Num.
  app::TableSpec t;
  t.name = "HotelVoucherRows";
  t.store = app::Store::Memory;
  auto f = [](const char* n, kdb::TFieldType type, int size = 0) {
    app::FieldSpec s;
    s.name = n;
    s.type = type;
    s.size = size;
    s.decimals = type == kdb::ftCurrency ? 4 : 0;
    return s;
  };
  t.fields = {f("Num", kdb::ftInteger),       f("Client", kdb::ftString, 24), f("PatName", kdb::ftString, 40),
              f("Date", kdb::ftDate),         f("Dept", kdb::ftString, 4),    f("Total", kdb::ftCurrency),
              f("TotpTax", kdb::ftCurrency),  f("Numi", kdb::ftInteger),      f("Desc", kdb::ftString, 40),
              f("Pcs", kdb::ftInteger),       f("Chrg", kdb::ftCurrency),     f("Amount", kdb::ftCurrency)};
  return t;
}

// Named items are filled by PrintVoucher through rep.Component, and the field items read the
// columns of VoucherRowsSpec, so a name changed here has to change there too. The raw string is
// interrupted at KALVO_SHOP_DATE_FORMAT so that the compiler joins the shop's date format into the
// text. Page sizes are in millimetres: 215.9 less two margins of 6.35 leaves 203.2, which the 203
// wide line under the title nearly fills.
constexpr const char* kVoucher = R"({
  "format": 1, "title": "Voucher",
  "page": {"width": 215.9, "height": 279.4, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [
   {"kind": "title", "name": "Title", "height": 58, "items": [
    {"kind": "text", "name": "StoreName", "x": 0, "y": 0, "w": 120, "h": 7, "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Add1", "x": 0, "y": 7, "w": 120, "h": 5},
    {"kind": "text", "name": "Add2", "x": 0, "y": 12, "w": 120, "h": 5},
    {"kind": "text", "name": "Add3", "x": 0, "y": 17, "w": 120, "h": 5},
    {"kind": "image", "name": "Logo", "x": 100, "y": 0, "w": 38, "h": 20, "visible": false},
    {"kind": "text", "name": "TitleText", "x": 140, "y": 0, "w": 62, "h": 8, "text": "Voucher", "align": "right",
     "font": {"size": 16, "bold": true}},
    {"kind": "text", "name": "NumLabel", "x": 140, "y": 9, "w": 24, "h": 5, "text": "Voucher #"},
    {"kind": "text", "name": "VoucherNum", "x": 164, "y": 9, "w": 38, "h": 5, "align": "right", "font": {"bold": true}},
    {"kind": "text", "name": "Printed", "x": 140, "y": 15, "w": 62, "h": 5, "align": "right"},
    {"kind": "text", "name": "Posted", "x": 140, "y": 21, "w": 62, "h": 7, "text": "Posted", "align": "right",
     "font": {"size": 12, "bold": true}},
    {"kind": "text", "name": "Info1", "x": 0, "y": 27, "w": 120, "h": 5, "font": {"bold": true}},
    {"kind": "text", "name": "Info2", "x": 0, "y": 32, "w": 120, "h": 5},
    {"kind": "text", "name": "Info3", "x": 0, "y": 37, "w": 120, "h": 5},
    {"kind": "text", "x": 0, "y": 44, "w": 25, "h": 5, "text": "Department"},
    {"kind": "text", "name": "DeptNum", "x": 26, "y": 44, "w": 15, "h": 5},
    {"kind": "text", "name": "DeptName", "x": 42, "y": 44, "w": 80, "h": 5},
    {"kind": "line", "x": 0, "y": 52, "w": 203, "h": 0, "pen": 0.3}
   ]},
   {"kind": "header", "name": "Heads", "height": 7, "items": [
    {"kind": "text", "x": 0, "y": 1, "w": 20, "h": 5, "text": "ID", "font": {"bold": true}},
    {"kind": "text", "x": 21, "y": 1, "w": 70, "h": 5, "text": "Client", "font": {"bold": true}},
    {"kind": "text", "x": 92, "y": 1, "w": 24, "h": 5, "text": "Date", "font": {"bold": true}},
    {"kind": "text", "x": 117, "y": 1, "w": 16, "h": 5, "text": "Dept", "font": {"bold": true}},
    {"kind": "text", "x": 134, "y": 1, "w": 32, "h": 5, "text": "Total", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 168, "y": 1, "w": 34, "h": 5, "text": "Tot +Tax", "align": "right", "font": {"bold": true}}
   ]},
   {"kind": "groupHeader", "name": "TicketHead", "group": "Num", "height": 6, "items": [
    {"kind": "field", "field": "Num", "x": 0, "y": 0, "w": 20, "h": 5, "font": {"bold": true}},
    {"kind": "field", "field": "Client", "x": 21, "y": 0, "w": 24, "h": 5},
    {"kind": "field", "field": "PatName", "x": 45, "y": 0, "w": 46, "h": 5},
    {"kind": "field", "field": "Date", "format": ")" KALVO_SHOP_DATE_FORMAT R"(", "x": 92, "y": 0, "w": 24, "h": 5},
    {"kind": "field", "field": "Dept", "x": 117, "y": 0, "w": 16, "h": 5},
    {"kind": "field", "field": "Total", "format": "#,##0.00", "x": 134, "y": 0, "w": 32, "h": 5, "align": "right"},
    {"kind": "field", "field": "TotpTax", "format": "#,##0.00", "x": 168, "y": 0, "w": 34, "h": 5, "align": "right"}
   ]},
   {"kind": "detail", "name": "Detail", "height": 5, "items": [
    {"kind": "field", "field": "Numi", "x": 21, "y": 0, "w": 10, "h": 5, "align": "right"},
    {"kind": "field", "field": "Desc", "x": 33, "y": 0, "w": 70, "h": 5},
    {"kind": "field", "field": "Pcs", "x": 104, "y": 0, "w": 12, "h": 5, "align": "right"},
    {"kind": "field", "field": "Chrg", "format": "#,##0.00", "x": 117, "y": 0, "w": 22, "h": 5, "align": "right"},
    {"kind": "field", "field": "Amount", "format": "#,##0.00", "x": 140, "y": 0, "w": 26, "h": 5, "align": "right"}
   ]},
   {"kind": "summary", "name": "Summary", "height": 94, "items": [
    {"kind": "line", "x": 120, "y": 1, "w": 82, "h": 0, "pen": 0.3},
    {"kind": "text", "x": 120, "y": 3, "w": 40, "h": 5, "text": "SubTotal"},
    {"kind": "text", "name": "SubTotal", "x": 162, "y": 3, "w": 40, "h": 5, "align": "right"},
    {"kind": "text", "name": "DiscLabel", "x": 120, "y": 9, "w": 40, "h": 5},
    {"kind": "text", "name": "Discount", "x": 162, "y": 9, "w": 40, "h": 5, "align": "right"},
    {"kind": "text", "x": 120, "y": 15, "w": 40, "h": 5, "text": "Net"},
    {"kind": "text", "name": "Net", "x": 162, "y": 15, "w": 40, "h": 5, "align": "right"},
    {"kind": "text", "name": "Tax1Name", "x": 120, "y": 21, "w": 40, "h": 5},
    {"kind": "text", "name": "Tax1", "x": 162, "y": 21, "w": 40, "h": 5, "align": "right"},
    {"kind": "text", "name": "Tax2Name", "x": 120, "y": 27, "w": 40, "h": 5},
    {"kind": "text", "name": "Tax2", "x": 162, "y": 27, "w": 40, "h": 5, "align": "right"},
    {"kind": "text", "x": 120, "y": 33, "w": 40, "h": 6, "text": "Total", "font": {"bold": true}},
    {"kind": "text", "name": "VoucherTotal", "x": 162, "y": 33, "w": 40, "h": 6, "align": "right",
     "font": {"bold": true}},
    {"kind": "text", "x": 120, "y": 40, "w": 40, "h": 5, "text": "Deposits"},
    {"kind": "text", "name": "Deposits", "x": 162, "y": 40, "w": 40, "h": 5, "align": "right"},
    {"kind": "text", "x": 120, "y": 46, "w": 40, "h": 6, "text": "Total Due", "font": {"bold": true}},
    {"kind": "text", "name": "Due", "x": 162, "y": 46, "w": 40, "h": 6, "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 0, "y": 60, "w": 40, "h": 5, "text": "Recieved By:"},
    {"kind": "line", "x": 40, "y": 65, "w": 60, "h": 0, "pen": 0.3},
    {"kind": "text", "x": 110, "y": 60, "w": 40, "h": 5, "text": "Driver's signature"},
    {"kind": "line", "x": 150, "y": 65, "w": 52, "h": 0, "pen": 0.3},
    {"kind": "text", "x": 0, "y": 74, "w": 40, "h": 5, "text": "Accepted as correct"},
    {"kind": "line", "x": 40, "y": 79, "w": 60, "h": 0, "pen": 0.3},
    {"kind": "text", "x": 110, "y": 74, "w": 40, "h": 5, "text": "Date Recieved"},
    {"kind": "line", "x": 150, "y": 79, "w": 52, "h": 0, "pen": 0.3}
   ]},
   {"kind": "footer", "name": "PageFoot", "height": 6, "items": [
    {"kind": "text", "name": "PrintedFoot", "x": 0, "y": 0, "w": 100, "h": 5},
    {"kind": "sysvar", "name": "PageOf", "var": "PageNoDesc", "format": "Page %d of %d", "x": 150, "y": 0, "w": 52,
     "h": 5, "align": "right"}
   ]}
  ]
})";

// The detail rows come straight from the filtered Cond table, so each field named in that band
// must exist there. TArHinv2Ef::Button1Click fills the named items and hides the discount and net
// lines when no percentage is given; Sum then stands as the only total in the summary.
constexpr const char* kHotelInvoice = R"({
  "format": 1, "title": "Invoice",
  "page": {"width": 215.9, "height": 279.4, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [
   {"kind": "title", "name": "Title", "height": 50, "items": [
    {"kind": "text", "name": "StoreName", "x": 0, "y": 0, "w": 120, "h": 7, "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Add1", "x": 0, "y": 7, "w": 120, "h": 5},
    {"kind": "text", "name": "Add2", "x": 0, "y": 12, "w": 120, "h": 5},
    {"kind": "text", "name": "Add3", "x": 0, "y": 17, "w": 120, "h": 5},
    {"kind": "text", "name": "TitleText", "x": 140, "y": 0, "w": 62, "h": 8, "text": "Invoice", "align": "right",
     "font": {"size": 16, "bold": true}},
    {"kind": "text", "x": 140, "y": 9, "w": 24, "h": 5, "text": "Invoice #"},
    {"kind": "text", "name": "InvNum", "x": 164, "y": 9, "w": 38, "h": 5, "align": "right", "font": {"bold": true}},
    {"kind": "text", "name": "InvDate", "x": 140, "y": 15, "w": 62, "h": 5, "align": "right"},
    {"kind": "text", "name": "Info1", "x": 0, "y": 27, "w": 120, "h": 5, "font": {"bold": true}},
    {"kind": "text", "name": "Info2", "x": 0, "y": 32, "w": 120, "h": 5},
    {"kind": "text", "name": "Info3", "x": 0, "y": 37, "w": 120, "h": 5},
    {"kind": "line", "x": 0, "y": 46, "w": 203, "h": 0, "pen": 0.3}
   ]},
   {"kind": "header", "name": "Heads", "height": 7, "items": [
    {"kind": "text", "x": 0, "y": 1, "w": 40, "h": 5, "text": "Voucher", "font": {"bold": true}},
    {"kind": "text", "x": 60, "y": 1, "w": 40, "h": 5, "text": "Date", "font": {"bold": true}},
    {"kind": "text", "x": 140, "y": 1, "w": 40, "h": 5, "text": "Total", "align": "right", "font": {"bold": true}}
   ]},
   {"kind": "detail", "name": "Detail", "height": 5, "items": [
    {"kind": "field", "field": "CondNum", "x": 0, "y": 0, "w": 40, "h": 5},
    {"kind": "field", "field": "Date", "format": ")" KALVO_SHOP_DATE_FORMAT R"(", "x": 60, "y": 0, "w": 40, "h": 5},
    {"kind": "field", "field": "Total", "format": "#,##0.00", "x": 140, "y": 0, "w": 40, "h": 5, "align": "right"}
   ]},
   {"kind": "summary", "name": "Summary", "height": 40, "items": [
    {"kind": "line", "x": 100, "y": 1, "w": 102, "h": 0, "pen": 0.3},
    {"kind": "text", "x": 100, "y": 3, "w": 40, "h": 5, "text": "Total"},
    {"kind": "text", "name": "Sum", "x": 140, "y": 3, "w": 40, "h": 5, "align": "right"},
    {"kind": "text", "name": "DiscLabel", "x": 100, "y": 9, "w": 40, "h": 5, "text": "Discount"},
    {"kind": "text", "name": "Discount", "x": 140, "y": 9, "w": 40, "h": 5, "align": "right"},
    {"kind": "text", "name": "NetLabel", "x": 100, "y": 15, "w": 40, "h": 6, "text": "Total ", "font": {"bold": true}},
    {"kind": "text", "name": "Net", "x": 140, "y": 15, "w": 40, "h": 6, "align": "right", "font": {"bold": true}},
    {"kind": "text", "name": "Printed", "x": 0, "y": 30, "w": 80, "h": 5},
    {"kind": "sysvar", "name": "PageNo", "var": "PageNo", "format": "Page %d", "x": 150, "y": 30, "w": 52, "h": 5,
     "align": "right"}
   ]},
   {"kind": "footer", "name": "PageFoot", "height": 6, "items": [
    {"kind": "sum", "name": "PageSum", "field": "Total", "format": "#,##0.00", "x": 140, "y": 0, "w": 40, "h": 5,
     "align": "right"}
   ]}
  ]
})";

std::string DateTimeText(ui::DateTime t) {
  const auto day = std::chrono::floor<std::chrono::days>(t);
  // Hours and minutes are cut, not rounded: 14:05:59 prints as 14:05. The blank that starts the
  // format separates the time from the date in front of it.
  const std::chrono::hh_mm_ss hms{t - day};
  char buf[16];
  std::snprintf(buf, sizeof buf, " %02d:%02d", int(hms.hours().count()), int(hms.minutes().count()));
  return DateText(t) + buf;
}

std::string PrintedText() { return DateTimeText(ui::App().clock().Now()); }

// The report goes to the preview (headless: recorded), as the forms show
// their prints before they go out.
void Preview(rpt::Report& rep, int copies) {
  rep.DeviceType = rpt::Device::Screen;
  rep.Copies = copies;
  rep.Print();
}

}  // namespace

// ---- hotel mode ----

void SetHotelMode(app::TPosF& pos, std::int64_t billTo, const std::string& name, const std::string& price, int department,
                  const std::string& departmentName) {
  // The window is first put back to its plain state, so a billTo of 0 is the way out of hotel
  // mode, and a change from one hotel to another keeps nothing of the old caption.
  ui::App().SetStyle(ui::kAquaLightSlate);
  pos.EdPatName.ReadOnly = true;
  pos.Caption = "Kalvo";
  pos.HotelName.clear();
  pos.HotelNameS.clear();
  pos.billto = billTo;
  // THotelF::FormClose passes pos.HotelPL itself as `price`. The conditional yields a copy, so
  // that works; clearing HotelPL beforehand, as is done with the names above, would empty `price`
  // as well.
  pos.HotelPL = billTo != 0 ? price : std::string();
  if (billTo == 0) return;
  pos.Caption = "Kalvo Hotel " + name + "  " + std::to_string(department);
  pos.HotelName = name + "  " + std::to_string(department);
  pos.HotelNameS = name;
  pos.HDepart = department;
  pos.HDepartS = departmentName;
  ui::App().SetStyle(kHotelStyle);
  pos.EdPatName.ReadOnly = false;
}

// ---- hotel-client list ----

TFindHotelF::TFindHotelF(app::TPosF& pos) : ui::Form("TFindHotelF", "FindHotelF"), pos_(pos) {
  Caption = "Hotel";
  SetBounds(280, 160, 420, 360);
  Label1.SetBounds(8, 8, 400, 20);
  wwDBGrid1.SetBounds(8, 32, 400, 290);
  Edit1.Visible = false;
  source_ = std::make_unique<kdb::TDataSource>();
  wwDBGrid1.AddColumn("Num", "Num", 110);
  wwDBGrid1.AddColumn("FirstName", "FirstName", 120);
  wwDBGrid1.AddColumn("LastNames", "LastNames", 140);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.OnDblClick = [this](ui::Component*) { Choose(); };
  wwDBGrid1.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      // Setting the key to 0 uses it up, so the Enter that chooses a row is not handled a second
      // time by the control.
      k = 0;
      Choose();
    }
  };
  OnShow = [this](ui::Component* s) { FormShow(s); };
}

void TFindHotelF::FormShow(ui::Component*) {
  OpenIfClosed(*pos_.wwTBLPat);
  // The query is made anew at each showing, so clients added or changed since the last one are
  // listed.
  query_ = std::make_unique<kdb::TKDBQuery>(nullptr);
  query_->SetSessionName(pos_.wwTBLPat->SessionName());
  query_->SetDatabaseName(pos_.wwTBLPat->DatabaseName());
  query_->SetSQL({"select Num, FirstName, LastNames from pat", "where statement = 'H'",
                  "order by LastNames, FirstName"});
  query_->Open();
  source_->SetDataSet(query_.get());
  wwDBGrid1.SetDataSource(source_.get());
  wwDBGrid1.SetFocus();
}

void TFindHotelF::Choose() {
  // With an empty list TblPatNum is left untouched. The callers compare it with 0 to learn whether
  // somebody was picked and do not look at the modal result.
  if (query_ && !query_->Eof()) {
    TblPatNum = query_->FieldByName("Num").AsLargeInt();
    TblPatFirstName = query_->FieldByName("FirstName").AsString();
    Edit1.Text = std::to_string(TblPatNum);
  }
  wwDBGrid1.SetDataSource(nullptr);
  ModalResult = ui::mrOk;
}

// ---- department list ----

TDepartF::TDepartF(app::TPosF& pos) : ui::Form("TDepartF", "DepartF"), pos_(pos) {
  Caption = "Departments";
  SetBounds(280, 160, 360, 360);
  wwDBGrid1.SetBounds(8, 8, 340, 280);
  BtnSave.SetBounds(8, 296, 130, 28);
  source_ = std::make_unique<kdb::TDataSource>();
  // The table is opened here and not in FormShow, because THotelF::wwDBEdit3Exit creates this form
  // just to call FindByNumber and does not show it.
  table_ = DataTable(pos_, "HDepartment");
  table_->SetIndexName("Num");
  source_->SetDataSet(table_.get());
  wwDBGrid1.AddColumn("Num", "Num", 50);
  wwDBGrid1.AddColumn("Department", "Department", 170);
  wwDBGrid1.AddColumn("DeptN", "DeptN", 70);
  wwDBGrid1.OnDblClick = [this](ui::Component*) { ModalResult = ui::mrOk; };
  wwDBGrid1.OnKeyPress = [this](ui::Component*, char32_t& k) {
    // Enter chooses a department while whole rows are selected. Once dgEditing is on, the key is
    // left to the cell being edited.
    if (k == '\r' && !(wwDBGrid1.Options & ui::dgEditing)) {
      k = 0;
      ModalResult = ui::mrOk;
    }
  };
  // Editable: cell by cell, Tab moving to the next cell, rather than whole
  // rows chosen.
  const auto editable = [this] {
    wwDBGrid1.Options = (wwDBGrid1.Options | ui::dgEditing | ui::dgTabs) & ~ui::GridOptions(ui::dgRowSelect);
  };
  Menu1.OnClick = [editable](ui::Component*) { editable(); };
  Edit1.OnClick = [this, editable](ui::Component*) {
    editable();
    BtnSave.Visible = true;
  };
  BtnSave.OnClick = [this](ui::Component*) {
    if (table_->State() == kdb::dsEdit || table_->State() == kdb::dsInsert) table_->Post();
  };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
}

void TDepartF::FormShow(ui::Component*) {
  // Each showing starts read-only with the Save button hidden, even if editing was switched on the
  // last time the same form was open.
  BtnSave.Visible = false;
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGrid1.SetDataSource(source_.get());
  table_->First();
  wwDBGrid1.SetFocus();
}

void TDepartF::Current() {
  // A pending edit is posted first, so the fields copied below are saved values. They are what the
  // callers read once the list has closed. Eof together with Bof means an empty table, and then
  // the fields keep what they held.
  if (table_->State() == kdb::dsEdit || table_->State() == kdb::dsInsert) table_->Post();
  if (table_->Eof() && table_->Bof()) return;
  TblHDeptNum = table_->FieldByName("Num").AsInteger();
  TblHDeptDepartment = table_->FieldByName("Department").AsString();
  TblHDeptDeptN = table_->FieldByName("DeptN").AsInteger();
}

bool TDepartF::FindByNumber(int num) {
  // Cleared before the search so that a miss reads as department 0 without a name.
  // THotelF::wwDBEdit3Exit counts on that when the box is empty or holds 0 and copies these values
  // into its own fields.
  TblHDeptNum = 0;
  TblHDeptDepartment.clear();
  TblHDeptDeptN = 0;
  // A number that names no department finds none: filing the tickets under
  // whatever row the list stands on would charge the wrong department.
  const bool found = table_->Locate("Num", TKDBVariant::Integer(num), 0);
  if (found) Current();
  return found;
}

void TDepartF::FormClose(ui::Component*, ui::CloseAction&) {
  // This runs however the list is closed, so the row under the cursor is taken even without Enter
  // or a double click. Number 0 with no name counts as no choice and leaves the main window's
  // department alone.
  Current();
  wwDBGrid1.SetDataSource(nullptr);
  if (TblHDeptNum == 0 && TblHDeptDepartment.empty()) return;
  pos_.HDepart = TblHDeptNum;
  pos_.LabDep.Caption = TblHDeptDepartment;
  // The ticket takes the department's name only while it is being written.
  kdb::TKDBTable& inv = *pos_.wwTBLInv;
  if (inv.Active() && (inv.State() == kdb::dsEdit || inv.State() == kdb::dsInsert))
    inv.FieldByName("PatName").SetAsString(TblHDeptDepartment);
}

// ---- hotel order entry ----

THotelF::THotelF(app::TPosF& pos) : ui::Form("THotelF", "HotelF"), pos_(pos) {
  Caption = "Hotel";
  SetBounds(260, 150, 470, 300);
  Label1.SetBounds(12, 16, 70, 20);
  wwDBEdit1.SetBounds(90, 12, 110, 24);
  wwDBEdit1.MaxLength = 11;
  SBsearchH.SetBounds(210, 12, 70, 24);
  wwDBEdit2.SetBounds(90, 42, 250, 24);
  wwDBEdit2.Enabled = false;
  Label2.SetBounds(12, 76, 70, 20);
  Edit1.SetBounds(90, 72, 80, 24);
  Edit1.Enabled = false;
  Label3.SetBounds(12, 108, 75, 20);
  wwDBEdit3.SetBounds(90, 104, 50, 24);
  wwDBEdit3.MaxLength = 2;
  SpeedButton1.SetBounds(150, 100, 80, 32);
  Edit2.SetBounds(240, 104, 200, 24);
  Edit2.Enabled = false;
  LabPcsXM.SetBounds(90, 140, 80, 20);
  SBPcsXM.SetBounds(180, 136, 90, 24);
  Label4.SetBounds(12, 168, 440, 34);
  CheckBox1.SetBounds(12, 214, 160, 22);
  BitBtn1.SetBounds(250, 246, 90, 30);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn2.SetBounds(350, 246, 90, 30);
  BitBtn2.ModalResult = ui::mrCancel;
  wwDBEdit1.OnExit = [this](ui::Component* s) { wwDBEdit1Exit(s); };
  wwDBEdit1.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      k = 0;
      // Moving the focus makes the box lose it, and its OnExit looks the client up. Enter
      // therefore takes the same path as Tab or a mouse click.
      wwDBEdit3.SetFocus();
    }
  };
  // FormShow disables OK, and reaching the department box enables it. By then the client box has
  // been left and its number looked up.
  wwDBEdit3.OnEnter = [this](ui::Component*) { BitBtn1.Enabled = true; };
  wwDBEdit3.OnExit = [this](ui::Component* s) { wwDBEdit3Exit(s); };
  wwDBEdit3.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      k = 0;
      SelectNext();
    }
  };
  SBsearchH.OnClick = [this](ui::Component* s) { SBsearchHClick(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SBPcsXM.OnClick = [this](ui::Component* s) { SBPcsXMClick(s); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
}

void THotelF::FormShow(ui::Component*) {
  LabPcsXM.Caption = "";
  BitBtn1.Enabled = false;
  Edit1.Text = "";
  priceTable_.clear();
  // The hotel state of the main window is dropped as soon as the form opens. Closing it without a
  // client therefore ends hotel mode, since FormClose hands billto, still 0, to SetHotelMode.
  pos_.HDepart = 0;
  pos_.HotelNameS.clear();
  pos_.HotelPL.clear();
  pos_.billto = 0;
  wwDBEdit3.Text = "0";
  wwDBEdit1.Text = "";
  wwDBEdit2.Text = "";
  Edit2.Text = "";
  // Starts as false, so the box is unticked when the system row cannot be read.
  bool repeat = false;
  Guarded([&] {
    OpenIfClosed(*pos_.wwTblSys);
    repeat = Trim(pos_.wwTblSys->FieldByName("RepeateOperator").AsString()) == "R";
  });
  CheckBox1.Checked = repeat;
  wwDBEdit1.SetFocus();
}

void THotelF::wwDBEdit1Exit(ui::Component*) {
  // An empty box may be left freely; a number that does not parse or names no client is wiped and
  // the focus pulled back.
  if (Trim(wwDBEdit1.Text()).empty()) return;
  const auto num = ParseAccountNumber(wwDBEdit1.Text());
  const Client c = num ? FindClient(pos_, *num) : Client{};
  if (!c.found) {
    wwDBEdit1.Text = "";
    wwDBEdit2.Text = "";
    wwDBEdit1.SetFocus();
    return;
  }
  // `found` can be true only when `num` holds a value, so the dereference below is covered. The
  // price list and number go straight to the main window, where SBPcsXMClick and FormClose read
  // them.
  wwDBEdit2.Text = Trim(c.first) + c.last;
  priceTable_ = c.ptable;
  pos_.HotelPL = c.ptable;
  Edit1.Text = c.ptable;
  pos_.billto = *num;
}

void THotelF::SBsearchHClick(ui::Component*) {
  auto find = ui::CreateForm<TFindHotelF>(pos_);
  find->ShowModal();
  if (find->TblPatNum == 0) return;
  wwDBEdit1.Text = std::to_string(find->TblPatNum);
  wwDBEdit2.Text = find->TblPatFirstName;
  // The focus goes to the number box so that leaving it runs wwDBEdit1Exit. That step loads the
  // price list and replaces the first name set above with the full name.
  wwDBEdit1.SetFocus();
}

void THotelF::SpeedButton1Click(ui::Component*) {
  auto list = ui::CreateForm<TDepartF>(pos_);
  list->ShowModal();
  wwDBEdit3.Text = std::to_string(list->TblHDeptNum);
  Edit2.Text = list->TblHDeptDepartment;
  // The detour through the department box matters: when OK takes the focus, leaving the box runs
  // wwDBEdit3Exit, which checks the number, sets DeptN and counts the month's pieces.
  if (!wwDBEdit3.Focused()) wwDBEdit3.SetFocus();
  BitBtn1.Enabled = true;
  BitBtn1.SetFocus();
}

void THotelF::wwDBEdit3Exit(ui::Component*) {
  // The list form serves as a lookup here and is not shown; its constructor has already opened the
  // department table.
  auto list = ui::CreateForm<TDepartF>(pos_);
  const std::string typed = Trim(wwDBEdit3.Text());
  const int number = DepartmentNumber(typed).value_or(-1);
  // -1 stands for text that is no department number. An empty box or 0 means no department and
  // passes without a matching row; any other entry that finds nothing is reported, reset to 0 and
  // given the focus again.
  if (!list->FindByNumber(number) && !(typed.empty() || number == 0)) {
    ui::ShowMessage(
        app::InScreenLanguage("Departamento " + typed + " no existe", "Department " + typed + " not found"));
    wwDBEdit3.Text = "0";
    Edit2.Text = std::string();
    DeptN = 0;
    wwDBEdit3.SetFocus();
    return;
  }
  wwDBEdit3.Text = std::to_string(list->TblHDeptNum);
  Edit2.Text = list->TblHDeptDepartment;
  DeptN = list->TblHDeptDeptN;
  SBPcsXMClick(nullptr);
}

void THotelF::SBPcsXMClick(ui::Component*) {
  const auto today = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(ui::App().clock().Now())};
  // The count runs from the first of the month. On 2024-03-17 `first` is 2024-03-01, day 19783
  // after 1970-01-01, and firstDay is 19783 + 25569 = 45352.
  const std::chrono::sys_days first{today.year() / today.month() / 1};
  const double firstDay = double(first.time_since_epoch().count()) + 25569.0;
  std::optional<int> count;
  count = MonthPieces(DatabaseOf(pos_), pos_.billto, Trim(wwDBEdit3.Text()), firstDay);
  LabPcsXM.Caption = count ? std::to_string(*count) : std::string();
  // DeptN acts as the department's monthly limit and 0 switches the message off. With a limit of
  // 500, a count of 500 stays silent and 501 is reported.
  if (count && DeptN > 0 && DeptN < *count) ui::ShowMessage("# Pcs in Month : " + std::to_string(*count));
}

void THotelF::FormClose(ui::Component*, ui::CloseAction&) {
  if (Trim(wwDBEdit3.Text()).empty()) wwDBEdit3.Text = "0";
  // This is applied on any close, Cancel included, since the choices were written to the main
  // window while the form was open. The modal result is looked at further down and governs just
  // the shop-wide option.
  SetHotelMode(pos_, pos_.billto, wwDBEdit2.Text(), pos_.HotelPL, DepartmentNumber(wwDBEdit3.Text()).value_or(0),
               Edit2.Text());
  // The option is the whole shop's and stops the counter asking for the
  // operator: only a manager's OK changes it.
  const std::string value = CheckBox1.Checked() ? "R" : "";
  if (ModalResult() != ui::mrOk || pos_.OperRank < kHotelPostingRank) return;
  Guarded([&] {
    kdb::TKDBTable& sys = *pos_.wwTblSys;
    OpenIfClosed(sys);
    // An unchanged option is not written, which spares an edit of the system row that other
    // workstations share.
    if (Trim(sys.FieldByName("RepeateOperator").AsString()) == value) return;
    sys.Edit();
    sys.FieldByName("RepeateOperator").SetAsString(value);
    sys.Post();
  });
}

// ---- the hotel/AR menu ----

TAR_HotelF::TAR_HotelF(app::TPosF& pos) : ui::Form("TAR_HotelF", "AR_HotelF"), pos_(pos) {
  Caption = "Hotel / AR";
  SetBounds(300, 200, 330, 230);
  BtnVouchers.SetBounds(16, 16, 140, 60);
  BtnHotel.SetBounds(170, 16, 140, 60);
  BtnChange.SetBounds(16, 90, 140, 60);
  BtnVouchers.OnClick = [this](ui::Component*) {
    app::ShowForm("TARhEF", "Conduces", {&pos_, {}});
  };
  BtnHotel.OnClick = [this](ui::Component*) {
    app::ShowForm("THotelF", "Hotel", {&pos_, {}});
    // After the hotel entry the menu closes as well, so the operator is back at the main window.
    // The other two buttons leave the menu open.
    ModalResult = ui::mrOk;
  };
  BtnChange.OnClick = [this](ui::Component*) { app::ShowForm("TChangeCompF", "Cambia Compania", {&pos_, {}}); };
}

// ---- vouchers ----

TARhEF::TARhEF(app::TPosF& pos) : ui::Form("TARhEF", "ARhEF"), pos_(pos) {
  Caption = "Vouchers";
  SetBounds(120, 80, 760, 560);
  Label1.SetBounds(8, 12, 60, 20);
  wwDBEdit1.SetBounds(80, 8, 110, 24);
  wwDBEdit1.MaxLength = 11;
  SpeedButton4.SetBounds(196, 8, 60, 24);
  Label2.SetBounds(8, 42, 70, 20);
  Depart.SetBounds(80, 38, 50, 24);
  Depart.Hint = "The client's route field is used to assing department on Voucher ";
  Depart.ShowHint = true;
  SpeedButton3.SetBounds(136, 38, 60, 24);
  Edit5.SetBounds(200, 38, 160, 24);
  Edit5.Enabled = false;
  Label3.SetBounds(380, 12, 90, 20);
  Edit2.SetBounds(470, 8, 270, 24);
  Edit3.SetBounds(470, 36, 270, 24);
  Edit4.SetBounds(470, 64, 270, 24);
  Label4.SetBounds(8, 72, 70, 20);
  DiscPerc.SetBounds(80, 68, 50, 24);
  Label5.SetBounds(140, 72, 90, 20);
  AsigDep.SetBounds(230, 68, 50, 24);
  AsigDep.MaxLength = 4;  // up to four digits; anything else is not recorded
  NoTaxCheckBox.SetBounds(290, 70, 70, 22);
  wwCheckBox1.SetBounds(8, 100, 110, 22);
  CheckBox1.SetBounds(130, 100, 180, 22);
  SpeedButton2.SetBounds(320, 98, 200, 24);
  SpeedButton1.SetBounds(530, 98, 24, 24);
  Edit1.SetBounds(560, 98, 180, 24);
  Edit1.ReadOnly = true;
  wwDBGrid1.SetBounds(8, 130, 740, 300);
  Button1.SetBounds(8, 440, 130, 32);
  Fdate.SetBounds(160, 444, 110, 24);
  TDate.SetBounds(280, 444, 110, 24);
  SBRep.SetBounds(400, 444, 100, 26);
  BitBtn1.SetBounds(650, 480, 90, 32);
  BitBtn1.ModalResult = ui::mrCancel;
  source_ = std::make_unique<kdb::TDataSource>();
  wwDBGrid1.AddColumn("Num", "Num", 70);
  wwDBGrid1.AddColumn("Pat", "Client", 90);
  wwDBGrid1.AddColumn("Pat2", "Cli2", 40);
  wwDBGrid1.AddColumn("PatName", "Name", 200);
  wwDBGrid1.AddColumn("Date", "Date", 90);
  wwDBGrid1.AddColumn("Oper", "Oper", 40);
  wwDBGrid1.AddColumn("Conv", "Conv", 80);
  wwDBGrid1.AddColumn("Route", "Dep", 50);
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBEdit1.OnEnter = [this](ui::Component* s) { wwDBEdit1Enter(s); };
  wwDBEdit1.OnExit = [this](ui::Component* s) { wwDBEdit1Exit(s); };
  Depart.OnEnter = [this](ui::Component* s) { DepartEnter(s); };
  Depart.OnExit = [this](ui::Component* s) { DepartExit(s); };
  wwCheckBox1.OnClick = [this](ui::Component* s) { wwCheckBox1Click(s); };
  CheckBox1.OnClick = [this](ui::Component* s) { CheckBox1Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SpeedButton1.OnClick = [this](ui::Component*) { Edit1.Text = condition_; };
  SpeedButton4.OnClick = [this](ui::Component*) {
    auto find = ui::CreateForm<TFindHotelF>(pos_);
    find->ShowModal();
    if (find->TblPatNum != 0) wwDBEdit1.Text = std::to_string(find->TblPatNum);
    Depart.SetFocus();
  };
  SpeedButton3.OnClick = [this](ui::Component*) {
    auto list = ui::CreateForm<TDepartF>(pos_);
    list->ShowModal();
    Depart.Text = std::to_string(list->TblHDeptNum);
    Edit5.Text = list->TblHDeptDepartment;
    Edit2.SetFocus();
  };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  SBRep.OnClick = [this](ui::Component* s) { SBRepClick(s); };
  PrintlistofVouchers1.OnClick = [this](ui::Component*) {
    app::ShowForm("TArHinv2Ef", "ARHinv2f", {&pos_, {}});
  };
  TotalByDepartments1.OnClick = [this](ui::Component*) { ChooseReport(""); };
  TotalByCompany1.OnClick = [this](ui::Component*) { ChooseReport("a"); };
  ItemsbyCompxDep1.OnClick = [this](ui::Component*) { ChooseReport("b"); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
}

TARhEF::~TARhEF() {
  // The grid lets go of the data source before the members are destroyed, so it cannot reach one
  // that is already gone.
  wwDBGrid1.SetDataSource(nullptr);
  // Wrapped in Guarded because an exception that leaves a destructor ends the program.
  if (rows_) Guarded([&] { rows_->Close(); });
}

void TARhEF::FormShow(ui::Component*) {
  Fdate.DateTime = DaysAgo(7);
  TDate.DateTime = DaysAgo(0);
  Fdate.Visible = false;
  TDate.Visible = false;
  SBRep.Visible = false;
  SpeedButton2.Visible = false;
  // The table has to be open before ApplyCondition below, which sets the filter and moves the
  // cursor.
  inv_ = DataTable(pos_, "inv");
  inv_->SetIndexName("Patk");
  source_->SetDataSet(inv_.get());
  wwDBGrid1.SetDataSource(source_.get());
  ApplyCondition("");
  wwDBEdit1.SetFocus();
}

void TARhEF::FormClose(ui::Component*, ui::CloseAction&) { wwDBGrid1.SetDataSource(nullptr); }

void TARhEF::ApplyCondition(const std::string& c) {
  // The list's filter is changed here alone, so condition_ is the text of what the grid shows.
  // Button1Click relies on that when it decides whether the list can be posted. An empty text
  // turns filtering off and lists all open tickets.
  condition_ = c;
  inv_->SetFilter(c);
  inv_->SetFiltered(!c.empty());
  inv_->First();
}

void TARhEF::wwDBEdit1Enter(ui::Component*) {
  // Entering the client box starts a new selection from the full list. The check box is then
  // cleared with its handler taken off, because wwCheckBox1Click would build the condition again
  // from the old number still in the box and undo this.
  ApplyCondition("");
  if (wwCheckBox1.Checked()) {
    wwCheckBox1.OnClick = nullptr;  // unchecking here rebuilds nothing
    wwCheckBox1.Checked = false;
    wwCheckBox1.OnClick = [this](ui::Component* s) { wwCheckBox1Click(s); };
  }
  SpeedButton2.Visible = false;
}

void TARhEF::wwDBEdit1Exit(ui::Component*) {
  // FocusTarget is compared with the Cancel button so that leaving the box to close the form
  // starts no lookup.
  if (FocusTarget() == &BitBtn1 || Trim(wwDBEdit1.Text()).empty()) return;
  // The list is filtered even when the client is not found. The name, the address and the marking
  // button are what depend on a hit.
  ApplyCondition(TicketCondition(wwDBEdit1.Text(), Depart.Text(), false));
  const auto num = ParseAccountNumber(wwDBEdit1.Text());
  const Client c = num ? FindClient(pos_, *num) : Client{};
  if (!c.found) return;
  SpeedButton2.Visible = true;
  Edit2.Text = Trim(c.first) + c.last;
  Edit3.Text = c.addr1;
  Edit4.Text = c.addr2;
}

void TARhEF::DepartmentCondition() { ApplyCondition(TicketCondition(wwDBEdit1.Text(), Depart.Text(), false)); }

void TARhEF::DepartEnter(ui::Component*) {
  if (wwCheckBox1.Checked()) wwCheckBox1.Checked = false;  // rebuilds the list without the finished condition
}

void TARhEF::DepartExit(ui::Component*) {
  DepartmentCondition();
  Edit5.Text = DepartmentName(pos_, Depart.Text());
}

void TARhEF::wwCheckBox1Click(ui::Component*) {
  // The text is built afresh from both boxes, so ticking and unticking differ just by the last
  // part: client 500 and department 3 give WhoP=500 and route='3', with " and Conv<>''" added when
  // ticked.
  const std::string c = TicketCondition(wwDBEdit1.Text(), Depart.Text(), wwCheckBox1.Checked());
  ApplyCondition(c);
  if (wwCheckBox1.Checked()) {
    Edit1.Text = c;
    SpeedButton2.Visible = true;
  }
}

void TARhEF::CheckBox1Click(ui::Component*) {
  // Unticked, the list follows the Patk index; ticked, that index is dropped. The filter stays as
  // it is, so the same tickets appear in another order.
  inv_->SetIndexName(CheckBox1.Checked() ? "" : "Patk");
  inv_->First();
}

void TARhEF::SpeedButton2Click(ui::Component*) {
  // Without a data source the grid does not follow the cursor through the changes below; each way
  // out of the method attaches it again.
  wwDBGrid1.SetDataSource(nullptr);
  // The listed tickets are marked together or none is: a ticket held by
  // another workstation leaves the list as it was, to be marked again.
  try {
    app::InTransaction(*inv_->Database(), {"inv"}, [&] {
      // The numbers are gathered before the first change, and each ticket is then located by
      // number. The loop therefore does not depend on where Post leaves the cursor or on how the
      // filter treats the changed row.
      for (int num : ListedTickets()) {
        if (!inv_->Locate("Num", TKDBVariant::Integer(num), 0)) continue;
        inv_->Edit();
        inv_->FieldByName("Conv").SetAsString("A");
        inv_->Post();
      }
    }, true);
  } catch (...) {
    // The cleanup is wrapped in Ignored so that a second failure does not take the place of the
    // first; the closing `throw` passes the original exception on once the grid is attached again.
    app::Ignored([&] {
      if (inv_->State() != kdb::dsBrowse) inv_->Cancel();
      inv_->Refresh();
    });
    wwDBGrid1.SetDataSource(source_.get());
    app::Ignored([&] { inv_->First(); });
    throw;
  }
  wwDBGrid1.SetDataSource(source_.get());
  inv_->First();
}

std::vector<int> TARhEF::ListedTickets() {
  std::vector<int> out;
  // Walks the filtered table, so the result is what the grid lists and in the same order. The
  // cursor ends on the first row, not where it stood.
  for (inv_->First(); !inv_->Eof(); inv_->Next()) out.push_back(inv_->FieldByName("Num").AsInteger());
  inv_->First();
  return out;
}

void TARhEF::BuildRows() {
  // The rows: each listed ticket with its lines.
  if (rows_) rows_->Close();
  rows_ = std::make_unique<kdb::TKDBTable>(nullptr);
  auto& rows = rows_;
  rows->SetSessionName(pos_.wwTBLPat->SessionName());
  rows->SetDatabaseName("Memory");
  rows->SetTableName("HotelVoucherRows");
  // The rows of an earlier print may still exist under this name. Dropping the table keeps them
  // out of the new voucher; rows_ was closed above, so nothing here still holds it open.
  if (rows->Exists()) rows->DeleteTable();
  app::CreateTableFrom(VoucherRowsSpec(), *rows);
  rows->Open();
  auto invl = DataTable(pos_, "invl");
  const bool noTax = NoTaxCheckBox.Checked();
  subTotal_ = kdb::Currency();
  deposits_ = kdb::Currency();
  // The grid is detached so that it does not follow the walk over all listed tickets.
  wwDBGrid1.SetDataSource(nullptr);
  for (inv_->First(); !inv_->Eof(); inv_->Next()) {
    const kdb::TKDBTable& t = *inv_;
    const int num = t.FieldByName("Num").AsInteger();
    const kdb::Currency total = t.FieldByName("Total").AsCurrency();
    subTotal_ += total;
    deposits_ += t.FieldByName("Deposit").AsCurrency();
    // Begins a row with the ticket's columns and leaves it unposted, so that the line's columns
    // can be added before Post.
    auto head = [&] {
      rows->Append();
      rows->FieldByName("Num").SetAsInteger(num);
      rows->FieldByName("Client").SetAsString(t.FieldByName("Pat").AsString() + "-" + t.FieldByName("Pat2").AsString());
      rows->FieldByName("PatName").SetAsString(t.FieldByName("PatName").AsString().substr(0, 40));
      rows->FieldByName("Date").Assign(t.FieldByName("Date"));
      rows->FieldByName("Dept").SetAsString(t.FieldByName("Route").AsString().substr(0, 4));
      rows->FieldByName("Total").SetAsCurrency(total);
      // These are the taxes stored on the ticket, before any voucher discount. The column
      // therefore need not add up to the voucher's own total.
      rows->FieldByName("TotpTax")
          .SetAsCurrency(noTax ? total : total + t.FieldByName("Tax1").AsCurrency() + t.FieldByName("Tax2").AsCurrency());
    };
    invl->SetFilter("Num = " + std::to_string(num));
    invl->SetFiltered(true);
    invl->First();
    if (invl->Eof()) {
      head();
      rows->Post();
    }
    for (; !invl->Eof(); invl->Next()) {
      head();
      const int numi = invl->FieldByName("Numi").AsInteger();
      const int pcs = invl->FieldByName("Totpc1").AsInteger();
      const kdb::Currency chrg = invl->FieldByName("Chrg").AsCurrency();
      rows->FieldByName("Numi").SetAsInteger(numi);
      rows->FieldByName("Desc").SetAsString(invl->FieldByName("Desc").AsString().substr(0, 40));
      rows->FieldByName("Pcs").SetAsInteger(pcs);
      rows->FieldByName("Chrg").SetAsCurrency(chrg);
      // Price times Numi: 3 at 4.50 gives 13.50. A line whose Totpc1 is 0 shows a zero amount,
      // whatever its price.
      rows->FieldByName("Amount").SetAsCurrency(pcs == 0 ? kdb::Currency() : chrg * numi);
      rows->Post();
    }
  }
  wwDBGrid1.SetDataSource(source_.get());
  inv_->First();

}

void TARhEF::PrintVoucher(bool posted) {
  const bool noTax = NoTaxCheckBox.Checked();
  kdb::TKDBTable& sys = *pos_.wwTblSys;
  OpenIfClosed(sys);
  // Button1Click reads the box in the same way for the posting, so the printed and the posted
  // percentage agree; text that does not parse counts as 0 in both.
  const kdb::Currency percent = ParsePercent(DiscPerc.Text()).value_or(kdb::Currency());
  // The first print works its sums out from what BuildRows added up. The posted copy keeps those
  // PostVoucher returned, since tickets may have left the list in between and a new calculation
  // could print figures that were not posted.
  if (!posted)
    Sums = VoucherMath(subTotal_, percent, sys.FieldByName("Tax1").AsFloat(), sys.FieldByName("Tax2").AsFloat(), noTax,
                       deposits_);
  total1 = Sums.Due;
  const std::string names = sys.FieldByName("Inv_Text2").AsString();
  // One system field carries both tax names around a slash: "State/City" gives State for tax 1 and
  // City for tax 2. Without a slash the whole text names tax 1 and tax 2 has no name.
  const auto slash = names.find('/');
  const std::string tax1Name = slash == std::string::npos ? names : names.substr(0, slash);
  const std::string tax2Name = slash == std::string::npos ? std::string() : names.substr(slash + 1, slash + 15);

  rpt::Report rep(rpt::ParseTemplate(kVoucher, "ppVoucher"));
  FillStoreHeader(rep, sys);
  // The picture is looked for in the working directory. Without it the Logo item stays hidden, as
  // the template has it.
  if (std::filesystem::exists("logo.jpg")) {
    rep.Component("Logo").File = (std::filesystem::current_path() / "logo.jpg").string();
    rep.Component("Logo").Visible = true;
  }
  rep.Component("VoucherNum").Caption = std::to_string(VoucherNumber);
  rep.Component("Printed").Caption = PrintedText();
  rep.Component("PrintedFoot").Caption = rep.Component("Printed").Caption;
  rep.Component("Posted").Visible = posted;
  rep.Component("Info1").Caption = Edit2.Text();
  rep.Component("Info2").Caption = Edit3.Text();
  rep.Component("Info3").Caption = Edit4.Text();
  rep.Component("DeptNum").Caption = Trim(Depart.Text());
  rep.Component("DeptName").Caption = Edit5.Text();
  rep.Component("SubTotal").Caption = SignedMoney(Sums.SubTotal);
  rep.Component("DiscLabel").Caption = "Discount % " + DiscPerc.Text();
  rep.Component("Discount").Caption = SignedMoney(Sums.Discount);
  rep.Component("Net").Caption = SignedMoney(Sums.Net);
  rep.Component("Tax1Name").Caption = tax1Name;
  rep.Component("Tax2Name").Caption = tax2Name;
  rep.Component("Tax1").Caption = SignedMoney(Sums.Tax1);
  rep.Component("Tax2").Caption = SignedMoney(Sums.Tax2);
  rep.Component("VoucherTotal").Caption = SignedMoney(Sums.Total);
  rep.Component("Deposits").Caption = SignedMoney(Sums.Deposits);
  rep.Component("Due").Caption = SignedMoney(Sums.Due);
  rep.SetDataSet(rows_.get());
  Preview(rep, 2);
}

void TARhEF::Button1Click(ui::Component*) {
  // The answer also decides what follows: just a list that holds the finished condition can be
  // posted, so with No and the box unticked the voucher is printed and left at that.
  if (ui::MessageDlg("Only finished one?", ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes &&
      !HasFinishedCondition(condition_))
    ApplyCondition(condition_.empty() ? "Conv<>''" : condition_ + " and Conv<>''");
  // What the voucher would be numbered; the number is taken only when it is posted.
  auto condNum = DataTable(pos_, "CondNum");
  VoucherNumber = PeekNextNumber(*condNum, "ConduceNum");
  condNum->Close();
  // Has to run before the print: it makes the rows the report reads and adds up the subtotal and
  // the deposits that PrintVoucher starts from.
  BuildRows();
  if (ListedTickets().empty()) {
    // As the AR invoice: nothing listed, nothing printed, no number used.
    ui::ShowMessage("No hay ordenes en la lista: nada que imprimir ni guardar.");
    return;
  }
  PrintVoucher(false);
  // A print is given for any list that has tickets. Posting also needs a client number and the
  // finished condition, otherwise the work ends here.
  if (Trim(wwDBEdit1.Text()).empty() || !HasFinishedCondition(condition_)) {
    wwDBEdit1.SetFocus();
    return;
  }
  if (ui::MessageDlg("Do you want to post this voucher?", ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  if (!MayPost(pos_)) return;
  VoucherPosting in;
  // The numbers come from the list as it stands after the print and the question. PostVoucher
  // looks each of them up again inside its transaction and passes over those no longer open.
  in.Tickets = ListedTickets();
  in.BillTo = ParseAccountNumber(wwDBEdit1.Text()).value_or(0);
  in.Percent = ParsePercent(DiscPerc.Text()).value_or(kdb::Currency());
  kdb::TKDBTable& sys = *pos_.wwTblSys;
  // The system table can be read directly because PrintVoucher has opened it.
  in.Rate1 = sys.FieldByName("Tax1").AsFloat();
  in.Rate2 = sys.FieldByName("Tax2").AsFloat();
  in.NoTax = NoTaxCheckBox.Checked();
  // Text other than up to four digits becomes empty, and PostVoucher then records the department
  // of the first open ticket.
  in.AssignDepart = ParseDepartment(AsigDep.Text()).value_or("");
  in.Today = Today();
  in.Now = TimeOfDay();
  in.Shift = app::WorkstationShift(pos_);
  in.Wsid = app::WorkstationNumberOf(pos_.VariablesF ? pos_.VariablesF->WSIDLab : std::string());
  PostedVoucher posted;
  try {
    posted = PostVoucher(DatabaseOf(pos_), in);
  } catch (const std::exception& e) {
    // PostVoucher runs as one transaction, so nothing has been posted at this point. The tickets
    // are still listed and the operator can start again.
    ui::ShowMessage("error posting to historic file\n" + std::string(e.what()));
    return;
  }
  // The posted copy: the tickets as they were listed (those another
  // workstation took meanwhile left out) under the number the posting took.
  VoucherNumber = posted.Number;
  Sums = posted.Sums;
  // The loop header has no Next because Delete brings the following row under the cursor. Stepping
  // on after a delete would skip a row.
  for (rows_->First(); !rows_->Eof();) {
    const int num = rows_->FieldByName("Num").AsInteger();
    if (std::find(posted.Posted.begin(), posted.Posted.end(), num) == posted.Posted.end()) rows_->Delete();
    else rows_->Next();
  }
  PrintVoucher(true);
  ui::ShowMessage("Comduce Guardado");
  // The posting deleted the tickets through table objects of its own, so this one must read again
  // before they leave the grid.
  inv_->Refresh();
  wwDBEdit1.SetFocus();
}

// ---- the history reports ----

namespace {

// One layout serves two reports. The calc items ask the handlers that SBRepClick registers as
// GroupName, Col1 and Col2, and the groups follow GroupKey, an alias the query gives to Department
// or to WhoP.
constexpr const char* kByDepartment = R"({
  "format": 1, "title": "By Department",
  "page": {"width": 215.9, "height": 279.4, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [
   {"kind": "title", "name": "Title", "height": 30, "items": [
    {"kind": "text", "name": "StoreName", "x": 0, "y": 0, "w": 120, "h": 7, "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Add1", "x": 0, "y": 7, "w": 120, "h": 5},
    {"kind": "text", "name": "Add2", "x": 0, "y": 12, "w": 120, "h": 5},
    {"kind": "text", "name": "Add3", "x": 0, "y": 17, "w": 120, "h": 5},
    {"kind": "text", "name": "TitleText", "x": 120, "y": 0, "w": 82, "h": 8, "align": "right",
     "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Period", "x": 120, "y": 9, "w": 82, "h": 5, "align": "right"}
   ]},
   {"kind": "header", "name": "Heads", "height": 7, "items": [
    {"kind": "text", "name": "Head1", "x": 0, "y": 1, "w": 60, "h": 5, "font": {"bold": true}},
    {"kind": "text", "name": "Head2", "x": 62, "y": 1, "w": 50, "h": 5, "font": {"bold": true}},
    {"kind": "text", "name": "Head3", "x": 114, "y": 1, "w": 40, "h": 5, "align": "right", "font": {"bold": true}},
    {"kind": "text", "name": "Head4", "x": 156, "y": 1, "w": 46, "h": 5, "align": "right", "font": {"bold": true}}
   ]},
   {"kind": "groupHeader", "name": "GroupHead", "group": "GroupKey", "height": 6, "items": [
    {"kind": "calc", "name": "GroupName", "event": "GroupName", "x": 0, "y": 0, "w": 120, "h": 5,
     "font": {"bold": true}}
   ]},
   {"kind": "detail", "name": "Detail", "height": 5, "items": [
    {"kind": "calc", "name": "Col1", "event": "Col1", "x": 0, "y": 0, "w": 60, "h": 5},
    {"kind": "calc", "name": "Col2", "event": "Col2", "x": 62, "y": 0, "w": 50, "h": 5},
    {"kind": "field", "field": "Pieces", "x": 114, "y": 0, "w": 40, "h": 5, "align": "right"},
    {"kind": "field", "field": "Total", "format": "#,##0.00", "x": 156, "y": 0, "w": 46, "h": 5, "align": "right"}
   ]},
   {"kind": "groupFooter", "name": "GroupFoot", "group": "GroupKey", "height": 7, "items": [
    {"kind": "sum", "field": "Pieces", "x": 114, "y": 1, "w": 40, "h": 5, "align": "right"},
    {"kind": "sum", "field": "Total", "format": "$#,##0.00", "x": 156, "y": 1, "w": 46, "h": 5, "align": "right"}
   ]},
   {"kind": "summary", "name": "Summary", "height": 10, "items": [
    {"kind": "text", "name": "SumLabel", "x": 0, "y": 2, "w": 60, "h": 5, "font": {"bold": true}},
    {"kind": "sum", "field": "Pieces", "x": 114, "y": 2, "w": 40, "h": 5, "align": "right", "font": {"bold": true}},
    {"kind": "sum", "field": "Total", "format": "$#,##0.00", "x": 156, "y": 2, "w": 46, "h": 5, "align": "right",
     "font": {"bold": true}}
   ]}
  ]
})";

// Items by company and department: the company's and the department's
// sums close their groups, and each page ends with the sums of its own
// rows.
constexpr const char* kItemsByCompany = R"({
  "format": 1, "title": "Items by Company and Dept",
  "page": {"width": 215.9, "height": 279.4, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [
   {"kind": "title", "name": "Title", "height": 30, "items": [
    {"kind": "text", "name": "StoreName", "x": 0, "y": 0, "w": 120, "h": 7, "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Add1", "x": 0, "y": 7, "w": 120, "h": 5},
    {"kind": "text", "name": "Add2", "x": 0, "y": 12, "w": 120, "h": 5},
    {"kind": "text", "name": "Add3", "x": 0, "y": 17, "w": 120, "h": 5},
    {"kind": "text", "name": "TitleText", "x": 110, "y": 0, "w": 92, "h": 8, "align": "right",
     "text": "Items by Company and Dept", "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Period", "x": 100, "y": 9, "w": 102, "h": 5, "align": "right"}
   ]},
   {"kind": "header", "name": "Heads", "height": 7, "items": [
    {"kind": "text", "x": 0, "y": 1, "w": 30, "h": 5, "text": "MenuCode", "font": {"bold": true}},
    {"kind": "text", "x": 114, "y": 1, "w": 40, "h": 5, "text": "pcs", "align": "right", "font": {"bold": true}},
    {"kind": "text", "x": 156, "y": 1, "w": 46, "h": 5, "text": "total", "align": "right", "font": {"bold": true}}
   ]},
   {"kind": "groupHeader", "name": "CompanyHead", "group": "WhoP", "height": 7, "items": [
    {"kind": "calc", "name": "CompanyName", "event": "CompanyName", "x": 0, "y": 1, "w": 140, "h": 5,
     "font": {"bold": true}}
   ]},
   {"kind": "groupHeader", "name": "DeptHead", "group": "DeptN", "height": 6, "items": [
    {"kind": "calc", "name": "DeptName", "event": "DeptName", "x": 6, "y": 0, "w": 120, "h": 5,
     "font": {"italic": true}}
   ]},
   {"kind": "detail", "name": "Detail", "height": 5, "items": [
    {"kind": "calc", "name": "MenuCode", "event": "MenuCode", "x": 10, "y": 0, "w": 22, "h": 5},
    {"kind": "calc", "name": "Description", "event": "Description", "x": 34, "y": 0, "w": 78, "h": 5},
    {"kind": "field", "field": "pcs", "x": 114, "y": 0, "w": 40, "h": 5, "align": "right"},
    {"kind": "field", "field": "total", "format": "#,##0.00", "x": 156, "y": 0, "w": 46, "h": 5, "align": "right"}
   ]},
   {"kind": "groupFooter", "name": "DeptFoot", "group": "DeptN", "height": 7, "items": [
    {"kind": "line", "x": 114, "y": 0.5, "w": 88, "h": 0, "pen": 0.2},
    {"kind": "sum", "name": "DeptPcs", "field": "pcs", "x": 114, "y": 1, "w": 40, "h": 5, "align": "right"},
    {"kind": "sum", "name": "DeptTotal", "field": "total", "format": "#,##0.00", "x": 156, "y": 1, "w": 46, "h": 5,
     "align": "right"}
   ]},
   {"kind": "groupFooter", "name": "CompanyFoot", "group": "WhoP", "height": 8, "items": [
    {"kind": "line", "x": 114, "y": 0.5, "w": 88, "h": 0, "pen": 0.4},
    {"kind": "sum", "name": "CompanyPcs", "field": "pcs", "x": 114, "y": 1, "w": 40, "h": 5, "align": "right",
     "font": {"bold": true}},
    {"kind": "sum", "name": "CompanyTotal", "field": "total", "format": "$#,##0.00", "x": 156, "y": 1, "w": 46,
     "h": 5, "align": "right", "font": {"bold": true}}
   ]},
   {"kind": "footer", "name": "PageFoot", "height": 7, "items": [
    {"kind": "line", "x": 114, "y": 0.5, "w": 88, "h": 0, "pen": 0.2},
    {"kind": "sum", "name": "PagePcs", "field": "pcs", "x": 114, "y": 1, "w": 40, "h": 5, "align": "right"},
    {"kind": "sum", "name": "PageTotal", "field": "total", "format": "#,##0.00", "x": 156, "y": 1, "w": 46, "h": 5,
     "align": "right"}
   ]}
  ]
})";

std::string HotelShortDate(double day) {
  // The reverse of DayNumberOf: 45352 less 25569 is 19783 days after 1970-01-01, which is
  // 2024-03-01. The cast cuts off a time of day first.
  return DateText(ui::DateTime(std::chrono::days(std::int64_t(day) - 25569)));
}

// The company's price table: a plain name of a folder beside the data
// folder, where the price editor makes it; empty when there is none.
std::string CompanyPriceFolder(const std::string& dataFolder, const std::string& code) {
  return app::ExistingPriceTableFolder(dataFolder, code);
}

}  // namespace

void TARhEF::ChooseReport(const std::string& kind) {
  // The kind steers SBRepClick: empty reports by department, "a" by company and "b" items by
  // company and department. Nothing runs yet; the date boxes and the report button are shown so
  // that a period can be chosen.
  byCompany = kind;
  Fdate.Visible = true;
  TDate.Visible = true;
  SBRep.Visible = true;
}

void TARhEF::SBRepClick(ui::Component*) {
  if (byCompany == "b") {
    ItemsReport();
    return;
  }
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  OpenIfClosed(pat);
  auto q = std::make_unique<kdb::TKDBQuery>(nullptr);
  q->SetSessionName(pat.SessionName());
  q->SetDatabaseName(pat.DatabaseName());
  // The company report groups by WhoP, so its select list starts with that column. The department
  // report leaves it out and has one row per route and date.
  const std::string first = byCompany == "a" ? "WhoP, " : "";
  // Route is text and the department's number an integer, hence the cast in the join. History rows
  // whose route matches no department fall out of the report.
  q->SetSQL({"select " + first + "route as DeptN, Department, date, sum(total + tax1 + tax2) as Total,",
             "sum(toti) as Pieces, " + std::string(byCompany == "a" ? "WhoP" : "Department") + " as GroupKey",
             "from hist, hdepartment", "where hdepartment.num = cast(route as integer)", "and date >= :fromD",
             "and date <= :ToD", byCompany == "a" ? "group by WhoP, route" : "group by route, date"});
  // Both bounds are whole day numbers and both are inclusive, so the same date in the two boxes
  // reports one day.
  q->ParamByName("fromD").SetAsDateTime(DayNumberOf(Fdate.DateTime()));
  q->ParamByName("ToD").SetAsDateTime(DayNumberOf(TDate.DateTime()));
  q->Open();
  rpt::Report rep(rpt::ParseTemplate(kByDepartment, "ppHotelReport"));
  FillStoreHeader(rep, *pos_.wwTblSys);
  const std::string from = DateText(Fdate.DateTime()), to = DateText(TDate.DateTime());
  rep.Component("Period").Caption = "From " + from + " To " + to;
  if (byCompany.empty()) {
    rep.Component("TitleText").Caption = "By Department";
    rep.Component("Head1").Caption = "Date";
    rep.Component("Head2").Caption = "DeptN";
    // The handlers keep a bare pointer to the query. `q` is declared before `rep` and so outlives
    // it, and the event reads whatever row the report stands on.
    rep.On("GroupName", [q = q.get()](rpt::EventContext& e) { e.Value = q->FieldByName("Department").AsString(); });
    rep.On("Col1", [q = q.get()](rpt::EventContext& e) { e.Value = HotelShortDate(q->FieldByName("date").AsFloat()); });
    rep.On("Col2", [q = q.get()](rpt::EventContext& e) { e.Value = q->FieldByName("DeptN").AsString(); });
  } else {
    rep.Component("TitleText").Caption = "Report By Company";
    rep.Component("Head1").Caption = "Department";
    rep.Component("SumLabel").Caption = "No tax";
    rep.On("GroupName", [this, q = q.get()](rpt::EventContext& e) {
      // The query yields just the company's number, so the name is looked up when the group
      // heading is printed. A number without a client prints dots.
      const Client c = FindClient(pos_, q->FieldByName("WhoP").AsLargeInt());
      e.Value = c.found ? Trim(c.first) + c.last : "....";
    });
    rep.On("Col1", [q = q.get()](rpt::EventContext& e) {
      e.Value = q->FieldByName("DeptN").AsString() + " " + q->FieldByName("Department").AsString();
    });
    rep.On("Col2", [](rpt::EventContext& e) { e.Value = ""; });
  }
  rep.SetDataSet(q.get());
  Preview(rep, 1);
}

void TARhEF::ItemsReport() {
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  OpenIfClosed(pat);
  auto q = std::make_unique<kdb::TKDBQuery>(nullptr);
  q->SetSessionName(pat.SessionName());
  q->SetDatabaseName(pat.DatabaseName());
  // Ordered as grouped, so each company and department is one group of the
  // report.
  q->SetSQL({"select WhoP, route as DeptN, histl.menunum, MenuOpt, sum(histl.numi * histl.totpc1) as pcs,",
             "sum(histl.ext) as total", "from hist, histl", "where histl.num = hist.num", "and date >= :fdate",
             "and date <= :tdate", "group by whop, route, histl.menunum, menuopt",
             "order by whop, route, histl.menunum, menuopt"});
  q->ParamByName("fdate").SetAsDateTime(DayNumberOf(Fdate.DateTime()));
  q->ParamByName("tdate").SetAsDateTime(DayNumberOf(TDate.DateTime()));
  // No row count is tested, so a period without history still goes to the preview, with an empty
  // body.
  q->Open();
  rpt::Report rep(rpt::ParseTemplate(kItemsByCompany, "ppHotelItems"));
  FillStoreHeader(rep, *pos_.wwTblSys);
  rep.Component("Period").Caption = "From " + DateTimeText(Fdate.DateTime()) + " To " + DateTimeText(TDate.DateTime());
  rep.On("CompanyName", [this, q = q.get()](rpt::EventContext& e) {
    const Client c = FindClient(pos_, q->FieldByName("WhoP").AsLargeInt());
    // The company's price code follows its name. For a client that is not found the dots stand
    // alone, because `ptable` is empty in a default Client.
    e.Value = (c.found ? Trim(c.first) + c.last : std::string("...")) + "  " + c.ptable;
  });
  rep.On("DeptName", [this, q = q.get()](rpt::EventContext& e) {
    const std::string dept = Trim(q->FieldByName("DeptN").AsString());
    const std::string name = DepartmentName(pos_, dept);
    // A department without a row still prints its number, followed by a placeholder, so its items
    // keep a heading.
    e.Value = dept + " " + (name.empty() ? "...d" : name);
  });
  rep.On("MenuCode", [q = q.get()](rpt::EventContext& e) {
    e.Value = q->FieldByName("menunum").AsString() + "-" + q->FieldByName("MenuOpt").AsString();
  });
  // The description from the company's own price list, looked up again
  // whenever the report reaches another company.
  std::string lastCompany;
  std::unique_ptr<kdb::TKDBTable> prices;
  // `lastCompany` and `prices` are captured by reference and keep their state from row to row. A
  // price table is opened when WhoP changes and not for each item, which works because the query
  // is ordered by whop.
  rep.On("Description", [this, q = q.get(), &lastCompany, &prices](rpt::EventContext& e) {
    const std::string who = q->FieldByName("WhoP").AsString();
    if (who != lastCompany || !prices) {
      lastCompany = who;
      const Client c = FindClient(pos_, q->FieldByName("WhoP").AsLargeInt());
      const std::string folder = CompanyPriceFolder(pos_.DataFolder, c.ptable);
      if (folder.empty() && !c.ptable.empty()) ui::ShowMessage(c.ptable + " Not found will use default prices");
      prices = std::make_unique<kdb::TKDBTable>(nullptr);
      prices->SetSessionName(pos_.wwTBLPat->SessionName());
      // Without a folder of its own the company uses the "pricel" table of the data folder. The
      // message above appears just for a company that has a price code; one with an empty code
      // takes the default without notice.
      prices->SetDatabaseName(folder.empty() ? pos_.wwTBLPat->DatabaseName() : folder);
      prices->SetTableName("pricel");
      Guarded([&] { prices->Open(); });
    }
    // Cleared first, so an item missing from the price list, or a list that could not be opened,
    // prints a blank and not the description of the item before.
    e.Value.clear();
    if (prices->Active() &&
        prices->Locate("Num;MenuPosition", {TKDBVariant::Integer(q->FieldByName("menunum").AsInteger()),
                                            TKDBVariant::Integer(q->FieldByName("MenuOpt").AsInteger())}, 0))
      e.Value = prices->FieldByName("Description").AsString();
  });
  rep.SetDataSet(q.get());
  Preview(rep, 1);
}

// ---- the hotel invoice ----

TArHinv2Ef::TArHinv2Ef(app::TPosF& pos) : ui::Form("TArHinv2Ef", "ARHinv2Ef"), pos_(pos) {
  Caption = "ARHinv2f";
  SetBounds(140, 90, 640, 520);
  Label1.SetBounds(8, 12, 60, 20);
  wwDBEdit1.SetBounds(80, 8, 110, 24);
  wwDBEdit1.MaxLength = 11;
  SpeedButton3.SetBounds(196, 8, 60, 24);
  Label2.SetBounds(8, 42, 70, 20);
  Depart.SetBounds(80, 38, 50, 24);
  SpeedButton4.SetBounds(136, 38, 60, 24);
  Label3.SetBounds(300, 12, 90, 20);
  Edit1.SetBounds(390, 8, 230, 24);
  Edit5.SetBounds(390, 36, 230, 24);
  Edit6.SetBounds(390, 64, 230, 24);
  Label4.SetBounds(8, 72, 60, 20);
  DiscPerc.SetBounds(80, 68, 50, 24);
  Label5.SetBounds(8, 102, 60, 20);
  wwDBDateTimePicker2.SetBounds(80, 98, 110, 24);
  Label6.SetBounds(200, 102, 90, 20);
  CutDate.SetBounds(290, 98, 110, 24);
  CheckBox1.SetBounds(410, 100, 150, 22);
  wwDBGrid1.SetBounds(8, 130, 620, 290);
  SpeedButton1.SetBounds(8, 426, 24, 24);
  SpeedButton2.SetBounds(40, 426, 80, 24);
  Button1.SetBounds(8, 460, 130, 32);
  BitBtn1.SetBounds(530, 460, 90, 32);
  BitBtn1.ModalResult = ui::mrCancel;
  source_ = std::make_unique<kdb::TDataSource>();
  wwDBGrid1.AddColumn("CondNum", "Voucher", 80);
  wwDBGrid1.AddColumn("Date", "Date", 90);
  wwDBGrid1.AddColumn("Company", "Company", 90);
  wwDBGrid1.AddColumn("Depart", "Depart", 60);
  wwDBGrid1.AddColumn("Total", "Total", 100).DisplayFormat = "#,##0.00";
  wwDBGrid1.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBEdit1.OnExit = [this](ui::Component* s) { wwDBEdit1Exit(s); };
  Depart.OnExit = [this](ui::Component* s) { DepartExit(s); };
  // Leaving the date box, closing its calendar and clicking the check box all rebuild the list
  // with the cut-off date. Leaving the client or department box rebuilds it without the date.
  CutDate.OnExit = [this](ui::Component* s) { CutDateExit(s); };
  CutDate.OnCloseUp = [this](ui::Component* s) { CutDateExit(s); };
  CheckBox1.OnClick = [this](ui::Component* s) { CutDateExit(s); };
  SpeedButton3.OnClick = [this](ui::Component*) {
    auto find = ui::CreateForm<TFindHotelF>(pos_);
    find->ShowModal();
    if (find->TblPatNum != 0) wwDBEdit1.Text = std::to_string(find->TblPatNum);
    Depart.SetFocus();
  };
  SpeedButton4.OnClick = [this](ui::Component*) {
    auto list = ui::CreateForm<TDepartF>(pos_);
    list->ShowModal();
    Depart.Text = std::to_string(list->TblHDeptNum);
    DiscPerc.SetFocus();
  };
  SpeedButton1.OnClick = [this](ui::Component*) { wwDBGrid1.Options = wwDBGrid1.Options | ui::dgEditing; };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
}

TArHinv2Ef::~TArHinv2Ef() { wwDBGrid1.SetDataSource(nullptr); }

void TArHinv2Ef::FormShow(ui::Component*) {
  cond_ = DataTable(pos_, "Cond");
  source_->SetDataSet(cond_.get());
  wwDBGrid1.SetDataSource(source_.get());
  // Ticking the box with its handler attached would run CutDateExit and filter the list before
  // CutDate has been given today's date.
  CheckBox1.OnClick = nullptr;
  CheckBox1.Checked = true;
  CheckBox1.OnClick = [this](ui::Component* s) { CutDateExit(s); };
  CutDate.DateTime = ui::App().clock().Now();
  wwDBDateTimePicker2.DateTime = ui::App().clock().Now();
  // 0 means that no number has been shown yet; Button1Click then looks up the next one.
  InvoiceNumber = 0;
  wwDBEdit1.SetFocus();
}

void TArHinv2Ef::FormClose(ui::Component*, ui::CloseAction&) {
  wwDBGrid1.SetDataSource(nullptr);
  try {
    // cond_ is created in FormShow, so it can still be empty here. A failure to close is reported
    // and does not keep the form from closing.
    if (cond_) cond_->Close();
  } catch (const std::exception&) {
    ui::ShowMessage("problem closing files");
  }
}

void TArHinv2Ef::Rebuild(bool withDate) {
  std::string cutOff;
  if (withDate) {
    // The date is split because CutOffLiteral writes its parts without leading zeros. The
    // comparison is Date<=, so vouchers of the cut-off day itself are listed.
    const std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(CutDate.DateTime())};
    cutOff = CutOffLiteral(int(d.year()), int(unsigned(d.month())), int(unsigned(d.day())));
    // With neither company nor department the list stays as it was.
    if (!ParseAccountNumber(wwDBEdit1.Text()) && !ParseDepartment(Depart.Text())) return;
  }
  // Company 500, department 3 and a cut-off of 5 March 2024 with the box ticked give company=500
  // and Depart='3' and Date<='2024-3-5' and filler<>'A'.
  condition_ = VoucherCondition(wwDBEdit1.Text(), Depart.Text(), cutOff, CheckBox1.Checked());
  cond_->SetFilter(condition_);
  cond_->SetFiltered(true);
  cond_->First();
}

void TArHinv2Ef::wwDBEdit1Exit(ui::Component*) {
  if (FocusTarget() == &BitBtn1 || Trim(wwDBEdit1.Text()).empty()) return;
  if (const auto num = ParseAccountNumber(wwDBEdit1.Text())) {
    const Client c = FindClient(pos_, *num);
    if (c.found) {
      Edit1.Text = Trim(c.first) + " " + c.last;
      Edit5.Text = c.addr1;
      Edit6.Text = c.addr2;
    }
  }
  Rebuild(false);
}

void TArHinv2Ef::DepartExit(ui::Component*) { Rebuild(false); }

void TArHinv2Ef::CutDateExit(ui::Component*) { Rebuild(true); }

void TArHinv2Ef::SpeedButton2Click(ui::Component*) {
  // Writes the grid as it stands, with the filter in force. Where the window has no System object
  // the file is written but not opened.
  rpt::ExportGridHtml(wwDBGrid1, ExportFile);
  if (pos_.System) pos_.System->Open(ExportFile);
}

void TArHinv2Ef::Button1Click(ui::Component*) {
  // One rule for every AR invoice: it prints the number it will take, and
  // takes it (ARnum moved on under the row's lock) only when it is
  // confirmed as printed, so no two invoices share a number and a spoilt
  // print uses none.
  if (InvoiceNumber == 0) {
    auto arnum = DataTable(pos_, "ARnum");
    // The number is kept from click to click, so a copy printed again after a bad print carries
    // the same one. It goes back to 0 once the invoice is recorded or the number turns out to be
    // taken.
    InvoiceNumber = PeekArInvoiceNumber(*arnum);
    arnum->Close();
  }
  const kdb::Currency percent = ParsePercent(DiscPerc.Text()).value_or(kdb::Currency());
  kdb::Currency sum;
  std::vector<int> vouchers;
  wwDBGrid1.SetDataSource(nullptr);
  // One walk gives both the sum and the voucher numbers, so the amount recorded belongs to exactly
  // the vouchers that are marked later.
  for (cond_->First(); !cond_->Eof(); cond_->Next()) {
    sum += cond_->FieldByName("Total").AsCurrency();
    vouchers.push_back(cond_->FieldByName("CondNum").AsInteger());
  }
  if (vouchers.empty()) {
    // As the AR invoice: nothing listed, nothing printed, no number used.
    cond_->First();
    wwDBGrid1.SetDataSource(source_.get());
    ui::ShowMessage("No hay vales en la lista: nada que imprimir ni facturar.");
    return;
  }
  // Taken on the sum and not voucher by voucher, so it is rounded once: 192.60 + 107.40 = 300.00
  // at 5 percent gives 15.00 and a net of 285.00.
  const kdb::Currency discount = PercentOf(sum, percent);
  rpt::Report rep(rpt::ParseTemplate(kHotelInvoice, "ppHotelInvoice"));
  FillStoreHeader(rep, *pos_.wwTblSys);
  rep.Component("InvNum").Caption = std::to_string(InvoiceNumber);
  rep.Component("InvDate").Caption = DateText(wwDBDateTimePicker2.DateTime());
  rep.Component("Info1").Caption = Edit1.Text();
  rep.Component("Info2").Caption = Edit5.Text();
  rep.Component("Info3").Caption = Edit6.Text();
  rep.Component("Sum").Caption = MoneyText(sum);
  // With a percentage of 0 the net would repeat the sum, so both lines and their labels are
  // hidden.
  const bool withDiscount = percent != kdb::Currency();
  for (const char* n : {"DiscLabel", "Discount", "NetLabel", "Net"}) rep.Component(n).Visible = withDiscount;
  rep.Component("Discount").Caption = MoneyText(discount);
  rep.Component("Net").Caption = MoneyText(sum - discount);
  rep.Component("Printed").Caption = PrintedText();
  rep.SetDataSet(cond_.get());
  Preview(rep, 1);
  // The report has walked cond_ through its rows. The cursor goes back to the top before the grid
  // is attached to it again.
  cond_->First();
  wwDBGrid1.SetDataSource(source_.get());
  // Without a client number the print is just a look at the list: no question is asked and nothing
  // is recorded.
  if (Trim(wwDBEdit1.Text()).empty()) return;
  if (ui::MessageDlg("Factura impreso correctamente", ui::MsgType::Confirmation, ui::mbYesNo) != ui::mrYes) return;
  if (!MayPost(pos_)) return;
  try {
    HotelInvoiceRecord record;
    record.BillTo = ParseAccountNumber(wwDBEdit1.Text()).value_or(0);
    record.Name = Edit1.Text();
    record.Addr1 = Edit5.Text();
    record.Addr2 = Edit6.Text();
    record.Department = ParseDepartment(Depart.Text()).value_or(std::string());
    // The invoice carries the date picked on the form, the same one that was printed, and not the
    // day of the confirmation.
    record.Date = DayNumberOf(wwDBDateTimePicker2.DateTime());
    record.Total = sum;
    record.Discount = discount;
    record.Operator = pos_.OperatorHolder_;
    // The vouchers gathered before the print are passed on, not a new reading of the list, so
    // those marked are the ones on the paper. The number printed is checked there against the one
    // actually taken.
    InvoiceVouchers(DatabaseOf(pos_), vouchers, InvoiceNumber, record);
  } catch (const EArNumberTaken& e) {
    ui::ShowMessage(e.what());  // the paper is void: the next print takes the next number
    InvoiceNumber = 0;
    return;
  } catch (const std::exception& e) {
    // InvoiceNumber is kept here, unlike above. The transaction recorded nothing, so the next
    // print can carry the same number.
    ui::ShowMessage(std::string("problem closing files\n") + e.what());
    return;
  }
  InvoiceNumber = 0;
  // With the check box ticked the filter holds filler<>'A', so the vouchers just marked leave the
  // list after this.
  cond_->Refresh();
  cond_->First();
}

// ---- the bill-to change ----

TChangeCompF::TChangeCompF(app::TPosF& pos) : ui::Form("TChangeCompF", "ChangeCompF"), pos_(pos) {
  Caption = "Cambia Compania";
  SetBounds(160, 100, 600, 480);
  GroupBox1.SetBounds(8, 8, 285, 110);
  Label1.SetBounds(8, 22, 60, 20);
  wwDBEFromComp.SetBounds(80, 18, 110, 24);
  wwDBEFromComp.MaxLength = 11;
  wwDBECompBT.SetBounds(8, 48, 270, 24);
  wwDBECompBT.Enabled = false;
  Label2.SetBounds(8, 82, 70, 20);
  wwDBEDep.SetBounds(80, 78, 50, 24);
  wwDBEDep.MaxLength = 2;
  GroupBox2.SetBounds(305, 8, 285, 110);
  Label3.SetBounds(8, 22, 70, 20);
  wwDBEToComp.SetBounds(80, 18, 110, 24);
  wwDBEToComp.MaxLength = 11;
  wwDBECompBTW.SetBounds(8, 48, 270, 24);
  wwDBECompBTW.Enabled = false;
  wwDBGrid1.SetBounds(8, 126, 582, 270);
  SelectedCheck.Visible = false;
  // The check box stores these texts in inv.Selected. ClearCompanyTicks writes 'No' and
  // ChangeBillTo looks for 'Yes', so the words must stay the same in both places.
  SelectedCheck.ValueChecked = "Yes";
  SelectedCheck.ValueUnchecked = "No";
  SelectedCheck.SetDataField("Selected");
  Button2.SetBounds(8, 404, 180, 32);
  Button2.Visible = false;
  BitBtn1.SetBounds(500, 404, 90, 32);
  BitBtn1.ModalResult = ui::mrCancel;
  source_ = std::make_unique<kdb::TDataSource>();
  SelectedCheck.SetDataSource(source_.get());
  // The tick is the one column that can be edited. The others are read-only, so a bill-to number
  // changes through Button2Click and not by typing in the grid.
  wwDBGrid1.AddColumn("Selected", "Selected", 60).Editor = &SelectedCheck;
  wwDBGrid1.AddColumn("Num", "Num", 80).ReadOnly = true;
  wwDBGrid1.AddColumn("PatName", "PatName", 200).ReadOnly = true;
  wwDBGrid1.AddColumn("Date", "Date", 90).ReadOnly = true;
  wwDBGrid1.AddColumn("WhoP", "WhoP", 80).ReadOnly = true;
  wwDBGrid1.AddColumn("Conv", "Conv", 60).ReadOnly = true;
  wwDBGrid1.Options = ui::dgTitles | ui::dgEditing;
  wwDBEFromComp.OnEnter = [this](ui::Component*) {
    // A new source company takes the move button away. It comes back when the grid is entered with
    // a target company filled in.
    Button2.Visible = false;
    wwDBECompBT.Color = ui::clWindow;
  };
  wwDBEToComp.OnEnter = [this](ui::Component*) {
    wwDBECompBT.Color = ui::clWindow;
    // Red marks a box still empty at the moment the operator moves past it. The department is
    // optional, so this is a reminder and does not block the move.
    wwDBEDep.Color = Trim(wwDBEDep.Text()).empty() ? ui::clRed : ui::clWindow;
  };
  wwDBGrid1.OnEnter = [this](ui::Component*) {
    const bool given = !Trim(wwDBEToComp.Text()).empty();
    wwDBEToComp.Color = given ? ui::clWindow : ui::clRed;
    Button2.Visible = given;
  };
  wwDBEFromComp.OnExit = [this](ui::Component* s) { wwDBEFromCompExit(s); };
  wwDBEDep.OnExit = [this](ui::Component* s) { wwDBEDepExit(s); };
  wwDBEToComp.OnExit = [this](ui::Component* s) { wwDBEToCompExit(s); };
  Button2.OnClick = [this](ui::Component* s) { Button2Click(s); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
}

TChangeCompF::~TChangeCompF() {
  // The grid and its check box editor both point at source_, so both let go of it before the
  // members are destroyed.
  wwDBGrid1.SetDataSource(nullptr);
  SelectedCheck.SetDataSource(nullptr);
}

void TChangeCompF::List(const std::string& filter) {
  inv_->SetFilter(filter);
  // Filtering is switched on without a test because each caller passes a condition; an empty text
  // is not expected here.
  inv_->SetFiltered(true);
  inv_->First();
}

void TChangeCompF::FormShow(ui::Component*) {
  inv_ = DataTable(pos_, "inv");
  source_->SetDataSet(inv_.get());
  wwDBGrid1.SetDataSource(source_.get());
  // Keeps the list empty until a source company is given, as tickets are not numbered -1.
  List("Num = -1");
  wwDBEFromComp.SetFocus();
}

void TChangeCompF::wwDBEFromCompExit(ui::Component*) {
  if (FocusTarget() == &BitBtn1) return;
  const auto from = ParseAccountNumber(wwDBEFromComp.Text());
  if (!from) return;
  const Client c = FindClient(pos_, *from);
  wwDBECompBT.Text = c.found ? c.first + c.last : std::string();
  // An edit still open in the grid is posted before ClearCompanyTicks updates the same rows by
  // SQL, and the Refresh afterwards brings the cleared ticks into the grid. Leaving this box again
  // clears them again, so the ticks have to be set after the company.
  if (inv_->State() == kdb::dsEdit) inv_->Post();
  ClearCompanyTicks(DatabaseOf(pos_), *from);
  inv_->Refresh();
  List("whop = " + std::to_string(*from));
}

void TChangeCompF::wwDBEDepExit(ui::Component*) {
  if (FocusTarget() == &BitBtn1) return;
  const auto from = ParseAccountNumber(wwDBEFromComp.Text());
  const auto dept = ParseDepartment(wwDBEDep.Text());
  if (!from) return;
  // The department narrows what is shown and nothing else. ChangeBillTo goes by company and tick,
  // so a ticket ticked before the list was narrowed moves along although it is no longer visible.
  List("whop = " + std::to_string(*from) + (dept ? " and route = " + QuotedText(*dept) : std::string()));
}

void TChangeCompF::wwDBEToCompExit(ui::Component*) {
  if (FocusTarget() == &BitBtn1) return;
  const auto to = ParseAccountNumber(wwDBEToComp.Text());
  const Client c = to ? FindClient(pos_, *to) : Client{};
  // The name is shown for the operator to check the target by. The number itself is read from the
  // box again when the button is pressed.
  wwDBECompBTW.Text = c.found ? c.first + c.last : std::string();
}

void TChangeCompF::Button2Click(ui::Component*) {
  // The last tick may still be an unposted edit in the grid. Without this Post the update would
  // not find 'Yes' on that row, and the ticket would stay with the old company.
  if (inv_->State() == kdb::dsEdit || inv_->State() == kdb::dsInsert) inv_->Post();
  const auto from = ParseAccountNumber(wwDBEFromComp.Text());
  const auto to = ParseAccountNumber(wwDBEToComp.Text());
  if (!from || !to) return;
  if (!MayPost(pos_)) return;
  ChangeBillTo(DatabaseOf(pos_), *from, *to);
  // The moved tickets now carry the new company, so after the refresh the filter on the old one no
  // longer lists them.
  inv_->Refresh();
  inv_->First();
}

// ---- registration ----

void RegisterHotelForms() {
  // The strings are the keys callers pass to app::ShowForm, as the buttons of TAR_HotelF do, so a
  // name changed here must change there as well. A factory makes a new form at each request and
  // dereferences c.pos, which the caller therefore has to supply.
  app::FormRegistry& forms = app::Forms();
  forms.Register("TAR_HotelF", [](const app::FormContext& c) { return std::make_unique<TAR_HotelF>(*c.pos); });
  forms.Register("THotelF", [](const app::FormContext& c) { return std::make_unique<THotelF>(*c.pos); });
  forms.Register("TFindHotelF", [](const app::FormContext& c) { return std::make_unique<TFindHotelF>(*c.pos); });
  forms.Register("TDepartF", [](const app::FormContext& c) { return std::make_unique<TDepartF>(*c.pos); });
  forms.Register("TARhEF", [](const app::FormContext& c) { return std::make_unique<TARhEF>(*c.pos); });
  forms.Register("TArHinv2Ef", [](const app::FormContext& c) { return std::make_unique<TArHinv2Ef>(*c.pos); });
  forms.Register("TChangeCompF", [](const app::FormContext& c) { return std::make_unique<TChangeCompF>(*c.pos); });
}

}  // namespace customers
