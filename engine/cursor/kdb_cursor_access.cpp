// The cursor's storage access: index pages, records and BLOB block counts on
// loan from the table's caches, the free chains, the descent path and the
// read-ahead counts the caches ask for.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_md5.h"
#include "engine/data/kdb_table_manager.h"
#include "engine/storage/kdb_blob_file.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/cursor/kdb_record_buffer.h"
#include "engine/cursor/kdb_sql_services.h"
#include "engine/cursor/kdb_sound_slots.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"

namespace kdb {

namespace {
constexpr int kDirectionBackward = 2;

// How far ahead of the slot it tests a pass asks for the mapping's bytes:
// a page, so that the next page's walk and miss overlap the work on this one.
constexpr size_t kPassPrefetchBytes = 4096;
}  // namespace

void TKDBCursor::IndexCorrupt() const { RaiseTableError(kErrIndexCorrupt, ProperTableName()); }

void TKDBCursor::RequireIndexFile() const {
  if (FIndexFile == nullptr) IndexCorrupt();
}

void TKDBCursor::RequireDataFile() const {
  if (FDataFile == nullptr) RaiseTableError(kErrRecordsCorrupt, ProperTableName());
}

void TKDBCursor::IncIndexLevel() {
  if (FCurIndexLevel >= kMaxIndexLevels) IndexCorrupt();
  ++FCurIndexLevel;
}

// ---- index pages ----

bool TKDBCursor::GetPage(int32_t pageNum, TKDBPage*& page) {
  RequireIndexFile();
  TKDBBuffer* buffer = nullptr;
  page = nullptr;
  if (!FIndexFile->GetBuffer(this, FIndexPos, pageNum, false, 0, buffer)) return false;
  page = static_cast<TKDBPage*>(buffer);
  return true;
}

// The next page of a descent that began at the root. A tree has at most
// kMaxIndexLevels levels and only its root has a root's type, so a child
// pointer that leads back to an ancestor, out of the file, or to a page of
// another kind is damage: the descent ends with the index error instead of
// going round for ever.
bool TKDBCursor::CheckChildPageNumber(int32_t pageNum) {
  if (FDescentLevel + 1 > kMaxIndexLevels || pageNum <= 0 || !FIndexFile->IsValidPageNumber(pageNum))
    IndexCorrupt();
  return true;
}

bool TKDBCursor::GetChildPage(int32_t pageNum, TKDBPage*& page) {
  page = nullptr;
  CheckChildPageNumber(pageNum);
  ++FDescentLevel;
  if (!GetPage(pageNum, page)) return false;
  const uint8_t type = page->PageType();
  if ((type != ptInternal && type != ptExternal) || page->NumberOfKeys() == 0) {
    PutPage(page);
    page = nullptr;
    IndexCorrupt();
  }
  return true;
}

bool TKDBCursor::GetTextIndexPage(int32_t pageNum, TKDBPage*& page) {
  RequireIndexFile();
  TKDBBuffer* buffer = nullptr;
  page = nullptr;
  if (!FIndexFile->GetBuffer(this, kTextIndexPos, pageNum, false, 0, buffer)) return false;
  page = static_cast<TKDBPage*>(buffer);
  return true;
}

void TKDBCursor::PutPage(TKDBPage* page) {
  if (page != nullptr) FIndexFile->PutBuffer(page);
}

int32_t TKDBCursor::GetRootPageNumber() const {
  RequireIndexFile();
  return FIndexFile->GetRootPageNumber(FIndexPos);
}

void TKDBCursor::SetRootPageNumber(int32_t value) {
  RequireIndexFile();
  FIndexFile->SetRootPageNumber(FIndexPos, value);
}

int32_t TKDBCursor::GetTextParamsPageNumber() const {
  RequireIndexFile();
  return FIndexFile->GetDataRootPageNumber(kTextIndexPos);
}

void TKDBCursor::SetTextParamsPageNumber(int32_t value) {
  RequireIndexFile();
  FIndexFile->SetDataRootPageNumber(kTextIndexPos, value);
}

bool TKDBCursor::GetRootPage(TKDBPage*& page, bool& retry) {
  page = nullptr;
  retry = false;
  FDescentLevel = 1;
  const int32_t root = GetRootPageNumber();
  if (root == 0) return false;
  if (root < 0 || !FIndexFile->IsValidPageNumber(root)) IndexCorrupt();
  if (!GetPage(root, page)) {
    retry = true;
    return false;
  }
  const uint8_t type = page->PageType();
  if ((type != ptRoot && type != ptRootExternal) || page->NumberOfKeys() == 0) {
    PutPage(page);
    page = nullptr;
    IndexCorrupt();
  }
  return true;
}

bool TKDBCursor::GetTextParamsPage(TKDBPage*& page) {
  page = nullptr;
  const int32_t first = GetTextParamsPageNumber();
  if (first == 0) return false;
  while (!GetTextIndexPage(first, page)) {
  }
  if (page->PageType() != ptTextParams) {
    PutPage(page);
    page = nullptr;
    IndexCorrupt();
  }
  return true;
}

int32_t TKDBCursor::GetNextFreePageNumber() const {
  RequireIndexFile();
  return FIndexFile->GetNextFreePageNumber();
}

void TKDBCursor::SetNextFreePageNumber(int32_t value) {
  RequireIndexFile();
  FIndexFile->SetNextFreePageNumber(value);
}

// A page, slot or block is taken from its free list only when it is marked
// free: a damaged list would otherwise hand out a live one and the write
// would destroy what it holds.
void TKDBCursor::CheckFreePage(TKDBPage*& page, int32_t n) {
  if (n != FIndexFile->Header().NextFreePage || n == 0) return;
  const std::string fault = FIndexFile->FreePageFault(*page, n);
  if (fault.empty()) return;
  PutPage(page);
  page = nullptr;
  RaiseDamageFound(kErrIndexCorrupt, ProperTableName(), fault);
}

void TKDBCursor::CheckFreePageHead() {
  const int32_t head = FIndexFile->Header().NextFreePage;
  if (head < 0 || !FIndexFile->IsValidPageNumber(head))
    RaiseDamageFound(kErrIndexCorrupt, ProperTableName(),
                     "the free index page list starts at page # " + std::to_string(head) + ", outside the file");
}

void TKDBCursor::AllocatePage(TKDBPage*& page) {
  CheckFreePageHead();
  const int32_t n = GetNextFreePageNumber();
  // Under the write lock no other process can change the file, so a retry
  // answer only means the buffers were dropped: fetch again.
  while (!GetPage(n, page)) {
  }
  CheckFreePage(page, n);
  FIndexFile->TakeFreePage(*page, n, FIndexPos);
}

void TKDBCursor::AllocateTextParamsPage(TKDBPage*& page) {
  CheckFreePageHead();
  const int32_t n = GetNextFreePageNumber();
  while (!GetTextIndexPage(n, page)) {
  }
  CheckFreePage(page, n);
  FIndexFile->TakeFreePage(*page, n, kTextIndexPos);
}

void TKDBCursor::FreeIndexPage(TKDBPage* page) {
  // An empty chain (head 0) leaves the page as its only member, linked to 0.
  FIndexFile->ReleasePage(*page, page->Number());
}

TKDBPage* TKDBCursor::FetchForChange(int32_t pageNum) {
  if (pageNum <= 0 || !FIndexFile->IsValidPageNumber(pageNum)) IndexCorrupt();
  TKDBPage* page = nullptr;
  while (!GetPage(pageNum, page)) {
  }
  return page;
}

// ---- records ----

bool TKDBCursor::GetRecord(int32_t recordNum, bool readAhead, bool setOriginalNumber,
                           TKDBRecord*& record, int direction) {
  RequireDataFile();
  record = nullptr;
  TKDBBuffer* buffer = nullptr;
  if (!FDataFile->GetBuffer(this, 0, recordNum, readAhead, direction, buffer)) return false;
  record = static_cast<TKDBRecord*>(buffer);
  if (setOriginalNumber && !FCachedUpdates && record->Status() != kdbRecordDeleted)
    record->SetOriginalNumber(recordNum);
  if (FRecordSize != 0) record->SetSize(FRecordSize);
  return true;
}

// A live record whose data no longer matches its checksum is damage (a
// torn or overwritten slot): it is never handed out as a sound record.  So
// is a slot whose status is neither live nor deleted: taken for a deleted
// record, its row would vanish from lookups and scans as if never there.
// The check runs once per load of the slot into the cache.  Verify and
// repair read slots without it, since they are the ones that deal with
// such records; cached updates keep their checksum only once applied, and
// a result set is written by this process in memory.
void TKDBCursor::CheckRecordChecksum(TKDBRecord* record, int32_t recordNum) {
  if (FRepairing || FCachedUpdates || ResultSet()) return;
  if (record->Status() != kdbRecordLive) {
    if (record->Status() == kdbRecordDeleted) return;
    PutRecord(record);
    RaiseRecordCorrupt(ProperTableName(), recordNum);
  }
  const TMD5Digest stored = record->Hash();
  const auto same = [&](const TMD5Digest& d) {
    return d.A == stored.A && d.B == stored.B && d.C == stored.C && d.D == stored.D;
  };
  // A result kept as a table (SELECT ... INTO) was digested by the result's
  // rule, which leaves its hidden columns out; read back as a plain table it
  // is checked by that rule too.
  if (!same(RecordBuffers().CalcRecordHash(record->Buffer())) &&
      !same(RecordBuffers().CalcFieldsHash(record->Buffer()))) {
    PutRecord(record);
    RaiseRecordCorrupt(ProperTableName(), recordNum);
  }
  record->SetContentChecked();
}

void TKDBCursor::LoadedRun(TKDBFileKind kind, TKDBBuffer* const* buffers, int count) {
  // Only where CheckRecordChecksum digests the record's bytes as they lie;
  // the other rules are left to it.
  if (kind != TKDBFileKind::Data || !RecordsJudgedByTheirBytes()) return;
  const int size = PhysicalRecordSize();
  if (size <= kRecordHeaderSize) return;
  std::vector<TKDBRecord*> records;
  std::vector<const void*> data;
  records.reserve(size_t(count));
  data.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    auto* record = static_cast<TKDBRecord*>(buffers[i]);
    if (record->Status() != kdbRecordLive || record->ContentChecked() || record->Size() < size) continue;
    records.push_back(record);
    data.push_back(record->Buffer() + kRecordHeaderSize);
  }
  if (records.size() < 2) return;
  std::vector<TMD5Digest> digests(records.size());
  CalcBufferDigests(data.data(), data.size(), size_t(size - kRecordHeaderSize), digests.data());
  for (size_t i = 0; i < records.size(); ++i)
    if (DigestsEqual(digests[i], records[i]->Hash())) records[i]->SetContentChecked();
}

