// Backup and restore of a database's tables through one backup file.
//
// Backup file (integers little-endian; a string is a length byte and that
// many characters):
//
//   16       signature digest of the engine
//   8        engine version as a currency value (44700)
//   8        date and time of the backup (days since 1899-12-30)
//   string   description
//   4        table count T
//   T        strings: the table names, without path and data extension
//   per table, in the order of the names:
//            data file name, BLOB field count (4), data size (8), its copy;
//            index file name, index size (8), its copy;
//            when the BLOB field count is above 0: BLOB file name, size (8), copy
//
// A copy is the file's bytes as they are (compression 0) or the compressed
// copy format of the file registry; a size is always the uncompressed one.
//
// The backup file names the files a restore creates.  A restore therefore
// takes a name only when it is a bare file name of a listed table with the
// data, index or BLOB extension; anything else refuses the whole file before
// a byte is written.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_swap_record.h"
#include "engine/lib/kdb_work_files.h"
#include "engine/data/kdb_lock_file.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_datetime.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_md5.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_data_types.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_file_registry.h"

namespace kdb {

namespace {

constexpr int64_t kVersionCurrency = 44700;

std::string LogTime() { return FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()); }

void WriteInt32(TKDBEngineFile& f, int32_t v) {
  uint8_t b[4];
  PutLEInt32(b, v);
  f.Write(b, 4);
}

void WriteInt64(TKDBEngineFile& f, int64_t v) {
  uint8_t b[8];
  PutLEInt64(b, v);
  f.Write(b, 8);
}

int32_t ReadInt32(TKDBEngineFile& f) {
  uint8_t b[4];
  f.Read(b, 4, false);
  return GetLEInt32(b);
}

int64_t ReadInt64(TKDBEngineFile& f) {
  uint8_t b[8];
  f.Read(b, 8, false);
  return GetLEInt64(b);
}

[[noreturn]] void InvalidBackup(const std::string& backupName) {
  RaiseEngineError(kErrInvalidTableFile, {.TableName = backupName});
}

struct BackupHeader {
  double DateTime = 0;
  std::string Description;
  std::vector<std::string> Tables;
};

// Reads the header after checking the signature (12036 otherwise).
BackupHeader ReadHeader(TKDBEngineManager& em, TKDBEngineFile& f, const std::string& backupName) {
  uint8_t digest[16];
  if (f.Read(digest, 16, true) != 16) InvalidBackup(backupName);
  if (!em.IsKnownSignatureDigest(DigestFromBytes(digest))) InvalidBackup(backupName);
  BackupHeader h;
  ReadInt64(f);  // the version
  uint8_t when[8];
  f.Read(when, 8, false);
  std::memcpy(&h.DateTime, when, 8);
  f.ReadString(h.Description, false);
  const int32_t count = ReadInt32(f);
  if (count < 0) InvalidBackup(backupName);
  for (int32_t i = 0; i < count; ++i) {
    std::string name;
    f.ReadString(name, false);
    h.Tables.push_back(name);
  }
  return h;
}

// One table file inside a backup.
struct StoredFile {
  std::string Name;
  int64_t Size = 0;
  int64_t Offset = 0;  // where its copy starts
};

struct StoredTable {
  int32_t BlobFieldCount = 0;
  std::vector<StoredFile> Files;  // data, index, and the BLOB file when there is one
  bool Listed = false;
  std::string TableName;  // the data file's name without its extension
};

// A name a restore may create: a file name alone, inside the database's
// folder, with nothing that could lead out of it.
bool IsBareFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 32 || c == '\\' || c == '/' || c == ':') return false;
  return name == TrimText(name);
}

bool HasExtension(const std::string& name, const std::string& ext) {
  return name.size() > ext.size() &&
         CompareNamesNoCase(name.substr(name.size() - ext.size()), ext) == 0;
}

// The file as it stood before a restore wrote it: kept in a side copy when
// it existed, else removed again on undo.
// A file a restore replaces: written whole under its work name first, then
// swapped in (the file it replaces set aside until every table is in).
struct Replaced {
  std::string Target;
  std::string Work;
  std::string Aside;
  bool Existed = false;
};

