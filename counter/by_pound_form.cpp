/*
 * Weighs a bag and prices it by weight, from a serial scale or from a weight typed on a keypad
 * form. Showing the weight dialog clears the last price and presses the weigh button itself. That
 * press either sends the scale a request, whose reply arrives later through the port's OnData
 * handler, or runs the typed-weight form modally and reads its text. Both ways end by setting
 * Label1 (the weight), Label2 and Total (the price) and Weighed, which OK and a change of rate
 * test first. The caller fills in prices, minimums, port and line settings before each showing.
 */
#include "counter/by_pound_form.h"

#include <cmath>

#include "app/operator_words.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace counter {

// ---- typed weight ----

bool WeightPictureAccepts(const std::string& t) {
  // Counts digits before and after the point. Half-typed texts must pass, since this runs on each
  // key: "", "12" and "12." are accepted, while "1234", ".5" and "1.234" are not.
  size_t i = 0, whole = 0, frac = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++whole;
  if (whole > 3) return false;
  if (i == t.size()) return true;
  if (t[i] != '.' || whole == 0) return false;
  ++i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++frac;
  return i == t.size() && frac <= 2;
}

TNoBalanceF::TNoBalanceF() : ui::Form("TNoBalanceF", "NoBalanceF") {
  SetBounds(300, 150, 330, 470);
  TouchKeyboard1.Layout = "NumPad";
  // Keys wide enough for "Enter" in the keypad's own font.
  TouchKeyboard1.SetBounds(10, 280, 230, 180);
  Label1.SetBounds(10, 10, 200, 17);
  wwDBEdit1.SetBounds(10, 32, 120, 24);
  wwDBEdit1.Font.Size = 14;
  Label3.SetBounds(150, 32, 170, 110);
  Label3.WordWrap = true;
  Label3.Caption = "Para lectura automatica \r\nde peso use balanza Toledo o OHAUS \r\n\r\nSi ve esta pantalla es\r\n"
                   " porque se designo el puerto de comunicacion como 99 Cambielo si tiene balanza";
  Label2.SetBounds(10, 160, 150, 17);
  // Label2 and Label4 stay hidden and only hold texts: FormShow uses the first as the window
  // title, Button1Click shows the second as a message.
  Label2.Visible = false;
  Label4.SetBounds(10, 180, 310, 34);
  Label4.WordWrap = true;
  Label4.Visible = false;
  Button1.SetBounds(10, 240, 140, 27);
  BitBtn1.SetBounds(200, 240, 100, 27);
  BitBtn1.ModalResult = ui::mrOk;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  wwDBEdit1.OnKeyPress = [this](ui::Component* s, char32_t& k) { wwDBEdit1KeyPress(s, k); };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
}

void TNoBalanceF::FormShow(ui::Component*) {
  // OperRank must be set before the form is shown; rank 3 or lower does not see the settings
  // button.
  Button1.Visible = OperRank > 3;
  wwDBEdit1.Text = "0";
  wwDBEdit1.SetFocus();
  // With the "0" selected, the first key replaces it: typing 7 is checked as "7", not "07".
  wwDBEdit1.SelectAll();
  Caption = Label2.Caption();
}

void TNoBalanceF::wwDBEdit1KeyPress(ui::Component*, char32_t& Key) {
  if (Key == '\r') {
    // Enter acts as the close button; the key is zeroed so the edit does not take it as well.
    Key = 0;
    BitBtn1.Click();
    return;
  }
  // Control keys such as Backspace skip the picture check, so typed text can still be corrected.
  if (Key < ' ') return;
  // The weight's picture: what would not fit is not taken.
  std::string next = (wwDBEdit1.AllSelected() ? std::string() : wwDBEdit1.Text()) + char(Key);
  // The cast to char keeps just the low byte, so U+0131 would pass as '1' (0x31); the test against
  // 127 refuses such keys.
  if (Key > 127 || !WeightPictureAccepts(next)) Key = 0;
}

void TNoBalanceF::Button1Click(ui::Component*) {
  if (ShowScaleSettings) ShowScaleSettings();
  wwDBEdit1.SetFocus();
  ui::ShowMessage(Label4.Caption());
}

// ---- the weight dialog ----