void TKDBCursor::PutRecord(TKDBRecord* record) {
  if (record != nullptr) FDataFile->PutBuffer(record);
}

bool TKDBCursor::ReadRecord(int32_t recordNum, bool readAhead, bool setOriginalNumber,
                            uint8_t* recordBuffer, int direction) {
  TKDBRecord* record = nullptr;
  bool ok = GetRecord(recordNum, readAhead, setOriginalNumber, record, direction);
  // The first answer took the table read lock, so the second cannot be
  // refused for the same reason.
  if (!ok) ok = GetRecord(recordNum, readAhead, setOriginalNumber, record, direction);
  if (!ok) return false;
  if (!record->ContentChecked()) CheckRecordChecksum(record, recordNum);
  record->CopyToBuffer(recordBuffer);
  PutRecord(record);
  return true;
}

bool TKDBCursor::ReadRecordAhead(int32_t recordNum, const TKDBBitmap& ahead, uint8_t* recordBuffer) {
  FPassRecords = &ahead;
  FPassRecord = recordNum;
  struct Clear {
    TKDBCursor& c;
    ~Clear() { c.FPassRecords = nullptr; }
  } clear{*this};
  return ReadRecord(recordNum, true, true, recordBuffer, 1);
}

bool TKDBCursor::UnwrittenRecordNumbers(TKDBBitmap& numbers, int32_t candidates) {
  if (FDataFile == nullptr || FDataFile->BufferCount() > candidates) return false;
  numbers.SetBitCount(std::max(FDataFile->IOBlocksUsed(), 0));
  numbers.ClearBits();
  FDataFile->MarkUnwrittenBuffers(numbers);
  return true;
}

