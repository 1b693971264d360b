#include "payments/card_step.h"

#include <cstdio>

#include "app/form_helpers.h"
#include "app/operator_words.h"
#include "app/shared.h"
#include "payments/card_dialog.h"
#include "payments/cobro1_form.h"
#include "payments/cobro_bal_shared.h"
#include "payments/lottery.h"
#include "platform/devices/device_log.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace payments {

namespace {

std::string TwoDecimals(kdb::Currency amount) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", amount.RoundToCents().ToDouble());
  return b;
}

// The charge as the operator reads it: amount, card, authorisation and
// reference.
std::string ChargeText(const CardDialogOut& out, kdb::Currency amount) {
  std::string t = MoneyText(amount);
  if (!out.CCNun4.empty()) t += " ...." + out.CCNun4;
  if (!out.AuthCode.empty()) t += " AUTH " + out.AuthCode;
  if (!out.RefNum.empty()) t += " Ref " + out.RefNum;
  return t;
}

}  // namespace

namespace {

std::string MoneyField(kdb::TKDBTable& t, const char* field) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", t.FieldByName(field).AsCurrency().ToDouble());
  return b;
}

}  // namespace

std::string PayWFor(int method) {
  if (method == 1) return "ATH";
  if (method <= 0 || method == 5) return "CASH";
  return "CREDIT";
}

CardDialogIn TicketDialogInput(app::TPosF& pos, kdb::Currency amount, int method) {
  CardDialogIn in;
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", amount.ToDouble());
  in.EditAmnt = b;
  in.OperV = pos.OperatorHolder();
  in.PayWV = PayWFor(method);
  app::Guarded([&] {
    kdb::TKDBTable& inv = *pos.wwTBLInv;
    in.InvoiceNoV = inv.FieldByName("Num").AsString();
    in.patnum = inv.FieldByName("Pat").AsLargeInt();
    in.pat2num = inv.FieldByName("Pat2").AsInteger();
    const bool deposit = inv.FieldByName("Deposit").AsCurrency().ToDouble() > 0.005;
    in.wwDBESubTot = deposit ? ".00" : MoneyField(inv, "Total");
    in.wwDBETax1 = deposit ? ".00" : MoneyField(inv, "Tax1");
    in.wwDBETax2 = deposit ? ".00" : MoneyField(inv, "Tax2");
  });
  app::Guarded([&] {
    if (pos.wwTblSys->Active()) in.CC_Comp = pos.wwTblSys->FieldByName("InvoiceLetter").AsString();
  });
  app::Guarded([&] {
    if (pos.wwTBLPat->Active()) in.CheckToken = pos.wwTBLPat->FieldByName("Statement").AsString() == "T";
  });
  if (pos.VariablesF) {
    in.HttpSitev = pos.VariablesF->LabHttp;
    in.MerchIDV = pos.VariablesF->LabMerchID;
    in.IvuPasswV = pos.VariablesF->LabPassw;
    in.PosIDv = pos.VariablesF->WSIDLab2;
  }
  return in;
}

bool TaxServiceConfigured(const app::TPosF& pos) {
  return pos.VariablesF && !pos.VariablesF->LabHttp.empty() && pos.VariablesF->LabHttp != "LabHttp";
}

