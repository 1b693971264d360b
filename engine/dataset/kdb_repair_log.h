#pragma once
// What a table's repair came to, read from its log (TKDBTable::OnRepairLog).
//
// The repair reports what it mended, set aside or could not mend as lines
// of its log, and a stop that left the files as they were as a line too
// rather than as an error. Whoever repairs a table and must tell its
// outcome (the program's maintenance, the command-line repair) feeds each
// line to one summary, so that both read the log the same way.

#include <string>

namespace kdb {

struct TKDBRepairSummary {
  std::string StopLine;       // the line of a repair that stopped; "" when it finished
  bool LeftPartRepaired = false;  // ... and whose files could not be put back as they were
  long NotMended = 0;         // findings the repair could not mend
  long RecordsMoved = 0;      // records taken out of the table ...
  std::string MovedTo;        // ... and the file that keeps them
  std::string IndexSetAside;  // an unreadable index file, kept under this name
  long BlobsLost = 0;         // records kept with part of their BLOB data lost
  bool TextSettingsLost = false;  // the full-text settings could not be brought back
  bool DefinitionsLost = false;   // the index definitions could not be brought back
  // " with losses: ..." for the definitions or the full-text settings
  // lost, or nothing.
  std::string LossesText() const;

  // Takes one line of the repair's log into the summary.
  void Note(const std::string& line);
};

}  // namespace kdb
