#include "platform/report/store.h"

#include "engine/dataset/kdb_dataset_layer.h"
#include "platform/report/template.h"

namespace rpt {

void StoreTemplate(kdb::TDataSet& reportFile, const std::string& name, const std::string& json,
                   const std::string& description) {
  ParseTemplate(json, name);
  if (!reportFile.Active()) reportFile.Open();
  kdb::TField* repName = reportFile.FindField("RepName");
  if (repName == nullptr || reportFile.FindField("Report") == nullptr)
    throw ReportError("The report table has no RepName and Report fields");
  if (repName->Size() > 0 && int(name.size()) > repName->Size())
    throw ReportError("Report template name \"" + name + "\" is longer than the " + std::to_string(repName->Size()) +
                      " characters RepName holds");
  bool found = false;
  for (reportFile.First(); !reportFile.Eof(); reportFile.Next())
    if (SameName(repName->AsString(), name)) {
      found = true;
      break;
    }
  if (found) reportFile.Edit();
  else reportFile.Append();
  try {
    reportFile.FieldByName("RepName").SetAsString(name);
    reportFile.FieldByName("Report").SetAsString(json);
    if (kdb::TField* d = reportFile.FindField("Description"); d && !description.empty()) d->SetAsString(description);
    reportFile.Post();
  } catch (...) {
    reportFile.Cancel();
    throw;
  }
}

}  // namespace rpt
