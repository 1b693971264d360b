// Verification and repair of a table: headers, record slots, BLOB chains,
// index keys and the counters of the data header, each finding written to
// the cursor's log in fixed English texts.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <unistd.h>

#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_cursor_progress.h"
#include "engine/cursor/kdb_cursor_rebuild.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_swap_record.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_hooks.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_work_files.h"
#include "engine/lib/kdb_scope_exit.h"
#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_blob_file.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"
#include "engine/storage/kdb_journal.h"

namespace kdb {

namespace {

// The moment in log lines: "yyyy-mm-dd hh:mm", whatever the regional settings.
std::string VerifyNowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string Num(int64_t n) { return std::to_string(n); }

bool SameDigest(const TMD5Digest& a, const TMD5Digest& b) {
  return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D;
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// The write failures of a full disk (or of a file size the system allows
// no further), as the file layer raises them.
bool RepairFoundNoRoom(const EKDBEngineError& e) {
  if (e.ErrorCode() == kErrWriteError) return true;
  const int os = e.OSErrorCode();
  return os == ENOSPC || os == EFBIG || os == EDQUOT;
}

std::string Numbers(const std::vector<int32_t>& numbers) {
  std::string text;
  for (int32_t n : numbers) text += (text.empty() ? "" : ", ") + Num(n);
  return text;
}

}  // namespace

// Records a repair takes out of the table, written to "<table>.lost" beside
// it: a repair never keeps damaged data live, and never drops it unseen.
// The file is plain text and only ever added to; each record is a line
// naming it and why it went, the record's bytes as stored (hex), and a line
// for each of its memos that could still be read.
struct TKDBCursor::TLostRecords {
  std::string Path;
  std::string Text;
  std::vector<int32_t> Numbers;
  void Keep(const std::string& table, int32_t n, int32_t id, const std::string& why,
            const uint8_t* record, size_t size, const std::vector<std::string>& memoLines) {
    Text += "# " + table + " repair at " + VerifyNowText() + ": physical record # " + Num(n) +
            " (logical record ID of " + Num(id) + "), " + why + "\n";
    Text += "record " + Hex(record, size) + "\n";
    for (const auto& line : memoLines) Text += line + "\n";
    Numbers.push_back(n);
  }
  // Adds what was kept to the file; a failure stops the repair (which then
  // puts the table back as it was).
  void Write(const std::string& table) const {
    if (Numbers.empty()) return;
    std::FILE* f = std::fopen(Path.c_str(), "ab");
    bool ok = f != nullptr && std::fwrite(Text.data(), 1, Text.size(), f) == Text.size();
    if (f != nullptr) ok = (std::fflush(f) == 0 && fsync(fileno(f)) == 0) && ok;
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    if (!ok) RaiseTableError(kErrWriteError, table);
  }
};

struct TKDBCursor::TRepairState {
  bool VerifyOnly = false;
  bool FixBlobSignatures = false;
  std::unordered_set<int32_t> RecordIDs;    // record IDs met so far
  std::unordered_set<int32_t> BlockNumbers;  // BLOB blocks met so far
  std::vector<int32_t> ValuesCut;            // records whose BLOB data a repair cut or emptied
  bool LiveSlot = false;                     // the slot being checked holds a live record
  void NoteCut(int32_t n) {
    if (!LiveSlot) return;
    if (ValuesCut.empty() || ValuesCut.back() != n) ValuesCut.push_back(n);
  }
};

// The blocks a chain may use: those the header counts and the file holds
// (a verification leaves a header that counts more than a cut file holds).
int32_t TKDBCursor::BlocksToCheck() {
  const int32_t counted = FTableManager->PhysicalBlocksUsed();
  const int64_t size = FTableManager->BlobFile().GetSize();
  const int64_t blockSize = FTableManager->BlobFile().IOBlockSize();
  if (blockSize <= 0 || size <= int64_t(kBlobHeaderSize)) return 0;
  return int32_t(std::min<int64_t>(counted, (size - int64_t(kBlobHeaderSize)) / blockSize));
}

// After a repair's record pass every block that no chain reached (lost by a
// cut chain, or by a field set null) goes back on a free list made anew, so
// that no block is left belonging to nothing.
void TKDBCursor::RebuildFreeBlockList(const std::unordered_set<int32_t>& claimed) {
  const int32_t used = BlocksToCheck();
  int32_t head = 0;
  for (int32_t b = used; b >= 1; --b) {
    if (claimed.count(b) != 0) continue;
    TKDBBlock* block = nullptr;
    if (!GetBlock(b, false, block, 1)) RaiseTableError(kErrBlobsCorrupt, ProperTableName());
    block->Initialize(0);
    block->SetNextNumber(head);
    block->SetIsDirty(true);
    PutBlock(block);
    head = b;
  }
  SetNextFreeBlockNumber(head);
}

// The bytes of a chain as stored (compressed where its field is), and the
// blocks it runs through; false when the chain does not hold its total
// length (cut, looping or leaving the file).
bool TKDBCursor::ReadBlobChain(int32_t first, std::vector<uint8_t>& data, std::vector<int32_t>& blocks) {
  data.clear();
  blocks.clear();
  const int32_t used = BlocksToCheck();
  std::unordered_set<int32_t> seen;
  int32_t total = 0;
  for (int32_t number = first; number != 0;) {
    if (number < 0 || number > used || !seen.insert(number).second) return false;
    TKDBBlock* block = nullptr;
    if (!GetBlock(number, false, block, 1)) RaiseTableError(kErrBlobsCorrupt, ProperTableName());
    if (blocks.empty()) total = std::max(block->TotalLength(), 0);
    blocks.push_back(number);
    const int64_t want = std::min<int64_t>(block->Length(), int64_t(total) - int64_t(data.size()));
    if (want > 0) {
      const size_t at = data.size();
      data.resize(at + size_t(want));
      data.resize(at + block->GetBlockData(0, int(want), data.data() + at));
    }
    number = block->NextNumber();
    PutBlock(block);
  }
  return int64_t(data.size()) == total;
}

// The value a BLOB field holds, as a reader would get it: false when the
// chain or its compressed form cannot be read whole.
bool TKDBCursor::BlobValueReadable(const TKDBFieldDefinition& field, int32_t first,
                                   std::vector<uint8_t>& value, std::vector<int32_t>& blocks) {
  if (!ReadBlobChain(first, value, blocks)) return false;
  if (field.Compression == 0 || value.empty()) return true;
  try {
    value = FTableManager->EngineManager().Decompress(value.data(), uint32_t(value.size()));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TKDBCursor::VerifyBlobChain(TRepairState& state, int32_t& blockNumber, int32_t recordID,
                                 int32_t physicalRecordNumber, int32_t signature) {
  const bool verifyOnly = state.VerifyOnly;
  const std::string who = " for physical record # " + Num(physicalRecordNumber) +
                          " (logical record ID of " + Num(recordID);
  auto report = [&](const std::string& text) {
    DoLog(text + who + (verifyOnly ? ")" : "), error fixed"));
  };
  const int32_t blocksUsed = BlocksToCheck();
  const int32_t bufferSize = FTableManager->BlobBlockBufferSize();
  auto fetch = [&](int32_t number) {
    TKDBBlock* block = nullptr;
    // The table is held exclusively: a fetch never asks for a restart.
    if (!GetBlock(number, false, block, 1)) RaiseTableError(kErrBlobsCorrupt, ProperTableName());
    return block;
  };

  TKDBBlock* current = fetch(blockNumber);
  if (current->Signature() != signature) {
    if (state.FixBlobSignatures) {
      current->SetSignature(signature);
    } else {
      report("Invalid BLOB offset in BLOB file");
      PutBlock(current);
      if (!verifyOnly) blockNumber = 0;
      if (!verifyOnly) state.NoteCut(physicalRecordNumber);
      return false;
    }
  }
  if (state.BlockNumbers.count(blockNumber) != 0) {
    // Another BLOB starts or runs through this block.
    report("Invalid BLOB offset in BLOB file");
    PutBlock(current);
    if (!verifyOnly) blockNumber = 0;
    if (!verifyOnly) state.NoteCut(physicalRecordNumber);
    return false;
  }
  state.BlockNumbers.insert(blockNumber);
  const int32_t total = current->TotalLength();
  int64_t done = 0;
  bool sound = true;
  if (!verifyOnly) current->SetPrevNumber(0);
  int32_t currentNumber = blockNumber;
  // The whole chain is walked and claimed whatever its total length: a
  // field set to NULL keeps its chain (total 0) for the slot's next value,
  // and blocks it still links to must never go back on the free list.
  {
    for (;;) {
      if (done < total) {
        const int64_t expected = std::min<int64_t>(bufferSize, total - done);
        if (current->Length() != uint16_t(expected)) {
          report("Invalid block size in BLOB file");
          if (!verifyOnly) current->SetLength(uint16_t(expected));
          sound = false;
        }
      }
      const int32_t next = current->NextNumber();
      if (next == 0) break;
      if (next > blocksUsed || next <= 0) {
        report("Invalid intra-block pointer in BLOB file");
        if (!verifyOnly) current->SetNextNumber(0);
        sound = false;
        break;
      }
      if (state.BlockNumbers.count(next) != 0) {
        report("Recursive intra-block pointer in BLOB file");
        if (!verifyOnly) current->SetNextNumber(0);
        sound = false;
        break;
      }
      state.BlockNumbers.insert(next);
      if (done < total) done += current->Length();
      TKDBBlock* nextBlock = fetch(next);
      if (!verifyOnly) nextBlock->SetPrevNumber(currentNumber);
      PutBlock(current);
      current = nextBlock;
      currentNumber = next;
    }
    if (done < total) done += current->Length();
    if (done != total) {
      // What a repair keeps of a chain cut short is said with the record:
      // the value is shorter than it was.
      const bool cut = done < total;
      DoLog("BLOB size mismatch in BLOB file" + who +
            (verifyOnly ? ")"
             : cut      ? "), error fixed: the value is cut from " + Num(total) + " to " + Num(done) +
                              " bytes, " + Num(int64_t(total) - done) + " bytes of it lost"
                        : "), error fixed: the value's length set to the " + Num(done) + " bytes its chain holds"));
      if (!verifyOnly && cut) state.NoteCut(physicalRecordNumber);
      if (!verifyOnly) {
        if (currentNumber == blockNumber) {
          current->SetTotalLength(int32_t(done));
        } else {
          TKDBBlock* first = fetch(blockNumber);
          first->SetTotalLength(int32_t(done));
          PutBlock(first);
        }
      }
      sound = false;
    }
  }
  PutBlock(current);
  return sound;
}

// Copies of a table's files taken before a repair: put back when the repair
// cannot finish, so that a repair either mends the table whole or leaves it
// as it was.  Once the copies are whole a swap record that goes back is
// written beside the table (kdb_swap_record.h): should the process die in
// the middle of the repair, the next open puts the copies back.  Removing
// the record is the moment the repair stands.
class TKDBCursor::TRepairCopies {
 public:
  TRepairCopies() = default;
  // Makes the copies and the record; on failure nothing of them is left.
  void Take(const TKDBDatabaseManager* db, const std::string& tableName) {
    if (db == nullptr || db->InMemory()) return;
    try {
      Copy(*db, tableName);
    } catch (...) {
      Drop();
      throw;
    }
  }
  ~TRepairCopies() { Drop(); }
  TRepairCopies(const TRepairCopies&) = delete;
  TRepairCopies& operator=(const TRepairCopies&) = delete;
  void Drop() {
    if (FRecord) FRecord->Remove();
    FRecord.reset();
    std::error_code error;
    for (const auto& [file, copy] : FFiles) std::filesystem::remove(copy, error);
    FFiles.clear();
    FAbsent.clear();
    FAside.clear();
  }
  // The index file set aside by this repair (kept when the repair stands).
  void NoteAside(const std::string& aside) { FAside = aside; }
  const std::string& Aside() const { return FAside; }
  // The table file the copies hold for a name, empty when none.
  std::string FileFor(const std::string& extension) const {
    for (const auto& [file, copy] : FFiles)
      if (file.size() >= extension.size() && file.compare(file.size() - extension.size(), extension.size(), extension) == 0)
        return file;
    return {};
  }

 private:
  void Copy(const TKDBDatabaseManager& db, const std::string& tableName) {
    std::vector<TKDBSwapFile> record;
    // The record names the files as the engine does; the copies are made
    // by their names on disk.  A copy is a work file of this process: one
    // that a dead repair left without a record (made before the record, or
    // not yet removed after it) goes at the folder's next open.
    for (const std::string& name : TableFileNames(db, tableName, false, false)) {
      const std::string file = ResolveNativePath(name);
      std::error_code error;
      if (!std::filesystem::is_regular_file(file, error)) {
        // Not there before the repair (an index file lost): one the repair
        // makes goes again should the repair not stand.
        if (!std::filesystem::exists(file, error)) FAbsent.push_back(file);
        continue;
      }
      const std::string copy = WorkFileName(file);
      if (!std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing,
                                      error)) {
        // A copy cut short (a full disk) is no copy: it goes, not to lie
        // beside the table until the folder's next open.
        std::error_code ignored;
        std::filesystem::remove(copy, ignored);
        RaiseTableError(kErrWriteError, tableName);
      }
      FFiles.emplace_back(file, copy);
      record.push_back({name, WorkFileName(name), "", true});
    }
    if (record.empty()) return;
    // Work that recorded its own way back (an upgrade, whose repair this
    // is) keeps it: its record leads to the table as it was before it.
    if (SwapRecorded(record.front().Own)) return;
    auto made = std::make_unique<TKDBSwapRecord>(db.EngineManager().FileRegistry(), record.front().Own);
    made->Write(record, true, db.SessionManager().ForceBufferFlush(), true);
    FRecord = std::move(made);
  }

 public:
  // True when every file is as it was before the repair.
  bool PutBack() {
    bool all = true;
    std::error_code error;
    for (const auto& [file, copy] : FFiles) {
      std::filesystem::rename(copy, file, error);
      if (error) all = false;
    }
    // A journal the repair's writes left belongs to the files that went.
    if (!FFiles.empty()) std::filesystem::remove(JournalPathFor(FFiles.front().first), error);
    for (const std::string& file : FAbsent) std::filesystem::remove(file, error);
    // The index file set aside is back under its name (from its copy).
    if (all && !FAside.empty()) std::filesystem::remove(FAside, error);
    FFiles.clear();
    FAbsent.clear();
    FAside.clear();
    // Left in place when a copy could not go back: the next open tries again.
    if (all && FRecord) FRecord->Remove();
    FRecord.reset();
    return all;
  }

 private:
  std::vector<std::pair<std::string, std::string>> FFiles;
  std::vector<std::string> FAbsent;  // table files not there before the repair
  std::string FAside;                // the index file set aside, when one was
  std::unique_ptr<TKDBSwapRecord> FRecord;
};

bool TKDBCursor::RepairTable(bool verifyOnly, bool fixBlobSignatures, bool sendProgress,
                             bool sendLog, bool forceIndexRebuild, bool recoverDeletedRecords) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!verifyOnly) CheckNotReadOnly();
  TRepairCopies copies;
  // Definitions offered from a set-aside index file serve this repair only.
  TKDBScopeExit withdraw([&] {
    if (FDatabaseManager != nullptr) FDatabaseManager->WithdrawIndexDefinitions();
  });
  std::string stop;
  for (int attempt = 0;; ++attempt) {
    try {
      if (attempt == 0) copies.Take(verifyOnly ? nullptr : FDatabaseManager, FTableName);
      const bool result = CheckAndMendTable(verifyOnly, fixBlobSignatures, sendProgress, sendLog,
                                            forceIndexRebuild, recoverDeletedRecords);
      copies.Drop();
      // A repair that had to set the index file aside found damage.
      return result && attempt == 0;
    } catch (const EKDBEngineError& e) {
      // A table that is not there, not to be opened without a password, held
      // open by another session or process, or whose files this process may
      // not open as the repair needs is the caller's matter, not damage: it
      // is raised as it is.
      switch (e.ErrorCode()) {
        case kErrFileNotFound:
        case kErrPasswordRequired:
        case kErrAccessDenied:
        case kErrTableInUse:
        case kErrTableReadLock:
        case kErrTableWriteLock:
        case kErrLockTable:
          if (attempt == 0) throw;
          break;
        default:
          break;
      }
      // A repair that found no room for its work (a full disk) did not
      // happen: the table is put back as it was, the stop logged, and the
      // failure raised naming the table, never answered as a finding about
      // the table (which may well be sound).
      if (!verifyOnly && RepairFoundNoRoom(e)) {
        StoppedCheck(verifyOnly, e.what(), copies);
        RaiseTableError(kErrWriteError, ProperTableName());
      }
      stop = e.what();
    } catch (const std::exception& e) {
      stop = e.what();
    }
    // An index file that cannot be read at all is set aside once and the
    // indexes built again from the records, with the definitions the table
    // keeps a copy of (or that the set-aside file still holds).
    if (attempt == 0 && !verifyOnly && SetIndexFileAside(stop, copies)) continue;
    return StoppedCheck(verifyOnly, stop, copies);
  }
}

namespace {

// At most limit bytes from the start of a file (fewer when it is shorter).
std::vector<uint8_t> FirstBytesOf(const std::string& path, size_t limit) {
  std::vector<uint8_t> bytes(limit);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return bytes;
}

// A stop met on the table's index file itself: its pages named as corrupt,
// or an index file that cannot be read at all (shorter than its own header
// and definitions, or a header whose version byte is not the engine's while
// the data file's is sound and not enciphered).  Any other stop leaves the
// index file alone.
bool StoppedOnIndexFile(const std::string& reason, const std::string& index, const std::string& data) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(index, ec);
  if (ec) return false;
  if (reason.find("Index page buffers corrupt") != std::string::npos) return true;
  if (size < kIndexFileHeaderSize) return true;
  const auto indexHeader = FirstBytesOf(index, kDataHeaderSize), dataHeader = FirstBytesOf(data, kDataHeaderSize);
  if (indexHeader.size() < kDataHeaderSize || dataHeader.size() < kDataHeaderSize) return false;
  const bool dataSound = dataHeader[8] == kDataVersion && dataHeader[172] == 0;
  return dataSound && indexHeader[8] != kIndexFileVersion;
}

// The definitions an index file set aside still holds in its definition
// area (its header may be gone: the secondary indexes are counted from the
// definitions), or nothing when the area is cut or holds no primary index.
// Enciphered tables are left to the table's own copy.
std::optional<TKDBIndexDefinitionCopy> DefinitionsOfSetAsideFile(const std::string& aside, const std::string& data) {
  const std::vector<uint8_t> bytes = FirstBytesOf(aside, kIndexFileHeaderSize);
  if (bytes.size() < kIndexFileHeaderSize) return std::nullopt;
  const std::vector<uint8_t> dataHeader = FirstBytesOf(data, kDataHeaderSize);
  if (dataHeader.size() < kDataHeaderSize || dataHeader[172] != 0) return std::nullopt;
  const uint16_t fieldCount = GetLE16(dataHeader.data() + 47);
  auto definition = [&](uint32_t pos) {
    return DecodeIndexDefinition(bytes.data() + kIndexHeaderSize + pos * kIndexDefinitionSize);
  };
  auto sound = [&](const TKDBIndexDefinition& d, bool named) {
    if (d.KeySize == 0 || d.KeyFieldCount == 0 || d.KeyFields[0] == 0 || d.IndexName.size() > kMaxIndexNameLength)
      return false;
    if (named && d.IndexName.empty()) return false;
    for (size_t i = 0; i < kMaxKeyFields && d.KeyFields[i] != 0; ++i)
      if (!IsPseudoField(d.KeyFields[i]) && d.KeyFields[i] > fieldCount) return false;
    return true;
  };
  TKDBIndexDefinitionCopy copy;
  copy.Definitions[0] = definition(0);
  if (!sound(copy.Definitions[0], false)) return std::nullopt;
  while (copy.IndexCount < kMaxSecondaryIndexes) {
    const TKDBIndexDefinition d = definition(copy.IndexCount + 1u);
    if (!sound(d, true)) break;
    copy.Definitions[++copy.IndexCount] = d;
  }
  const TKDBIndexDefinition text = definition(kFullTextIndexPos);
  copy.Definitions[kFullTextIndexPos] = text.KeySize != 0 ? text : EmptyFullTextIndex();
  return copy;
}

}  // namespace

