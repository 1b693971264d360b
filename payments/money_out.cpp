/*
 * Decides whether a payment that gives money to the client may go through, a negative Paid meaning
 * money out. MoneyOutAgreed asks MoneyOutRefusal first and shows its reason; only a payment with
 * no objection reaches MoneyOutQuestion, whose text the operator must answer with Yes. In both
 * text functions an empty result means nothing stands in the way.
 */
#include "payments/money_out.h"

#include "app/operator_words.h"
#include "payments/cobro1_form.h"
#include "platform/ui/dialogs.h"

namespace payments {

namespace {
const kdb::Currency kNone;
}  // namespace

std::string MoneyOutRefusal(const MoneyOut& m) {
  if (m.Refund) {
    if (m.Paid > kNone)
      return app::InScreenLanguage(
          "Una devolucion no cobra: entregue al cliente hasta " + MoneyText(m.RefundOwes) + ", o 0. Corrija el pago.",
          "A refund takes no money: hand the client up to " + MoneyText(m.RefundOwes) + ", or 0. Correct the payment.");
    // With 20.00 owed, a Paid of -20.00 passes and -25.00 is refused.
    if (-m.Paid > m.RefundOwes)
      return app::InScreenLanguage(
          "La devolucion debe " + MoneyText(m.RefundOwes) + " al cliente: no se entregan " + MoneyText(-m.Paid) +
              ". Corrija el pago.",
          "The refund owes the client " + MoneyText(m.RefundOwes) + ": " + MoneyText(-m.Paid) +
              " is not handed out. Correct the payment.");
  }
  // From here on money is going out; a refund within its limit still has to pass the checks below,
  // and the first that fails gives the message.
  if (!(m.Paid < kNone)) return {};
  if (m.Deposit)
    return app::InScreenLanguage("Un deposito no puede ser negativo: entre lo que el cliente deja. Corrija el pago.",
                                 "A deposit cannot be negative: enter what the client leaves. Correct the payment.");
  if (!m.HandsOut)
    return app::InScreenLanguage("Este pago no entrega dinero: la cantidad no puede ser negativa. Corrija el pago.",
                                 "This payment hands no money out: the amount cannot be negative. Correct the payment.");
  // With Flag7 set, rank 3 is refused and rank 4 passes; without it the rank is not looked at.
  if (m.Flag7 && m.Rank < 4)
    return app::InScreenLanguage(
        "El pago no puede ser negativo: solo un operador de nivel 4 o mas puede entregar dinero. Corrija el pago.",
        "The payment cannot be negative: only an operator of level 4 or more may hand money out. Correct the payment.");
  return {};
}

std::string MoneyOutQuestion(const MoneyOut& m) {
  if (m.Paid < kNone)
    return app::InScreenLanguage("Entregar " + MoneyText(-m.Paid) + " al cliente?",
                                 "Hand " + MoneyText(-m.Paid) + " to the client?");
  // A refund closed at 0 is allowed, but the amount still owed is put to the operator first.
  if (m.Refund && m.Paid == kNone && m.RefundOwes > kNone)
    return app::InScreenLanguage(
        "La devolucion debe " + MoneyText(m.RefundOwes) + " al cliente y no se entrega nada. Cerrarla sin entregar dinero?",
        "The refund owes the client " + MoneyText(m.RefundOwes) + " and nothing is handed out. Close it without handing money out?");
  return {};
}

bool MoneyOutAgreed(const MoneyOut& m) {
  if (const std::string why = MoneyOutRefusal(m); !why.empty()) {
    ui::ShowMessage(why);
    return false;
  }
  const std::string question = MoneyOutQuestion(m);
  // No question counts as agreement; any answer other than Yes does not.
  return question.empty() || ui::MessageDlg(question, ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes;
}

}  // namespace payments