VoidOutcome VoidCardCharge(app::TPosF& pos, const CardDialogIn& in, const CardDialogOut& out) {
  VoidOutcome v;
  const GatewayKind kind = GatewayOf(in.CC_Comp);
  // Of the gateways, only the "m" one has a void request this program
  // sends (its VoidSale, which names the sale by its reference, its
  // authorisation and the gateway's own data); a stored card's charge goes
  // by the "p" format, which has none.
  if (kind != GatewayKind::Mercury || in.CheckToken) {
    v.Reason = app::InScreenLanguage("este procesador de tarjetas no acepta anulaciones desde el programa",
                                     "this card gateway takes no voids from the program");
    return v;
  }
  std::string login, key;
  app::Guarded([&] {
    app::OpenIfClosed(*pos.wwTBLInv);
    auto m = OpenTable(*pos.wwTBLInv->Database(), "CCMrchnt");
    m->First();
    if (!m->Eof()) {
      login = m->FieldByName("LoginId").AsString();
      key = m->FieldByName("Athorization Code").AsString();
    }
  });
  const GatewaySettings settings =
      GatewaySettingsFromIni(pos.VariablesF ? pos.VariablesF->KalvoIni : std::string(), kind, login, key);
  ChargeRequest q;
  q.TranCode = "VoidSale";
  q.Amount = in.EditAmnt;
  q.Invoice = in.InvoiceNoV;
  q.Operator = in.OperV;
  q.RefNo = out.RefNum;
  q.AuthCode = out.AuthCode;
  q.AcqRefData = out.AcqRefData;
  q.ProcessData = out.ProcessData;
  const ChargeResult r = ChargeCard(kind, settings, q);
  v.Voided = r.IsApproved();
  if (!v.Voided) v.Reason = CardReasonOnScreen(r.Reason);
  return v;
}

bool CardStep::DialogRuns() const {
  return app::FlagOn(SystemField(pos_, "Inv_Text9"), 11) || TaxServiceConfigured(pos_);
}

void CardStep::Reset() {
  last_ = {};
  lastIn_ = {};
  approved_ = false;
  amount_ = {};
  asked_ = {};
  method_ = -1;
}

int CardStep::ChargedOption() const { return IsCard(method_) ? method_ : last_.CcOption; }

bool CardStep::VoidStanding(const std::string& why) {
  // The void names the amount charged, which a partial authorisation made
  // less than the amount asked.
  CardDialogIn charged = lastIn_;
  charged.EditAmnt = TwoDecimals(amount_);
  const VoidOutcome v = VoidCardCharge(pos_, charged, last_);
  const std::string charge = ChargeText(last_, amount_);
  if (v.Voided) {
    approved_ = false;
    ui::ShowMessage(app::InScreenLanguage("Se anulo el cargo a la tarjeta (" + charge + "): " + why + ".",
                                          "The card charge was voided (" + charge + "): " + why + "."));
    return true;
  }
  devices::LogDeviceError("approved card charge not voided (" + charge + "): " + v.Reason);
  voidReason_ = v.Reason;
  return false;
}

bool CardStep::WithinOwed(kdb::Currency amount) {
  overOwed_ = false;
  // Said and refused: the operator goes back to the amount.
  auto refuse = [this](const std::string& why) {
    overOwed_ = true;
    ui::ShowMessage(why);
    return false;
  };
  if (amount < kdb::Currency()) {
    // The form's own reason first (a negative deposit, money handed out).
    const std::string why = Refusal ? Refusal(amount) : std::string();
    return refuse(!why.empty() ? why
                               : app::InScreenLanguage("Una tarjeta no se cobra por una cantidad negativa (" +
                                                           MoneyText(amount) + ").",
                                                       "A card is not charged a negative amount (" + MoneyText(amount) + ")."));
  }
  const kdb::Currency owed = Owed ? Owed() : amount;
  if (!(amount > owed)) {
    const std::string why = Refusal ? Refusal(amount) : std::string();
    return why.empty() ? true : refuse(why);
  }
  overOwed_ = true;
  ui::ShowMessage(app::InScreenLanguage(
      "El pago (" + MoneyText(amount) + ") es mayor que lo que se debe (" + MoneyText(owed) +
          "): la tarjeta no se cobra por esa cantidad. Corrija la cantidad.",
      "The payment (" + MoneyText(amount) + ") is more than is owed (" + MoneyText(owed) +
          "): the card is not charged for it. Correct the amount."));
  return false;
}

bool CardStep::LeavesRoomForCharge(kdb::Currency owedAfter) {
  if (!approved_ || !(amount_ > owedAfter)) return true;
  ui::ShowMessage(app::InScreenLanguage(
      "La tarjeta ya fue cobrada (" + ChargeText(last_, amount_) + "): lo que se debe no puede quedar por debajo (" +
          MoneyText(owedAfter) + "). Cobre primero, o cancele para anular el cargo.",
      "The card was already charged (" + ChargeText(last_, amount_) + "): what is owed may not fall below it (" +
          MoneyText(owedAfter) + "). Post first, or cancel to void the charge."));
  return false;
}

