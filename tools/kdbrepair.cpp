// kdbrepair DATAFOLDER TABLE...
//
// Repairs tables of a data folder with the engine's own repair: headers,
// records, BLOB chains and indexes are checked, what is damaged is mended
// and every index rebuilt. The tables must be closed everywhere: run it
// with the program closed on every workstation. Prints what the repair
// found, one line each, then "TABLE: sound" (nothing was wrong) or
// "TABLE: repaired" (something was mended: the lines before say what).
// A repair that took records out of the table, or kept records with part
// of their BLOB data lost, says so on that last line: "TABLE: repaired,
// N record(s) moved to FILE, M record(s) with BLOB data lost".
// Status 0 when every table is sound or repaired with nothing lost; 3 when
// a repair lost records or BLOB data (counted on its last line); 1 when a
// table could not be repaired ("TABLE: not repaired", after the reason; its
// files are left as they were) or is in use by another program; 2 when the
// folder cannot be used.
//
// An index file the repair cannot read at all is renamed to its name
// followed by ".damaged" (kept byte for byte) and the indexes are built
// again from the data file; this is tried only when the repair stopped on
// the index file, and said before it is tried. Records the repair takes out
// of the table are kept in TABLE.lost beside it.

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <iostream>
#include <string>

#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"

namespace {

// What a repair lost, read from the summary lines of its log.
struct Losses {
  long Moved = 0;        // records moved out of the table
  long Cut = 0;          // records kept with BLOB data lost
  std::string LostFile;  // where the moved records are kept

  void Note(const std::string& line) {
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) return;
    const long count = std::strtol(line.c_str(), nullptr, 10);
    static const std::string moved = " record(s) moved out of the table to ";
    if (const auto at = line.find(moved); at != std::string::npos) {
      Moved += count;
      const auto start = at + moved.size();
      const auto end = line.find(": physical record", start);
      LostFile = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    if (line.find(" record(s) kept with BLOB data cut short") != std::string::npos ||
        line.find(" record(s) lost a memo that could not be read") != std::string::npos)
      Cut += count;
  }
  bool Any() const { return Moved + Cut > 0; }
  // ", N record(s) moved to FILE, M record(s) with BLOB data lost", or nothing.
  std::string Text() const {
    std::string text;
    if (Moved > 0) text += ", " + std::to_string(Moved) + " record(s) moved to " + LostFile;
    if (Cut > 0) text += ", " + std::to_string(Cut) + " record(s) with BLOB data lost";
    return text;
  }
};

// A stop met on the table's index file itself: its pages named as corrupt,
// or an index file that cannot be read at all (shorter than its own
// header, or a header whose version byte is not the engine's while the data
// file's is; an enciphered header cannot be told from here). Any other stop
// leaves the index file alone, since setting aside one that can be read
// would lose the index definitions it holds.
bool StoppedOnIndexFile(const std::string& reason, const std::filesystem::path& index,
                        const std::filesystem::path& data) {
  if (reason.find("Index page buffers corrupt") != std::string::npos) return true;
  std::error_code ec;
  const auto size = std::filesystem::file_size(index, ec);
  if (ec) return false;
  if (size < kdb::kIndexFileHeaderSize) return true;
  auto firstBytes = [](const std::filesystem::path& path) {
    std::string bytes(kdb::kDataHeaderSize, '\0');
    std::ifstream in(path, std::ios::binary);
    if (!in.read(bytes.data(), std::streamsize(bytes.size()))) bytes.clear();
    return bytes;
  };
  const std::string indexHeader = firstBytes(index), dataHeader = firstBytes(data);
  if (indexHeader.empty() || dataHeader.empty()) return false;
  const bool dataSound = uint8_t(dataHeader[8]) == kdb::kDataVersion && dataHeader[172] == 0;
  return dataSound && uint8_t(indexHeader[8]) != kdb::kIndexFileVersion;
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
      std::string stopLine;
      Losses losses;
      auto repair = [&] {
        stopLine.clear();
        losses = Losses{};
        kdb::TKDBTable table(nullptr);
        table.SetDatabaseName("kdbrepair");
        table.SetTableName(name);
        table.SetExclusive(true);
        table.OnRepairLog = [&](auto&, const std::string& line) {
          std::cout << name << ": " << line << '\n';
          if (line.rfind("Unexpected error ", 0) == 0 && line.find("repair stopped") != std::string::npos)
            stopLine = line;
          losses.Note(line);
        };
        return table.RepairTable(true);
      };
      // A finished repair: its last line, and what it lost in the status.
      auto finished = [&](const char* outcome) {
        std::cout << name << ": " << outcome << losses.Text() << '\n';
        if (losses.Any() && status == 0) status = 3;
      };
      bool inUse = false, writeFailed = false;
      std::string reason;
      try {
        const bool sound = repair();
        if (stopLine.empty()) {
          finished(sound ? "sound" : "repaired");
          continue;
        }
        reason = stopLine;
      } catch (const kdb::EKDBEngineError& e) {
        std::cout << name << ": " << e.what() << '\n';
        reason = e.what();
        inUse = kdb::IsTableInUseCode(e.ErrorCode());
        // No room (or a failing disk): setting the index file aside would
        // only meet the same failure.
        writeFailed = e.ErrorCode() == kdb::kErrWriteError;
      } catch (const std::exception& e) {
        std::cout << name << ": " << e.what() << '\n';
        reason = e.what();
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
      const fs::path data = fs::absolute(folder) / (name + kdb::DefaultEngine()->Instance().TableDataExtension());
      std::error_code ec;
      if (!writeFailed && StoppedOnIndexFile(reason, index, data) && fs::exists(index, ec) && !fs::exists(aside, ec)) {
        std::cout << name << ": the index file cannot be read: setting it aside to build the indexes again\n";
        fs::rename(index, aside, ec);
        if (!ec) {
          try {
            repair();
            if (stopLine.empty()) {
              std::cout << name << ": indexes built again; the damaged index file is kept as " << aside.string() << '\n';
              finished("repaired");
              continue;
            }
          } catch (const std::exception& e) {
            std::cout << name << ": " << e.what() << '\n';
          }
          fs::remove(index, ec);
          fs::rename(aside, index, ec);
        }
      }
      std::cout << name << ": not repaired, its files left as they were\n";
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
