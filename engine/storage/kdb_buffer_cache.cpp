#include "engine/storage/kdb_buffer_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "engine/lib/kdb_bitmap.h"
#include "engine/lib/kdb_errors.h"
#include "engine/storage/kdb_file_registry.h"
#include "engine/storage/kdb_journal.h"

namespace kdb {

namespace {
// How far from the old end of the list an exclusive file looks for a clean
// buffer before it writes its changed ones.
constexpr int kVictimSearchLimit = 64;
// The part of the list, from its old end, whose changed buffers an exclusive
// file writes out when it finds no clean one to reuse: 1/kOldBufferShare of
// its buffers (at least one).
constexpr int kOldBufferShare = 4;
// How many times an exclusive file's eviction passes over a buffer its kind
// keeps longer before it may go (see TKDBBuffer::KeptLonger): enough for the
// branch pages of a table's indexes to stay while leaves read once stream
// through the rest of the cache, few enough that branches nobody comes back
// to still make room.
constexpr int kSpareLaps = 16;
// The largest read whose scratch memory is kept between misses.
constexpr int kKeptReadScratch = 16384;
// The cached blocks a file makes room for when it opens; more as it reads.
constexpr int kInitialBufferRoom = 64;
// The largest encoding memory of a flush kept for the next one: a shared
// change's few pages, not a large flush's.
constexpr size_t kKeptEncodeBytes = 256 << 10;
// An exclusive file writes two changed blocks at most this many bytes apart
// with one write, the clean bytes between them copied from the file: a
// table of short records changed here and there (every third one deleted)
// then costs one write per stretch instead of one per record.  At most one
// block of an index apart; a joined write is no longer than kJoinedRunBytes.
constexpr int kJoinGapBytes = 4096;
constexpr int64_t kJoinedRunBytes = 256 << 10;
}  // namespace

// ---- TKDBBuffer ----------------------------------------------------------------

TKDBBuffer::TKDBBuffer(TKDBBufferedFile& owner) : FBufferedFile(owner) {
  int size = owner.BufferSize();
  FBuffer.assign(size_t(std::max(size, 0)), 0);
  FSize = size;
}

TKDBBuffer::~TKDBBuffer() = default;

void TKDBBuffer::SetSize(int size) {
  if (size > int(FBuffer.size())) FBuffer.resize(size_t(size), 0);
  FSize = size;
}

void TKDBBuffer::Copy(const TKDBBuffer& toCopy) {
  FIsDirty = toCopy.FIsDirty;
  FNumber = toCopy.FNumber;
  FFileExact = false;
  FContentChecked = false;
  int n = std::min(FSize, toCopy.FSize);
  std::memcpy(FBuffer.data(), toCopy.FBuffer.data(), size_t(n));
}

void TKDBBuffer::CopyBuffer(const uint8_t* bufferToCopy) {
  std::memcpy(FBuffer.data(), bufferToCopy, size_t(FSize));
  FIsDirty = true;
  FContentChecked = false;
}

void TKDBBuffer::CopyToBuffer(uint8_t* bufferToCopyTo) const {
  std::memcpy(bufferToCopyTo, FBuffer.data(), size_t(FSize));
}

void TKDBBuffer::Initialize(int) {
  std::fill(FBuffer.begin(), FBuffer.end(), 0);
  FIsDirty = false;
  FFileExact = false;
  FWriteFlag = false;
  FReadFlag = false;
  FContentChecked = false;
}

bool TKDBBuffer::ShouldLoad() {
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return false;
  }
  return true;
}

void TKDBBuffer::Read(uint8_t* readBuffer) {
  if (!ShouldLoad()) return;
  std::memcpy(FBuffer.data(), readBuffer, size_t(FBufferedFile.BufferSize()));
  FIsDirty = false;
  FContentChecked = false;
}

void TKDBBuffer::Write(uint8_t* writeBuffer) {
  std::memcpy(writeBuffer, FBuffer.data(), size_t(FBufferedFile.BufferSize()));
  FWriteFlag = false;
  FIsDirty = false;
}

bool TKDBBuffer::IsEqualTo(const TKDBBuffer& toCompare) const {
  return toCompare.FSize >= FSize && IsEqualToBuffer(toCompare.FBuffer.data());
}

bool TKDBBuffer::IsEqualToBuffer(const uint8_t* bufferToCompare) const {
  return std::memcmp(FBuffer.data(), bufferToCompare, size_t(FSize)) == 0;
}

// ---- TKDBBufferTable ------------------------------------------------------------

TKDBBuffer* TKDBBufferTable::Find(int32_t number) const {
  if (FCount == 0 || number == 0) return nullptr;
  const size_t mask = FSlots.size() - 1;
  for (size_t i = Home(number);; i = (i + 1) & mask) {
    const TSlot& slot = FSlots[i];
    if (slot.Number == number) return slot.Buffer.get();
    if (slot.Number == 0) return nullptr;
  }
}

void TKDBBufferTable::Reserve(size_t count) {
  size_t slots = 16;
  while (slots < count * 2) slots *= 2;
  if (slots > FSlots.size()) Grow(slots);
}

void TKDBBufferTable::Grow(size_t slots) {
  std::vector<TSlot> old;
  old.swap(FSlots);
  FSlots.resize(slots);
  FShift = 64;
  for (size_t n = slots; n > 1; n /= 2) --FShift;
  const size_t mask = slots - 1;
  for (TSlot& slot : old) {
    if (slot.Number == 0) continue;
    size_t i = Home(slot.Number);
    while (FSlots[i].Number != 0) i = (i + 1) & mask;
    FSlots[i] = std::move(slot);
  }
}

