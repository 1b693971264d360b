#include "app/program.h"

#include "app/counter_controllers.h"
#include "platform/report/preview.h"
#include "reports/audit.h"
#include "reports/period_forms.h"

namespace app {

void InstallProgram() {
  InstallCounterControllers();
  reports::RegisterReportForms();
  reports::RegisterAuditForms();
  // Without it a report sent to the screen is laid out and recorded but
  // never shown.
  rpt::InstallPreview();
}

}  // namespace app
