// The cursor as host of its record buffers (what the defaults, validity
// checks, identifiers, hash and computed fields need of the cursor and its
// table) and of its open BLOBs (blocks through the table's BLOB cache, record
// images, field lists). The logic itself lives in kdb_record_buffer.cpp and
// kdb_blob_buffer.cpp.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_lock_file.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_md5.h"
#include "engine/lib/kdb_numbers.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/cursor/kdb_blob_buffer.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/cursor/kdb_sound_slots.h"
#include "engine/cursor/kdb_sql_services.h"

namespace kdb {

class TKDBCursorRecordHost : public TKDBRecordBufferHost {
 public:
  explicit TKDBCursorRecordHost(TKDBCursor& cursor) : FCursor(cursor) {}

  int PhysicalFieldCount() const override { return FCursor.PhysicalFieldCount(); }
  const TKDBFieldDefinition* PhysicalFieldDefinition(int position) const override {
    if (FCursor.FDataFile == nullptr) return nullptr;
    return FCursor.FDataFile->GetFieldDefinitionByPos(position);
  }
  int PhysicalRecordSize() const override { return FCursor.PhysicalRecordSize(); }
  int BlobFieldCount() const override { return FCursor.BlobFieldCount(); }
  std::string ProperTableName() const override { return FCursor.ProperTableName(); }
  std::string ProperDatabaseName() const override { return FCursor.ProperDatabaseName(); }

  int FieldCount() const override { return FCursor.FieldCount(); }
  const TKDBFieldDefinition* FieldDefinition(int position) const override {
    return FCursor.FieldDefinition(position);
  }
  int RecordSize() const override { return FCursor.RecordSize(); }
  int32_t LocaleID() const override { return FCursor.LocaleID(); }
  bool HasDefaultValues() const override { return FCursor.FHasDefaultValues; }
  bool HasExpressionFields() const override { return FCursor.FHasExpressionFields; }
  bool SuppressRecordIDs() const override { return FCursor.FSuppressRecordIDs; }
  bool ResultSet() const override { return FCursor.ResultSet(); }

  int32_t LastRecordID() const override { return Data().GetLastRecordID(); }
  void SetLastRecordID(int32_t value) override { Data().SetLastRecordID(value); }
  int32_t LastAutoIncID() const override { return Data().GetLastAutoIncID(); }
  void SetLastAutoIncID(int32_t value) override { Data().SetLastAutoIncID(value); }
  void SetSessionLastAutoInc(int32_t value) override {
    if (FCursor.FDatabaseManager != nullptr) FCursor.FDatabaseManager->SessionManager().SetSessionLastAutoInc(value);
  }

  void PutPhysicalFieldValue(uint16_t fieldNum, uint8_t* record, const uint8_t* value) override {
    FCursor.PutPhysicalField(fieldNum, record, value, false);
  }
  void PutExpressionFieldValue(uint16_t fieldNum, uint8_t* record, const uint8_t* value) override {
    FCursor.PutField(fieldNum, record, value, true, false);
  }
  std::vector<uint8_t> ReadBlobValue(uint16_t fieldNum, uint8_t* record) override {
    auto& blobs = FCursor.Blobs();
    const int32_t size = blobs.OpenBlob(fieldNum, record, kdbBlobRead, true, true);
    std::vector<uint8_t> value(size_t(size > 0 ? size : 0));
    try {
      if (size > 0) blobs.GetBlob(fieldNum, record, 0, value.data(), size, true);
    } catch (...) {
      blobs.FreeBlob(fieldNum, record, true, true);
      throw;
    }
    blobs.FreeBlob(fieldNum, record, true, true);
    return value;
  }

 private:
  TKDBDataFile& Data() const {
    FCursor.RequireDataFile();
    return *FCursor.FDataFile;
  }
  TKDBCursor& FCursor;
};

class TKDBCursorBlobHost : public TKDBBlobHost {
 public:
  explicit TKDBCursorBlobHost(TKDBCursor& cursor) : FCursor(cursor) {}

