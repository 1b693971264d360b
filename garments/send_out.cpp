/*
 * Assigns tickets to a destination and prints the manifest of what goes there. Each number entered
 * in the reading field looks up its ticket and stores the pressed button's number in Conv;
 * printing later selects tickets by that same field. Looking up, limiting the range and printing
 * all share one ticket table and its single filter, so each step switches the filter off or
 * replaces it before it works. The manifest's layout is put together as text from fixed pieces,
 * and its boxes are read at the moment of printing. The form is registered as long-lived, so its
 * state carries over from one showing to the next.
 */
#include "garments/send_out.h"

#include <cctype>

#include "app/shop_date.h"
#include "app/form_registry.h"
#include "app/kept_forms.h"
#include "garments/form_bits.h"
#include "platform/report/report.h"
#include "platform/ui/dialogs.h"

namespace garments {

namespace {

using kdb::TKDBVariant;

// The manifest in pieces: its title and header, one of two detail bands
// (plain, or with the ticket number also as a bar code a scanner reads off
// the sheet), and the totals with the signature lines.
const char* const kManifestHead = R"({
  "format": 1, "title": "Envio a preparar",
  "bands": [
    {"kind": "title", "name": "Title", "height": 44, "items": [
      {"kind": "text", "name": "ppName", "x": 0, "y": 0, "w": 190, "h": 7, "text": "", "font": {"size": 14, "bold": true}},
      {"kind": "text", "name": "ppAdd1", "x": 0, "y": 7, "w": 190, "h": 5, "text": ""},
      {"kind": "text", "name": "ppAdd2", "x": 0, "y": 12, "w": 190, "h": 5, "text": ""},
      {"kind": "text", "name": "ppAdd3", "x": 0, "y": 17, "w": 190, "h": 5, "text": ""},
      {"kind": "text", "name": "ppInvText1", "x": 0, "y": 22, "w": 190, "h": 5, "text": ""},
      {"kind": "text", "name": "ppLabel1", "x": 0, "y": 29, "w": 90, "h": 7, "text": "Envio a preparar",
       "font": {"size": 12, "bold": true}},
      {"kind": "text", "name": "ppDestino", "x": 95, "y": 29, "w": 40, "h": 7, "text": "", "font": {"size": 12, "bold": true}},
      {"kind": "text", "name": "ppDesde", "x": 0, "y": 37, "w": 60, "h": 5, "text": ""},
      {"kind": "text", "name": "ppHasta", "x": 65, "y": 37, "w": 60, "h": 5, "text": ""}
    ]},
    {"kind": "header", "name": "Header", "height": 6, "items": [
      {"kind": "text", "name": "TConv", "x": 0, "y": 0, "w": 14, "h": 5, "text": "Conv", "font": {"bold": true}},
      {"kind": "text", "name": "TDate", "x": 15, "y": 0, "w": 18, "h": 5, "text": "Hecho", "font": {"bold": true}},
      {"kind": "text", "name": "TDdate", "x": 34, "y": 0, "w": 18, "h": 5, "text": "Prometido", "font": {"bold": true}},
      {"kind": "text", "name": "TNum", "x": 53, "y": 0, "w": 14, "h": 5, "text": "Num", "font": {"bold": true}},
      {"kind": "text", "name": "TOper", "x": 68, "y": 0, "w": 8, "h": 5, "text": "Oper", "font": {"bold": true}},
      {"kind": "text", "name": "TPat", "x": 77, "y": 0, "w": 16, "h": 5, "text": "Cliente", "font": {"bold": true}},
      {"kind": "text", "name": "TPatName", "x": 94, "y": 0, "w": 36, "h": 5, "text": "Nombre", "font": {"bold": true}},
      {"kind": "text", "name": "TRoute", "x": 131, "y": 0, "w": 10, "h": 5, "text": "Ruta", "font": {"bold": true}},
      {"kind": "text", "name": "TShift", "x": 142, "y": 0, "w": 8, "h": 5, "text": "Turno", "font": {"bold": true}},
      {"kind": "text", "name": "TToti", "x": 151, "y": 0, "w": 8, "h": 5, "text": "Pz", "font": {"bold": true}},
      {"kind": "text", "name": "TToti2", "x": 160, "y": 0, "w": 8, "h": 5, "text": "Pz2", "font": {"bold": true}},
      {"kind": "text", "name": "TTotpTax", "x": 169, "y": 0, "w": 20, "h": 5, "text": "Total", "align": "right",
       "font": {"bold": true}}
    ]},
)";

// Closes the band list and the whole JSON object, so it has to come last in the layout. Only Toti
// and TotpTax are summed; Toti2 has a column but no total.
const char* const kManifestSummary = R"(
    {"kind": "summary", "name": "Summary", "height": 50, "items": [
      {"kind": "sum", "name": "ppSumToti", "field": "Toti", "x": 151, "y": 1, "w": 8, "h": 5},
      {"kind": "sum", "name": "ppSumTotpTax", "field": "TotpTax", "format": "#,##0.00", "x": 169, "y": 1, "w": 20,
       "h": 5, "align": "right"},
      {"kind": "text", "name": "ppFirma1", "x": 0, "y": 16, "w": 190, "h": 6,
       "text": "Firma del Chofer                      _________________________________________"},
      {"kind": "text", "name": "ppFirma2", "x": 0, "y": 28, "w": 190, "h": 6,
       "text": "Firma Recibido por Laundry    __________________________________________"},
      {"kind": "text", "name": "ppFirma3", "x": 0, "y": 40, "w": 190, "h": 6,
       "text": "Firma del Trabajo terminado    __________________________________________"}
    ]}
  ]
})";

