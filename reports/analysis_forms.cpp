#include "reports/analysis_forms.h"

#include "app/form_registry.h"
#include "app/main_window.h"
#include "reports/department_report.h"

namespace reports {

void RegisterAnalysisForms(const std::function<ReportDb(const app::FormContext&)>& dbOf) {
  app::FormRegistry& forms = app::Forms();
  forms.Register("TDepartRepF", [dbOf](const app::FormContext& c) -> std::unique_ptr<ui::Form> {
    return std::make_unique<TDepartRepF>(dbOf(c), c.pos);
  });
}

}  // namespace reports
