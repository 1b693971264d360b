/*
 * Builds the papers that follow a payment and sends them to the printer or the screen, and does
 * the arithmetic behind the buttons that suggest an amount handed over. Text is composed first and
 * sent afterwards; the sending functions catch std::exception, so such a device failure ends in a
 * log line or a message and the caller goes on. Settings come from pos.VariablesF, which may be
 * null, and from the first row of pos.wwTblSys. The suggestions have no storage of their own: the
 * button captions hold the amounts and are parsed back, so Suggestions::For must fill them before
 * coins are added.
 */
#include "payments/cobro_bal_shared.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/shifts.h"
#include "app/shop_date.h"
#include "app/form_helpers.h"
#include "app/print_failures.h"
#include "app/system_seams.h"
#include "payments/cobro1_form.h"
#include "payments/posting.h"
#include "platform/devices/device_log.h"
#include "platform/devices/spooler.h"
#include "platform/report/report.h"

namespace payments {


std::string AprobadoOf(const CardDialogOut& out) {
  if (out.Approved) return "si";
  // A reply of one character or none yields an empty string; the length test also keeps substr
  // from throwing on an empty reply.
  return out.EdtResponse.size() >= 2 ? out.EdtResponse.substr(1, 1) : std::string();
}

std::string CardReceiptText(const CardReceipt& r, bool clientCopy, double now) {
  // The date and the time of the charge: the slip is the shop's proof of
  // it, and a time alone names no day.
  char when[32];
  // The whole part of `now` is the day number and the fraction is the time of day.
  const double day = static_cast<double>(static_cast<long long>(now));
  // Adding 0.5 rounds to the nearest second, so a fraction held slightly low does not print the
  // minute before: 0.75 gives 64800 seconds, printed as 18:00.
  const int t = static_cast<int>((now - day) * 24 * 3600 + 0.5);
  std::snprintf(when, sizeof when, "%02d:%02d", t / 3600 % 24, t / 60 % 60);
  std::string text;
  text += r.Name + "\r\n" + r.Add1 + "\r\n" + r.Add2 + "\r\n";
  text += DateTextOf(day) + " " + when + "\r\n";
  text += "Cliente: " + r.Client + "\r\n";
  if (!r.InvList.empty()) text += "Facturas: " + r.InvList + "\r\n";
  text += "Total Charges: " + MoneyText(r.Amount) + "\r\n";
  text += "ACCT#: " + r.Last4 + "\r\n";
  text += "AUTH: " + r.AuthCode + "\r\n";
  text += "RefNum " + r.RefNum + "\r\n\r\n";
  text += "X" + std::string(55, '_') + "\r\n";
  text += "I agree to pay total charges per card agreement\r\n";
  if (clientCopy) text += "Client Copy\r\n";
  text += "\r\n\r\n";
  return text;
}

void PrintOnInvoicePrinter(app::TPosF& pos, const std::string& text, const std::string& title) {
  const std::string printer = pos.VariablesF ? pos.VariablesF->InvoicePrinter : std::string();
  // A dead printer never undoes money that is taken and written.
  try {
    devices::TheSpooler().SendRaw(printer, text, title);
  } catch (const std::exception& e) {
    devices::LogDeviceError(title + ": " + e.what());
  }
}

std::string PaymentNotPrintedText(const std::string& headEs, const std::string& headEn, const std::string& printer,
                                  const std::exception& e, bool posted) {
  return app::PrintFailureText(headEs, headEn, "", printer, e) +
         (posted ? app::InScreenLanguage(" El pago quedo registrado.", " The payment is recorded.")
                 : app::InScreenLanguage(" El cargo de la tarjeta fue aprobado; el pago aun no esta registrado.",
                                         " The card charge is approved; the payment is not recorded yet."));
}

void TellPaymentNotPrinted(const std::string& headEs, const std::string& headEn, const std::string& printer,
                           const std::exception& e, bool posted) {
  // The text is built once, so the log holds the very words the operator reads.
  const std::string text = PaymentNotPrintedText(headEs, headEn, printer, e, posted);
  devices::LogDeviceError(text);
  ui::ShowMessage(text);
}

void PrintPaymentReceipt(app::TPosF& pos, const std::string& text) {
  const std::string printer = pos.VariablesF ? pos.VariablesF->InvoicePrinter : std::string();
  // A dead printer never undoes a payment that is written, but the clerk
  // is told: the client leaves without the paper that proves it.
  try {
    devices::TheSpooler().SendRaw(printer, text, "Recibo");
  } catch (const std::exception& e) {
    TellPaymentNotPrinted("No se imprimio el recibo del pago", "The payment receipt was not printed", printer, e);
  }
}

kdb::Currency ReceiptAmount(const CardDialogOut& out, const std::string& paidText) {
  if (out.CBPreauth) {
    // With 50.00 asked and 30.00 named in Label3, the slip shows 30.00; a Label3 that parses to
    // zero falls through to the paid text.
    const kdb::Currency authorised = ParseMoney(out.Label3);
    if (authorised > kdb::Currency()) return authorised;
  }
  return ParseMoney(paidText);
}

void PrintCardReceipts(app::TPosF& pos, const CardReceipt& r, bool posted) {
  // Taken once, before the loop, so both copies carry the same date and time.
  const double now = app::TodayNumber() + app::NowTimeOfDay();
  const std::string printer = pos.VariablesF ? pos.VariablesF->InvoicePrinter : std::string();
  // A dead printer never undoes a card payment that is approved and
  // written, but the clerk is told, as for the payment's receipt: the
  // client's signed copy is the shop's proof of the charge. The second
  // copy's failure (the same printer, most likely) goes to the log.
  bool told = false;
  for (const bool clientCopy : {true, false}) {
    try {
      devices::TheSpooler().SendRaw(printer, CardReceiptText(r, clientCopy, now), "Tarjeta");
    } catch (const std::exception& e) {
      const char* headEs = "No se imprimio el comprobante de la tarjeta";
      const char* headEn = "The card slip was not printed";
      // `told` is set only by a failure. If the client copy prints and the second one fails, the
      // clerk is therefore told about the second.
      if (told) devices::LogDeviceError(PaymentNotPrintedText(headEs, headEn, printer, e, posted));
      else TellPaymentNotPrinted(headEs, headEn, printer, e, posted);
      told = true;
    }
  }
}

std::string DateTextOf(double day) { return app::ShopDateText(day); }

std::string SystemField(app::TPosF& pos, const char* field) {
  std::string v;
  app::Guarded([&] {
    kdb::TKDBTable& sys = *pos.wwTblSys;
    app::OpenIfClosed(sys);
    // This moves the shared system table to its first row and leaves it there. With no row, `v`
    // stays empty.
    sys.First();
    if (!sys.Eof()) v = sys.FieldByName(field).AsString();
  });
  return v;
}

void OpenDrawerAfterPayment(app::TPosF& pos, kdb::Currency paid) {
  // Raw 100 is one cent, so 0.01, zero and negative amounts leave the drawer shut.
  if (paid <= kdb::Currency::FromRaw(100)) return;
  OpenCashDrawer(pos, SystemField(pos, "CashDrawer"), SystemField(pos, "InvoiceForm"));
}

int WorkstationOf(app::TPosF& pos) {
  const std::string wsid = pos.VariablesF ? pos.VariablesF->WSIDLab : std::string();
  // No workstation setting counts as workstation 1, while text that does not begin with a number
  // becomes 0 through atoi.
  return wsid.empty() ? 1 : std::atoi(wsid.c_str());
}

int ShiftOf(app::TPosF& pos, kdb::TKDBDatabase& db) {
  // Zero is what the caller gets when the lookup ends without assigning a shift.
  int shift = 0;
  app::Guarded([&] { shift = app::WorkstationShift(db, app::ShiftsPerWorkstation(pos), WorkstationOf(pos)); });
  return shift;
}

bool KeepUnsentCopy(app::TPosF& pos, const std::string& ivulotoOK) {
  const std::string http = pos.VariablesF ? pos.VariablesF->LabHttp : std::string("LabHttp");
  // The literal "LabHttp" counts as no service configured, just like an empty setting; null
  // settings take that same literal and so give false.
  return !http.empty() && http != "LabHttp" && ivulotoOK == "NO";
}

std::string GeneralText(kdb::Currency v) {
  char buf[64];
  // %.15g drops trailing zeros and stays short of the digits where a double shows binary noise:
  // 12.30 becomes "12.3" and 20.00 becomes "20".
  std::snprintf(buf, sizeof buf, "%.15g", v.ToDouble());
  return buf;
}

namespace {
// Integer division of the raw value drops the cents toward zero: 12.75 becomes 12.
kdb::Currency WholeOf(kdb::Currency v) { return kdb::Currency::FromInt(v.Raw() / kdb::Currency::kScale); }
}  // namespace

void Suggestions::For(kdb::Currency paid) {
  const QuickTenders q = QuickTendersFor(paid);
  const kdb::Currency v[4] = {q.Exact, q.Whole, q.Five, q.Ten};
  for (int i = 0; i < 4; ++i) b[i]->Caption = GeneralText(v[i]);
}

void Suggestions::TypedCents(kdb::Currency typed, kdb::Currency paid) {
  // Typed 50 means 0.50. With 12.30 paid, 0.50 exceeds the 0.30 of cents, so the exact suggestion
  // becomes 12.5 and one showing 13 becomes 13.5. Typed 25 leaves the exact caption as it stands,
  // since 12.25 would not cover the payment.
  const kdb::Currency c = typed / 100;
  if (c > kdb::Currency::FromRaw(9900)) return;
  if (c > paid - WholeOf(paid)) b[0]->Caption = GeneralText(WholeOf(paid) + c);
  // Starting from the whole part makes a new entry replace the cents of the one before instead of
  // adding to them.
  for (int i = 1; i < 4; ++i) b[i]->Caption = GeneralText(WholeOf(ParseMoney(b[i]->Caption())) + c);
}

// The caller has to store the returned amount and pass it back with the next coin, with `first`
// false from then on. From 20.00, a first .25 gives 20.25 and a following .10 gives 20.35.
kdb::Currency Suggestions::Coin(kdb::Currency handed, kdb::Currency coin, bool first) {
  for (ui::SpeedButton* s : b) {
    const kdb::Currency v = ParseMoney(s->Caption());
    s->Caption = GeneralText((first ? WholeOf(v) : v) + coin);
  }
  return (first ? WholeOf(handed) : handed) + coin;
}

void LayOutTenderPad(ui::SpeedButton* const (&suggestions)[4], ui::SpeedButton* const (&coins)[4],
                     ui::SpeedButton* const (&bills)[6], int left, int top, int billsLeft, int billsTop,
                     const std::function<void(ui::Component*)>& onSuggestion,
                     const std::function<void(kdb::Currency)>& onCoin, const std::function<void(int)>& onBill) {
  // Values pair with buttons by position, so `coins` must arrive in the order .01, .05, .10, .25;
  // the same holds for `bills` and billValues below.
  const kdb::Currency coinValues[] = {kdb::Currency::FromRaw(100), kdb::Currency::FromRaw(500),
                                      kdb::Currency::FromRaw(1000), kdb::Currency::FromRaw(2500)};
  for (int i = 0; i < 4; ++i) {
    suggestions[i]->SetBounds(left + i * 92, top, 88, 40);
    suggestions[i]->Font.Size = 14;
    suggestions[i]->OnClick = onSuggestion;
    coins[i]->SetBounds(left + i * 92, top + 44, 88, 30);
    const kdb::Currency c = coinValues[i];
    // The handler is captured by copy because the click comes long after this function's reference
    // parameters are gone.
    coins[i]->OnClick = [onCoin, c](ui::Component*) { onCoin(c); };
  }
  const int billValues[] = {1, 5, 10, 20, 50, 100};
  for (int i = 0; i < 6; ++i) {
    // The remainder picks the column and the quotient the row: the 50 button, index 4, lands in
    // the second column of the second row.
    bills[i]->SetBounds(billsLeft + (i % 3) * 88, billsTop + (i / 3) * 52, 84, 48);
    const int bill = billValues[i];
    bills[i]->OnClick = [onBill, bill](ui::Component*) { onBill(bill); };
  }
}

namespace {
// Two decimals as the lottery receipt writes them.
std::string TwoDecimals(std::string t) {
  // Works on the text without parsing it: "12" and "12." become "12.00", "12.5" becomes "12.50",
  // and longer decimals are kept, not rounded.
  const auto dot = t.find('.');
  if (dot == std::string::npos) return t + ".00";
  if (dot + 1 == t.size()) return t + "00";
  if (dot + 2 == t.size()) return t + "0";
  return t;
}
}  // namespace

std::string LotteryReceiptText(app::TPosF& pos, const CardDialogIn& in, const CardDialogOut& out) {
  std::string t;
  for (const char* f : {"Name", "Add1", "Add2"}) t += SystemField(pos, f) + "\r\n";
  t += out.printdate + "\r\n";
  // A refund has no draw, so its date line below prints blank.
  const std::string drawDate = in.CBRefund ? std::string() : out.IvulotoDrawDate.substr(0, 10);
  t += drawDate + "\r\n";
  t += "Total Charges: " + TwoDecimals(in.wwDBESubTot) + "\r\n";
  t += "Tax1 " + TwoDecimals(in.wwDBETax1) + "\r\n";
  t += "Tax2 " + TwoDecimals(in.wwDBETax2) + "\r\n";
  t += "Total " + TwoDecimals(out.totalV) + "\r\n";
  if (in.CBRefund) {
    t += "Refund\r\n";
  } else {
    t += "IVULOTO\r\n" + out.ivulotoNum + "\r\n";
    t += "ST DRAW" + out.IvulotoDrawNum + " " + drawDate + "\r\n";
    t += "Control " + out.IvuLControl + "\r\n";
  }
  t += (pos.VariablesF ? pos.VariablesF->WSIDLab2 : std::string()) + "\r\n";
  t += in.PayWV + "\r\n";
  if (!in.CBRefund) t += "--- PIDE TU RECIBO ---\r\n--- CON IVULOTO TODOS GANAMOS ---\r\n";
  return t + "\r\n\r\n";
}

void HandOutLotteryReceipt(app::TPosF& pos, const std::string& text) {
  // Handed out after the posting: a receipt that does not come out is told
  // as the payment's own receipt is (the client leaves without the lottery
  // number otherwise), and the payment stands.
  const char* headEs = "No se imprimio el recibo del IVU LOTO";
  const char* headEn = "The tax lottery receipt was not printed";
  // Null settings also take the printer branch, so the preview is reached only with settings
  // present.
  if (!pos.VariablesF || pos.VariablesF->LabPrintS != "S") {
    const std::string printer = pos.VariablesF ? pos.VariablesF->InvoicePrinter : std::string();
    try {
      devices::TheSpooler().SendRaw(printer, text, "IVULOTO");
    } catch (const std::exception& e) {
      TellPaymentNotPrinted(headEs, headEn, printer, e);
    }
    return;
  }
  // The receipt's lines on its own small paper, previewed.
  rpt::Item memo;
  memo.Kind = rpt::ItemKind::Memo;
  memo.Name = "Memo1";
  // Splits at each line break and keeps blank lines: "A\r\n\r\nB" gives "A", "" and "B". A break
  // at the very end adds no extra line.
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find("\r\n", from);
    if (end == std::string::npos) end = text.size();
    memo.Lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  memo.Width = 89;
  memo.Height = 4.5 * double(memo.Lines.size());
  rpt::Band detail;
  detail.Kind = rpt::BandKind::Detail;
  detail.Name = "Detail";
  detail.Height = memo.Height;
  detail.Items.push_back(memo);
  rpt::Template t;
  t.Name = "ppRepIVUL";
  t.PageWidth = 101.6;
  // The page grows with the receipt: 20 lines make a memo 90 high, which already exceeds the 76.2
  // minimum before margins.
  t.PageHeight = std::max(76.2, memo.Height + t.MarginTop + t.MarginBottom);
  t.Bands.push_back(detail);
  rpt::Report r(t);
  r.DeviceType = rpt::Device::Screen;
  r.Title = "IVULOTO";
  try {
    r.Print();
  } catch (const std::exception& e) {
    // The screen is named where a printer's name would stand, since this branch uses no printer.
    TellPaymentNotPrinted(headEs, headEn, app::InScreenLanguage("la pantalla", "the screen"), e);
  }
}

}  // namespace payments
