/*
 * Registers factories under class-name strings, each building one analysis window from a
 * FormContext. Every factory holds its own copy of `dbOf` and calls it when a window is built, so
 * the database is chosen per opening and not at registration. The context's `pos` may be null: the
 * factories then still build a window, without a System handed over and with operator rank 0 where
 * a rank is asked for.
 */
#include "reports/analysis_forms.h"

#include "app/form_registry.h"
#include "app/main_window.h"
#include "reports/charge_analysis.h"
#include "reports/conveyor_list.h"
#include "reports/department_report.h"
#include "reports/due_invoices.h"
#include "reports/lost_clients.h"
#include "reports/piece_statistics.h"
#include "reports/weekly_totals.h"

namespace reports {

void RegisterAnalysisForms(const std::function<ReportDb(const app::FormContext&)>& dbOf) {
  app::FormRegistry& forms = app::Forms();
  forms.Register("TDepartRepF", [dbOf](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TDepartRepF>(dbOf(c), c.pos);
  });
  // The opener hands over the shop's usual due time ("deftimeo").
  forms.Register("TDueInvF", [dbOf](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto form = std::make_unique<TDueInvF>(dbOf(c), c.pos);
    auto it = c.args.find("deftimeo");
    // Without the argument the window keeps its own initial value.
    if (it != c.args.end()) form->deftimeo = it->second;
    if (c.pos != nullptr) form->System = c.pos->System;
    return form;
  });
  forms.Register("TWeekTotF", [dbOf](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TWeekTotF>(dbOf(c));
  });
  forms.Register("TCliBestF", [dbOf](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    // The pointer is copied out because the rank callback outlives this call, and must not hold on
    // to the context `c`. The main window in turn has to outlive the form.
    app::TPosF* pos = c.pos;
    // The rank is read each time the window asks, so a change of OperRank while it is open is
    // seen.
    auto form = std::make_unique<TCliBestF>(dbOf(c), pos, [pos] { return pos ? pos->OperRank : 0; });
    if (pos != nullptr) form->System = pos->System;
    return form;
  });
  forms.Register("TUpchDownF", [dbOf](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    app::TPosF* pos = c.pos;
    return std::make_unique<TUpchDownF>(dbOf(c), [pos] { return pos ? pos->OperRank : 0; });
  });
  forms.Register("TClientOrdersF", [dbOf](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto form = std::make_unique<TClientOrdersF>(dbOf(c));
    if (c.pos != nullptr) form->System = c.pos->System;
    return form;
  });
  // The counter's opener marks a restricted operator ("userv"), the day's
  // close its own opening ("fromEOD").
  forms.Register("TPcsInfoF", [dbOf](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    auto form = std::make_unique<TPcsInfoF>(dbOf(c), c.pos);
    // Pairs each argument name with the member it fills; an absent argument leaves its member
    // alone. The pairs form one list, so both members must have the same type.
    for (auto [name, field] : {std::pair{"userv", &form->userv}, {"fromEOD", &form->fromEOD}})
      if (auto it = c.args.find(name); it != c.args.end()) *field = it->second;
    return form;
  });
  forms.Register("TConvRF", [dbOf](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    app::TPosF* pos = c.pos;
    return std::make_unique<TConvRF>(dbOf(c), pos, [pos] { return pos ? pos->OperRank : 0; });
  });
}

}  // namespace reports
