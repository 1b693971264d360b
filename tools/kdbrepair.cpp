// kdbrepair DATAFOLDER TABLE...
//
// Repairs tables of a data folder with the engine's own repair: headers,
// records, BLOB chains and indexes are checked, what is damaged is mended
// and every index rebuilt. The tables must be closed everywhere: run it
// with the program closed on every workstation. Prints what the repair
// found, one line each, then one last line with the outcome:
//   "TABLE: sound"         nothing was wrong
//   "TABLE: repaired"      something was mended (the lines before say what)
//   "TABLE: repaired, N record(s) moved to FILE, M record(s) with BLOB data
//    lost"                 the repair took records out of the table (kept
//                          in FILE) or kept records with part of their BLOB
//                          data lost
//   "TABLE: repaired with losses: the full-text settings ... could not be
//    recovered, the engine's defaults installed"   the stop words and the
//                          space and include characters were lost with the
//                          index file and no copy of them was kept
//   "TABLE: repaired with losses: the index definitions were lost"   the
//                          index file was lost with no copy of its
//                          definitions: the rows are kept under the
//                          automatic primary index, the keys to be defined
//                          again
//   "TABLE: repaired in part, N finding(s) not mended"   damage the repair
//                          could not mend (the lines before name it)
//   "TABLE: not repaired, its files left as they were"   the repair stopped
//                          (the line before says why)
//   "TABLE: not repaired, and its files could not be put back: left
//    part-repaired"        the repair stopped and its copies could not be
//                          put back: restore the table from a backup
// Status 0 when every table is sound or repaired with nothing lost; 3 when
// a repair lost records, BLOB data, the index definitions or the full-text settings; 1 when a table was not repaired, or
// repaired only in part, or is in use by another program; 2 when the
// folder cannot be used.
//
// An index file the repair cannot read at all is set aside by the engine
// under its name followed by ".damaged" (".damaged.2" ... when taken; kept
// byte for byte) and the indexes
// are built again from the records, with the index definitions the table
// keeps a copy of (or the set-aside file still holds); a table whose index
// definitions cannot be recovered keeps its rows and loses its keys.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <iostream>
#include <string>

#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_repair_log.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "engine/lib/kdb_errors.h"

namespace {

// ", N record(s) moved to FILE, M record(s) with BLOB data lost" and the
// full-text settings lost, or nothing.
std::string LossText(const kdb::TKDBRepairSummary& log) {
  std::string text = log.LossesText();
  if (log.RecordsMoved > 0) text += ", " + std::to_string(log.RecordsMoved) + " record(s) moved to " + log.MovedTo;
  if (log.BlobsLost > 0) text += ", " + std::to_string(log.BlobsLost) + " record(s) with BLOB data lost";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: kdbrepair DATAFOLDER TABLE...\n";
    return 2;
  }
  const std::string folder = argv[1];
  if (!std::filesystem::is_directory(folder)) {
    std::cerr << "kdbrepair: no folder " << folder << '\n';
    return 2;
  }
  int status = 0;
  try {
    kdb::TKDBDatabase database(nullptr);
    database.SetDatabaseName("kdbrepair");
    database.SetDirectory(std::filesystem::absolute(folder).string());
    database.Open();
    for (int i = 2; i < argc; ++i) {
      const std::string name = argv[i];
      // The engine's repair reports damage that stops it as a line of its
      // log (and leaves the files as they were) rather than as an error:
      // the stop line is what tells a failed repair from a finished one.
      kdb::TKDBRepairSummary log;
      auto repair = [&] {
        log = kdb::TKDBRepairSummary{};
        kdb::TKDBTable table(nullptr);
        table.SetDatabaseName("kdbrepair");
        table.SetTableName(name);
        table.SetExclusive(true);
        table.OnRepairLog = [&](auto&, const std::string& line) {
          std::cout << name << ": " << line << '\n';
          log.Note(line);
        };
        return table.RepairTable(true);
      };
      // A finished repair: its last line, and what it lost in the status.
      auto finished = [&](const char* outcome) {
        if (log.NotMended > 0) {
          std::cout << name << ": repaired in part, " << log.NotMended << " finding(s) not mended" << LossText(log)
                    << '\n';
          status = 1;
          return;
        }
        std::cout << name << ": " << outcome << LossText(log) << '\n';
        if (!LossText(log).empty() && status == 0) status = 3;
      };
      bool inUse = false;
      try {
        const bool sound = repair();
        if (log.StopLine.empty()) {
          finished(sound ? "sound" : "repaired");
          continue;
        }
      } catch (const kdb::EKDBEngineError& e) {
        std::cout << name << ": " << e.what() << '\n';
        inUse = kdb::IsTableInUseCode(e.ErrorCode());
      } catch (const std::exception& e) {
        std::cout << name << ": " << e.what() << '\n';
      }
      if (inUse) {
        std::cout << name << ": " << kdb::kTableInUseAdvice << '\n';
        status = 1;
        continue;
      }
      std::cout << name << (log.LeftPartRepaired ? ": not repaired, and its files could not be put back: left part-repaired\n"
                                                 : ": not repaired, its files left as they were\n");
      status = 1;
    }
    database.Close();
  } catch (const std::exception& e) {
    std::cout << "error: " << e.what() << '\n';
    status = 2;
  }
  std::cout.flush();
  kdb::FinalizeDefaultComponents();
  return status;
}
