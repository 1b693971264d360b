/*
 * Fills the application's form registry with factories, each stored under the form's class name as
 * a string. Registering builds no form: a factory runs when it is called with a FormContext, and
 * hands the new form to the caller as a unique_ptr. Every factory here dereferences the context's
 * pos without a check, so it must be set. Openings that need more read it from args, a map of
 * texts in which a missing name falls back to 0 or false.
 */
#include "app/form_registry.h"
#include "payments/card_dialog.h"
#include "payments/choose_form.h"
#include "payments/cobro1_form.h"
#include "payments/end_of_day_form.h"
#include "payments/recl_form.h"
#include "payments/count_form.h"
#include "payments/shift_form.h"
#include "payments/cash_out_form.h"
#include "payments/lot4_form.h"
#include "payments/cobro_bal_form.h"
#include "payments/cobro_todas_form.h"
#include "payments/card_not_present_form.h"

namespace payments {

void RegisterPaymentForms() {
  app::FormRegistry& forms = app::Forms();
  forms.Register("Tcobro1F", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<Tcobro1F>(*c.pos);
  });
  forms.Register("TChooseF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TChooseF>(*c.pos);
  });
  forms.Register("TLot4F", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    // A missing argument and a text that does not start with a number both give 0, so the form
    // cannot tell them apart.
    auto arg = [&](const char* name) {
      auto it = c.args.find(name);
      return it == c.args.end() ? 0 : std::atoi(it->second.c_str());
    };
    // Both values are plain ints, so swapping them would still compile: pieces first, then the
    // ticket number.
    return std::make_unique<TLot4F>(*c.pos, arg("NumPcs"), arg("InvNum"));
  });
  RegisterCardDialog();
  // The stored card of one client (Num, Num2); with Insert = 1 a client
  // who has none starts on a new row of their own, kept only when posted.
  forms.Register("TCardInfoF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto arg = [&](const char* name) {
      auto it = c.args.find(name);
      return it == c.args.end() ? 0LL : std::atoll(it->second.c_str());
    };
    const app::ClientKey client{arg("Num"), static_cast<std::int32_t>(arg("Num2"))};
    auto f = std::make_unique<TCardInfoF>(*c.pos, client);
    kdb::TKDBTable& cards = f->Cards();
    // Compares only the row the cursor stands on once the form is built. For client 1205/2, a
    // cursor on 1205/1 leads to an insert, while one on 1205/2 keeps the stored row. IsEmpty comes
    // first so that no field is read without a row, and a Num of 0 never inserts.
    if (arg("Insert") == 1 && client.Num != 0 &&
        (cards.IsEmpty() || cards.FieldByName("Num").AsLargeInt() != client.Num ||
         cards.FieldByName("Num2").AsInteger() != client.Num2)) {
      cards.Insert();
      cards.FieldByName("Num").SetAsLargeInt(client.Num);
      cards.FieldByName("Num2").SetAsInteger(client.Num2);
    }
    return f;
  });
  forms.Register("TcobroBalf", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TcobroBalf>(*c.pos);
  });
  forms.Register("TCobroTodasF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TCobroTodasF>(*c.pos);
  });
  forms.Register("TEndOfDF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto it = c.args.find("limited");
    // Only the exact text "1" limits the form; "01" or "true" counts as not limited.
    return std::make_unique<TEndOfDF>(*c.pos, it != c.args.end() && it->second == "1");
  });
  forms.Register("TDayRepfilterF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TDayRepfilterF>(*c.pos);
  });
  forms.Register("TPrintSizeF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TPrintSizeF>(*c.pos);
  });
  forms.Register("TReclPF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto it = c.args.find("date");
    // The day travels as a date number in text: "45000.75" becomes 45000 when the form shows, as
    // it drops the time of day. Text that is no number gives 0, like a missing date.
    return std::make_unique<TReclPF>(*c.pos, it == c.args.end() ? 0.0 : std::atof(it->second.c_str()));
  });
  forms.Register("TCountM2F", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TCountM2F>(*c.pos);
  });
  forms.Register("TShiftDlgF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto it = c.args.find("current");
    return std::make_unique<TShiftDlgF>(*c.pos, it == c.args.end() ? 0 : std::atoi(it->second.c_str()));
  });
  forms.Register("TCashOutF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TCashOutF>(*c.pos);
  });
  RegisterCardNotPresentForm();
  RegisterDayEndEnglishTexts();
}

}  // namespace payments
