// Templates in the data folder: the ReportFile table holds each one's JSON
// text in `Report` under its `RepName`.
#pragma once

#include <string>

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