void CheckFileResult(int result, const std::string& name) {
  if (result < 0) RaiseEngineError(uint16_t(-result), {.TableName = name});
}

}  // namespace

bool TKDBDatabaseManager::Backup(const std::string& backupName, const std::string& backupDescription,
                                 uint8_t compression, const std::vector<std::string>& backupTables) {
  auto& em = EngineManager();
  auto& registry = em.FileRegistry();
  const std::string dbName = ProperDatabaseName();
  try {
    CheckTransaction();
    DoLog("Backup of database " + dbName + " started at " + LogTime());
    if (FLockManager) FLockManager->TransLockDatabase();
    TKDBScopeExit unlock([&] {
      if (FLockManager) FLockManager->TransUnlockDatabase();
    });

    // The copy goes to a temporary name beside the backup; the previous
    // backup of that name is replaced only by a complete one.
    const std::string folder = ExtractDirectoryPath(NormalizePathSeparators(backupName));
    const std::string workName = registry.GetTempFileName(folder, ".kbt", false, false);
    TKDBEngineFile out(registry);
    out.SetFileName(workName);
    out.SetExclusive(true);
    out.CreateFile();
    bool complete = false;
    TKDBScopeExit dropWork([&] {
      if (complete) return;
      try {
        out.CloseFile();
      } catch (...) {
      }
      registry.DeleteFile(workName, false);
    });
    DoLog("Backup file " + backupName + " created");

    uint8_t digest[16];
    DigestToBytes(em.SignatureDigest(), digest);
    out.Write(digest, 16);
    WriteInt64(out, kVersionCurrency);
    const double when = Now();
    out.Write(&when, 8);
    out.WriteString(backupDescription);
    WriteInt32(out, int32_t(backupTables.size()));
    std::vector<std::string> names;
    for (const auto& t : backupTables) {
      names.push_back(ExtractBaseFileName(NormalizePathSeparators(TrimText(t)), em.DataExtension));
      out.WriteString(names.back());
    }

    auto relay = [this](const std::string& file, uint16_t percent) { DoSteppedProgress(file, percent); };
    for (const auto& name : names) {
      DoLog("Starting backup of table " + name);
      TKDBTableManager* tm = OpenTable(name, std::string(), false, false, false, false, false, true);
      TKDBScopeExit closeTable([&] { CloseTable(tm, true, false, false, false); });
      auto copy = [&](TKDBEngineFile& file, const char* what) {
        const int64_t size = file.GetSize();
        DoLog("Backing up table " + name + " (" + what + ") " + std::to_string(size) + " bytes");
        file.CopyTo(out, compression, relay, ProgressPercent());
      };
      const std::string dataName = name + em.DataExtension;
      out.WriteString(dataName);
      WriteInt32(out, tm->BlobFieldCount());
      WriteInt64(out, tm->DataFile().GetSize());
      copy(tm->DataFile(), "data");
      out.WriteString(name + em.IndexExtension);
      WriteInt64(out, tm->IndexFile().GetSize());
      copy(tm->IndexFile(), "index");
      if (tm->BlobFieldCount() > 0) {
        out.WriteString(name + em.BlobExtension);
        WriteInt64(out, tm->BlobFile().GetSize());
        copy(tm->BlobFile(), "BLOBs");
      }
      DoLog("Backup of table " + name + " completed");
    }
    out.Flush();
    out.CloseFile();

    // Into place: the old backup steps aside first and comes back when the
    // new one cannot take its name.
    std::string aside;
    if (registry.FileExists(backupName, false, false)) {
      aside = registry.GetTempFileName(folder, ".kbo", false, false);
      const int r = registry.RenameFile(backupName, false, aside);
      if (r < 0) RaiseEngineError(uint16_t(-r), {.TableName = backupName});
    }
    const int r = registry.RenameFile(workName, false, backupName);
    if (r < 0) {
      if (!aside.empty()) registry.RenameFile(aside, false, backupName);
      RaiseEngineError(uint16_t(-r), {.TableName = backupName});
    }
    complete = true;
    if (!aside.empty()) registry.DeleteFile(aside, false);
  } catch (const std::exception& e) {
    DoLog("Error during backup of database " + dbName + " - " + e.what());
    return false;
  }
  DoLog("Backup of database " + dbName + " completed at " + LogTime());
  return true;
}