const uint8_t* TKDBCursor::OpenMappedPassWindow(int32_t recordNum, const TKDBBitmap& ahead,
                                                const TKDBBitmap* unwrittenAtStart) {
  // Bytes enough for the checksums of a few runs side by side, few enough
  // to stay in the processor's cache until they are tested.
  constexpr int kWindowBytes = 16 * 1024;
  EndMappedPass();
  if (!RecordSlotsMappable()) return nullptr;
  const int size = PhysicalRecordSize();
  const int32_t used = FDataFile->IOBlocksUsed();
  if (recordNum < 1 || recordNum > used) return nullptr;
  // The window ends after the last candidate it can hold.
  int32_t last = recordNum;
  int32_t end = std::min({used, ahead.BitCount(), recordNum + kWindowBytes / size - 1}) + 1;
  if (end > recordNum + 1 && ahead.PriorBitSet(end) && end > recordNum) last = end;
  const int count = int(last - recordNum + 1);
  // Without a mapping the window stands all the same, every record of it
  // read through the cache: the mapping is asked again for the next one.
  FPassFirst = recordNum;
  FPassSize = size_t(size);
  FPassUsable.assign(size_t(count), 0);
  FPassBytes = FDataFile->PinMappedBlocks(recordNum, count);
  if (!FPassBytes) return nullptr;
  // A slot whose bytes hash as they did when it last matched its checksum
  // is not digested again (the digest is most of a pass's work).
  std::vector<uint64_t>* sound = SoundSlotsFor(last);
  FPassData.clear();
  FPassWhich.clear();
  FPassHashes.clear();
  for (int32_t r = recordNum - 1; ahead.NextBitSet(r) && r <= last;) {
    const int i = int(r - recordNum);
    if (unwrittenAtStart ? r > unwrittenAtStart->BitCount() || unwrittenAtStart->BitSet(r)
                         : FDataFile->CachedBuffer(r) != nullptr)
      continue;
    const uint8_t* bytes = FPassBytes + size_t(i) * size_t(size);
    // The first touch of a page of the mapping costs a page walk and a
    // miss that the processor's own prefetch does not start across a page
    // boundary: the bytes some way ahead are asked for now (a hint, which
    // never faults, past the file's end too).
    __builtin_prefetch(bytes + kPassPrefetchBytes);
    // A deleted slot is handed out as it lies: the pass passes over it by
    // its status. Any other status but live is left to the cache, which
    // reports the damage.
    if (bytes[0] != kdbRecordLive) {
      if (bytes[0] == kdbRecordDeleted) FPassUsable[size_t(i)] = 1;
      continue;
    }
    if (sound) {
      // A slot never found sound has no hash to match: it is hashed once
      // its digest matched.
      const uint64_t known = (*sound)[size_t(r)];
      const uint64_t h = known != 0 ? SoundSlotHash(bytes, size_t(size)) : 0;
      if (known != 0 && known == h) {
        FPassUsable[size_t(i)] = 1;
        continue;
      }
      FPassHashes.push_back(h);
    }
    FPassData.push_back(bytes + kRecordHeaderSize);
    FPassWhich.push_back(i);
  }
  if (!FPassData.empty()) {
    FPassDigests.resize(FPassData.size());
    CalcBufferDigests(FPassData.data(), FPassData.size(), size_t(size - kRecordHeaderSize), FPassDigests.data());
    for (size_t k = 0; k < FPassData.size(); ++k) {
      const uint8_t* bytes = FPassBytes + size_t(FPassWhich[k]) * size_t(size);
      // The stored digest lies after the status, the next or original
      // number and the ID.
      if (!DigestsEqual(FPassDigests[k], DigestFromBytes(bytes + 9))) continue;
      FPassUsable[size_t(FPassWhich[k])] = 1;
      if (sound)
        (*sound)[size_t(recordNum + FPassWhich[k])] =
            FPassHashes[k] != 0 ? FPassHashes[k] : SoundSlotHash(bytes, size_t(size));
    }
  }
  return FPassUsable[0] ? FPassBytes : nullptr;
}

