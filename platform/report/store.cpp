/*
 * Keeps report templates as rows of a dataset, found by a scan from the first row that ignores
 * case. The lookup leaves the table's cursor on the matching row, and the reads, edits and deletes
 * that follow act on that current row, so nothing may move the cursor in between. The table is
 * opened when it is not active and is not closed here. A failed write is cancelled and its
 * exception passed on to the caller.
 */
#include "platform/report/store.h"

#include "engine/dataset/kdb_dataset_layer.h"
#include "platform/report/template.h"

namespace rpt {

void StoreTemplate(kdb::TDataSet& reportFile, const std::string& name, const std::string& json,
                   const std::string& description) {
  // The parsed template is thrown away; the call is here for its exception, which comes before the
  // table is opened or changed.
  ParseTemplate(json, name);
  if (!reportFile.Active()) reportFile.Open();
  kdb::TField* repName = reportFile.FindField("RepName");
  if (repName == nullptr || reportFile.FindField("Report") == nullptr)
    throw ReportError("The report table has no RepName and Report fields");
  // The length counts bytes, not characters, and a Size of 0 turns the check off.
  if (repName->Size() > 0 && int(name.size()) > repName->Size())
    throw ReportError("Report template name \"" + name + "\" is longer than the " + std::to_string(repName->Size()) +
                      " characters RepName holds");
  bool found = false;
  for (reportFile.First(); !reportFile.Eof(); reportFile.Next())
    if (SameName(repName->AsString(), name)) {
      found = true;
      break;
    }
  // Edit changes the row the scan stopped on, so this must follow the loop directly.
  if (found) reportFile.Edit();
  else reportFile.Append();
  try {
    reportFile.FieldByName("RepName").SetAsString(name);
    reportFile.FieldByName("Report").SetAsString(json);
    // The Description field is optional, and an empty description leaves a replaced row's old one
    // in place.
    if (kdb::TField* d = reportFile.FindField("Description"); d && !description.empty()) d->SetAsString(description);
    reportFile.Post();
  } catch (...) {
    // Takes the table out of its edit or append state, so the half-filled row is not left pending
    // for the next user of the dataset.
    reportFile.Cancel();
    throw;
  }
}

}  // namespace rpt

namespace rpt {

namespace {

kdb::TField& RepNameOf(kdb::TDataSet& reportFile) {
  if (!reportFile.Active()) reportFile.Open();
  kdb::TField* repName = reportFile.FindField("RepName");
  if (repName == nullptr || reportFile.FindField("Report") == nullptr)
    throw ReportError("The report table has no RepName and Report fields");
  return *repName;
}

// Stands the table on the row of `name`; false when there is none.
bool FindStored(kdb::TDataSet& reportFile, const std::string& name) {
  kdb::TField& repName = RepNameOf(reportFile);
  for (reportFile.First(); !reportFile.Eof(); reportFile.Next())
    if (SameName(repName.AsString(), name)) return true;
  return false;
}

}  // namespace

std::string StoredTemplateText(kdb::TDataSet& reportFile, const std::string& name) {
  if (!FindStored(reportFile, name)) throw ReportError("Report template \"" + name + "\" not found");
  return reportFile.FieldByName("Report").AsString();
}

std::vector<std::string> StoredTemplateNames(kdb::TDataSet& reportFile) {
  kdb::TField& repName = RepNameOf(reportFile);
  std::vector<std::string> names;
  for (reportFile.First(); !reportFile.Eof(); reportFile.Next()) names.push_back(repName.AsString());
  return names;
}

bool DeleteStoredTemplate(kdb::TDataSet& reportFile, const std::string& name) {
  if (!FindStored(reportFile, name)) return false;
  reportFile.Delete();
  return true;
}

void RenameStoredTemplate(kdb::TDataSet& reportFile, const std::string& from, const std::string& to) {
  kdb::TField& repName = RepNameOf(reportFile);
  if (repName.Size() > 0 && int(to.size()) > repName.Size())
    throw ReportError("Report template name \"" + to + "\" is longer than the " + std::to_string(repName.Size()) +
                      " characters RepName holds");
  // When the two names differ only in case the check is skipped, since it would find the very row
  // being renamed.
  if (!SameName(from, to) && FindStored(reportFile, to))
    throw ReportError("Report template \"" + to + "\" already exists");
  // Must come after the check on `to`, because that scan moves the cursor away; this one puts it
  // on the row to edit.
  if (!FindStored(reportFile, from)) throw ReportError("Report template \"" + from + "\" not found");
  reportFile.Edit();
  try {
    repName.SetAsString(to);
    reportFile.Post();
  } catch (...) {
    reportFile.Cancel();
    throw;
  }
}

}  // namespace rpt