bool TKDBDatabaseManager::BackupInfo(const std::string& backupName, std::string& backupDescription,
                                     double& backupDateTime, std::vector<std::string>& backupTables) {
  backupTables.clear();
  try {
    TKDBEngineFile in(EngineManager().FileRegistry());
    in.SetFileName(backupName);
    in.SetExclusive(true);
    in.SetReadOnly(true);
    in.OpenFile();
    BackupHeader h = ReadHeader(EngineManager(), in, backupName);
    in.CloseFile();
    backupDescription = h.Description;
    backupDateTime = h.DateTime;
    backupTables = h.Tables;
    return true;
  } catch (...) {
    backupTables.clear();
    return false;
  }
}

bool TKDBDatabaseManager::Restore(const std::string& backupName,
                                  const std::vector<std::string>& backupTables) {
  auto& em = EngineManager();
  auto& registry = em.FileRegistry();
  const std::string dbName = ProperDatabaseName();
  const bool memory = InMemory();
  const std::string folder = memory ? FDirectory : AddTrailingBackslash(FDirectory);
  // Per table, its files.
  std::vector<std::vector<Replaced>> restored;
  std::vector<std::unique_ptr<TKDBSwapRecord>> records;
  size_t swapped = 0;  // tables whose files are in
  const auto exists = [&](const std::string& name) { return registry.FileExists(name, memory, false); };
  // A restore that does not finish puts every table back as it was, and
  // its work files go.
  auto undo = [&] {
    for (size_t t = swapped; t-- > 0;) {
      for (const Replaced& f : restored[t]) {
        try {
          if (exists(f.Aside)) {
            if (exists(f.Target)) registry.DeleteFile(f.Target, memory);
            registry.RenameFile(f.Aside, memory, f.Target);
          } else if (!f.Existed && exists(f.Target)) {
            registry.DeleteFile(f.Target, memory);
          }
        } catch (...) {
          // What stays aside is put back by the next open (its record).
        }
      }
      if (t < records.size() && records[t]) records[t]->Remove();
    }
    for (const auto& table : restored)
      for (const Replaced& f : table)
        if (exists(f.Work)) registry.DeleteFile(f.Work, memory);
  };
  try {
    CheckTransaction();
    DoLog("Restore of database " + dbName + " started at " + LogTime());
    if (FLockManager) FLockManager->TransLockDatabase();
    TKDBScopeExit unlock([&] {
      if (FLockManager) FLockManager->TransUnlockDatabase();
    });
    TKDBEngineFile in(registry);
    in.SetFileName(backupName);
    in.SetExclusive(true);
    in.SetReadOnly(true);
    in.OpenFile();
    DoLog("Backup file " + backupName + " read");
    if (FLockManager) FLockManager->TransWriteLockDatabase();
    TKDBScopeExit writeUnlock([&] {
      if (FLockManager) FLockManager->TransWriteUnlockDatabase();
    });

    // The whole file first: its structure and every name a listed table
    // would create, before anything is written.
    const int64_t fileSize = in.GetSize();
    const BackupHeader header = ReadHeader(em, in, backupName);
    std::vector<std::string> wanted;
    for (const auto& t : backupTables)
      wanted.push_back(ExtractBaseFileName(NormalizePathSeparators(TrimText(t)), em.DataExtension));
    std::vector<StoredTable> tables;
    auto readFile = [&](StoredTable& table) {
      StoredFile f;
      in.ReadString(f.Name, false);
      if (table.Files.empty()) table.BlobFieldCount = ReadInt32(in);
      f.Size = ReadInt64(in);
      f.Offset = in.GetPos();
      if (f.Size < 0) InvalidBackup(backupName);
      in.SkipFrom(in, f.Size);
      if (in.GetPos() > fileSize) InvalidBackup(backupName);
      table.Files.push_back(f);
    };
    for (size_t i = 0; i < header.Tables.size(); ++i) {
      StoredTable table;
      readFile(table);
      readFile(table);
      if (table.BlobFieldCount < 0) InvalidBackup(backupName);
      if (table.BlobFieldCount > 0) readFile(table);
      const std::string& dataName = table.Files[0].Name;
      table.TableName = StripFileExt(dataName, em.DataExtension);
      for (const auto& w : wanted)
        if (CompareNamesNoCase(w, table.TableName) == 0) {
          table.Listed = true;
          break;
        }
      if (table.Listed) {
        const std::string exts[] = {em.DataExtension, em.IndexExtension, em.BlobExtension};
        for (size_t k = 0; k < table.Files.size(); ++k) {
          const std::string& name = table.Files[k].Name;
          const bool fits = IsBareFileName(name) && HasExtension(name, exts[k]) &&
                            CompareNamesNoCase(StripFileExt(name, exts[k]), table.TableName) == 0;
          if (!fits) InvalidBackup(backupName);
        }
      }
      tables.push_back(std::move(table));
    }

    auto relay = [this](const std::string& file, uint16_t percent) { DoSteppedProgress(file, percent); };
    // Every listed table's files are written whole under work names before
    // any of the database's own files is touched.
    for (const auto& table : tables) {
      if (!table.Listed) continue;
      const std::string& name = table.TableName;
      DoLog("Starting restore of table " + name);
      static const char* const what[] = {"data", "indexes", "BLOBs"};
      restored.emplace_back();
      for (size_t k = 0; k < table.Files.size(); ++k) {
        const StoredFile& stored = table.Files[k];
        Replaced entry;
        entry.Target = folder + stored.Name;
        entry.Work = WorkFileName(entry.Target);
        entry.Aside = entry.Target + ".~" + WorkOwnerTag() + ".old";
        entry.Existed = exists(entry.Target);
        restored.back().push_back(entry);
        TKDBEngineFile target(registry);
        target.SetFileName(entry.Work);
        target.SetInMemory(memory);
        target.SetExclusive(true);
        target.CreateFile();
        TKDBScopeExit closeTarget([&] { target.CloseFile(); });
        DoLog("Restoring table " + name + " (" + what[k] + ") " + std::to_string(stored.Size) +
              " bytes");
        in.Seek(stored.Offset, kdbFromBeginning);
        target.CopyFrom(in, stored.Size, relay, ProgressPercent());
        // A copy that ends early is a damaged backup, not a smaller table.
        if (target.GetSize() != stored.Size) InvalidBackup(backupName);
        target.Flush();
      }
      DoLog("Restore of table " + name + " completed");
    }
    // Then each table's files take their places, the swap written down
    // first on disk (kdb_swap_record.h), the data file last.
    for (auto& table : restored) {
      std::sort(table.begin(), table.end(), [&](const Replaced& a, const Replaced& b) {
        return HasExtension(a.Target, em.DataExtension) < HasExtension(b.Target, em.DataExtension);
      });
      std::vector<TKDBSwapFile> files;
      for (const Replaced& f : table) {
        if (exists(f.Aside)) registry.DeleteFile(f.Aside, memory);
        files.push_back({f.Target, f.Aside, f.Work, f.Existed});
      }
      records.emplace_back();
      if (!memory) {
        const Replaced& data = table.back();
        records.back() = std::make_unique<TKDBSwapRecord>(registry, data.Target);
        records.back()->Write(files, false, SessionManager().ForceBufferFlush());
      }
      ++swapped;
      for (const Replaced& f : table) {
        if (f.Existed) CheckFileResult(registry.RenameFile(f.Target, memory, f.Aside), f.Target);
        CheckFileResult(registry.RenameFile(f.Work, memory, f.Target), f.Target);
      }
    }
  } catch (const std::exception& e) {
    undo();
    DoLog("Error during restore of database " + dbName + " - " + e.what());
    return false;
  }
  // Every table is in: what was set aside goes, and with it the records.
  for (size_t t = 0; t < restored.size(); ++t) {
    for (const Replaced& f : restored[t])
      if (exists(f.Aside)) registry.DeleteFile(f.Aside, memory);
    if (records[t]) records[t]->Remove();
  }
  DoLog("Restore of database " + dbName + " completed at " + LogTime());
  return true;
}

}  // namespace kdb