std::vector<uint64_t>* TKDBCursor::SoundSlotsFor(int32_t last) {
  if (FTableManager == nullptr || FDataFile == nullptr || last < 1 || last > kMaxSoundSlots) return nullptr;
  std::vector<uint64_t>& sound = FTableManager->SoundSlotHashes();
  // Room for every slot the file has at once: grown window by window the
  // memo would be copied over and over in a table's first scan.
  if (sound.size() <= size_t(last))
    sound.resize(size_t(std::min(std::max(last, FDataFile->IOBlocksUsed()), kMaxSoundSlots)) + 1, 0);
  return &sound;
}

bool TKDBCursor::RecordSlotsMappable() const {
  if (FDataFile == nullptr || !RecordsJudgedByTheirBytes()) return false;
  const int size = PhysicalRecordSize();
  return size > kRecordHeaderSize && size == FDataFile->IOBlockSize() && int(FRecordSize) <= size;
}

bool TKDBCursor::ReadPassRecord(int32_t recordNum, const TKDBBitmap& ahead, uint8_t* recordBuffer) {
  const uint8_t* bytes = FRecordSize != 0 ? MappedPassRecord(recordNum, ahead) : nullptr;
  if (bytes == nullptr) return ReadRecordAhead(recordNum, ahead, recordBuffer);
  std::memcpy(recordBuffer, bytes, FRecordSize);
  // As read through the cache: a record that is not deleted carries its own
  // number where the file may hold an older one.
  if (bytes[0] != kdbRecordDeleted) PutLEInt32(recordBuffer + 1, recordNum);
  return true;
}