// The items of a ticket's row, then (in the "Barcode" layout) its number
// as a bar code under them.
const char* const kManifestRow = R"(
      {"kind": "field", "name": "ppConv", "field": "Conv", "x": 0, "y": 0, "w": 14, "h": 5},
      {"kind": "field", "name": "ppDate", "field": "Date", "format": ")" KALVO_SHOP_DATE_FORMAT R"(", "x": 15, "y": 0, "w": 18, "h": 5},
      {"kind": "field", "name": "ppDdate", "field": "Ddate", "format": ")" KALVO_SHOP_DATE_FORMAT R"(", "x": 34, "y": 0, "w": 18, "h": 5},
      {"kind": "field", "name": "ppNum", "field": "Num", "x": 53, "y": 0, "w": 14, "h": 5},
      {"kind": "field", "name": "ppOper", "field": "Oper", "x": 68, "y": 0, "w": 8, "h": 5},
      {"kind": "field", "name": "ppPat", "field": "Pat", "x": 77, "y": 0, "w": 16, "h": 5},
      {"kind": "field", "name": "ppPatName", "field": "PatName", "x": 94, "y": 0, "w": 36, "h": 5},
      {"kind": "field", "name": "ppRoute", "field": "Route", "x": 131, "y": 0, "w": 10, "h": 5},
      {"kind": "field", "name": "ppShift", "field": "Shift", "x": 142, "y": 0, "w": 8, "h": 5},
      {"kind": "field", "name": "ppToti", "field": "Toti", "x": 151, "y": 0, "w": 8, "h": 5},
      {"kind": "field", "name": "ppToti2", "field": "Toti2", "x": 160, "y": 0, "w": 8, "h": 5},
      {"kind": "field", "name": "ppTotpTax", "field": "TotpTax", "format": "#,##0.00", "x": 169, "y": 0, "w": 20,
       "h": 5, "align": "right"})";

// Starts with a comma because it continues the item list that kManifestRow leaves open. The bar
// code begins at y 5, right under the row's texts, and ends at 13, which is why the detail band
// grows to 14 in this layout.
const char* const kManifestRowBarcode = R"(,
      {"kind": "barcode", "name": "ppDBBarCode1", "field": "Num", "x": 53, "y": 5, "w": 50, "h": 8,
       "symbology": "code39", "showText": false})";

// The pieces only form valid JSON in this order: the head ends with a comma after its header band,
// the detail band is closed here with its own comma, and the summary ends the list. Without the
// bar code the band is 5 high, exactly the height of its texts.
std::string ManifestLayout(bool barcode) {
  return std::string(kManifestHead) + R"(    {"kind": "detail", "name": "Detail", "height": )" +
         (barcode ? "14" : "5") + R"(, "items": [)" + kManifestRow + (barcode ? kManifestRowBarcode : "") +
         "\n    ]},\n" + kManifestSummary;
}

