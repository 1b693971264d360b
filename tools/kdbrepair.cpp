// kdbrepair DATAFOLDER TABLE...
//
// Repairs tables of a data folder with the engine's own repair: headers,
// records, BLOB chains and indexes are checked, what is damaged is mended
// and every index rebuilt. The tables must be closed everywhere: run it
// with the program closed on every workstation. Prints what the repair
// found, one line each, then "TABLE: sound" (nothing was wrong) or
// "TABLE: repaired" (something was mended: the lines before say what).
// Status 0 when every table is sound or repaired, 1 when one could not be
// repaired ("TABLE: not repaired", after the reason) or is in use by
// another program, 2 when the folder cannot be used.
//
// An index file the repair cannot read at all is renamed to its name
// followed by ".damaged" (kept byte for byte) and the indexes are built
// again from the data file. Records the repair takes out of the table are
// kept in TABLE.lost beside it.

#include <filesystem>
#include <stdexcept>
#include <iostream>
#include <string>

#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "engine/lib/kdb_errors.h"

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
      std::string stopLine;
      auto repair = [&] {
        stopLine.clear();
        kdb::TKDBTable table(nullptr);
        table.SetDatabaseName("kdbrepair");
        table.SetTableName(name);
        table.SetExclusive(true);
        table.OnRepairLog = [&](auto&, const std::string& line) {
          std::cout << name << ": " << line << '\n';
          if (line.rfind("Unexpected error ", 0) == 0 && line.find("repair stopped") != std::string::npos)
            stopLine = line;
        };
        return table.RepairTable(true);
      };
      bool inUse = false, writeFailed = false;
      try {
        const bool sound = repair();
        if (stopLine.empty()) {
          std::cout << name << ": " << (sound ? "sound" : "repaired") << '\n';
          continue;
        }
      } catch (const kdb::EKDBEngineError& e) {
        std::cout << name << ": " << e.what() << '\n';
        inUse = kdb::IsTableInUseCode(e.ErrorCode());
        // No room (or a failing disk): setting the index file aside would
        // only meet the same failure.
        writeFailed = e.ErrorCode() == kdb::kErrWriteError;
      } catch (const std::exception& e) {
        std::cout << name << ": " << e.what() << '\n';
      }
      if (inUse) {
        std::cout << name << ": " << kdb::kTableInUseAdvice << '\n';
        status = 1;
        continue;
      }
      // A repair that cannot even start on the table's index file (empty,
      // cut, its header zeroed) sets that file aside, kept as it is, and
      // builds the indexes again from the rows of the data file; when that
      // fails too, the index file is put back and the table is not repaired.
      namespace fs = std::filesystem;
      const fs::path index = fs::absolute(folder) / (name + kdb::DefaultEngine()->Instance().TableIndexExtension());
      const fs::path aside = fs::path(index.string() + ".damaged");
      std::error_code ec;
      if (!writeFailed && fs::exists(index, ec) && !fs::exists(aside, ec)) {
        fs::rename(index, aside, ec);
        if (!ec) {
          try {
            repair();
            if (stopLine.empty()) {
              std::cout << name << ": indexes built again; the damaged index file is kept as " << aside.string() << '\n';
              std::cout << name << ": repaired\n";
              continue;
            }
          } catch (const std::exception& e) {
            std::cout << name << ": " << e.what() << '\n';
          }
          fs::remove(index, ec);
          fs::rename(aside, index, ec);
        }
      }
      std::cout << name << ": not repaired\n";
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