bool TKDBCursor::ReadSoundMappedRecord(int32_t recordNum, uint8_t* recordBuffer) {
  if (FTableManager == nullptr || FRecordSize == 0 || !RecordSlotsMappable() || !FDataFile->Exclusive()) return false;
  const int size = PhysicalRecordSize();
  const std::vector<uint64_t>& sound = FTableManager->SoundSlotHashes();
  if (recordNum < 1 || size_t(recordNum) >= sound.size() || sound[size_t(recordNum)] == 0) return false;
  if (recordNum > FDataFile->IOBlocksUsed() || FDataFile->CachedBuffer(recordNum) != nullptr) return false;
  const uint8_t* bytes = FDataFile->PinMappedBlocks(recordNum, 1);
  if (bytes == nullptr) return false;
  const bool same = bytes[0] == kdbRecordLive && SoundSlotHash(bytes, size_t(size)) == sound[size_t(recordNum)];
  if (same) {
    std::memcpy(recordBuffer, bytes, FRecordSize);
    // As read through the cache: the record carries its own number.
    PutLEInt32(recordBuffer + 1, recordNum);
  }
  FDataFile->UnpinMappedBlocks();
  return same;
}

void TKDBCursor::EndMappedPass() {
  FPassUsable.clear();
  if (!FPassBytes) return;
  FPassBytes = nullptr;
  if (FDataFile != nullptr) FDataFile->UnpinMappedBlocks();
}

int32_t TKDBCursor::GetNextFreeRecordNumber() const {
  RequireDataFile();
  return FDataFile->GetNextFreeRecordNumber();
}

void TKDBCursor::SetNextFreeRecordNumber(int32_t value) {
  RequireDataFile();
  FDataFile->SetNextFreeRecordNumber(value);
}

