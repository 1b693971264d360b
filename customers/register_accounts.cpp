/*
 * Fills the form registry with a maker per class name, so that a form can be opened by name
 * without its caller including it. The makers run when a form is asked for, not during
 * registration. Those that dereference c.pos need a context that carries one; TSMSListF takes
 * nothing from it. The route and schedule forms are added through functions of their own.
 */
#include <cstdlib>

#include "app/form_registry.h"
#include "customers/ar_billing_form.h"
#include "customers/ar_statement_form.h"
#include "customers/register_accounts.h"
#include "customers/client_list_form.h"
#include "customers/coupons.h"
#include "customers/inv_by_client_form.h"
#include "customers/schedules_form.h"
#include "customers/send_mail_form.h"
#include "customers/sms_list_form.h"
#include "customers/statements_form.h"
#include "customers/route_form.h"

namespace customers {

void RegisterAccountForms() {
  app::FormRegistry& forms = app::Forms();
  forms.Register("TTraStF", [](const app::FormContext& c) { return std::make_unique<TTraStF>(*c.pos); });
  forms.Register("TARF", [](const app::FormContext& c) { return std::make_unique<TARF>(*c.pos); });
  forms.Register("TARmiF", [](const app::FormContext& c) { return std::make_unique<TARmiF>(*c.pos); });
  forms.Register("TClientf", [](const app::FormContext& c) { return std::make_unique<TClientf>(*c.pos); });
  forms.Register("TCuponMakerF", [](const app::FormContext& c) { return std::make_unique<TCuponMakerF>(*c.pos); });
  forms.Register("TCuponPromoF", [](const app::FormContext& c) { return std::make_unique<TCuponPromoF>(*c.pos); });
  forms.Register("TInvByCliF", [](const app::FormContext& c) {
    auto f = std::make_unique<TInvByCliF>(*c.pos);
    // A missing argument gives 0, and so does text that doesn't begin with a number, since atoll
    // reports no error; "12" gives 12. The form can't tell an absent value from a written 0.
    auto arg = [&](const char* n) {
      auto it = c.args.find(n);
      return it == c.args.end() ? 0LL : std::atoll(it->second.c_str());
    };
    f->Patvar = arg("Patvar");
    f->PatVar2 = static_cast<int>(arg("PatVar2"));
    return f;
  });
  forms.Register("TSMSListF", [](const app::FormContext&) { return std::make_unique<TSMSListF>(); });
  forms.Register("TSendInv1F", [](const app::FormContext& c) { return std::make_unique<TSendInv1F>(*c.pos); });
  RegisterRouteForms();
  forms.Register("TARPmntF", [](const app::FormContext& c) { return std::make_unique<TARPmntF>(*c.pos); });
  forms.Register("TARstatF", [](const app::FormContext& c) { return std::make_unique<TARstatF>(*c.pos); });
  RegisterScheduleForms();
}

}  // namespace customers