  std::string BlobTableName() const override { return FCursor.ProperTableName(); }
  std::string BlobDatabaseName() const override { return FCursor.ProperDatabaseName(); }
  TKDBBlobFile& BlobFile() override {
    if (FCursor.FBlobFile == nullptr) RaiseTableError(kErrBlobsCorrupt, FCursor.ProperTableName());
    return *FCursor.FBlobFile;
  }
  bool GetBlock(int32_t blockNum, bool readAhead, TKDBBlock*& block, int blockCount) override {
    return FCursor.GetBlock(blockNum, readAhead, block, blockCount);
  }
  void PutBlock(TKDBBlock* block) override { FCursor.PutBlock(block); }
  void StartRead() override { FCursor.StartRead(); }
  void ReadUnlockTable() override { FCursor.ReadUnlockTable(); }
  bool HoldsReadLock() const override {
    return FCursor.FTableManager && FCursor.FTableManager->CallerHoldsReadLock();
  }
  void ReadLockTable() override { FCursor.ReadLockTable(); }
  void ReadRecord(int32_t recordNum, uint8_t* recordBuffer) override {
    if (!FCursor.ReadRecord(recordNum, false, false, recordBuffer))
      RaiseTableError(kErrRecordsCorrupt, FCursor.ProperTableName());
  }
  int RecordSize() const override { return FCursor.RecordSize(); }
  const TKDBFieldDefinition* FieldDefinition(uint16_t fieldNum,
                                             bool usePhysicalFields) const override {
    if (usePhysicalFields)
      return FCursor.FDataFile ? FCursor.FDataFile->GetFieldDefinitionByNumber(fieldNum) : nullptr;
    for (const auto& f : FCursor.FFieldDefinitions)
      if (f && f->FieldNum == fieldNum) return f.get();
    return nullptr;
  }
  std::vector<const TKDBFieldDefinition*> FieldDefinitions(bool usePhysicalFields) const override {
    std::vector<const TKDBFieldDefinition*> list;
    if (usePhysicalFields) {
      for (int pos = 1; FCursor.FDataFile && pos <= FCursor.FDataFile->FieldCount(); ++pos)
        list.push_back(FCursor.FDataFile->GetFieldDefinitionByPos(pos));
    } else {
      for (const auto& f : FCursor.FFieldDefinitions)
        if (f) list.push_back(f.get());
    }
    return list;
  }
  int32_t GetNextBlobSignature() override {
    FCursor.RequireDataFile();
    return FCursor.FDataFile->GetNextBlobSignature();
  }
  const TKDBEngineHooks& Hooks() const override { return FCursor.FTableManager->EngineManager(); }
  bool IsTextIndexField(uint16_t fieldNum) const override { return FCursor.IsTextIndexField(fieldNum); }