void TKDBCursor::AllocateRecord(TKDBRecord*& record) {
  RequireDataFile();
  if (const int32_t head = FDataFile->Header().NextFreeRecord; head < 0 || head > PhysicalRecordsUsed())
    RaiseDamageFound(kErrRecordsCorrupt, ProperTableName(),
                     "the free record chain starts at physical record # " + std::to_string(head) + ", outside the file");
  const int32_t n = GetNextFreeRecordNumber();
  while (!GetRecord(n, false, false, record)) {
  }
  if (n == FDataFile->Header().NextFreeRecord && n != 0) {
    const std::string fault = FDataFile->FreeSlotFault(*record, n);
    if (!fault.empty()) {
      PutRecord(record);
      record = nullptr;
      RaiseDamageFound(kErrRecordsCorrupt, ProperTableName(), fault);
    }
  }
  SetNextFreeRecordNumber(record->NextFreeNumber());
  record->SetOriginalNumber(n);
}

void TKDBCursor::AddFreeRecord(TKDBRecord* record) {
  record->SetStatus(kdbRecordDeleted);
  if (FCachedUpdates) return;
  const int32_t head = GetNextFreeRecordNumber();
  record->SetNextFreeNumber(head == PhysicalRecordsUsed() + 1 ? 0 : head);
  SetNextFreeRecordNumber(record->Number());
}

// ---- BLOB blocks ----

bool TKDBCursor::GetBlock(int32_t blockNum, bool readAhead, TKDBBlock*& block, int blockCount) {
  if (FBlobFile == nullptr) RaiseTableError(kErrBlobsCorrupt, ProperTableName());
  block = nullptr;
  FReadAheadBlocks = std::max(blockCount, 1);
  TKDBBuffer* buffer = nullptr;
  if (!FBlobFile->GetBuffer(this, 0, blockNum, readAhead, 1, buffer)) return false;
  block = static_cast<TKDBBlock*>(buffer);
  return true;
}

void TKDBCursor::PutBlock(TKDBBlock* block) {
  if (block != nullptr) FBlobFile->PutBuffer(block);
}

int32_t TKDBCursor::GetNextFreeBlockNumber() const {
  if (FBlobFile == nullptr) RaiseTableError(kErrBlobsCorrupt, ProperTableName());
  return FBlobFile->GetNextFreeBlockNumber();
}

void TKDBCursor::SetNextFreeBlockNumber(int32_t value) {
  if (FBlobFile == nullptr) RaiseTableError(kErrBlobsCorrupt, ProperTableName());
  FBlobFile->SetNextFreeBlockNumber(value);
}

void TKDBCursor::AllocateBlock(TKDBBlock*& block) {
  const int32_t n = GetNextFreeBlockNumber();
  if (!FBlobFile->IsValidFreeBlock(FBlobFile->Header().NextFreeBlock))
    RaiseDamageFound(kErrBlobsCorrupt, ProperTableName(),
                     "the free BLOB block list starts at block # " + std::to_string(FBlobFile->Header().NextFreeBlock) +
                         ", outside the file");
  // Under the write lock: a retry answer only means the buffers were dropped.
  while (!GetBlock(n, false, block, 1)) {
  }
  if (n == FBlobFile->Header().NextFreeBlock && n != 0) {
    const std::string fault = FBlobFile->FreeBlockFault(*block, n);
    if (!fault.empty()) {
      PutBlock(block);
      block = nullptr;
      RaiseDamageFound(kErrBlobsCorrupt, ProperTableName(), fault);
    }
  }
  SetNextFreeBlockNumber(block->NextNumber());
  block->Initialize(0);
  block->SetIsDirty(true);
}

int32_t TKDBCursor::CalcBlockCount(int64_t length, int64_t offset, int32_t blockBufferSize) {
  if (length <= 0 || offset >= length || blockBufferSize <= 0) return 1;
  const int64_t rest = length - std::max<int64_t>(offset, 0);
  return static_cast<int32_t>(rest / blockBufferSize + (rest % blockBufferSize != 0 ? 1 : 0));
}