// A whole number as typed (blanks around allowed), or nothing.
std::optional<long long> SendOutWholeNumber(const std::string& text) {
  // b and e close in on the text between the surrounding blanks; a text of blanks alone ends with
  // b equal to e.
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  // Twelve digits at most keeps stoll well inside the range of long long, so it can't throw here.
  if (b == e || e - b > 12) return std::nullopt;
  // Only digits pass, so a sign, a decimal point or a blank between digits gives nothing: "-5" and
  // "1 2" are both refused.
  for (std::size_t i = b; i < e; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  return std::stoll(text.substr(b, e - b));
}

// Empty text counts as blank too.
bool Blank(const std::string& text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// Uses the name under which RegisterSendOutForm marks the form as long-lived; the two have to stay
// the same.
void ForgetSendOutChoices() { app::ForgetKept("TSendInvPF"); }

// Builds the filter for printing, or returns nothing when a bound was typed that isn't a whole
// number. Destination 2 with "100" and "200" gives "conv ='2'and num >= 100 and num <= 200"; the
// closing quote already separates the value from the word after it.
std::optional<std::string> ManifestFilter(int destination, const std::string& from, const std::string& to) {
  // Destinations 1 to 5 match exactly. Any other value selects by text comparison: an empty Conv
  // sorts below three blanks and a zero, while a digit in first place sorts above it.
  std::string filter = destination >= 1 && destination <= 5 ? "conv ='" + std::to_string(destination) + "'"
                                                            : std::string("conv <'   0'");
  // Without a lower bound the range is left out altogether, even if an upper bound was typed.
  if (Blank(from)) return filter;
  // The typed bounds only ever become numbers in the filter.
  const auto first = SendOutWholeNumber(from);
  // A blank upper bound means open-ended, while one that can't be read leaves last empty and makes
  // the next line refuse.
  const auto last = Blank(to) ? std::optional<long long>(99999999) : SendOutWholeNumber(to);
  if (!first || !last) return std::nullopt;
  return filter + "and num >= " + std::to_string(*first) + " and num <= " + std::to_string(*last);
}

// Unlike ManifestFilter this never refuses: a blank or unreadable bound simply opens that end.
// "abc" and "50" give "num >= 0 and num <= 50".
std::string RangeFilter(const std::string& from, const std::string& to) {
  const long long first = SendOutWholeNumber(from).value_or(0), last = SendOutWholeNumber(to).value_or(99999999);
  return "num >= " + std::to_string(first) + " and num <= " + std::to_string(last);
}

TSendInvPF::TSendInvPF(app::TPosF& pos) : ui::Form("TSendInvPF", "SendInvPF"), pos_(pos) {
  Caption = "Envio a preparar";
  SetBounds(140, 100, 560, 330);
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  // The table belongs to parts_, and TblInv is a plain pointer to it, so it must not be used once
  // parts_ is gone.
  TblInv = NewDataTable(parts_.get(), "TblInv", "inv");
  // The ticket's total with its taxes, unless the manifest goes without.
  TblInv->AddField("TotpTax", kdb::ftCurrency, 0, kdb::fkCalculated);
  // The box is read each time a record is calculated, so its state while the manifest prints
  // decides the amounts, and with them the sum at the foot. With total 10.00 and taxes 0.50 and
  // 0.25 the field holds 10.75, or 10.00 when the box is ticked.
  TblInv->OnCalcFields = [this](kdb::TDataSet& ds) {
    kdb::Currency total = ds.FieldByName("Total").AsCurrency();
    if (!CBNoTax.Checked()) total = total + ds.FieldByName("Tax1").AsCurrency() + ds.FieldByName("Tax2").AsCurrency();
    ds.FieldByName("TotpTax").SetAsCurrency(total);
  };

  Label1.SetBounds(12, 16, 100, 20);
  EditLeer.SetBounds(112, 12, 150, 28);
  GroupBox1.SetBounds(280, 4, 268, 70);
  int x = 8;
  // Lays the six buttons out in one row. Five of them are 34 wide with a gap of 4, so the sixth
  // starts at 198 and, being 66 wide, ends at 264, just inside the group box of 268.
  for (int d = 1; d <= 6; ++d) {
    ui::SpeedButton& b = *Button(d);
    b.SetBounds(x, 20, d == 6 ? 66 : 34, 40);
    // One shared group index makes the six exclusive: pressing one releases the others, and
    // Destination looks for the one that is down.
    b.GroupIndex = 1;
    // The focus returns to the reading field, so the next ticket can be entered without touching
    // it first.
    b.OnClick = [this](ui::Component*) { EditLeer.SetFocus(); };
    x += d == 6 ? 70 : 38;
  }
  SB1.Down = true;
  Label2.SetBounds(12, 92, 50, 20);
  EdDesde.SetBounds(64, 88, 100, 24);
  Label3.SetBounds(176, 92, 50, 20);
  EdHasta.SetBounds(228, 88, 100, 24);
  CBLimitar.SetBounds(12, 122, 240, 24);
  BtnFiltro.SetBounds(340, 86, 90, 28);
  SBVerFiltro.SetBounds(436, 90, 22, 22);
  CBNoTotal.SetBounds(12, 160, 120, 24);
  CBNoTax.SetBounds(140, 160, 120, 24);
  CBBarcode.SetBounds(270, 160, 120, 24);
  BtnImprime.SetBounds(12, 200, 130, 40);
  BtnClose.SetBounds(440, 250, 100, 34);
  BtnClose.ModalResult = ui::mrOk;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  EditLeer.OnKeyPress = [this](ui::Component* s, char32_t& k) { EditLeerKeyPress(s, k); };
  // Leaving either bound or clicking the box rebuilds the filter from the current texts.
  EdDesde.OnExit = [this](ui::Component* s) { ApplyRange(s); };
  EdHasta.OnExit = [this](ui::Component* s) { ApplyRange(s); };
  CBLimitar.OnClick = [this](ui::Component* s) { ApplyRange(s); };
  BtnFiltro.OnClick = [this](ui::Component* s) { BtnFiltroClick(s); };
  // The filter text can outlast its use, so it is shown only while the filter is switched on;
  // otherwise the message is empty.
  SBVerFiltro.OnClick = [this](ui::Component*) { ui::ShowMessage(TblInv->Filtered() ? TblInv->Filter() : ""); };
  BtnImprime.OnClick = [this](ui::Component* s) { BtnImprimeClick(s); };
}

TSendInvPF::~TSendInvPF() = default;

// The number must be from 1 to 6, since it is used as an index without a check.
ui::SpeedButton* TSendInvPF::Button(int destination) {
  ui::SpeedButton* all[] = {&SB1, &SB2, &SB3, &SB4, &SB5, &SB6};
  return all[destination - 1];
}

// Buttons are checked from 1 upwards, and 1 is also the answer when none is down.
int TSendInvPF::Destination() const {
  const ui::SpeedButton* all[] = {&SB1, &SB2, &SB3, &SB4, &SB5, &SB6};
  for (int d = 0; d < 6; ++d)
    if (all[d]->Down()) return d + 1;
  return 1;
}

void TSendInvPF::FormShow(ui::Component*) {
  // The table has to be open before the kept range is applied to it below.
  app::OpenIfClosed(*TblInv);
  app::Guarded([&] { app::OpenIfClosed(*pos_.wwTblSys); });
  ApplyRange(nullptr);  // a range kept from the last opening
  EditLeer.SetFocus();
}

void TSendInvPF::EditLeerKeyPress(ui::Component*, char32_t& Key) {
  // Any key typed here leaves the range.
  CBLimitar.Checked = false;
  // Everything below runs on Enter alone; other keys go on into the edit.
  if (Key != '\r') return;
  Key = 0;
  const auto num = SendOutWholeNumber(EditLeer.Text());
  // Selected before the number is checked, so that a text that can't be read stays visible but is
  // replaced by the next entry.
  EditLeer.SelectAll();
  if (!num) return;
  app::OpenIfClosed(*TblInv);
  // The lookup runs without the filter, because a ticket outside the active one wouldn't be found.
  // The former state is put back after the post.
  const bool was = TblInv->Filtered();
  TblInv->SetFiltered(false);
  if (TblInv->Locate("Num", TKDBVariant::Integer(static_cast<int>(*num)), 0)) {
    TblInv->Edit();
    // Stored as plain text, the form in which ManifestFilter compares destinations 1 to 5.
    TblInv->FieldByName("Conv").SetAsString(std::to_string(Destination()));
    TblInv->Post();
  }
  TblInv->SetFiltered(was);
  // Cleared even when no ticket has the number, so the field is ready for the next one.
  EditLeer.Text = "";
}

void TSendInvPF::ApplyRange(ui::Component*) {
  // Switched off first, so that unticking the box is enough to show every ticket again.
  TblInv->SetFiltered(false);
  if (!CBLimitar.Checked()) return;
  TblInv->SetFilter(RangeFilter(EdDesde.Text(), EdHasta.Text()));
  TblInv->SetFiltered(true);
}

void TSendInvPF::BtnFiltroClick(ui::Component*) {
  app::OpenIfClosed(*TblInv);
  AskFilterOn(*TblInv, "Num");
}

void TSendInvPF::BtnImprimeClick(ui::Component*) {
  // Both range fields count here whether or not the limit box is ticked; the box only governs
  // ApplyRange.
  const std::optional<std::string> filter = ManifestFilter(Destination(), EdDesde.Text(), EdHasta.Text());
  if (!filter) {
    // A bound that can't be read prints nothing. The range is set to the widest one instead, and
    // the operator has to press the button again.
    EdDesde.Text = "1";
    EdHasta.Text = "999999999";
    return;
  }
  app::OpenIfClosed(*TblInv);
  const bool barcode = CBBarcode.Checked();
  rpt::Report rep(rpt::ParseTemplate(ManifestLayout(barcode), barcode ? "SendOutBarcode" : "SendOut"));
  // Each pair names a text item of the layout and the system field that fills it. The item names
  // have to match those in kManifestHead.
  for (const auto& [item, field] : {std::pair{"ppName", "Name"}, {"ppAdd1", "Add1"}, {"ppAdd2", "Add2"},
                                    {"ppAdd3", "Add3"}, {"ppInvText1", "Inv_Text1"}})
    rep.Component(item).Caption = SystemField(pos_, field);
  rep.Component("ppDestino").Caption = Destination() == 6 ? "Sin asignar" : std::to_string(Destination());
  // The range is printed only when a lower bound was given, because ManifestFilter ignores the
  // upper one without it. The 99999999 shown for a blank upper bound is the same limit the filter
  // uses.
  if (!Blank(EdDesde.Text())) {
    rep.Component("ppDesde").Caption = "Desde " + EdDesde.Text();
    rep.Component("ppHasta").Caption = "Hasta " + (Blank(EdHasta.Text()) ? std::string("99999999") : EdHasta.Text());
  }
  if (CBNoTotal.Checked())
    for (const char* item : {"TTotpTax", "ppTotpTax", "ppSumTotpTax"}) rep.Component(item).Visible = false;
  // Takes the place of any range filter set by ApplyRange, since the table holds only one filter
  // text at a time.
  TblInv->SetFiltered(false);
  TblInv->SetFilter(*filter);
  TblInv->SetFiltered(true);
  rep.SetDataSet(TblInv);
  rep.DeviceType = rpt::Device::Screen;
  try {
    rep.Print();
  } catch (...) {
    // A failed print must not leave the table limited to the manifest's tickets, so the filter is
    // lifted before the error goes on to the caller.
    TblInv->SetFiltered(false);
    throw;
  }
  // The table is left unfiltered even when the limit box is ticked; the range comes back with the
  // next ApplyRange.
  TblInv->SetFiltered(false);
}

// Has to run before the form is first asked for by name. The context's pos is dereferenced, so it
// must not be null when the form is made.
void RegisterSendOutForm() {
  app::Forms().Register("TSendInvPF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TSendInvPF>(*c.pos);
  });
  // Made once and shown again: its destination, range and boxes stay as
  // the operator left them for the whole run.
  app::MarkLongLived("TSendInvPF");
}

}  // namespace garments