// Sets the index file aside under its name + ".damaged" (kept byte for byte)
// when the stop was met on it, so that the next attempt makes it anew; what
// definitions it still holds are offered to that attempt.  False when this
// stop is not the index file's (or it cannot be set aside).
bool TKDBCursor::SetIndexFileAside(const std::string& reason, TRepairCopies& copies) {
  if (FDatabaseManager == nullptr || FDatabaseManager->InMemory()) return false;
  const std::string index = copies.FileFor(FDatabaseManager->EngineManager().IndexExtension);
  const std::string data = copies.FileFor(FDatabaseManager->EngineManager().DataExtension);
  if (index.empty() || data.empty() || !StoppedOnIndexFile(reason, index, data)) return false;
  // An earlier repair's file (one that stood, or one killed after it set
  // the file aside, whose copies went back) is never overwritten, nor does
  // it stand in the way: this one takes the first free name after it.
  std::error_code error;
  std::string aside = index + ".damaged";
  for (int n = 2; std::filesystem::exists(aside, error) || error; ++n) {
    if (n > 9999) return false;
    aside = index + ".damaged." + std::to_string(n);
  }
  std::filesystem::rename(index, aside, error);
  if (error) return false;
  copies.NoteAside(aside);
  DoLog("Index file " + index + " cannot be read ('" + reason + "'), setting it aside as " + aside +
        " and building the indexes again");
  if (auto definitions = DefinitionsOfSetAsideFile(aside, data))
    FDatabaseManager->OfferIndexDefinitions(FTableName, *definitions);
  return true;
}

