#include "app/form_registry.h"
#include "payments/card_dialog.h"
#include "payments/choose_form.h"
#include "payments/cobro1_form.h"
#include "payments/lot4_form.h"
#include "payments/cobro_bal_form.h"
#include "payments/cobro_todas_form.h"

namespace payments {

void RegisterPaymentForms() {
  app::FormRegistry& forms = app::Forms();
  forms.Register("Tcobro1F", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto f = std::make_unique<Tcobro1F>(*c.pos);
    ConnectCardTender(*f, *c.pos);
    return f;
  });
  forms.Register("TChooseF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TChooseF>(*c.pos);
  });
  forms.Register("TLot4F", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto arg = [&](const char* name) {
      auto it = c.args.find(name);
      return it == c.args.end() ? 0 : std::atoi(it->second.c_str());
    };
    return std::make_unique<TLot4F>(*c.pos, arg("NumPcs"), arg("InvNum"));
  });
  RegisterCardDialog();
  forms.Register("TcobroBalf", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TcobroBalf>(*c.pos);
  });
  forms.Register("TCobroTodasF", [](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TCobroTodasF>(*c.pos);
  });
}

}  // namespace payments
