#include "engine/storage/kdb_buffer_cache.h"

#include <algorithm>
#include <cstring>

namespace kdb {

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
  int n = std::min(FSize, toCopy.FSize);
  std::memcpy(FBuffer.data(), toCopy.FBuffer.data(), size_t(n));
}

void TKDBBuffer::CopyBuffer(const uint8_t* bufferToCopy) {
  std::memcpy(FBuffer.data(), bufferToCopy, size_t(FSize));
  FIsDirty = true;
}

void TKDBBuffer::CopyToBuffer(uint8_t* bufferToCopyTo) const {
  std::memcpy(bufferToCopyTo, FBuffer.data(), size_t(FSize));
}

void TKDBBuffer::Initialize(int) {
  std::fill(FBuffer.begin(), FBuffer.end(), 0);
  FIsDirty = false;
  FWriteFlag = false;
  FReadFlag = false;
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

// ---- TKDBBufferedFile ----------------------------------------------------------

TKDBBufferedFile::TKDBBufferedFile(TKDBBufferedFileOwner& owner) : FTableManager(owner) {}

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
  size_t i;
  return FindBuffer(number, i) ? FBuffers[i].get() : nullptr;
}

bool TKDBBufferedFile::FindBuffer(int32_t number, size_t& index) const {
  size_t lo = 0, hi = FBuffers.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int32_t n = FBuffers[mid]->Number();
    if (n == number) {
      index = mid;
      return true;
    }
    if (n < number)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return false;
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

void TKDBBufferedFile::InsertBuffer(std::unique_ptr<TKDBBuffer> b, size_t index) {
  FBuffers.insert(FBuffers.begin() + std::ptrdiff_t(index), std::move(b));
}

std::unique_ptr<TKDBBuffer> TKDBBufferedFile::NewBuffer(int definitionPos, int32_t number) {
  std::unique_ptr<TKDBBuffer> b = CreateBuffer();
  b->Initialize(definitionPos);
  b->SetNumber(number);
  LinkFirst(b.get());
  return b;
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

int TKDBBufferedFile::GetReadAheadCount(TKDBCursor* cursor, int direction) {
  return FTableManager.CursorReadAheadCount(cursor, Kind(), direction);
}

void TKDBBufferedFile::InitializeBuffers() {
  FCacheHits = FCacheMisses = FReads = FWrites = 0;
  FTotalReads = 0;
  FCapacity = GetMaxBuffers();
  FWriteBuffers.reserve(size_t(FCapacity));
  FReadAheadBuffers = GetReadAheadBuffers();
}

void TKDBBufferedFile::ClearHeader() {
  Seek(HeaderSize(), kdbFromBeginning);
  Write(nullptr, 0);
  if (FTableManager.ForceBufferFlush()) Flush();
  FTableManager.MarkWrittenTo();
}

bool TKDBBufferedFile::GetBuffer(TKDBCursor* cursor, int definitionPos, int32_t bufferNum,
                                 bool readAhead, int direction, TKDBBuffer*& bufferToGet) {
  bufferToGet = nullptr;
  if (bufferNum <= 0) BuffersCorrupt();

  // A new block at the end: nothing to read.
  if (bufferNum == IOBlocksUsed() + 1) {
    CheckFileFull();
    size_t index;
    if (FindBuffer(bufferNum, index)) {
      // A stale buffer of a block that was cut off; start it afresh.
      TKDBBuffer* b = FBuffers[index].get();
      if (b->UseCount() > 0) BuffersCorrupt();
      b->Initialize(definitionPos);
      Unlink(b);
      LinkFirst(b);
      b->IncUseCount();
      ++FCacheHits;
      IncIOBlocksUsed();
      bufferToGet = b;
      return true;
    }
    TKDBBuffer* b = ObtainBuffer(definitionPos, bufferNum);
    b->IncUseCount();
    ++FCacheHits;
    IncIOBlocksUsed();
    bufferToGet = b;
    return true;
  }

  // The most recent few first, then the whole list.
  TKDBBuffer* found = nullptr;
  TKDBBuffer* probe = FFirstBuffer;
  for (int i = 0; probe && i < MRUBuffers(); ++i, probe = probe->NextBuffer())
    if (probe->Number() == bufferNum) {
      found = probe;
      break;
    }
  size_t index = 0;
  if (!found && FindBuffer(bufferNum, index)) found = FBuffers[index].get();
  if (found) {
    Unlink(found);
    LinkFirst(found);
    ++FCacheHits;
    found->IncUseCount();
    bufferToGet = found;
    return true;
  }

  // A miss: the table must be read-locked (which detects changes) first.
  if (!FTableManager.StrictChangeDetection() && !FTableManager.ReadLockForMiss(cursor))
    return false;
  FindBuffer(bufferNum, index);  // the lists may have been emptied

  int count = 1;
  if (readAhead && direction != 0) {
    count = std::max(GetReadAheadCount(cursor, direction), 1);
    if (direction == 1) {
      if (index < FBuffers.size())
        count = std::min(count, FBuffers[index]->Number() - bufferNum);
      else
        count = std::min(count, IOBlocksUsed() + 1 - bufferNum);
    } else {
      count = std::min(count, bufferNum);
      if (index > 0) count = std::min(count, bufferNum - FBuffers[index - 1]->Number());
    }
    count = std::max(count, 1);
  }
  ReadBuffers(cursor, definitionPos, bufferNum, count, direction);

  TKDBBuffer* b = FFirstBuffer;
  if (!b || b->Number() != bufferNum) BuffersCorrupt();
  b->IncUseCount();
  bufferToGet = b;
  return true;
}

void TKDBBufferedFile::ReadBuffers(TKDBCursor*, int definitionPos, int32_t bufferNum, int count,
                                   int direction) {
  ++FCacheMisses;
  const int io = IOBlockSize();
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
  std::vector<uint8_t> readBuffer(static_cast<size_t>(FReadSize));
  // Blocks appended in the cache may not be on disk yet when this session
  // holds back its writes; a short read is only tolerated then.
  bool tolerateShort = (Exclusive() || FTableManager.InTransaction()) && FTableManager.WrittenTo();
  int got;
  LockFile();
  try {
    Seek(FReadFilePos, kdbFromBeginning);
    got = Read(readBuffer.data(), FReadSize, tolerateShort);
  } catch (...) {
    UnlockFile();
    throw;
  }
  UnlockFile();
  ++FReads;
  FTotalReads += got;
  int blocksRead = got / io;
  int32_t first = direction == 2 ? bufferNum - count + 1 : bufferNum;

  auto load = [&](int32_t number) {
    uint8_t* bytes = readBuffer.data() + size_t(number - first) * size_t(io);
    size_t at;
    if (FindBuffer(number, at)) {
      FBuffers[at]->Read(bytes);
      return;
    }
    ObtainBuffer(definitionPos, number)->Read(bytes);
  };
  if (direction == 2) {
    int32_t last = std::min(bufferNum, first + blocksRead - 1);
    for (int32_t n = first; n <= last; ++n) load(n);
  } else {
    for (int32_t n = first + blocksRead - 1; n >= bufferNum; --n) load(n);
  }
}

TKDBBuffer* TKDBBufferedFile::FindReusableBuffer() const {
  for (TKDBBuffer* b = FLastBuffer; b; b = b->PrevBuffer())
    if (!b->IsDirty() && b->UseCount() == 0 && !b->WriteFlag()) return b;
  return nullptr;
}

TKDBBuffer* TKDBBufferedFile::ReuseBuffer() {
  if (Exclusive()) {
    if (FBufferAll) return nullptr;
    TKDBBuffer* b = FindReusableBuffer();
    // Inside a transaction nothing may reach the disk before the commit.
    if (!b && !FTableManager.InTransaction() && FlushBuffers()) b = FindReusableBuffer();
    return b;
  }
  if (int(FWriteBuffers.size()) + FReadAheadBuffers < int(FBuffers.size()))
    return FindReusableBuffer();
  return nullptr;
}

TKDBBuffer* TKDBBufferedFile::ObtainBuffer(int definitionPos, int32_t number) {
  size_t insertIndex;
  if (int(FBuffers.size()) >= FCapacity) {
    if (TKDBBuffer* victim = ReuseBuffer()) {
      size_t at;
      if (!FindBuffer(victim->Number(), at) || FBuffers[at].get() != victim) BuffersCorrupt();
      std::unique_ptr<TKDBBuffer> owned = std::move(FBuffers[at]);
      FBuffers.erase(FBuffers.begin() + std::ptrdiff_t(at));
      Unlink(victim);
      LinkFirst(victim);
      victim->Initialize(definitionPos);
      victim->SetNumber(number);
      FindBuffer(number, insertIndex);
      InsertBuffer(std::move(owned), insertIndex);
      return victim;
    }
    FCapacity += BufferExpand();
  }
  std::unique_ptr<TKDBBuffer> b = NewBuffer(definitionPos, number);
  TKDBBuffer* raw = b.get();
  FindBuffer(number, insertIndex);
  InsertBuffer(std::move(b), insertIndex);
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

bool TKDBBufferedFile::FlushBuffers() {
  struct Clear {
    TKDBBufferedFile& f;
    ~Clear() { f.FWriteBuffers.clear(); }
  } clear{*this};
  if (Exclusive()) {
    FWriteBuffers.clear();
    for (auto& b : FBuffers)
      if (b->WriteFlag() && b->UseCount() == 0) FWriteBuffers.push_back(b.get());
  }
  const int io = IOBlockSize();
  bool wrote = false;
  std::vector<uint8_t> writeBuffer;
  size_t i = 0;
  while (i < FWriteBuffers.size()) {
    size_t j = i + 1;
    while (j < FWriteBuffers.size() && FWriteBuffers[j]->Number() == FWriteBuffers[j - 1]->Number() + 1)
      ++j;
    writeBuffer.assign(size_t(j - i) * size_t(io), 0);
    for (size_t k = i; k < j; ++k) {
      TKDBBuffer* b = FWriteBuffers[k];
      if (b->UseCount() > 0) BuffersCorrupt();
      b->Write(writeBuffer.data() + (k - i) * size_t(io));
      int64_t pos = HeaderSize() + int64_t(b->Number() - 1) * io;
      if (FReadSize > 0 && pos >= FReadFilePos && pos < FReadFilePos + FReadSize)
        b->SetReadFlag(true);
    }
    LockFile();
    try {
      Seek(HeaderSize() + int64_t(FWriteBuffers[i]->Number() - 1) * io, kdbFromBeginning);
      Write(writeBuffer.data(), int(writeBuffer.size()));
    } catch (...) {
      UnlockFile();
      throw;
    }
    UnlockFile();
    FTableManager.MarkWrittenTo();
    ++FWrites;
    wrote = true;
    i = j;
  }
  return wrote;
}

void TKDBBufferedFile::FreeBuffers() {
  FWriteBuffers.clear();
  FFirstBuffer = FLastBuffer = nullptr;
  FBuffers.clear();
}

bool TKDBBufferedFile::DropLeastUsedBuffer() {
  TKDBBuffer* b = FindReusableBuffer();
  if (!b && Exclusive() && !FTableManager.InTransaction() && FlushBuffers()) b = FindReusableBuffer();
  if (!b) return false;
  size_t at;
  if (!FindBuffer(b->Number(), at) || FBuffers[at].get() != b) BuffersCorrupt();
  Unlink(b);
  FBuffers.erase(FBuffers.begin() + std::ptrdiff_t(at));
  return true;
}

void TKDBBufferedFile::AdjustBuffers() {
  int limit = GetMaxBuffers();
  while (int(FBuffers.size()) > limit)
    if (!DropLeastUsedBuffer()) break;
  FCapacity = std::max(int(FBuffers.size()), limit);
  FWriteBuffers.reserve(size_t(FCapacity));
}

}  // namespace kdb
