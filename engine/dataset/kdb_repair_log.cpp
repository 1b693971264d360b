// Reading a repair's log: the phrases are those the cursor's repair writes.

#include "engine/dataset/kdb_repair_log.h"

#include <cstdlib>

namespace kdb {

std::string TKDBRepairSummary::LossesText() const {
  std::string text;
  if (DefinitionsLost) text = "the index definitions were lost";
  if (TextSettingsLost)
    text += std::string(text.empty() ? "" : "; ") +
            "the full-text settings (stop words, space and include characters) could not be recovered, the engine's "
            "defaults installed";
  return text.empty() ? text : " with losses: " + text;
}

void TKDBRepairSummary::Note(const std::string& line) {
  if (line.rfind("Unexpected error ", 0) == 0 && line.find("repair stopped") != std::string::npos) {
    StopLine = line;
    LeftPartRepaired = line.find("table left part-repaired") != std::string::npos;
  }
  if (line.rfind("Full-text settings lost", 0) == 0) TextSettingsLost = true;
  if (line.rfind("Index definitions lost", 0) == 0) DefinitionsLost = true;
  static const std::string aside = ", setting it aside as ";
  if (const auto at = line.find(aside); at != std::string::npos) {
    const auto from = at + aside.size();
    IndexSetAside = line.substr(from, line.find(" and building", from) - from);
  }
  // The counted lines start with their count.
  const long count = std::strtol(line.c_str(), nullptr, 10);
  if (line.find(" finding(s) the repair could not mend") != std::string::npos) NotMended += count;
  static const std::string moved = " record(s) moved out of the table to ";
  if (const auto at = line.find(moved); at != std::string::npos) {
    RecordsMoved += count;
    const auto from = at + moved.size();
    const auto end = line.find(": physical record", from);
    MovedTo = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }
  if (line.find(" record(s) lost a memo that could not be read") != std::string::npos ||
      line.find(" record(s) kept with BLOB data cut short") != std::string::npos)
    BlobsLost += count;
}

}  // namespace kdb