// Damage that stops the check itself (a file cut short, a header that
// cannot be read) is a finding like any other: it is reported, and a repair
// that could not finish leaves the files as they were.
bool TKDBCursor::StoppedCheck(bool verifyOnly, const std::string& message, TRepairCopies& copies) {
  const std::string what = verifyOnly ? "verification" : "repair";
  std::string line = "Unexpected error '" + message + "' during " + what + " of table " +
                     FTableName + ", " + what + " stopped";
  if (!verifyOnly)
    line += copies.PutBack() ? " and table left as it was" : " and table left part-repaired";
  DoLog(line);
  DoLog((verifyOnly ? "Verification of table " : "Repair of table ") + FTableName + " " +
        "completed at " + VerifyNowText());
  return false;
}

bool TKDBCursor::CheckAndMendTable(bool verifyOnly, bool fixBlobSignatures, bool sendProgress,
                                   bool sendLog, bool forceIndexRebuild,
                                   bool recoverDeletedRecords) {
  (void)sendProgress;
  (void)sendLog;

  // The caller's events outlast the open period of the check.
  const auto onLog = OnLog;
  const auto onSteppedProgress = OnSteppedProgress;
  FRepairing = true;
  TKDBScopeExit done([&] {
    FRepairing = false;
    OnLog = onLog;
    OnSteppedProgress = onSteppedProgress;
  });
  const std::string what = verifyOnly ? "Verification of table " : "Repair of table ";
  DoLog(what + FTableName + " " + "started at " + VerifyNowText());
  OpenCursor();
  TKDBRecord* slot = nullptr;
  bool result = true;
  try {
    const auto log = [this](const std::string& message) { DoLog(message); };

    // An index file the open had to make anew (it was not there, or a
    // repair set it aside): the indexes it had are made again only from
    // definitions kept elsewhere.  Without them (a table written before the
    // data file kept their copy) the rows are all the repair can give back:
    // it keeps them under the automatic primary index and says the
    // definitions were lost, for the caller to define its keys again (the
    // program does, from its schema).  A verification leaves no new index
    // file behind.
    using TFrom = TKDBTableManager::TIndexDefinitionsFrom;
    const TFrom definitionsFrom = FTableManager->IndexDefinitionsFrom();
    if (definitionsFrom != TFrom::NotRecreated) {
      if (verifyOnly) FTableManager->DropRecreatedIndexAtClose();
      if (definitionsFrom == TFrom::Nowhere) {
        const std::string text =
            "the index file is missing or unreadable and no copy of its index definitions is kept, so the indexes it had "
            "cannot be made again";
        DoLog(verifyOnly ? "Index file missing: " + text
                         : "Index definitions lost: " + text + ", error fixed: the rows are kept under the automatic "
                           "primary index alone, define the table's keys again");
      } else {
        DoLog("Index file made anew: its " + Num(int64_t(IndexCount()) + 1) + " index definition(s) taken from " +
              (definitionsFrom == TFrom::TableCopy ? "the copy kept in the data file"
                                                   : "the index file set aside"));
      }
      result = false;
    }

    // Headers.
    TKDBCursorProgress headers(*this, verifyOnly ? "Verifying headers" : "Repairing headers");
    headers.Start();
    // The heads of the three free lists as the files hold them, walked once
    // the headers are read (a repair's header pass empties the record chain
    // and the lists are made anew; what was wrong with them is said first).
    const int32_t recordFreeHead = FDataFile->Header().NextFreeRecord;
    const int32_t pageFreeHead = FIndexFile->Header().NextFreePage;
    const bool dataValid = FDataFile->RepairHeader(log, verifyOnly);
    bool indexValid = FIndexFile->RepairHeader(log, verifyOnly) && definitionsFrom == TFrom::NotRecreated;
    // Index definitions that differ from the copy the data file keeps (the
    // copy is checked by its CRC and written with them in one batch) were
    // damaged in the index file: a header repair may have dropped an index
    // or a key field for it.  A repair takes the copy's and builds the keys
    // anew; an index is never dropped while its definition can be kept.
    if (definitionsFrom == TFrom::NotRecreated && FDataFile->LayoutTrusted()) {
      if (const auto kept = FTableManager->KeptIndexDefinitions();
          kept && EncodeIndexDefinitionCopy(*kept) != EncodeIndexDefinitionCopy(FTableManager->CurrentIndexDefinitions())) {
        DoLog(std::string("Index definitions differ from the copy kept in the data file") +
              (verifyOnly ? "" : ", error fixed: the definitions taken from the copy"));
        if (!verifyOnly) FTableManager->InstallIndexDefinitions(*kept);
        indexValid = false;
      }
    }
    const bool hasBlobs = FTableManager->HasBlobFields();
    if (hasBlobs) Blobs();  // the cursor's blocks come through the table's BLOB file
    const bool blobValid = !hasBlobs || FTableManager->BlobFile().RepairHeader(log, verifyOnly);
    result = result && dataValid && indexValid && blobValid;
    // A header whose record layout evidence could not settle leaves the
    // records unread: read by it they would all look damaged (a repair has
    // stopped already, changing nothing).
    if (!FDataFile->LayoutTrusted()) {
      headers.Finish();
      DoLog(what + FTableName + " " + "completed at " + VerifyNowText());
      CloseCursor(true);
      return false;
    }
    // A mended layout may have moved fields (in memory only when verifying):
    // the cursor takes them again and reads the records by them.
    FFieldCount = uint16_t(FTableManager->FieldCount());
    FRecordSize = uint16_t(FTableManager->RecordSize());
    LoadFieldDefinitions();

    // Full-text parameters.  Pages that cannot be read, or an index file
    // made anew (which has none), leave the settings to the copy the data
    // file keeps; without one they are lost, the engine's defaults take
    // their place and the repair says so: text searches may answer
    // differently after it.  A verification changes nothing.
    bool textUnread = definitionsFrom != TFrom::NotRecreated;
    try {
      ReadTextIndexParams();
      FTextParamsRead = true;
    } catch (const EKDBEngineError&) {
      DoLog(verifyOnly ? "Invalid or corrupt text indexing parameters in index"
                       : "Invalid or corrupt text indexing parameters in index, error fixed");
      TKDBLocaleStringList stopWords;
      stopWords.SetLocaleID(FLocaleID);
      TCharSet spaceChars, includeChars;
      TKDBEngineHooks::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
      SetTextIndexParams(&stopWords, spaceChars, includeChars);
      FTextParamsRead = true;
      indexValid = false;
      textUnread = true;
    }
    // A table without a full-text index searches its text by the settings
    // too, but only a full-text index's definition can have set them.
    const bool textIndexed = FIndexFile->GetIndexDefinition(kTextIndexPos).KeyFields[0] != 0;
    if (textUnread) {
      TKDBTextParamsCopy kept;
      if (DecodeTextParamsCopy(FDataFile->TextParamsCopy(), kept)) {
        InstallTextParamsCopy(kept);
        DoLog(std::string("Full-text settings taken from the copy kept in the data file"));
        result = false;
      } else if (textIndexed) {
        DoLog(std::string("Full-text settings lost: the stop words and the space and include characters could not be "
                          "recovered, no copy of them is kept in the data file") +
              (verifyOnly ? "" : "; the engine's defaults installed"));
        result = false;
      }
    }
    // Settings read from their pages may still be damaged (a page carries
    // no checksum); the copy the data file keeps is checked by its CRC and
    // written with them in one batch.  A sound copy that differs wins: the
    // repair installs it, never the other way round, and builds the
    // full-text keys again by it.
    if (!textUnread && FDataFile->LayoutTrusted()) {
      TKDBTextParamsCopy kept;
      if (DecodeTextParamsCopy(FDataFile->TextParamsCopy(), kept) && !(CurrentTextParamsCopy() == kept)) {
        DoLog(std::string("Full-text settings differ from the copy kept in the data file") +
              (verifyOnly ? "" : ", error fixed: the settings taken from the copy"));
        if (!verifyOnly) InstallTextParamsCopy(kept);
        indexValid = false;
        result = false;
      }
    }
    // A verification writes nothing back, settings included.
    if (verifyOnly) FTextParamsDirty = false;
    headers.Finish();
    SetActiveIndex(kRecordNumberOrder);
    const std::string fixedOrNot = verifyOnly ? "" : ", error fixed";
    int32_t blockFreeHead = 0;
    if (hasBlobs) blockFreeHead = FTableManager->BlobFile().Header().NextFreeBlock;

    // The free record chain: every link inside the file, every slot on it
    // deleted, no slot twice (so the walk ends within the file's slots).
    // A header whose head is outside the file has said so already.
    // The slots the chain reaches, when it was walked whole.
    std::unordered_set<int32_t> freeChain;
    bool freeChainWhole = recordFreeHead == 0;
    if (recordFreeHead > 0 && recordFreeHead <= PhysicalRecordsUsed()) {
      std::unordered_set<int32_t>& seen = freeChain;
      freeChainWhole = true;
      for (int32_t n = recordFreeHead; n != 0;) {
        std::string fault;
        if (n < 0 || n > PhysicalRecordsUsed()) {
          fault = "Free record chain leads outside the file (" + Num(n) + ")";
        } else if (!seen.insert(n).second) {
          fault = "Free record chain loops back to physical record # " + Num(n);
        } else {
          TKDBRecord* r = nullptr;
          if (!GetRecord(n, false, false, r)) RaiseTableError(kErrRecordsCorrupt, ProperTableName());
          const uint8_t status = r->Status();
          const int32_t next = GetLEInt32(r->Buffer() + 1);
          PutRecord(r);
          if (status != kdbRecordDeleted)
            fault = "Free record chain leads to physical record # " + Num(n) + ", which is not free";
          n = next;
        }
        if (!fault.empty()) {
          DoLog(fault + fixedOrNot);
          result = false;
          freeChainWhole = false;
          break;
        }
      }
    }

    // The free index page list: pages without keys that no index starts at,
    // each once; read from the file as they lie (a page of an index read
    // with another's key settings would not load).  A repair builds the
    // indexes, and the list, anew.
    // The pages the list reaches, for the count of pages nothing reaches.
    std::unordered_set<int32_t> pagesReached;
    if (pageFreeHead > 0 && FIndexFile->IsValidPageNumber(pageFreeHead)) {
      std::unordered_set<int32_t>& seen = pagesReached;
      for (int32_t n = pageFreeHead; n != 0;) {
        std::string fault;
        if (n < 0 || !FIndexFile->IsValidPageNumber(n)) {
          fault = "Free index page list leads outside the file (" + Num(n) + ")";
        } else if (!seen.insert(n).second) {
          fault = "Free index page list loops back to page # " + Num(n);
        } else {
          const TKDBPageHeader page = FIndexFile->PageHeaderOnDisk(n);
          const std::string wrong = FIndexFile->FreePageFault(page, n);
          if (!wrong.empty() && wrong.find("which is in use") != std::string::npos)
            fault = "Free index page list leads to page # " + Num(n) + ", which is in use";
          n = page.RightNumber;
        }
        if (!fault.empty()) {
          DoLog(fault + fixedOrNot);
          result = false;
          indexValid = false;
          break;
        }
      }
    }

    // Record pass.
    TRepairState state;
    state.VerifyOnly = verifyOnly;
    state.FixBlobSignatures = fixBlobSignatures;
    const int32_t lastRecordIDRead = FDataFile->GetLastRecordID();
    int32_t nextID = lastRecordIDRead;
    int32_t maxID = 0, maxAutoInc = 0, liveCount = 0;
    if (recoverDeletedRecords) forceIndexRebuild = true;
    // Indexes are checked against the records even when they are to be
    // built again anyway, so that a repair says whether they were damaged;
    // not when deleted records come back, which no index holds.
    const bool checkIndexes = !recoverDeletedRecords;
    const int indexCount = IndexCount();
    std::vector<const TKDBFieldDefinition*> blobFields, autoIncFields;
    for (int p = 1; p <= FFieldCount; ++p) {
      const TKDBFieldDefinition* d = FieldDefinition(p);
      if (d == nullptr) continue;
      if (d->DataType == kdbBlob) blobFields.push_back(d);
      if (d->DataType == kdbInteger && d->SubType == kdbSubAutoInc) autoIncFields.push_back(d);
    }
    auto fetchSlot = [&](int32_t n) {
      TKDBRecord* r = nullptr;
      if (!GetRecord(n, false, false, r)) RaiseTableError(kErrRecordsCorrupt, ProperTableName());
      return r;
    };
    const std::string during = verifyOnly ? " during verification for physical record # "
                                          : " during repair for physical record # ";
    const std::string continuing =
        verifyOnly ? "continuing with verification" : "continuing with repair";
    TKDBCursorProgress records(*this, verifyOnly ? "Verifying record, index, and BLOB data"
                                            : "Repairing record, index, and BLOB data");
    TKDBKeyBuffer key{};
    // Records taken out go to a kept file beside the table; a table held in
    // memory has no folder to keep them in, so there they stay for checking.
    TLostRecords lost;
    const bool canMoveOut = !verifyOnly && FDatabaseManager != nullptr && !FDatabaseManager->InMemory();
    if (canMoveOut) {
      std::string data = ResolveNativePath(TableFileNames(*FDatabaseManager, FTableName, false, false)[0]);
      const size_t dot = data.find_last_of('.');
      if (dot != std::string::npos && data.find('/', dot) == std::string::npos) data.resize(dot);
      lost.Path = data + ".lost";
    }
    std::vector<int32_t> memosLost;
    const int slotSize = FDataFile->RecordLength();
    // A partly written last slot the header pass cut from the file: kept
    // and counted with the records taken out.
    if (canMoveOut && FDataFile->CutSlotNumber() != 0) {
      const auto& cut = FDataFile->CutSlot();
      DoLog("Physical record # " + Num(FDataFile->CutSlotNumber()) + " was written in part only (" +
            Num(int64_t(cut.size())) + " bytes), its bytes moved to " + lost.Path);
      lost.Keep(FTableName, FDataFile->CutSlotNumber(), 0, "a slot written in part only, cut from the end of the file",
                cut.data(), cut.size(), {});
    }
    // The memos of a record as lines of the kept file.
    auto memoLines = [&](const uint8_t* record) {
      std::vector<std::string> lines;
      for (const TKDBFieldDefinition* d : blobFields) {
        const int32_t first = GetLEInt32(record + d->Offset + 1);
        if (!hasBlobs || first <= 0 || first > BlocksToCheck()) continue;
        std::vector<uint8_t> value;
        std::vector<int32_t> blocks;
        if (BlobValueReadable(*d, first, value, blocks))
          lines.push_back("field " + d->FieldName + " " + Hex(value.data(), value.size()));
        else
          lines.push_back("field " + d->FieldName + " cannot be read");
      }
      return lines;
    };
    // Every read of the record pass stays inside a record: fields that the
    // header places past its end (a damaged header that only a repair lays
    // out again) leave the records unchecked rather than read out of bounds.
    bool layoutFits = FRecordSize <= slotSize;
    for (int p = 1; p <= FFieldCount && layoutFits; ++p) {
      const TKDBFieldDefinition* d = FieldDefinition(p);
      if (d != nullptr && !d->ExpressionField && int64_t(d->Offset) + d->DataSize + 1 > int64_t(FRecordSize))
        layoutFits = false;
    }
    if (!layoutFits) {
      DoLog("Records not checked: the field definitions in the table header do not fit the record length");
      result = false;
    }
    // Slots marked deleted that the free chain does not reach, held until
    // the record count can say whether live records are missing.
    struct TSuspect {
      int32_t N, ID;
      std::vector<uint8_t> Bytes;
      std::vector<std::string> MemoLines;
    };
    std::vector<TSuspect> suspects;
    // Fields whose stored values have a range of their own: a type swapped
    // in the field definitions for another of the same size (an INTEGER
    // read as a DATE) shows where most records hold values that type never
    // stores.
    struct TTypeEvidence {
      const TKDBFieldDefinition* Field;
      int64_t Present = 0, Invalid = 0, Early = 0;
    };
    std::vector<TTypeEvidence> typed;
    for (int p = 1; p <= FFieldCount; ++p) {
      const TKDBFieldDefinition* d = FieldDefinition(p);
      if (d != nullptr && !d->ExpressionField &&
          (d->DataType == kdbDate || d->DataType == kdbTime || d->DataType == kdbTimeStamp ||
           d->DataType == kdbBoolean))
        typed.push_back({d});
    }
    auto weighTypes = [&](const uint8_t* record) {
      // Day numbers: 0001-01-01 is 1, 9999-12-31 is 3,652,059, 0100-01-01 is 36,160.
      constexpr int32_t kLastDay = 3652059, kYear100 = 36160;
      constexpr double kDayMs = 86400000.0;
      for (TTypeEvidence& t : typed) {
        const uint8_t* field = record + t.Field->Offset;
        if (field[0] == 0) continue;
        ++t.Present;
        bool invalid = false, early = false;
        switch (t.Field->DataType) {
          case kdbDate: {
            const int32_t day = GetLEInt32(field + 1);
            invalid = day < 1 || day > kLastDay;
            early = !invalid && day < kYear100;
            break;
          }
          case kdbTime: {
            const int32_t ms = GetLEInt32(field + 1);
            invalid = ms < 0 || ms >= 86400000;
            break;
          }
          case kdbTimeStamp: {
            const double v = GetLEDouble(field + 1);
            invalid = !std::isfinite(v) || v < kDayMs || v >= (double(kLastDay) + 1.0) * kDayMs;
            break;
          }
          default:
            invalid = GetLE16(field + 1) > 1;
            break;
        }
        if (invalid) ++t.Invalid;
        if (early) ++t.Early;
      }
    };
    for (int32_t n = 1; layoutFits && n <= PhysicalRecordsUsed(); ++n) {
      slot = fetchSlot(n);
      uint8_t* buffer = slot->Buffer();
      int32_t id = slot->ID();
      bool changed = false;
      try {
        // A slot of nothing but zeros (a page the disk lost) holds no
        // record: it is never taken for one with every field empty.
        state.LiveSlot = slot->Status() == kdbRecordLive;
        if (slot->Status() == kdbRecordLive &&
            std::all_of(buffer, buffer + slotSize, [](uint8_t b) { return b == 0; })) {
          DoLog("Physical record # " + Num(n) + " holds nothing but zeros" +
                (verifyOnly ? "" : canMoveOut ? ", error fixed and slot freed, listed in " + lost.Path
                                              : ", error fixed and slot freed"));
          result = false;
          indexValid = false;  // no key may lead to it
          // Whatever record the slot held is gone; it is counted with the
          // others a repair takes out, so that the count says so.
          if (canMoveOut) lost.Keep(FTableName, n, id, "slot held nothing but zeros", buffer, size_t(slotSize), {});
          if (!verifyOnly) {
            // A free slot too carries an identifier of its own.
            id = NextRecordID();
            slot->SetID(id);
            state.RecordIDs.insert(id);
            maxID = std::max(maxID, id);
            AddFreeRecord(slot);
            slot->SetIsDirty(true);
          }
          PutRecord(slot);
          slot = nullptr;
          records.At(n, PhysicalRecordsUsed());
          continue;
        }
        if (id == 0 || state.RecordIDs.count(id) != 0) {
          const std::string text = "Record ID " + Num(id) + " for physical record # " + Num(n);
          if (verifyOnly) {
            DoLog(text + " is invalid");
            nextID = NextIdentifier(nextID);
            id = nextID;
          } else {
            DoLog(text + " is invalid, error fixed");
            id = NextRecordID();
            slot->SetID(id);
            changed = true;
          }
          result = false;
        }
        state.RecordIDs.insert(id);
        maxID = std::max(maxID, id);
        if (recoverDeletedRecords && slot->Status() == kdbRecordDeleted) {
          slot->SetStatus(kdbRecordLive);
          changed = true;
        }
        const std::string who =
            "physical record # " + Num(n) + " (logical record ID of " + Num(id) + ")";
        // A status byte that is neither live nor deleted: the slot was
        // overwritten, and whether it held a record cannot be told.  It is
        // never freed unseen: a repair moves it, as it lies, to the kept
        // file and counts it.
        if (slot->Status() != kdbRecordLive && slot->Status() != kdbRecordDeleted) {
          const std::string text = "Invalid status (" + Num(slot->Status()) + ") for " + who;
          result = false;
          indexValid = false;  // a key may lead to it
          if (verifyOnly) {
            DoLog(text);
          } else if (canMoveOut) {
            DoLog(text + ", error fixed and record moved to " + lost.Path);
            lost.Keep(FTableName, n, id, "status byte invalid", buffer, size_t(slotSize), memoLines(buffer));
            for (const TKDBFieldDefinition* d : blobFields)
              std::fill(buffer + d->Offset, buffer + d->Offset + 9, uint8_t(0));
            AddFreeRecord(slot);
            slot->SetIsDirty(true);
            PutRecord(slot);
            slot = nullptr;
            records.At(n, PhysicalRecordsUsed());
            continue;
          } else {
            DoLog(text + ", error fixed and slot freed");
          }
        }
        // A slot marked deleted that the free chain does not reach may be a
        // live record whose status byte alone was damaged.  A deleted
        // record's keys go with it: a primary index that holds this slot's
        // key leading to it says it is live, and a record whose checksum
        // holds is then kept live.  One the indexes cannot vouch for is
        // weighed against the record count once every slot is counted.
        bool liveSlot = slot->Status() == kdbRecordLive;
        if (slot->Status() == kdbRecordDeleted && !recoverDeletedRecords && freeChainWhole &&
            freeChain.count(n) == 0) {
          bool keyed = false;
          const bool sound = SameDigest(RecordBuffers().CalcRecordHash(buffer), slot->Hash());
          if (sound && checkIndexes && indexValid) {
            try {
              SetActiveIndex(0);
              key.fill(0);
              GetKeyValues(buffer, key.data());
              keyed = VerifyIndexKey(key.data(), n);
            } catch (const EKDBEngineError&) {
              keyed = false;
            }
            SetActiveIndex(kRecordNumberOrder);
          }
          if (keyed) {
            DoLog("Physical record # " + Num(n) + " (logical record ID of " + Num(id) +
                  ") is marked deleted, but the indexes hold it as a live record" +
                  (verifyOnly ? "" : ", error fixed and record kept"));
            result = false;
            liveSlot = true;
            state.LiveSlot = true;
            if (!verifyOnly) {
              slot->SetStatus(kdbRecordLive);
              changed = true;
            }
          } else if (sound) {
            suspects.push_back({n, id, std::vector<uint8_t>(buffer, buffer + slotSize), memoLines(buffer)});
          }
        }
        // The BLOB fields of the slot: every chain walked, a bad one cut.
        auto checkBlobs = [&]() {
          for (const TKDBFieldDefinition* d : blobFields) {
            uint8_t* field = buffer + d->Offset;
            int32_t first = GetLEInt32(field + 1);
            const bool present = field[0] != 0;
            bool fieldChanged = false;
            auto invalidOffset = [&]() {
              if (verifyOnly)
                DoLog("Invalid BLOB offset into BLOB file for physical record # " + Num(n) +
                      " (logical record ID of " + Num(id) + ")");
              else
                DoLog("Invalid BLOB offset into BLOB file for physical record # " + Num(n) +
                      "(logical record ID of " + Num(id) + "), " + "error fixed");
            };
            if (first != 0) {
              bool sound;
              if (!hasBlobs || first > BlocksToCheck() || first < 0) {
                invalidOffset();
                if (!verifyOnly) first = 0;
                if (!verifyOnly && slot->Status() == kdbRecordLive) state.NoteCut(n);
                sound = false;
              } else {
                sound = VerifyBlobChain(state, first, id, n, GetLEInt32(field + 5));
                // A chain whose links are sound may still not give its value
                // (a compressed value cut short): the value is lost, and a
                // repair makes the field NULL rather than leave it failing
                // every read.
                std::vector<uint8_t> value;
                std::vector<int32_t> blocks;
                if ((sound || (!verifyOnly && first != 0)) && slot->Status() == kdbRecordLive &&
                    d->Compression != 0 && !BlobValueReadable(*d, first, value, blocks)) {
                  DoLog("BLOB field " + d->FieldName + " of physical record # " + Num(n) +
                        " (logical record ID of " + Num(id) + ") cannot be read" +
                        (verifyOnly ? "" : ", error fixed and the field set to NULL"));
                  if (!verifyOnly) {
                    for (int32_t b : blocks) state.BlockNumbers.erase(b);
                    first = 0;
                    if (memosLost.empty() || memosLost.back() != n) memosLost.push_back(n);
                  }
                  sound = false;
                }
              }
              if (!sound) {
                result = false;
                if (!verifyOnly && first != GetLEInt32(field + 1)) {
                  PutLEInt32(field + 1, first);
                  fieldChanged = true;
                }
              }
            } else if (present) {
              invalidOffset();
              result = false;
              fieldChanged = !verifyOnly;
            }
            if (fieldChanged) {
              if (first == 0) {
                std::fill(field, field + 9, uint8_t(0));
              }
              changed = true;
            }
          }
        };
        if (!liveSlot) {
          if (!verifyOnly) AddFreeRecord(slot);
          checkBlobs();
        } else {
          // A record whose data no longer matches its checksum is never
          // given a new checksum, which would make data nobody has checked
          // look sound: a repair moves it out of the table into the kept
          // file, with its memos, and the indexes are built without it.
          const bool checksumValid = SameDigest(RecordBuffers().CalcRecordHash(buffer), slot->Hash());
          if (!checksumValid && canMoveOut) {
            DoLog("Checksum for " + who +
                  " is invalid and the data is most likely corrupted, record moved to " + lost.Path);
            lost.Keep(FTableName, n, id, "checksum invalid", buffer, size_t(slotSize), memoLines(buffer));
            // Its chains go back on the free list with the other blocks no
            // record holds: the freed slot must not lead to them.
            for (const TKDBFieldDefinition* d : blobFields) std::fill(buffer + d->Offset, buffer + d->Offset + 9, uint8_t(0));
            AddFreeRecord(slot);
            slot->SetIsDirty(true);
            PutRecord(slot);
            slot = nullptr;
            result = false;
            indexValid = false;
            records.At(n, PhysicalRecordsUsed());
            continue;
          }
          if (!checksumValid) {
            DoLog("Checksum for " + who + " is invalid and " +
                  (verifyOnly ? "the data is most likely corrupted"
                              : "the data is most likely corrupted, record kept as it is for checking"));
            result = false;
          }
          ++liveCount;
          if (checksumValid) weighTypes(buffer);
          if (checkIndexes && indexValid) {
            try {
              for (int pos = 0; pos <= indexCount && indexValid; ++pos) {
                SetActiveIndex(uint8_t(pos));
                key.fill(0);
                GetKeyValues(buffer, key.data());
                if (!VerifyIndexKey(key.data(), n)) indexValid = false;
              }
            } catch (const EKDBEngineError&) {
              indexValid = false;
            }
            SetActiveIndex(kRecordNumberOrder);
          }
          for (const TKDBFieldDefinition* d : autoIncFields) {
            const uint8_t* field = buffer + d->Offset;
            const int32_t value = GetLEInt32(field + 1);
            if (field[0] != 0 && value != 0) maxAutoInc = std::max(maxAutoInc, value);
          }
          const std::vector<uint8_t> beforeBlobs(buffer, buffer + FRecordSize);
          checkBlobs();
          // A mended BLOB field is part of the record's hash (of a record
          // whose hash matched its data before).
          if (!verifyOnly && checksumValid && !std::equal(beforeBlobs.begin(), beforeBlobs.end(), buffer))
            slot->SetHash(RecordBuffers().CalcRecordHash(buffer));
          if (checkIndexes && indexValid) {
            try {
              if (!VerifyTextIndexEntries(buffer)) indexValid = false;
            } catch (const EKDBEngineError&) {
              indexValid = false;
            }
            SetActiveIndex(kRecordNumberOrder);
          }
        }
      } catch (const std::exception& e) {
        DoLog("Unexpected error '" + std::string(e.what()) + "'" + during + Num(n) +
              " (logical record ID of " + Num(id) + "), " + continuing);
        result = false;
        SetActiveIndex(kRecordNumberOrder);
      }
      if (changed && !verifyOnly) slot->SetIsDirty(true);
      PutRecord(slot);
      slot = nullptr;
      records.At(n, PhysicalRecordsUsed());
    }
    records.Finish();
    // Slots marked deleted off the free chain while the header counts more
    // live records than the pass found: live records whose status byte was
    // damaged, most likely.  Whether each was live cannot be told, so none
    // is made live again; a repair keeps each in the kept file and counts
    // it with the records it took out.
    if (!suspects.empty() && TotalRecordCount() > liveCount) {
      for (const TSuspect& x : suspects) {
        const std::string text = "Physical record # " + Num(x.N) + " (logical record ID of " + Num(x.ID) +
                                 ") is marked deleted but on no free chain, while the record count counts " +
                                 Num(TotalRecordCount() - liveCount) + " live record(s) more than the table holds";
        result = false;
        if (verifyOnly) {
          DoLog(text);
        } else if (canMoveOut) {
          DoLog(text + ", record copied to " + lost.Path);
          lost.Keep(FTableName, x.N, x.ID, "marked deleted, but on no free chain and counted live", x.Bytes.data(),
                    x.Bytes.size(), x.MemoLines);
        } else {
          DoLog(text + ", left deleted");
        }
      }
    }
    // Field types the records contradict.  Nothing tells the type the
    // records were written with, so a repair mends none of them and says so.
    std::vector<std::string> notMended;
    for (const TTypeEvidence& t : typed) {
      const bool outOfRange = t.Invalid * 2 > t.Present;
      const bool early = t.Field->DataType == kdbDate && t.Present >= 2 && t.Early == t.Present;
      if (!outOfRange && !early) continue;
      const std::string type = t.Field->DataType == kdbDate   ? "DATE"
                               : t.Field->DataType == kdbTime ? "TIME"
                               : t.Field->DataType == kdbTimeStamp ? "TIMESTAMP"
                                                                   : "BOOLEAN";
      DoLog("Field " + t.Field->FieldName + " is defined as " + type + ", but " +
            (outOfRange ? Num(t.Invalid) + " of its " + Num(t.Present) + " values are not valid " + type + " values"
                        : "every one of its " + Num(t.Present) + " values is a date before the year 100") +
            ": its definition does not match the records" +
            (verifyOnly ? "" : ", not mended: the type they were written with cannot be told"));
      result = false;
      notMended.push_back("field " + t.Field->FieldName);
    }
    if (!verifyOnly && !notMended.empty()) {
      std::string names;
      for (const auto& n : notMended) names += (names.empty() ? "" : ", ") + n;
      DoLog(Num(int64_t(notMended.size())) + " finding(s) the repair could not mend: " + names);
    }
    // The free BLOB block list: blocks inside the file, marked free, no
    // chain's, each once.  A repair makes the list anew from the blocks no
    // chain holds.
    if (hasBlobs && blockFreeHead > 0 && blockFreeHead <= BlocksToCheck()) {
      std::unordered_set<int32_t> seen;
      for (int32_t b = blockFreeHead; b != 0;) {
        std::string fault;
        if (b < 0 || b > BlocksToCheck()) {
          fault = "Free BLOB block list leads outside the file (" + Num(b) + ")";
        } else if (!seen.insert(b).second) {
          fault = "Free BLOB block list loops back to block # " + Num(b);
        } else if (state.BlockNumbers.count(b) != 0) {
          fault = "Free BLOB block list leads to block # " + Num(b) + ", which a BLOB holds";
        } else {
          TKDBBlock* block = nullptr;
          if (!GetBlock(b, false, block, 1)) RaiseTableError(kErrBlobsCorrupt, ProperTableName());
          const bool marked = block->Signature() == 0 && block->PrevNumber() == 0 &&
                              block->TotalLength() == 0 && block->Length() == 0;
          const int32_t next = block->NextNumber();
          PutBlock(block);
          if (!marked) fault = "Free BLOB block list leads to block # " + Num(b) + ", which is not marked free";
          b = next;
        }
        if (!fault.empty()) {
          DoLog(fault + fixedOrNot);
          result = false;
          break;
        }
      }
    }
    if (!verifyOnly && hasBlobs) RebuildFreeBlockList(state.BlockNumbers);
    if (!memosLost.empty())
      DoLog(Num(int64_t(memosLost.size())) + " record(s) lost a memo that could not be read: physical record # " +
            Numbers(memosLost));
    if (!state.ValuesCut.empty())
      DoLog(Num(int64_t(state.ValuesCut.size())) +
            " record(s) kept with BLOB data cut short or emptied, the rest of it lost: physical record # " +
            Numbers(state.ValuesCut));

    // Index structure.
    if (checkIndexes && indexValid && liveCount > 0) {
      TKDBCursorProgress pages(*this, verifyOnly ? "Verifying index data" : "Repairing index data");
      FPagesReached = &pagesReached;
      TKDBScopeExit stopCollecting([&] { FPagesReached = nullptr; });
      for (int pos = 0; pos <= indexCount && indexValid; ++pos) {
        try {
          SetActiveIndex(uint8_t(pos));
          const int32_t root = GetRootPageNumber();
          if (root == 0 || !VerifyIndexPage(root, nullptr, liveCount)) indexValid = false;
        } catch (const EKDBEngineError&) {
          indexValid = false;
        }
        if (indexCount > 0) pages.At(pos, indexCount);
      }
      if (indexCount > 0) pages.Finish();
      // Pages that neither a tree, the full-text index and its settings nor
      // the free list reaches are lost to the table (a page count once set
      // past the file's end leaves such pages behind): said, and a repair
      // builds the index file's pages anew.
      if (indexValid) {
        try {
          const int32_t textRoot = FIndexFile->GetRootPageNumber(kTextIndexPos);
          if (textRoot > 0 && FIndexFile->GetIndexDefinition(kTextIndexPos).KeyFields[0] != 0) {
            SetActiveIndex(kTextIndexPos);
            VerifyIndexPage(textRoot, nullptr, -1);
          }
          std::unordered_set<int32_t> settings;
          for (int32_t n = FIndexFile->GetDataRootPageNumber(kTextIndexPos);
               n > 0 && FIndexFile->IsValidPageNumber(n) && settings.insert(n).second;)
            n = FIndexFile->PageHeaderOnDisk(n).RightNumber;
          pagesReached.insert(settings.begin(), settings.end());
          int64_t leaked = 0;
          const int32_t lastPage = FIndexFile->Header().NextEndingPage - 1;
          for (int32_t n = 1; n <= lastPage; ++n) leaked += pagesReached.count(n) == 0;
          if (leaked > 0) {
            DoLog(Num(leaked) + " index page(s) leaked: no index, full-text setting or free page list reaches them" +
                  fixedOrNot);
            result = false;
            indexValid = false;
          }
        } catch (const EKDBEngineError&) {
          indexValid = false;
        }
      }
      SetActiveIndex(kRecordNumberOrder);
    }

    // Index rebuild.
    if (forceIndexRebuild || !indexValid) {
      if (verifyOnly) {
        if (!indexValid) DoLog("Indexes do not match record data and are invalid");
      } else {
        if (!indexValid)
          DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
        FTextParamsDirty = true;
        EmptyIndex();
        TKDBCursorProgress rebuild(*this, forceIndexRebuild ? "Rebuilding indexes" : "Repairing indexes");
        std::vector<uint8_t> record(FRecordSize);
        for (int32_t n = 1; n <= PhysicalRecordsUsed(); ++n) {
          slot = fetchSlot(n);
          std::copy(slot->Buffer(), slot->Buffer() + FRecordSize, record.begin());
          const uint8_t status = slot->Status();
          PutRecord(slot);
          slot = nullptr;
          if (status != kdbRecordDeleted) {
            const int32_t id = GetLEInt32(&record[5]);
            try {
              for (int pos = 0; pos <= indexCount; ++pos) {
                SetActiveIndex(uint8_t(pos));
                if (!FKeyLayout.KeyUnique) continue;
                key.fill(0);
                GetKeyValues(record.data(), key.data());
                if (KeyExists(key.data())) DuplicateKeyError();
              }
              for (int pos = 0; pos <= indexCount; ++pos) {
                SetActiveIndex(uint8_t(pos));
                key.fill(0);
                GetKeyValues(record.data(), key.data());
                InsertIndexKey(key.data(), n);
              }
              const auto words = TextIndexKeysOf(record.data());
              if (!words.empty()) {
                SetActiveIndex(kTextIndexPos);
                for (const auto& k : words) InsertIndexKey(k.data(), n);
              }
            } catch (const EKDBEngineError& e) {
              SetActiveIndex(kRecordNumberOrder);
              if (e.ErrorCode() != kErrKeyViolation) {
                DoLog("Unexpected error '" + std::string(e.what()) + "'" +
                      " during rebuild of index keys for physical record # " + Num(n) +
                      " (logical record ID of " + Num(id) + "), " + "continuing with repair");
              } else {
                if (canMoveOut) {
                  DoLog("Error rebuilding index keys for physical record # " + Num(n) +
                        " (logical record ID of " + Num(id) + "), " +
                        "error fixed and record moved to " + lost.Path);
                  lost.Keep(FTableName, n, id, "key already held by another record", record.data(),
                            size_t(FRecordSize), memoLines(record.data()));
                } else {
                  DoLog("Error rebuilding index keys for physical record # " + Num(n) +
                        " (logical record ID of " + Num(id) + "), " +
                        "error fixed but physical record deleted");
                }
                RemoveViolatingRecord(n);
                --liveCount;
              }
              result = false;
            }
          }
          SetActiveIndex(kRecordNumberOrder);
          rebuild.At(n, PhysicalRecordsUsed());
        }
        rebuild.Finish();
        FIndexFile->SetIndexesAreDirty(true);
        FTableManager->ClearMissingIndex();
        if (!indexValid) DoLog("Invalid indexes fixed");
      }
      if (!indexValid) result = false;
    }

    // The kept file is written once every record taken out is known; the
    // repair's copies put the table back should that fail.
    if (!lost.Numbers.empty()) {
      DoLog(Num(int64_t(lost.Numbers.size())) + " record(s) moved out of the table to " + lost.Path +
            ": physical record # " + Numbers(lost.Numbers));
      lost.Write(FTableName);
    }

    // Counters.
    if (verifyOnly) {
      if (nextID < maxID || nextID == INT32_MAX) {
        DoLog("Invalid next available record ID of " + Num(nextID));
        result = false;
      }
    } else if (FDataFile->GetLastRecordID() < maxID || lastRecordIDRead == INT32_MAX) {
      DoLog("Invalid next available record ID of " + Num(FDataFile->GetLastRecordID()) +
            ", error fixed");
      FDataFile->SetLastRecordID(maxID);
      result = false;
    }
    const int32_t lastAutoInc = FDataFile->GetLastAutoIncID();
    if (lastAutoInc < maxAutoInc || lastAutoInc == INT32_MAX) {
      DoLog("Invalid next available auto-increment value of " + Num(lastAutoInc) +
            (verifyOnly ? "" : ", error fixed"));
      if (!verifyOnly) FDataFile->SetLastAutoIncID(maxAutoInc);
      result = false;
    }
    if (TotalRecordCount() != liveCount) {
      if (recoverDeletedRecords)
        DoLog("Record count adjusted to reflect undeleted records");
      else
        DoLog("Invalid total record count of " + Num(TotalRecordCount()) +
              (verifyOnly ? "" : ", error fixed"));
      if (!verifyOnly) FDataFile->SetRecordCount(liveCount);
      result = false;
    }
    DoLog((verifyOnly ? "Verification of table " : "Repair of table ") + FTableName + " " +
          "completed at " + VerifyNowText());
  } catch (...) {
    if (slot != nullptr) PutRecord(slot);
    try {
      CloseCursor(true);
    } catch (...) {
    }
    throw;
  }
  CloseCursor(true);
  return result;
}

}  // namespace kdb
