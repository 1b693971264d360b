// Templates in the data folder: the ReportFile table holds each one's JSON
// text in `Report` under its `RepName`.
#pragma once

#include <string>
#include <vector>

namespace kdb {
class TDataSet;
}

namespace rpt {

// Stores `json` under `name`, replacing a template of that name (compared
// without regard to case) or adding a row. The text is read as a template
// first, so a damaged one is never stored; a name longer than the RepName
// field is refused rather than cut. Throws ReportError.
void StoreTemplate(kdb::TDataSet& reportFile, const std::string& name, const std::string& json,
                   const std::string& description = {});

}  // namespace rpt

namespace rpt {

// The JSON text stored under `name` (compared without regard to case).
// Throws ReportError "Report template "<name>" not found".
std::string StoredTemplateText(kdb::TDataSet& reportFile, const std::string& name);

// The stored names, in the table's order.
std::vector<std::string> StoredTemplateNames(kdb::TDataSet& reportFile);

// Removes the row of `name`; false when there is none.
bool DeleteStoredTemplate(kdb::TDataSet& reportFile, const std::string& name);

// Gives the row of `from` the name `to`; refuses (ReportError) a `to`
// that another row already holds or that RepName cannot hold, and a
// `from` that is not there.
void RenameStoredTemplate(kdb::TDataSet& reportFile, const std::string& from, const std::string& to);

}  // namespace rpt