bool CardStep::Charge(CardDialogIn in, kdb::Currency amount, int method) {
  shown_ = false;
  // Checked here, before anything is asked of the gateway: the pictures
  // and the reader start a charge without the paid cell's own check (a
  // picture takes no focus, so the cell is never left).
  if (!WithinOwed(amount)) return false;
  // Asked again for the amount a partial authorisation answered: the
  // approval stands for what was authorised.
  if (approved_ && (amount_ == amount || asked_ == amount)) return true;
  if (approved_) {
    // Charged for another amount: the first charge goes before a second
    // one takes the money again.
    if (!VoidStanding(app::InScreenLanguage("otra cantidad a cobrar", "another amount to charge"))) {
      ui::ShowMessage(app::InScreenLanguage(
          "La tarjeta ya fue cobrada (" + ChargeText(last_, amount_) + ") y no se pudo anular (" + voidReason_ + "). Cobre esa cantidad.",
          "The card was already charged (" + ChargeText(last_, amount_) + ") and could not be voided (" + voidReason_ + "). Post that amount."));
      return false;
    }
  }
  in.EditAmnt = TwoDecimals(amount);
  // The lottery waits for the posting: the dialog is asked for the card only.
  in.HttpSitev.clear();
  lastIn_ = in;
  shown_ = true;
  last_ = Dialog ? Dialog(in) : RunCardDialog(pos_, in);
  approved_ = last_.Approved;
  if (!approved_) return false;
  asked_ = amount_ = amount;
  // With partial authorisation allowed the gateway names the amount it
  // authorised: only that was charged, so only that is posted by card.
  if (last_.CBPreauth) {
    const kdb::Currency authorised = ParseMoney(last_.Label3);
    if (authorised > kdb::Currency() && authorised < amount) {
      amount_ = authorised;
      const std::string restText = MoneyText(amount - authorised);
      ui::ShowMessage(app::InScreenLanguage(
          "Autorizacion parcial: la tarjeta cubre " + MoneyText(authorised) + " de " + MoneyText(amount) +
              ". Se registra " + MoneyText(authorised) + " con la tarjeta; el resto, " + restText +
              ", queda por pagar: cobrelo con otro metodo de pago o queda a credito.",
          "Partial authorisation: the card covers " + MoneyText(authorised) + " of " + MoneyText(amount) + ". " +
              MoneyText(authorised) + " is posted by card; the rest, " + restText +
              ", remains to be paid: take it by another tender or it stays owed."));
    }
  }
  method_ = method;
  pos_.CcTrNum = last_.RefNum;
  return true;
}

bool CardStep::ReadyToPost(kdb::Currency& amount, int& method, const std::function<CardDialogIn()>& in) {
  shown_ = false;
  if ((approved_ || (IsCard(method) && DialogRuns())) && !WithinOwed(amount)) return false;
  if (approved_) {
    // A partial authorisation stands for the amount asked too: the form
    // posts what was authorised (ApprovedAmount).
    if (IsCard(method) && (amount == amount_ || amount == asked_)) return true;
    const std::string why = IsCard(method)
                                ? app::InScreenLanguage("se cobra otra cantidad", "another amount is posted")
                                : app::InScreenLanguage("el pago se registra en otra forma", "the payment is taken another way");
    if (!VoidStanding(why)) {
      const std::string charge = ChargeText(last_, amount_);
      // The way out offered: the charge's own amount and card, which the
      // form shows, so that the next posting takes them.
      method = ChargedOption();
      amount = amount_;
      ui::ShowMessage(app::InScreenLanguage(
          "La tarjeta fue cobrada (" + charge + ") y el cargo no se pudo anular (" + voidReason_ + "). El pago vuelve a la tarjeta "
          "cobrada por " + MoneyText(amount_) + ": registrelo asi, o anule el cargo en el terminal de tarjetas.",
          "The card was charged (" + charge + ") and the charge could not be voided (" + voidReason_ + "). The payment goes back to the "
          "card charged for " + MoneyText(amount_) + ": post it so, or void the charge on the card terminal."));
      return false;
    }
  }
  if (!IsCard(method) || !DialogRuns()) return true;
  if (Charge(in(), amount, method)) return true;
  ui::ShowMessage(app::InScreenLanguage("Tarjeta no aprobada: no se cobro. Escoja otro metodo de pago o Cancel",
                                        "Card not approved: nothing was charged. Choose another tender or Cancel"));
  return false;
}