TByPoundF::TByPoundF()
    : ui::Form("TByPoundF", "ByPoundF"), ApdComPort1([](std::function<void()> fn) { ui::App().Post(std::move(fn)); }) {
  Caption = "Peso";
  SetBounds(250, 150, 420, 300);
  Label1.SetBounds(20, 15, 180, 30);
  Label1.Font.Size = 18;
  Label2.SetBounds(220, 15, 180, 30);
  Label2.Font.Size = 18;
  SBPesar.SetBounds(20, 60, 100, 30);
  RadioGroup1.SetBounds(140, 55, 250, 90);
  Label6.SetBounds(20, 160, 90, 17);
  Edit1.SetBounds(120, 157, 80, 21);
  // Both minimum boxes are for display: pricing takes MiniWeight and MinimunAmount from the
  // fields, through Prices().
  Edit1.Enabled = false;
  Label7.SetBounds(20, 190, 90, 17);
  Edit2.SetBounds(120, 187, 80, 21);
  Edit2.Enabled = false;
  BitBtn1.SetBounds(190, 230, 90, 30);
  // OK closes only once something was weighed (BitBtn1Click).
  BitBtn2.SetBounds(300, 230, 90, 30);
  BitBtn2.ModalResult = ui::mrCancel;
  BitBtn2.Cancel = true;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  SBPesar.OnClick = [this](ui::Component* s) { SBPesarClick(s); };
  RadioGroup1.OnClick = [this](ui::Component* s) { RadioGroup1Click(s); };
  BitBtn1.OnClick = [this](ui::Component* s) { BitBtn1Click(s); };
  ApdComPort1.OnData = [this](const std::string& d) { ApdComPort1TriggerAvail(d); };
  ApdComPort1.OnLineError = [this](const std::string& w) { ApdComPort1TriggerLineError(w); };
}

TByPoundF::~TByPoundF() = default;

// Built anew for each pricing, so it carries the fields' current values. The order of UnitPrice
// must match the rows of RadioGroup1, because ChosenRate() returns a row index.
WeightPrices TByPoundF::Prices() const {
  WeightPrices p;
  p.UnitPrice[0] = UnitPrice;
  p.UnitPrice[1] = UnitPrice1;
  p.UnitPrice[2] = UnitPrice2;
  p.baseprice = baseprice;
  p.MiniWeight = MiniWeight;
  p.MinimunAmount = MinimunAmount;
  return p;
}

void TByPoundF::FormShow(ui::Component*) {
  // Each bag is weighed afresh: the last bag's reading and price are gone.
  Total = 0;
  Weighed = false;
  Label2.Caption = "";
  // Setting the rates up is not a change of rate: nothing is repriced.
  auto click = std::move(RadioGroup1.OnClick);
  RadioGroup1.Items.Clear();
  for (double price : {UnitPrice, UnitPrice1, UnitPrice2}) RadioGroup1.Items.Add(GeneralNumber(price));
  RadioGroup1.ItemIndex = 0;
  RadioGroup1.OnClick = std::move(click);
  Edit1.Text = GeneralNumber(MiniWeight);
  Edit2.Text = GeneralNumber(MinimunAmount);
  // Must stay last: with a typed weight this call returns with Total and Weighed already set, and
  // a reset after it would wipe them out.
  SBPesar.Click();
}

void TByPoundF::SBPesarClick(ui::Component*) {
  if (comportnum == kNoScalePort) {
    TypedWeight();
    return;
  }
  if (comportnum <= 0) {
    // There is no port list to choose from here: the port is set in the
    // scale settings.
    ui::ShowMessage(app::InScreenLanguage(
        "El puerto serie de la balanza no esta elegido: eligalo (Com) en la configuracion de la balanza.",
        "The scale's serial port is not set: choose it (Com) in the scale settings."));
    return;
  }
  if (Line.StopBits != 1 && Line.StopBits != 2) {
    // Nothing is sent on a line the port cannot have.
    ui::ShowMessage(app::InScreenLanguage(
        "La balanza esta configurada con " + std::to_string(Line.StopBits) +
            " bits de parada; un puerto serie usa 1 o 2: corrija \"Bit\" en la configuracion de la balanza.",
        "The scale is set to " + std::to_string(Line.StopBits) +
            " stop bits; a serial port uses 1 or 2: correct \"Bit\" in the scale settings."));
    return;
  }
  std::string device = PortMap.DeviceOf(comportnum);
  try {
    // The port stays open between weighings; it is opened again only if it is closed, the device
    // differs or one of the four line settings has changed.
    const bool sameLine = applied_.Baud == Line.Baud && applied_.Parity == Line.Parity &&
                          applied_.StopBits == Line.StopBits && applied_.DataBits == Line.DataBits;
    if (!ApdComPort1.IsOpen() || ApdComPort1.Device() != device || !sameLine) {
      ApdComPort1.Open(device, Line);
      // Recorded only once Open has returned: if it throws, applied_ keeps the earlier settings.
      applied_ = Line;
    }
    // This only asks for a weight. Total and Weighed change when the reply reaches
    // ApdComPort1TriggerAvail, not here.
    ApdComPort1.Write(kScaleWeighCommand);
  } catch (const devices::SerialError& e) {
    // The operator can fix the port in the scale settings or type "Re
    // Pesar" again; nothing is priced.
    ui::ShowMessage(e.what());
  }
}