 private:
  TKDBCursor& FCursor;
};

void TKDBCursor::TBlobHostDeleter::operator()(TKDBBlobHost* p) const { delete p; }
void TKDBCursor::TCursorBlobsDeleter::operator()(TKDBCursorBlobs* p) const { delete p; }

TKDBCursorBlobs& TKDBCursor::Blobs() {
  // Follows the table manager of the open cursor (a reopen may bring another).
  if (FTableManager != nullptr && FTableManager->HasBlobFields())
    FBlobFile = &FTableManager->BlobFile();
  if (!FCursorBlobs) {
    FBlobHost.reset(new TKDBCursorBlobHost(*this));
    FCursorBlobs.reset(new TKDBCursorBlobs(*FBlobHost));
  }
  return *FCursorBlobs;
}

void TKDBCursor::TRecordHostDeleter::operator()(TKDBRecordBufferHost* p) const { delete p; }
void TKDBCursor::TRecordBuffersDeleter::operator()(TKDBRecordBuffers* p) const { delete p; }

TKDBRecordBuffers& TKDBCursor::RecordBuffers() {
  if (!FRecordBuffers) {
    FRecordHost.reset(new TKDBCursorRecordHost(*this));
    FRecordBuffers.reset(new TKDBRecordBuffers(*FRecordHost));
  }
  return *FRecordBuffers;
}

// ---- records read by a move without the cache ----
//
// A move over many records (a scan) would load each of them into the cache,
// check it there and copy it out.  Instead the run of records the move is
// about to reach is copied with one read (not touching the table's mapping,
// whose first touch of each page costs more than the copy, until passes
// have read those bytes twice: see TKDBFile::ReadPass), checked against
// the checksums side by side, and each record is then copied once into the
// cursor's record when the move lands on it.  Where the records of the next
// keys are scattered over the file (a secondary index), one read each would
// cost a call per record: they are gathered from the table's mapping
// instead, the window then listing their numbers.  What was checked holds
// while the data file's scan serial stands: the file starts a new one
// whenever its blocks may have changed (see TKDBBufferedFile::ReadScanBlocks).

namespace {
// Records enough for the checksums of a run side by side, few enough that
// they stay in the processor's cache until they are read.
constexpr int kCursorScanWindowBytes = 128 * 1024;
// A window of its own costs a system call: a shorter run is gathered with
// the records of the next keys from the mapping where the file has one, or
// read through the cache, for less.
constexpr int kCursorScanMinRun = 4;
// A run of consecutive records this long that reaches its leaf's end lets a
// window read on past the leaf (see OpenScanWindow).
constexpr int kCursorScanReadOnRun = 32;
// Records a gathered window takes: few at first (a move that reads one
// record and stops pays for few), twice as many for each window a scan
// reads to its end, up to the most.
constexpr int kCursorGatherFirst = 8;
constexpr int kCursorGatherMost = 128;
// Records whose bytes are asked of memory ahead of their copy: scattered
// records each miss the processor's caches, and several misses overlap.
constexpr int kCursorGatherAhead = 8;

// Marks checked each record of a window (records of `size` bytes side by
// side in `bytes`, the i-th of them slot numberOf(i)) among `candidates`
// that is live and matches its stored digest, the digests taken side by
// side; the others stay unchecked and go through the cache, which reads a
// deleted slot as it lies and raises the damage of a record that fails its
// digest. A slot whose bytes hash as they did when it last matched its
// digest (the table's memo of sound slots, `sound` where the memo covers
// the window) is not digested again: a table scanned over and over is
// digested once, and any change to a slot's bytes, whoever made it, has it
// digested anew.
template <typename NumberOf>
void RecordsCheckScanWindow(std::vector<uint64_t>* sound, const std::vector<uint8_t>& bytes, int size,
                            const std::vector<size_t>& candidates, NumberOf numberOf, std::vector<uint8_t>& checked) {
  std::vector<const void*> data;
  std::vector<size_t> which;
  std::vector<uint64_t> hashes;
  data.reserve(candidates.size());
  which.reserve(candidates.size());
  for (size_t i : candidates) {
    const uint8_t* record = bytes.data() + i * size_t(size);
    if (record[0] != kdbRecordLive) continue;
    if (sound) {
      // A slot never found sound has no hash to match: it is hashed once
      // its digest matched.
      const uint64_t known = (*sound)[size_t(numberOf(i))];
      const uint64_t h = known != 0 ? SoundSlotHash(record, size_t(size)) : 0;
      if (known != 0 && known == h) {
        checked[i] = 1;
        continue;
      }
      hashes.push_back(h);
    }
    data.push_back(record + kRecordHeaderSize);
    which.push_back(i);
  }
  if (data.empty()) return;
  std::vector<TMD5Digest> digests(data.size());
  CalcBufferDigests(data.data(), data.size(), size_t(size - kRecordHeaderSize), digests.data());
  for (size_t k = 0; k < data.size(); ++k) {
    const uint8_t* record = bytes.data() + which[k] * size_t(size);
    // The stored digest lies after the status, the next or original number
    // and the ID.
    if (!DigestsEqual(digests[k], DigestFromBytes(record + 9))) continue;
    checked[which[k]] = 1;
    if (sound)
      (*sound)[size_t(numberOf(which[k]))] = hashes[k] != 0 ? hashes[k] : SoundSlotHash(record, size_t(size));
  }
}
}  // namespace

void TKDBCursor::EndScanWindow() {
  FScanFile = nullptr;
  FScanChecked.clear();
  FScanNumbers.clear();
  FScanNext = 0;
}

bool TKDBCursor::ReadScanRecord(int32_t recordNum, int direction, uint8_t* recordBuffer) {
  if (direction != 1 && direction != 2) return false;
  TKDBDataFile* data = FDataFile;
  // Checked by the one rule of a record's bytes: no BLOBs, no other digest
  // rule, not a repair or verify, which read damaged records on purpose.
  if (data == nullptr || !RecordsJudgedByTheirBytes()) return false;
  // A shared table's records stand still only while a read bracket holds
  // its read lock (another process's change is then found, and the serial
  // renewed, when the bracket takes the lock again); outside one every read
  // goes through the cache and its lock.
  if (!data->Exclusive() && (FTableManager == nullptr || !FTableManager->BracketHoldsLock())) {
    EndScanWindow();
    return false;
  }
  const int size = PhysicalRecordSize();
  if (size <= kRecordHeaderSize || size != data->IOBlockSize() || int(FRecordSize) > size) return false;
  if (recordNum < 1 || recordNum > data->IOBlocksUsed()) return false;
  // A cached buffer may hold this session's change, newer than the file.
  // A record of the window was checked only where the cache had none, and
  // still has none while nothing was taken into the cache since: the table
  // of cached buffers is then not asked again for each record.
  size_t at = 0;
  if (FindScanRecord(data, recordNum, at)) {
    if (!FScanChecked[at]) return false;
    if (data->CacheInsertStamp() != FScanCacheStamp && data->CachedBuffer(recordNum) != nullptr) return false;
  } else if (data->CachedBuffer(recordNum) != nullptr || !OpenScanWindow(recordNum, direction) ||
             !FindScanRecord(data, recordNum, at) || !FScanChecked[at]) {
    return false;
  }
  std::memcpy(recordBuffer, FScanBytes.data() + at * size_t(size), size_t(FRecordSize));
  // As a live record read through the cache: it carries its own number
  // where the file may hold an older one.
  PutLEInt32(recordBuffer + 1, recordNum);
  return true;
}

bool TKDBCursor::FindScanRecord(const TKDBDataFile* data, int32_t recordNum, size_t& at) {
  if (FScanFile != data || FScanSerial != data->ScanSerial()) return false;
  if (FScanNumbers.empty()) {
    if (recordNum < FScanFirst || recordNum - FScanFirst >= int32_t(FScanChecked.size())) return false;
    at = size_t(recordNum - FScanFirst);
    return true;
  }
  // A move reaches the entries in order: the next one first.
  const size_t n = FScanNumbers.size();
  for (size_t k = 0, i = FScanNext % n; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
    if (FScanNumbers[i] != recordNum) continue;
    at = i;
    FScanNext = i + 1;
    return true;
  }
  return false;
}

bool TKDBCursor::OpenScanWindow(int32_t recordNum, int direction) {
  const bool forward = direction != 2;
  // A scan that read the last gathered window to its end in the same
  // direction goes on: the next one takes more records.
  const bool goesOn = FScanFile != nullptr && !FScanNumbers.empty() && FScanNext >= FScanNumbers.size() &&
                      FScanForward == forward;
  FScanGather = goesOn ? std::min(FScanGather * 2, kCursorGatherMost) : kCursorGatherFirst;
  // A walk that ran off the end of the last run read goes on with the next
  // records (a scan, not a lookup that lands here).
  const bool runGoesOn = FScanFile == FDataFile && FScanNumbers.empty() && !FScanChecked.empty() &&
                         (forward ? recordNum == FScanFirst + int32_t(FScanChecked.size()) : recordNum == FScanFirst - 1);
  EndScanWindow();
  TKDBDataFile* data = FDataFile;
  const int size = PhysicalRecordSize();
  const int limit = std::max(1, kCursorScanWindowBytes / size);
  // The records the move reaches next, as read-ahead would count them.
  int run = 1;
  bool onLeaf = false;
  if (IsPhysicalNavigation()) {
    if (FNavFilters) run = CountBitmapRun(FNavFilters->FFilterBitmap, recordNum, limit, forward, limit / 4 + 2);
  } else if (FCurrentPage && FCurKeyCounter >= 1 && FCurKeyCounter <= FCurrentPage->NumberOfKeys() &&
             CurrentSlotRecordNumber() == recordNum) {
    onLeaf = true;
    run = CountConsecutiveRecords(*FCurrentPage, limit, FCurKeyCounter, forward);
    // A scan going on over a long run that reaches the leaf's end, on a
    // walk that no filter or range cuts short: the records lie in key order
    // (a table written in that order), and the next leaves most likely go
    // on with the next records. The window reads on to its full size, so
    // that their moves find their records in it (one call for several
    // leaves, not one each); records it holds that the walk does not reach
    // are read for nothing. A scan's first window, and a lookup's, ends
    // with the leaf.
    const uint32_t keys = FCurrentPage->NumberOfKeys();
    const bool toLeafEnd = forward ? FCurKeyCounter + uint32_t(run) - 1 == keys : FCurKeyCounter == uint32_t(run);
    if (runGoesOn && toLeafEnd && run >= kCursorScanReadOnRun && !FFiltersInEffect && !FRangeInEffect) run = limit;
  }
  if (onLeaf && run < kCursorScanMinRun && OpenGatheredWindow(forward, std::min(limit, FScanGather)))
    return true;
  if (run < kCursorScanMinRun) return false;
  const int32_t first = std::max<int32_t>(1, forward ? recordNum : recordNum - run + 1);
  const int32_t last = std::min<int32_t>(data->IOBlocksUsed(), forward ? recordNum + run - 1 : recordNum);
  if (last - first < 1) return false;
  const int count = int(last - first + 1);
  // Counted as the read-ahead of a miss would be.
  ++FTotalReadAheads;
  FTotalSizeReadAheads += count;
  FScanBytes.resize(size_t(count) * size_t(size));
  // The serial before the read: a change the read might see renews it.
  FScanSerial = data->ScanSerial();
  const int got = data->ReadScanBlocks(first, count, FScanBytes.data());
  // The window stands even where nothing could be read: its records go
  // through the cache, and the next window reads again.
  FScanFile = data;
  FScanFirst = first;
  FScanChecked.assign(size_t(count), 0);
  FScanCacheStamp = data->CacheInsertStamp();
  // Records the cache holds are read through it. Each look-up most likely
  // misses the processor's caches: those of the next records are asked
  // for ahead.
  constexpr int kLookAhead = 8;
  for (int i = 0; i < got && i < kLookAhead; ++i) data->PrefetchCachedBuffer(first + i);
  std::vector<size_t> candidates;
  candidates.reserve(size_t(got));
  for (int i = 0; i < got; ++i) {
    data->PrefetchCachedBuffer(first + i + kLookAhead);
    if (data->CachedBuffer(first + i) == nullptr) candidates.push_back(size_t(i));
  }
  RecordsCheckScanWindow(SoundSlotsFor(last), FScanBytes, size, candidates,
                         [first](size_t i) { return first + int32_t(i); }, FScanChecked);
  return true;
}

bool TKDBCursor::OpenGatheredWindow(bool forward, int most) {
  TKDBDataFile* data = FDataFile;
  const int size = PhysicalRecordSize();
  const int32_t used = data->IOBlocksUsed();
  const TKDBPage& leaf = *FCurrentPage;
  const int64_t here = FCurKeyCounter;
  const int64_t step = forward ? 1 : -1;
  // The keys the move reaches next on this leaf, up to the range's end
  // (keys lie in order, so those beyond it are at the far end).
  int64_t end = forward ? std::min<int64_t>(leaf.NumberOfKeys(), here + most - 1)
                        : std::max<int64_t>(1, here - most + 1);
  if (FRangeInEffect)
    while (end != here && !KeyInRange(leaf.GetKey(uint32_t(end)))) end -= step;
  size_t count = size_t((end - here) * step + 1);
  FScanNumbers.resize(count);
  // The window ends before a run of consecutive records long enough for a
  // read of its own (which touches no mapped page).
  for (size_t i = 0, runStart = 0; i < count; ++i) {
    FScanNumbers[i] = leaf.GetRecordNumber(uint32_t(here + int64_t(i) * step));
    if (i == 0 || FScanNumbers[i] != FScanNumbers[i - 1] + int32_t(step)) runStart = i;
    if (runStart > 0 && i + 1 - runStart >= size_t(kCursorScanMinRun)) {
      count = runStart;
      FScanNumbers.resize(count);
      break;
    }
  }
  FScanChecked.assign(count, 0);
  FScanBytes.resize(count * size_t(size));
  // Only records the move will hand out, whose cached buffer (which may be
  // newer) does not stand in for them; the others go through the cache.
  FScanCacheStamp = data->CacheInsertStamp();
  std::vector<size_t> wanted;
  wanted.reserve(count);
  int32_t low = 0, high = 0;
  for (size_t i = 0; i < count; ++i) {
    const int32_t r = FScanNumbers[i];
    if (r < 1 || r > used || !RecordVisible(r) || data->CachedBuffer(r) != nullptr) continue;
    wanted.push_back(i);
    low = low == 0 ? r : std::min(low, r);
    high = std::max(high, r);
  }
  // A record alone (a sparse filter's) gains nothing from being gathered,
  // and loses the cache that would serve it again.
  if (wanted.size() < 2) {
    EndScanWindow();
    return false;
  }
  ++FTotalReadAheads;
  FTotalSizeReadAheads += int64_t(wanted.size());
  FScanSerial = data->ScanSerial();
  // The window stands even where the mapping does not serve it: its
  // records go through the cache, and the next window asks again.
  FScanFile = data;
  FScanForward = forward;
  FScanNext = 0;
  const uint8_t* mapped = data->PinMappedBlocks(low, int(high - low + 1));
  if (mapped == nullptr) return true;
  {
    struct Unpin {
      TKDBDataFile* d;
      ~Unpin() { d->UnpinMappedBlocks(); }
    } unpin{data};
    const auto at = [&](size_t k) { return mapped + size_t(FScanNumbers[wanted[k]] - low) * size_t(size); };
    for (size_t k = 0; k < wanted.size() && k < size_t(kCursorGatherAhead); ++k) {
      __builtin_prefetch(at(k));
      __builtin_prefetch(at(k) + size - 1);
    }
    for (size_t k = 0; k < wanted.size(); ++k) {
      if (k + kCursorGatherAhead < wanted.size()) {
        __builtin_prefetch(at(k + kCursorGatherAhead));
        __builtin_prefetch(at(k + kCursorGatherAhead) + size - 1);
      }
      std::memcpy(FScanBytes.data() + wanted[k] * size_t(size), at(k), size_t(size));
    }
  }
  RecordsCheckScanWindow(SoundSlotsFor(high), FScanBytes, size, wanted,
                         [this](size_t i) { return FScanNumbers[i]; }, FScanChecked);
  return true;
}

void TKDBCursor::InitRecord(uint8_t* recordBuffer) { RecordBuffers().InitRecord(recordBuffer); }
void TKDBCursor::ClearRecord(uint8_t* recordBuffer) { RecordBuffers().ClearRecord(recordBuffer); }

}  // namespace kdb