std::string CardStep::ApprovalStep(CardDialogOut& last, CardReceipt receipt) {
  const std::string aprobado = AprobadoOf(last);
  if (aprobado != "si") return aprobado;
  last.Approved = false;
  last.EdtResponse.clear();
  receipt.Name = SystemField(pos_, "Name");
  receipt.Add1 = SystemField(pos_, "Add1");
  receipt.Add2 = SystemField(pos_, "Add2");
  receipt.Last4 = last.CCNun4;
  receipt.AuthCode = last.AuthCode;
  receipt.RefNum = last.RefNum;
  // At the approval: nothing is posted yet.
  PrintCardReceipts(pos_, receipt, false);
  return aprobado;
}

void CardStep::Abandon() {
  if (!approved_) return;
  if (!VoidStanding(app::InScreenLanguage("el pago no se registro", "the payment was not posted"))) {
    const std::string charge = ChargeText(last_, amount_);
    ui::ShowMessage(app::InScreenLanguage(
        "ATENCION: la tarjeta quedo cobrada (" + charge + ") y el cargo no se pudo anular (" + voidReason_ + "). El pago NO quedo "
        "registrado: anule el cargo en el terminal de tarjetas o registre el pago.",
        "ATTENTION: the card stays charged (" + charge + ") and the charge could not be voided (" + voidReason_ + "). The payment was NOT "
        "posted: void the charge on the card terminal or post the payment."));
  }
  approved_ = false;
}

void CardStep::AfterCommit(const CardDialogIn& sale, const app::ClientKey& client, double today, double timeOfDay) {
  if (!TaxServiceConfigured(pos_)) return;
  CardDialogIn values = sale;
  values.HttpSitev = pos_.VariablesF->LabHttp;
  values.MerchIDV = pos_.VariablesF->LabMerchID;
  values.IvuPasswV = pos_.VariablesF->LabPassw;
  values.PosIDv = pos_.VariablesF->WSIDLab2;
  const LotteryResult r =
      RequestIvuLoto(LotteryInputOf(values, pos_.VariablesF->KalvoIni), LocalMoment(ui::App().clock().Now()));
  if (!r.Ok()) {
    // The posting's unsent copy stays for sending later; the operator hears
    // that no lottery receipt comes, in the service's own words.
    devices::LogDeviceError("sales-tax lottery: the sale stays unsent: " + r.Message);
    ui::ShowMessage(r.Message.empty() ? std::string("NO IVU LOTO COMMUNICATION") : r.Message);
    return;
  }
  try {
    app::OpenIfClosed(*pos_.wwTBLInv);
    ForgetUnsentCopies(*pos_.wwTBLInv->Database(), client, today, timeOfDay);
  } catch (const std::exception& e) {
    // The sale was taken; a copy left behind would be sent twice.
    devices::LogDeviceError(std::string("sales-tax lottery: the sent sale's copy stays in TransNI: ") + e.what());
    ui::ShowMessage(app::InScreenLanguage("La venta se envio al IVU pero su copia sigue en TransNI: ",
                                          "The sale was sent to the tax service but its copy stays in TransNI: ") +
                    e.what());
  }
  CardDialogOut out;
  out.ivulotoOK = "OK";
  out.ivulotoNum = r.ivulotoNum;
  out.IvuLControl = r.IvuLControl;
  out.IvulotoDrawNum = r.IvulotoDrawNum;
  out.IvulotoDrawDate = r.IvulotoDrawDate;
  out.totalV = r.totalV;
  out.printdate = r.printdate;
  HandOutLotteryReceipt(pos_, LotteryReceiptText(pos_, values, out));
}

}  // namespace payments