void TByPoundF::TypedWeight() {
  auto f = ui::CreateForm<TNoBalanceF>();
  f->OperRank = OperRank;
  f->ShowScaleSettings = ShowScaleSettings;
  f->ShowModal();
  // The text is copied out before reset() destroys the form that owns the edit.
  std::string text = f->wwDBEdit1.Text();
  f.reset();
  // An empty text leaves the earlier weight, price and Weighed as they were.
  if (text.empty()) return;
  std::optional<double> w = WeightOf(text);
  if (!w) {
    // A typed weight that is not a number prices nothing.
    ui::ShowMessage(app::InScreenLanguage("Error en el importe", "Amount error"));
    return;
  }
  double weight = std::round(*w * 10000.0) / 10000.0;
  Label1.Caption = GeneralNumber(weight);
  Total = PriceTyped(weight, ChosenRate(), Prices());
  Label2.Caption = CurrencyText(Total);
  Weighed = true;
}

void TByPoundF::ApdComPort1TriggerAvail(const std::string& delivery) {
  std::string kept = ScaleReplyText(delivery);
  // A delivery with no text left after ScaleReplyText is dropped without a message, and what is
  // showing stays.
  if (kept.empty()) return;
  std::optional<double> w = WeightOf(kept);
  if (!w) {
    ui::ShowMessage(app::InScreenLanguage("'" + kept + "' no es un numero valido",
                                          "'" + kept + "' is not a valid floating point value"));
    return;
  }
  // The scale's text is shown as it came and priced unrounded, unlike a typed weight, which is
  // first rounded to four decimals.
  Label1.Caption = kept;
  Total = PriceReading(*w, ChosenRate(), Prices());
  Label2.Caption = CurrencyText(Total);
  Weighed = true;
}

void TByPoundF::ApdComPort1TriggerLineError(const std::string&) {
  // A line error is ignored: the operator weighs again.
}

void TByPoundF::BitBtn1Click(ui::Component*) {
  if (!Weighed) {
    // Nothing read from the scale nor typed: no price to charge.
    ui::ShowMessage(app::InScreenLanguage("No hay lectura de peso. Pese de nuevo (Re Pesar) o cancele.",
                                          "No weight was read. Weigh again (Re Pesar) or cancel."));
    return;
  }
  // BitBtn1 has no ModalResult of its own, so the dialog is accepted here, after the check; Cancel
  // closes through its button's mrCancel.
  ModalResult = ui::mrOk;
}

void TByPoundF::RadioGroup1Click(ui::Component*) {
  // Until this showing has a reading, Label1 still holds its initial "0000.00" or the last bag's
  // weight, which must not be priced.
  if (!Weighed) return;
  std::optional<double> w = WeightOf(Label1.Caption());
  if (!w) return;
  // The weight is read back from the label and rounded to four decimals: 12.34567 becomes
  // 123456.7, then 123457, then 12.3457. The label is rewritten from that, so a further change of
  // rate starts from the rounded weight.
  double weight = std::round(*w * 10000.0) / 10000.0;
  Label1.Caption = GeneralNumber(weight);
  Total = PriceRateChange(weight, ChosenRate(), Prices());
  Label2.Caption = CurrencyText(Total);
}

}  // namespace counter