int32_t TKDBCursor::CalcBlockCount(int64_t length, int64_t offset) const {
  return CalcBlockCount(length, offset, BlobBlockBufferSize());
}

int TKDBCursor::CalcBlockReadAhead(int cacheReadAheadBuffers) const {
  return std::max(1, std::min(FReadAheadBlocks, cacheReadAheadBuffers));
}

// ---- read-ahead ----

int TKDBCursor::CountConsecutiveRecords(const TKDBPage& page, int limit, uint32_t slot,
                                        bool forward) const {
  const uint32_t n = page.NumberOfKeys();
  if (n == 0) IndexCorrupt();
  if (slot < 1 || slot > n || limit < 1) return limit < 1 ? 0 : 1;
  int count = 1;
  int32_t prev = page.GetRecordNumber(slot);
  while (count < limit) {
    if (forward ? slot >= n : slot <= 1) break;
    slot = forward ? slot + 1 : slot - 1;
    const int32_t r = page.GetRecordNumber(slot);
    if (r != (forward ? prev + 1 : prev - 1)) break;
    // Under a filter the run holds only records it passes: the others
    // would be loaded and never read.
    if (!RecordVisible(r)) break;
    prev = r;
    ++count;
  }
  return count;
}

int TKDBCursor::CalcRecordReadAhead(int count, int direction) {
  int n = 1;
  const bool forward = direction != kDirectionBackward;
  if (FPassRecords) {
    // Only records the pass will read: no gap is read through.
    n = CountBitmapRun(*FPassRecords, FPassRecord, count, forward, 0);
  } else if (FIndexPos == kRecordNumberOrder) {
    n = CalcPhysicalReadAhead(count, direction);
  } else if (FCurrentPage && FCurrentPage->NumberOfKeys() > 0 && FCurKeyCounter >= 1) {
    n = CountConsecutiveRecords(*FCurrentPage, count, FCurKeyCounter, forward);
  }
  const int result = std::max(n, FReadAheadRecords);
  ++FTotalReadAheads;
  FTotalSizeReadAheads += result;
  return result;
}

int TKDBCursor::CalcPhysicalReadAhead(int count, int direction) const {
  if (!FNavFilters) return 1;
  return CountBitmapRun(FNavFilters->FFilterBitmap, FCurRecordNumber, count, direction != kDirectionBackward,
                        count / 4 + 2);
}

int TKDBCursor::CountBitmapRun(const TKDBBitmap& bits, int32_t from, int count, bool forward, int32_t maxGap) {
  const int32_t last = bits.BitCount();
  int i = 1;
  int32_t r = from;
  while (i < count) {
    r = forward ? r + 1 : r - 1;
    if (r < 1 || r > last) break;
    if (bits.BitSet(r)) {
      ++i;
      continue;
    }
    // A gap of at most maxGap invisible records followed by a visible one is
    // read through; a longer gap or the end of the set ends the run.
    int32_t gap = 1;
    int32_t probe = r;
    bool resumed = false;
    while (gap <= maxGap) {
      probe = forward ? probe + 1 : probe - 1;
      if (probe < 1 || probe > last) break;
      if (bits.BitSet(probe)) {
        resumed = true;
        break;
      }
      ++gap;
    }
    if (!resumed) break;
    r = probe;
    ++i;
  }
  return i;
}

TKDBBitmap& TKDBCursor::FilterBitmap() { return Filters().FFilterBitmap; }

int TKDBCursor::ReadAheadRecordCount(int direction) {
  if (FDataFile == nullptr) return 1;
  return CalcRecordReadAhead(FDataFile->ReadAheadBuffers(), direction);
}

int TKDBCursor::ReadAheadBlockCount(int) {
  if (FBlobFile == nullptr) return 1;
  return CalcBlockReadAhead(FBlobFile->ReadAheadBuffers());
}

}  // namespace kdb