bool TKDBBufferTable::Insert(int32_t number, std::unique_ptr<TKDBBuffer> buffer) {
  if (number == 0 || !buffer) return false;
  if ((FCount + 1) * 2 > FSlots.size()) Grow(std::max<size_t>(16, FSlots.size() * 2));
  const size_t mask = FSlots.size() - 1;
  size_t i = Home(number);
  for (; FSlots[i].Number != 0; i = (i + 1) & mask)
    if (FSlots[i].Number == number) return false;
  FSlots[i].Number = number;
  FSlots[i].Buffer = std::move(buffer);
  ++FCount;
  ++FInsertStamp;
  return true;
}

uint64_t TKDBBufferTable::NewStampBase() {
  // Each table counts from its own base, 2^32 apart: a stamp kept from a
  // table since freed cannot match the one of a table made in its place.
  static std::atomic<uint64_t> tables{0};
  return (tables.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

std::unique_ptr<TKDBBuffer> TKDBBufferTable::Take(int32_t number) {
  if (FCount == 0 || number == 0) return nullptr;
  const size_t mask = FSlots.size() - 1;
  size_t i = Home(number);
  while (FSlots[i].Number != number) {
    if (FSlots[i].Number == 0) return nullptr;
    i = (i + 1) & mask;
  }
  std::unique_ptr<TKDBBuffer> taken = std::move(FSlots[i].Buffer);
  FSlots[i].Number = 0;
  --FCount;
  // Pull later entries of the run back over the gap so that every entry
  // stays reachable from its home slot.
  for (size_t j = (i + 1) & mask; FSlots[j].Number != 0; j = (j + 1) & mask) {
    const size_t home = Home(FSlots[j].Number);
    const bool stays = i < j ? (home > i && home <= j) : (home > i || home <= j);
    if (stays) continue;
    FSlots[i] = std::move(FSlots[j]);
    FSlots[j].Number = 0;
    i = j;
  }
  return taken;
}

void TKDBBufferTable::MarkUnwritten(TKDBBitmap& numbers) const {
  for (const TSlot& slot : FSlots) {
    if (slot.Number <= 0 || slot.Number > numbers.BitCount()) continue;
    const TKDBBuffer& b = *slot.Buffer;
    if (b.IsDirty() || b.WriteFlag() || b.UseCount() > 0) numbers.SetBit(slot.Number);
  }
}

void TKDBBufferTable::Clear() {
  if (FCount == 0) return;
  for (TSlot& slot : FSlots) {
    slot.Number = 0;
    slot.Buffer.reset();
  }
  FCount = 0;
}

// ---- TKDBBufferedFile ----------------------------------------------------------

TKDBFileRegistry& TKDBBufferedFileOwner::FileRegistry() const { return DefaultFileRegistry(); }

TKDBBufferedFile::TKDBBufferedFile(TKDBBufferedFileOwner& owner)
    : TKDBEngineFile(owner.FileRegistry()), FTableManager(owner) {}

TKDBBufferedFile::~TKDBBufferedFile() {
  try {
    TKDBBufferedFile::CloseFile();
  } catch (...) {
  }
}

void TKDBBufferedFile::OpenFile() {
  if (!IsOpen()) TKDBEngineFile::OpenFile();
}

void TKDBBufferedFile::CloseFile() {
  if (IsOpen()) {
    FreeBuffers();
    TKDBEngineFile::CloseFile();
  }
}

void TKDBBufferedFile::CreateFile() {
  TKDBEngineFile::CreateFile();
}

TKDBBuffer* TKDBBufferedFile::CachedBuffer(int32_t number) const {
  return FBuffers.Find(number);
}

void TKDBBufferedFile::LinkFirst(TKDBBuffer* b) {
  b->SetPrevBuffer(nullptr);
  b->SetNextBuffer(FFirstBuffer);
  if (FFirstBuffer) FFirstBuffer->SetPrevBuffer(b);
  FFirstBuffer = b;
  if (!FLastBuffer) FLastBuffer = b;
}

void TKDBBufferedFile::Unlink(TKDBBuffer* b) {
  if (b->PrevBuffer())
    b->PrevBuffer()->SetNextBuffer(b->NextBuffer());
  else
    FFirstBuffer = b->NextBuffer();
  if (b->NextBuffer())
    b->NextBuffer()->SetPrevBuffer(b->PrevBuffer());
  else
    FLastBuffer = b->PrevBuffer();
  b->SetNextBuffer(nullptr);
  b->SetPrevBuffer(nullptr);
}

std::unique_ptr<TKDBBuffer> TKDBBufferedFile::NewBuffer(int definitionPos, int32_t number) {
  std::unique_ptr<TKDBBuffer> b = CreateBuffer();
  b->Initialize(definitionPos);
  b->SetNumber(number);
  LinkFirst(b.get());
  return b;
}

void TKDBBufferedFile::Unqueue(TKDBBuffer* b) {
  auto it = std::find(FWriteBuffers.begin(), FWriteBuffers.end(), b);
  if (it != FWriteBuffers.end()) FWriteBuffers.erase(it);
  b->SetWriteFlag(false);
}

int TKDBBufferedFile::MaxBuffersFrom(TKDBFileKind kind) {
  int64_t size = 0;
  int count = 0;
  FTableManager.BufferSettings(kind, size, count);
  int64_t n = BufferSize() != 0 ? size / BufferSize() : count;
  n = std::min<int64_t>(n, count);
  return int(std::max<int64_t>(n, 1));
}

int TKDBBufferedFile::GetMaxBuffers() {
  return MaxBuffersFrom(Kind());
}

int TKDBBufferedFile::GetReadAheadCount(TKDBBufferReader* cursor, int direction) {
  return FTableManager.CursorReadAheadCount(cursor, Kind(), direction);
}

void TKDBBufferedFile::InitializeBuffers() {
  FCacheHits = FCacheMisses = FReads = FWrites = 0;
  FTotalReads = 0;
  FCapacity = GetMaxBuffers();
  // The table of cached blocks grows with the blocks actually read: a table
  // of short records may be allowed thousands of buffers, and zeroing room
  // for all of them at every open costs more than the few that most opens
  // ever read.
  FWriteBuffers.reserve(size_t(std::min(FCapacity, kInitialBufferRoom)));
  FBuffers.Reserve(size_t(std::min(FCapacity, kInitialBufferRoom)));
  FReadAheadBuffers = GetReadAheadBuffers();
}

void TKDBBufferedFile::ClearHeader() {
  VoidScans();
  if (TKDBJournal* journal = Journal()) journal->BeforeTruncate(*this, HeaderSize());
  Seek(HeaderSize(), kdbFromBeginning);
  Write(nullptr, 0);
  if (FTableManager.ForceBufferFlush()) Flush();
  FTableManager.MarkWrittenTo();
}

bool TKDBBufferedFile::GetBuffer(TKDBBufferReader* cursor, int definitionPos, int32_t bufferNum,
                                 bool readAhead, int direction, TKDBBuffer*& bufferToGet) {
  bufferToGet = nullptr;
  if (bufferNum <= 0) BuffersCorrupt();

  // A new block at the end: nothing to read.
  if (bufferNum == IOBlocksUsed() + 1) {
    CheckFileFull();
    TKDBBuffer* b = CachedBuffer(bufferNum);
    if (b) {
      // A stale buffer of a block that was cut off; start it afresh.
      if (b->UseCount() > 0) BuffersCorrupt();
      if (b->WriteFlag()) Unqueue(b);
      b->Initialize(definitionPos);
      b->FReadAhead = false;
      b->FSpared = 0;
      Unlink(b);
      LinkFirst(b);
    } else {
      b = ObtainBuffer(definitionPos, bufferNum);
    }
    if (FChangeDepth > 0) NoteFetched(b);
    b->IncUseCount();
    ++FCacheHits;
    IncIOBlocksUsed();
    bufferToGet = b;
    return true;
  }

  // The most recent few first, then the whole table.
  TKDBBuffer* found = nullptr;
  TKDBBuffer* probe = FFirstBuffer;
  const int mruBuffers = MRUBuffers();
  for (int i = 0; probe && i < mruBuffers; ++i, probe = probe->NextBuffer())
    if (probe->Number() == bufferNum) {
      found = probe;
      break;
    }
  if (!found) found = CachedBuffer(bufferNum);
  if (found && found->FReadAhead) {
    found->FReadAhead = false;
    // First use of a block read ahead: the read lock its own miss would have
    // taken (no-one else can change an exclusive file; strict detection took
    // the lock when the operation began).
    if (!Exclusive() && !FTableManager.StrictChangeDetection() &&
        !FTableManager.ReadLockForMiss(cursor))
      return false;
  }
  if (found) {
    found->FSpared = 0;
    if (found != FFirstBuffer) {
      Unlink(found);
      LinkFirst(found);
    }
    if (FChangeDepth > 0) NoteFetched(found);
    if (found->FFileExact) KeepBufferImage(found);
    ++FCacheHits;
    found->IncUseCount();
    bufferToGet = found;
    return true;
  }

  // A miss: the table must be read-locked (which detects changes) first.
  if (!FTableManager.StrictChangeDetection() && !FTableManager.ReadLockForMiss(cursor))
    return false;

  int count = 1;
  if (readAhead && direction != 0) {
    count = std::max(GetReadAheadCount(cursor, direction), 1);
    // Never over a block that is cached already (the lists may have been
    // emptied by the read lock), nor past either end of the file.
    if (direction == 1) {
      count = std::min(count, IOBlocksUsed() + 1 - bufferNum);
      for (int k = 1; k < count; ++k)
        if (FBuffers.Find(bufferNum + k)) {
          count = k;
          break;
        }
    } else {
      count = std::min(count, bufferNum);
      for (int k = 1; k < count; ++k)
        if (FBuffers.Find(bufferNum - k)) {
          count = k;
          break;
        }
    }
    count = std::max(count, 1);
  }
  ReadBuffers(cursor, definitionPos, bufferNum, count, direction);

  TKDBBuffer* b = FFirstBuffer;
  if (!b || b->Number() != bufferNum) BuffersCorrupt();
  if (FChangeDepth > 0) NoteFetched(b);
  b->IncUseCount();
  bufferToGet = b;
  return true;
}

const uint8_t* TKDBBufferedFile::PinMappedBlocks(int32_t first, int count) {
  const int io = IOBlockSize();
  if (io <= 0 || first < 1 || count < 1 || int64_t(first) + count - 1 > IOBlocksUsed() ||
      int64_t(count) * io > std::numeric_limits<int32_t>::max() || FTableManager.Encrypted())
    return nullptr;
  const uint8_t* mapped = nullptr;
  LockFile();
  try {
    mapped = PinMappedAt(HeaderSize() + int64_t(first - 1) * io, count * io);
  } catch (...) {
    UnlockFile();
    throw;
  }
  UnlockFile();
  return mapped;
}

int TKDBBufferedFile::ReadScanBlocks(int32_t first, int count, uint8_t* out) {
  const int io = IOBlockSize();
  if (io <= 0 || first < 1 || count < 1 || int64_t(first) + count - 1 > IOBlocksUsed() ||
      int64_t(count) * io > std::numeric_limits<int32_t>::max() || FTableManager.Encrypted())
    return 0;
  int got = 0;
  LockFile();
  try {
    got = ReadPassAt(HeaderSize() + int64_t(first - 1) * io, out, count * io);
  } catch (...) {
    UnlockFile();
    throw;
  }
  UnlockFile();
  ++FReads;
  FTotalReads += got;
  return got / io;
}

void TKDBBufferedFile::VoidScans() {
  if (++FScanSerial == 0) ++FScanSerial;
}

void TKDBBufferedFile::ReadBuffers(TKDBBufferReader* cursor, int definitionPos, int32_t bufferNum, int count,
                                   int direction) {
  ++FCacheMisses;
  const int io = IOBlockSize();
  // A block size of 0 comes only from a damaged header: nothing can be read.
  if (io <= 0) BuffersCorrupt();
  struct Reset {
    TKDBBufferedFile& f;
    ~Reset() {
      f.FReadSize = 0;
      f.FReadFilePos = 0;
    }
  } reset{*this};
  FReadSize = count * io;
  if (direction == 2)
    FReadFilePos = HeaderSize() + int64_t(bufferNum) * io - FReadSize;
  else
    FReadFilePos = HeaderSize() + int64_t(bufferNum - 1) * io;
  // Where the file is read through its mapping the buffers load straight
  // from the mapped bytes, pinned until they have: no copy into scratch
  // memory first.  Not for an enciphered table, whose bytes are deciphered
  // in place.
  const uint8_t* mapped = nullptr;
  struct Unpin {
    TKDBBufferedFile& f;
    const uint8_t*& pinned;
    ~Unpin() {
      if (pinned) f.UnpinMapped();
    }
  } unpin{*this, mapped};
  std::vector<uint8_t> runBuffer;
  uint8_t* readBytes = nullptr;
  // Blocks appended in the cache may not be on disk yet when this session
  // holds back its writes; a short read is only tolerated then.
  bool tolerateShort = (Exclusive() || FTableManager.InTransaction()) && FTableManager.WrittenTo();
  // Blocks a walk passes over once are copied with a call: touching a
  // mapped page for the first time costs more than the copy. Where walks
  // passed over them before, they load from the mapping (TKDBFile::PinPass).
  const bool readOnce = cursor != nullptr && cursor->ReadsOnce(Kind());
  int got;
  LockFile();
  try {
    if (!FTableManager.Encrypted())
      mapped = readOnce ? PinPassAt(FReadFilePos, FReadSize) : PinMappedAt(FReadFilePos, FReadSize);
    if (mapped) {
      // Only deciphering writes into the bytes a buffer loads from.
      readBytes = const_cast<uint8_t*>(mapped);
      got = FReadSize;
    } else {
      // The scratch memory of single-block reads stays for the next miss; a
      // larger read-ahead run gets its own.
      if (FReadSize <= kKeptReadScratch) {
        if (FReadScratch.size() < size_t(FReadSize)) FReadScratch.resize(size_t(FReadSize));
        readBytes = FReadScratch.data();
      } else {
        runBuffer.resize(size_t(FReadSize));
        readBytes = runBuffer.data();
      }
      if (readOnce) {
        got = ReadPassAt(FReadFilePos, readBytes, FReadSize);
        if (got != FReadSize && !tolerateShort) RaiseError(kErrReadError);
      } else {
        Seek(FReadFilePos, kdbFromBeginning);
        got = Read(readBytes, FReadSize, tolerateShort);
      }
    }
  } catch (...) {
    UnlockFile();
    throw;
  }
  UnlockFile();
  // As read, before a buffer changes the bytes into its own form.
  const uint64_t keptIn = KeepCleanImage(FReadFilePos, readBytes, got) ? CleanImageHold() : 0;
  ++FReads;
  FTotalReads += got;
  int blocksRead = got / io;
  int32_t first = direction == 2 ? bufferNum - count + 1 : bufferNum;

  // A shared file's buffer learns whether its encoding gives back the bytes
  // it was loaded from, so that a later change can journal it from memory.
  const bool checkExact = !Exclusive();
  auto load = [&](int32_t number) {
    uint8_t* bytes = readBytes + size_t(number - first) * size_t(io);
    TKDBBuffer* b = CachedBuffer(number);
    const bool fresh = b == nullptr;
    if (fresh) b = ObtainBuffer(definitionPos, number);
    const bool loads = b->FUseCount == 0 && !b->FIsDirty && !b->FReadFlag;
    b->Read(bytes);
    if (fresh) b->FReadAhead = number != bufferNum;
    if (!loads) return;
    FLoadedRun.push_back(b);
    b->FFileExact = false;
    b->FImagedHold = keptIn;
    if (!checkExact) return;
    if (b->LoadsExactly()) {
      b->FFileExact = true;
      return;
    }
    FImageScratch.assign(size_t(io), 0);
    // Bytes an enciphered table deciphered in place are never compared:
    // EncodeClean refuses such a table.
    b->FFileExact = b->EncodeClean(FImageScratch.data()) &&
                    std::memcmp(FImageScratch.data(), bytes, size_t(io)) == 0;
  };
  FLoadedRun.clear();
  if (direction == 2) {
    int32_t last = std::min(bufferNum, first + blocksRead - 1);
    for (int32_t n = first; n <= last; ++n) load(n);
  } else {
    for (int32_t n = first + blocksRead - 1; n >= bufferNum; --n) load(n);
  }
  if (cursor && FLoadedRun.size() > 1) cursor->LoadedRun(Kind(), FLoadedRun.data(), int(FLoadedRun.size()));
  FLoadedRun.clear();
}

TKDBBuffer* TKDBBufferedFile::FindReusableBuffer(int limit) const {
  for (TKDBBuffer* b = FLastBuffer; b && limit != 0; b = b->PrevBuffer(), --limit)
    if (!b->IsDirty() && b->UseCount() == 0 && !b->WriteFlag() && !HeldByChange(b)) return b;
  return nullptr;
}

bool TKDBBufferedFile::Spare(TKDBBuffer* b) {
  if (b->FSpared >= kSpareLaps || !b->KeptLonger() || b->UseCount() > 0 || HeldByChange(b)) return false;
  ++b->FSpared;
  Unlink(b);
  LinkFirst(b);
  return true;
}

TKDBBuffer* TKDBBufferedFile::FindVictim(int limit) {
  // No further than the list is long: a buffer spared moves to the new end,
  // where the walk must not meet it again.
  limit = std::min(limit, int(FBuffers.Size()));
  for (TKDBBuffer* b = FLastBuffer; b && limit != 0; --limit) {
    TKDBBuffer* newer = b->PrevBuffer();
    if (!Spare(b) && !b->IsDirty() && b->UseCount() == 0 && !b->WriteFlag() && !HeldByChange(b)) return b;
    b = newer;
  }
  return nullptr;
}

TKDBBuffer* TKDBBufferedFile::ReuseBuffer() {
  if (Exclusive()) {
    if (FBufferAll) return nullptr;
    // Inside a transaction nothing may reach the disk before the commit.
    if (FTableManager.InTransaction()) return FindReusableBuffer();
    // Changed buffers gather at the old end of the list while the table
    // holds back its writes: rather than walking past many of them for every
    // block read, write the oldest of them together and take a clean one.
    // What the table keeps using (the upper pages of an index, the page it
    // appends to) stays changed in the cache and is written once as it ages
    // out, not again at every eviction.
    TKDBBuffer* b = FindVictim(kVictimSearchLimit);
    if (!b && FlushOldBuffers()) b = FindVictim(kVictimSearchLimit);
    if (!b && FlushBuffers()) b = FindVictim(kVictimSearchLimit);
    if (!b) b = FindReusableBuffer();
    return b;
  }
  if (int(FWriteBuffers.size()) + FReadAheadBuffers < int(FBuffers.Size()))
    return FindReusableBuffer();
  return nullptr;
}

TKDBBuffer* TKDBBufferedFile::ObtainBuffer(int definitionPos, int32_t number) {
  if (int(FBuffers.Size()) >= FCapacity) {
    if (TKDBBuffer* victim = ReuseBuffer()) {
      std::unique_ptr<TKDBBuffer> owned = FBuffers.Take(victim->Number());
      if (owned.get() != victim) {
        // Not the buffer of its number: put back whatever was there.
        if (owned) FBuffers.Insert(owned->Number(), std::move(owned));
        BuffersCorrupt();
      }
      Unlink(victim);
      LinkFirst(victim);
      victim->Initialize(definitionPos);
      victim->SetNumber(number);
      victim->FReadAhead = false;
      victim->FSpared = 0;
      if (!FBuffers.Insert(number, std::move(owned))) BuffersCorrupt();
      return victim;
    }
    FCapacity += BufferExpand();
  }
  std::unique_ptr<TKDBBuffer> b = NewBuffer(definitionPos, number);
  TKDBBuffer* raw = b.get();
  if (!FBuffers.Insert(number, std::move(b))) BuffersCorrupt();
  return raw;
}

void TKDBBufferedFile::PutBuffer(TKDBBuffer* bufferToRelease) {
  if (!bufferToRelease) return;
  bufferToRelease->DecUseCount();
  if (bufferToRelease->IsDirty() && !bufferToRelease->WriteFlag()) {
    bufferToRelease->SetWriteFlag(true);
    FWriteBuffers.push_back(bufferToRelease);
  }
}

namespace {
void SortByNumber(std::vector<TKDBBuffer*>& buffers) {
  std::sort(buffers.begin(), buffers.end(),
            [](const TKDBBuffer* a, const TKDBBuffer* b) { return a->Number() < b->Number(); });
}
}  // namespace

// Takes the queued buffers that go out now into plan.out; an exclusive file
// leaves held buffers and those of an open change scope queued for a later
// flush.
void TKDBBufferedFile::TakeWrites(TFlushPlan& plan) {
  std::vector<TKDBBuffer*>& out = plan.Out;
  if (Exclusive()) {
    std::vector<TKDBBuffer*> kept;
    out.reserve(FWriteBuffers.size());
    for (TKDBBuffer* b : FWriteBuffers) {
      if (!b->WriteFlag()) continue;
      if (b->UseCount() > 0 || HeldByChange(b))
        kept.push_back(b);
      else
        out.push_back(b);
    }
    FWriteBuffers.swap(kept);
    SortByNumber(out);
  } else {
    out.swap(FWriteBuffers);
    // In number order too: a change's pages that lie side by side in the
    // file (an index's root beside a page below it) then go out in one write.
    SortByNumber(out);
  }
  // What a scan checked in the mapping is about to change.
  if (!out.empty()) VoidScans();
}

void TKDBBufferedFile::PlanWrites(TFlushPlan& plan) {
  const std::vector<TKDBBuffer*>& out = plan.Out;
  const int io = IOBlockSize();
  // Every run of consecutive buffers encoded first, then cut to the bytes
  // that differ from what the file holds (a shared change alters a few
  // bytes of most pages it writes): the journal keeps and the file takes
  // only those.  Where the file's bytes are not known, the whole run.
  // Without images of this hold to cut the runs against (an exclusive
  // file, or pages not read under this lock) every run goes out whole, so
  // each is encoded only as it is written, into one buffer reused run
  // after run: a buffer for the whole flush at once is fresh memory,
  // every page of which faults in.
  plan.Cutting = HasCleanImagesOfThisHold();
  // The memory of the last flush, taken for this one (FinishWrites gives
  // it back; a flush nested in this one finds none and makes its own).
  plan.Encoded.swap(FEncodeScratch);
  if (plan.Cutting) plan.Encoded.assign(out.size() * size_t(io), 0);
  // Runs cut against images stay apart: each is encoded whole up front.
  // An exclusive file's are in number order (TakeWrites, FlushOldBuffers).
  const int joinGap = Exclusive() && !plan.Cutting && io > 0 ? kJoinGapBytes / io : 0;
  for (size_t a = 0; a < out.size();) {
    size_t b = a + 1;
    bool joined = false;
    for (; b < out.size(); ++b) {
      const int64_t step = int64_t(out[b]->Number()) - out[b - 1]->Number();
      if (step == 1) continue;
      if (step < 1 || step - 1 > joinGap ||
          (int64_t(out[b]->Number()) - out[a]->Number() + 1) * io > kJoinedRunBytes)
        break;
      joined = true;
    }
    for (size_t k = a; k < b; ++k)
      if (out[k]->UseCount() > 0) BuffersCorrupt();
    const int span = joined ? (out[b - 1]->Number() - out[a]->Number() + 1) * io : int(b - a) * io;
    TFlushRun run{a, b, HeaderSize() + int64_t(out[a]->Number() - 1) * io, a * size_t(io), span, joined};
    int first = 0, count = run.Length;
    if (plan.Cutting) EncodeRun(plan, a, b, plan.Encoded.data() + run.At);
    if (plan.Cutting && ChangedSpan(run.Position, plan.Encoded.data() + run.At, run.Length, first, count)) {
      run.Position += first;
      run.At += size_t(first);
      run.Length = count;
    }
    plan.Runs.push_back(run);
    a = b;
  }
}

void TKDBBufferedFile::EncodeRun(TFlushPlan& plan, size_t a, size_t b, uint8_t* dest) {
  const int io = IOBlockSize();
  const int32_t first = plan.Out[a]->Number();
  for (size_t k = a; k < b; ++k) {
    plan.Out[k]->Write(dest + size_t(plan.Out[k]->Number() - first) * size_t(io));
    int64_t pos = HeaderSize() + int64_t(plan.Out[k]->Number() - 1) * io;
    if (FReadSize > 0 && pos >= FReadFilePos && pos < FReadFilePos + FReadSize)
      plan.Out[k]->SetReadFlag(true);
  }
}

template <typename F>
void TKDBBufferedFile::ForEachAdjacent(const TFlushPlan& plan, size_t a, size_t b, F f) {
  for (size_t k = a; k < b;) {
    size_t e = k + 1;
    while (e < b && plan.Out[e]->Number() == plan.Out[e - 1]->Number() + 1) ++e;
    f(k, e);
    k = e;
  }
}

void TKDBBufferedFile::WriteJoinedRun(TFlushPlan& plan, const TFlushRun& run) {
  const int io = IOBlockSize();
  // The blocks between the changed ones are copied from the file's mapping:
  // the write gives them back the bytes they hold, so a process killed in
  // the middle of it leaves them as they were, and the journal keeps no
  // image of them (a cached change of one of them goes out in a later
  // flush, imaged then).
  if (const uint8_t* mapped = PinMappedBlocks(plan.Out[run.First]->Number(), run.Length / io)) {
    {
      struct Unpin {
        TKDBBufferedFile& f;
        ~Unpin() { f.UnpinMappedBlocks(); }
      } unpin{*this};
      plan.Encoded.assign(mapped, mapped + run.Length);
    }
    EncodeRun(plan, run.First, run.Last, plan.Encoded.data());
    WriteAt(run.Position, plan.Encoded.data(), run.Length, plan.Journaled);
    return;
  }
  // Not in the mapping (a table read otherwise, or blocks past the file's
  // end in between): each stretch on its own.
  ForEachAdjacent(plan, run.First, run.Last, [&](size_t k, size_t e) {
    const int length = int(e - k) * io;
    plan.Encoded.assign(size_t(length), 0);
    EncodeRun(plan, k, e, plan.Encoded.data());
    WriteAt(HeaderSize() + int64_t(plan.Out[k]->Number() - 1) * io, plan.Encoded.data(), length,
            plan.Journaled);
  });
}

void TKDBBufferedFile::JournalWrites(TFlushPlan& plan, int headerBytes) {
  // The journal takes the before-images of all the runs at once; their
  // writes then need not ask it again, each one a search of every range
  // imaged in the batch (of a table held exclusively, all since its last
  // full flush).
  TKDBJournal* journal = Journal();
  plan.Journaled = journal && journal->InBatch() &&
                   (plan.Out.size() > 1 || (!plan.Out.empty() && headerBytes > 0));
  if (!plan.Journaled) return;
  std::vector<std::pair<int64_t, int>> images;
  if (headerBytes > 0) images.emplace_back(0, headerBytes);
  const int io = IOBlockSize();
  for (const TFlushRun& run : plan.Runs) {
    if (run.Length <= 0) continue;
    if (!run.Joined) {
      images.emplace_back(run.Position, run.Length);
      continue;
    }
    // Only the changed blocks: the ones between get their own bytes back.
    ForEachAdjacent(plan, run.First, run.Last, [&](size_t k, size_t e) {
      images.emplace_back(HeaderSize() + int64_t(plan.Out[k]->Number() - 1) * io, int(e - k) * io);
    });
  }
  journal->BeforeWrites(*this, images);
}

void TKDBBufferedFile::RequeuePlan(TFlushPlan& plan, size_t from) {
  // What did not reach the file stays changed: queued again on an
  // exclusive file or one with a journal (whose failed flush leaves the
  // file as it was, to be written again), off the (emptied) list of
  // another shared one.
  TKDBJournal* journal = Journal();
  const bool requeue = Exclusive() || (journal && journal->Enabled());
  for (size_t k = from; k < plan.Out.size(); ++k) {
    TKDBBuffer* b = plan.Out[k];
    b->SetIsDirty(true);
    b->SetWriteFlag(requeue);
    if (requeue) FWriteBuffers.push_back(b);
  }
  GiveBackEncoding(plan);
  plan.Out.clear();
}

void TKDBBufferedFile::GiveBackEncoding(TFlushPlan& plan) {
  if (plan.Encoded.capacity() <= kKeptEncodeBytes) plan.Encoded.swap(FEncodeScratch);
  plan.Encoded.clear();
}

bool TKDBBufferedFile::HasWritesQueued() const {
  if (FPrepared.Prepared && !FPrepared.Out.empty()) return true;
  for (const TKDBBuffer* b : FWriteBuffers)
    if (b->WriteFlag()) return true;
  return false;
}

void TKDBBufferedFile::PrepareFlush(int headerBytes) {
  DropPreparedFlush();
  TKDBJournal* journal = Journal();
  if (Exclusive() || !journal || !journal->InBatch()) return;
  TFlushPlan& plan = FPrepared;
  TakeWrites(plan);
  try {
    PlanWrites(plan);
    JournalWrites(plan, headerBytes);
  } catch (...) {
    RequeuePlan(plan, 0);
    throw;
  }
  plan.Prepared = true;
  plan.HeaderBytes = headerBytes;
}

void TKDBBufferedFile::DropPreparedFlush() {
  if (!FPrepared.Prepared) return;
  FPrepared.Prepared = false;
  RequeuePlan(FPrepared, 0);
  FPrepared.Runs.clear();
}

bool TKDBBufferedFile::FlushBuffers(int headerBytes) {
  TFlushPlan plan;
  const bool prepared = FPrepared.Prepared && FPrepared.HeaderBytes == headerBytes;
  if (prepared) {
    plan = std::move(FPrepared);
    FPrepared = TFlushPlan();
  } else {
    DropPreparedFlush();
    TakeWrites(plan);
  }
  return WritePlan(plan, headerBytes, prepared);
}

bool TKDBBufferedFile::FlushOldBuffers() {
  // The queued buffers among the oldest part of the list (no further than
  // the list is long, as in FindVictim), off the write list (marked for a
  // moment so that one pass over the list finds them all).
  const int window = std::min(std::max(1, FCapacity / kOldBufferShare), int(FBuffers.Size()));
  TFlushPlan plan;
  std::vector<TKDBBuffer*>& out = plan.Out;
  int seen = 0;
  for (TKDBBuffer* b = FLastBuffer; b && seen < window; ++seen) {
    TKDBBuffer* newer = b->PrevBuffer();
    if (!Spare(b) && b->WriteFlag() && b->UseCount() == 0 && !HeldByChange(b)) {
      b->SetWriteFlag(false);
      out.push_back(b);
    }
    b = newer;
  }
  if (out.empty()) return false;
  FWriteBuffers.erase(std::remove_if(FWriteBuffers.begin(), FWriteBuffers.end(),
                                     [](const TKDBBuffer* b) { return !b->WriteFlag(); }),
                      FWriteBuffers.end());
  for (TKDBBuffer* b : out) b->SetWriteFlag(true);
  SortByNumber(out);
  // What a scan checked in the mapping is about to change.
  VoidScans();
  return WritePlan(plan, 0, false);
}

bool TKDBBufferedFile::WritePlan(TFlushPlan& plan, int headerBytes, bool prepared) {
  const std::vector<TKDBBuffer*>& out = plan.Out;
  bool wrote = false;
  size_t i = 0;
  TKDBJournal* journal = Journal();
  TKDBJournalBatch batch(out.empty() ? nullptr : journal);
  if (journal && journal->InBatch() && FBatchSerial != journal->BatchSerial()) {
    FBatchWritten.clear();
    FBatchSerial = journal->BatchSerial();
  }
  try {
    if (!prepared) {
      PlanWrites(plan);
      JournalWrites(plan, headerBytes);
    }
    for (const TFlushRun& run : plan.Runs) {
      i = run.First;
      if (run.Joined) {
        WriteJoinedRun(plan, run);
      } else if (!plan.Cutting) {
        plan.Encoded.assign(size_t(run.Length), 0);
        EncodeRun(plan, run.First, run.Last, plan.Encoded.data());
        WriteAt(run.Position, plan.Encoded.data(), run.Length, plan.Journaled);
      } else if (run.Length > 0) {
        WriteAt(run.Position, plan.Encoded.data() + run.At, run.Length, plan.Journaled);
      }
      // The file now holds what their encoding gives.
      if (!Exclusive())
        for (size_t k = run.First; k < run.Last; ++k) out[k]->FFileExact = true;
      FTableManager.MarkWrittenTo();
      ++FWrites;
      wrote = true;
      if (journal && journal->InBatch())
        for (size_t k = run.First; k < run.Last; ++k) FBatchWritten.push_back(out[k]->Number());
      i = run.Last;
    }
  } catch (...) {
    RequeuePlan(plan, i);
    // The journal puts back what did reach it (when this batch is the
    // outermost; else the owner's batch does), so that goes out again too.
    batch.RollBack();
    RequeueBatch();
    throw;
  }
  GiveBackEncoding(plan);
  batch.Commit();
  return wrote;
}

void TKDBBufferedFile::RequeueBatch() {
  // The journal may have put the header back as it was.
  ForgetHeaderOnFile();
  DropPreparedFlush();
  TKDBJournal* journal = Journal();
  if (!journal || FBatchSerial != journal->BatchSerial() || !IsOpen()) return;
  // The journal wrote the blocks back as they were.
  VoidScans();
  for (int32_t number : FBatchWritten) {
    TKDBBuffer* b = CachedBuffer(number);
    if (!b) continue;
    b->SetIsDirty(true);
    if (!b->WriteFlag()) {
      b->SetWriteFlag(true);
      FWriteBuffers.push_back(b);
    }
  }
  FBatchWritten.clear();
  UpdateHeaderStamp();
}

void TKDBBufferedFile::FreeBuffers() {
  VoidScans();
  // Dropped with the blocks: another session may have written the header.
  ForgetHeaderOnFile();
  FPrepared = TFlushPlan();
  FWriteBuffers.clear();
  FFirstBuffer = FLastBuffer = nullptr;
  FBuffers.Clear();
  if (FChangeDepth > 0) {
    FChangeEntries.clear();
    FPreImagesUsed = 0;
    FChangeLost = true;
  }
}

bool TKDBBufferedFile::DropLeastUsedBuffer() {
  TKDBBuffer* b = FindReusableBuffer();
  if (!b && Exclusive() && !FTableManager.InTransaction() && FlushBuffers()) b = FindReusableBuffer();
  if (!b) return false;
  if (FBuffers.Find(b->Number()) != b) BuffersCorrupt();
  Unlink(b);
  FBuffers.Take(b->Number());
  return true;
}

void TKDBBufferedFile::AdjustBuffers() {
  int limit = GetMaxBuffers();
  while (int(FBuffers.Size()) > limit)
    if (!DropLeastUsedBuffer()) break;
  FCapacity = std::max(int(FBuffers.Size()), limit);
  FWriteBuffers.reserve(size_t(FCapacity));
}

// ---- change scopes ---------------------------------------------------------------

void TKDBBufferedFile::BeginChange() {
  if (FChangeDepth++ > 0) return;
  // A kind whose buffers cannot be copied whole starts from the file.
  if (!CopiesWholeBuffers()) FlushBuffers();
  if (++FChangeMark == 0) ++FChangeMark;  // 0 marks "never fetched in a scope"
  FChangeLost = false;
  FChangeEntries.clear();
  FPreImagesUsed = 0;
  KeepHeader();
}

void TKDBBufferedFile::ForgetChange() {
  FChangeEntries.clear();
  FPreImagesUsed = 0;
  FChangeLost = false;
}

void TKDBBufferedFile::EndChange() {
  if (FChangeDepth == 0) return;
  if (--FChangeDepth > 0) return;
  ForgetChange();
}

void TKDBBufferedFile::KeepBufferImage(TKDBBuffer* b) {
  // In use, a buffer may be changed already without being marked so; a
  // clean unused one holds what the file holds (the cache drops such a
  // buffer without writing it), and the table's change detection under the
  // write lock dropped every buffer if another workstation wrote since.
  if ((b->FUseCount > 0 && !b->ExactWhileInUse()) || b->FIsDirty || b->FWriteFlag || Exclusive())
    return;
  const uint64_t hold = CleanImageHold();
  if (hold == 0 || b->FImagedHold == hold || !FTableManager.KeepsCleanImages()) return;
  b->FImagedHold = hold;
  const int io = IOBlockSize();
  // Encoded straight into the kept image (a page's worth not copied again
  // for each page a change fetches), or into the scratch when none is kept.
  uint8_t* image = CleanImageRoom(HeaderSize() + int64_t(b->Number() - 1) * io, io);
  const bool kept = image != nullptr;
  if (!kept) {
    FImageScratch.assign(size_t(io), 0);
    image = FImageScratch.data();
  }
  // Room not filled with the page's exact bytes must never stand as the
  // file's, not even when the encoding throws.
  bool exact = false;
  try {
    exact = b->EncodeClean(image);
  } catch (...) {
    if (kept) DropNewestCleanImage();
    throw;
  }
  if (!exact) {
    if (kept) DropNewestCleanImage();
    b->FFileExact = false;
  }
}

void TKDBBufferedFile::NoteFetched(TKDBBuffer* b) {
  if (b->FChangeMark == FChangeMark) return;
  b->FChangeMark = FChangeMark;
  TKDBBuffer* preImage = nullptr;
  // Unwritten changes exist only here: keep them.  A clean buffer is what
  // the file holds.
  if (b->IsDirty() || b->WriteFlag()) {
    if (FPreImagesUsed == FPreImages.size()) FPreImages.push_back(CreateBuffer());
    preImage = FPreImages[FPreImagesUsed++].get();
    preImage->Copy(*b);
  }
  FChangeEntries.push_back({b, preImage});
}

bool TKDBBufferedFile::UndoChange() {
  if (FChangeDepth == 0) return false;
  if (FChangeLost) return false;
  RestoreHeader();
  // Copies back first; the write list loses the buffers to drop before
  // they go.
  bool unqueue = false;
  for (const TChangeEntry& e : FChangeEntries) {
    TKDBBuffer* b = e.Buffer;
    b->FChangeMark = 0;
    if (e.PreImage) {
      b->Copy(*e.PreImage);
      b->SetIsDirty(true);
      if (!b->WriteFlag()) {
        b->SetWriteFlag(true);
        FWriteBuffers.push_back(b);
      }
    } else if (b->WriteFlag()) {
      b->SetWriteFlag(false);
      unqueue = true;
    }
  }
  if (unqueue)
    FWriteBuffers.erase(std::remove_if(FWriteBuffers.begin(), FWriteBuffers.end(),
                                       [](const TKDBBuffer* b) { return !b->WriteFlag(); }),
                        FWriteBuffers.end());
  // The rest is as on disk (or lies beyond the restored end of the file).
  for (const TChangeEntry& e : FChangeEntries) {
    if (e.PreImage) continue;
    if (FBuffers.Find(e.Buffer->Number()) != e.Buffer) BuffersCorrupt();
    Unlink(e.Buffer);
    FBuffers.Take(e.Buffer->Number());
  }
  ForgetChange();
  if (++FChangeMark == 0) ++FChangeMark;
  KeepHeader();
  return true;
}

}  // namespace kdb
