/*
 * Reads, writes, sizes and locks table files held in memory or on disk. A base class keeps the
 * open handles with their positions and a sorted list of held ranges; the memory and disk variants
 * add the bytes, and the disk one also a file mapping and system locks. A front object obtains a
 * base file and handle from a registry, turns negative results into raised errors, tells the
 * journal before writing, and keeps images of bytes read under one hold for later comparison.
 * FFileSection guards handles and mapping, FLockSection the lock list; where both are taken,
 * FFileSection comes first.
 */
#include "engine/storage/kdb_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_os.h"
#include "engine/lib/kdb_paths.h"
#include "engine/storage/kdb_file_registry.h"
#include "engine/storage/kdb_journal.h"
#include "engine/storage/kdb_name_watch.h"

namespace kdb {

// The file layer's errors go through the engine's one raise routine; system
// errors are mapped by the engine's error state, which keeps the system's
// number for the message.
void RaiseStorageError(int code, const std::string& tableName, const std::string& databaseName) {
  TKDBErrorContext context;
  context.DatabaseName = databaseName;
  context.TableName = tableName;
  RaiseEngineError(uint16_t(code), context);
}

int StorageOSErrorCode(int osError) {
  return EngineErrorState().OSError(osError);
}

namespace {
// Atomic because the hook may be replaced while other threads write. Readers load it relaxed, so
// only the pointer itself is passed between threads: whatever the hook uses must be made visible
// to them by other means.
std::atomic<TKDBDiskWriteHook> gDiskWriteHook{nullptr};
}

void SetDiskWriteHook(TKDBDiskWriteHook hook) { gDiskWriteHook.store(hook); }

// The hook is loaded once into a local, so clearing it between the test and the call cannot lead
// to a call through null.
void NotifyDiskWrite(const std::string& fileName) {
  if (TKDBDiskWriteHook hook = gDiskWriteHook.load(std::memory_order_relaxed)) hook(fileName);
}

// ---- TKDBFile ----------------------------------------------------------------

TKDBFile::TKDBFile(std::string fileName) : FFileName(std::move(fileName)) {
  // The lock list grows as locks are taken: most files hold a handful,
  // and a room for thousands made every open of a table allocate (and,
  // under the sanitizers, map and clear) a large block for each file.
  FHandlesList.reserve(64);
}

TKDBFile::~TKDBFile() = default;

int TKDBFile::UseCount() const {
  return int(FHandlesList.size());
}

int64_t TKDBFile::GetFileSize() {
  std::lock_guard g(FFileSection);
  return FFileSize;
}

// The result points into FHandlesList and goes stale as soon as a handle is added or closed.
// Callers hold FFileSection and use it at once.
TKDBFile::HandleEntry* TKDBFile::FindHandle(int fileHandle) {
  for (auto& h : FHandlesList)
    if (h.handle == fileHandle) return &h;
  return nullptr;
}

// Numbers only go up and are not handed out again, so a handle that was closed cannot reach the
// position of a newer one. The caller holds FFileSection.
int TKDBFile::AddHandle() {
  ++FLastHandle;
  FHandlesList.push_back({FLastHandle, 0});
  return FLastHandle;
}

int TKDBFile::Open() {
  std::lock_guard g(FFileSection);
  return AddHandle();
}

int TKDBFile::CreateNew() {
  std::lock_guard g(FFileSection);
  FFileSize = 0;
  return AddHandle();
}

// A handle that is not in the list is ignored, so closing twice does no harm.
void TKDBFile::Close(int fileHandle) {
  std::lock_guard g(FFileSection);
  auto it = std::find_if(FHandlesList.begin(), FHandlesList.end(),
                         [&](const HandleEntry& h) { return h.handle == fileHandle; });
  if (it != FHandlesList.end()) FHandlesList.erase(it);
}

int TKDBFile::Rename(const std::string& newName) {
  std::lock_guard g(FFileSection);
  FFileName = newName;
  return 0;
}

int TKDBFile::Delete() {
  return 0;
}

// Does only the bookkeeping: it clips the count at the end of the file and moves the position,
// while TKDBMemoryFile copies the bytes afterwards. With size 100 and position 90, asking for 20
// returns 10 and leaves the position at 100. A position beyond the end gives 0 and stays where it
// is.
int TKDBFile::Read(int fileHandle, void*, int numBytes) {
  std::lock_guard g(FFileSection);
  HandleEntry* h = FindHandle(fileHandle);
  if (!h || numBytes < 0) return -1;
  if (h->position < 0 || h->position > FFileSize) return 0;
  int64_t n = numBytes;
  if (h->position + n > FFileSize) {
    n = FFileSize - h->position;
    h->position = FFileSize;
  } else {
    h->position += n;
  }
  return int(n);
}

// Bookkeeping for a write, again without touching the bytes. A write of zero bytes sets the file
// size to the handle's position, which may shorten or extend the file. Any other write only
// enlarges it: size 100, position 90 and 20 bytes give size 110.
int TKDBFile::Write(int fileHandle, const void*, int numBytes) {
  std::lock_guard g(FFileSection);
  HandleEntry* h = FindHandle(fileHandle);
  if (!h || numBytes < 0 || h->position < 0) return -1;
  if (numBytes == 0) {
    FFileSize = h->position;
    return 0;
  }
  if (h->position + numBytes > FFileSize) FFileSize = h->position + numBytes;
  h->position += numBytes;
  return numBytes;
}

bool TKDBFile::Flush(int) {
  return true;
}

// The new position is not clamped: it may end up negative or past the end, and Read and Write deal
// with that. An unknown handle gives 0, and an unknown origin leaves the position as it was.
int64_t TKDBFile::Seek(int fileHandle, int64_t position, int from) {
  std::lock_guard g(FFileSection);
  HandleEntry* h = FindHandle(fileHandle);
  if (!h) return 0;
  switch (from) {
    case kdbFromBeginning: h->position = position; break;
    case kdbFromCurrent: h->position += position; break;
    // GetFileSize takes FFileSection again while this method holds it, so the section has to be
    // recursive.
    case kdbFromEnd: h->position = GetFileSize() + position; break;
    default: break;
  }
  return h->position;
}

// Binary search over the starts; the caller holds FLockSection. On a miss, index is the place
// where the offset would be inserted. With starts 10, 20 and 30, offset 20 gives true and index 1,
// and offset 25 gives false and index 2.
bool TKDBFile::FindLock(int64_t offset, size_t& index) const {
  size_t lo = 0, hi = FLocksList.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int64_t s = FLocksList[mid].start;
    if (s == offset) {
      index = mid;
      return true;
    }
    if (s < offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return false;
}

// The list is sorted and its ranges never overlap, so only the neighbours of the insertion point
// can collide. With 100 to 109 held, asking for 105 is refused by the entry before it, while 110
// is free because ranges may touch. An invalid range is refused before index is set, so index may
// be used only when the answer is false.
bool TKDBFile::ListRefuses(int64_t offset, int64_t lockLength, size_t& index) const {
  // A range must lie inside the 63-bit offset space.
  if (lockLength <= 0 || offset < 0 || lockLength - 1 > INT64_MAX - offset) return true;
  // Ends are inclusive, so a range reaching up to INT64_MAX can be held without overflow.
  int64_t end = offset + (lockLength - 1);
  if (FindLock(offset, index)) return true;
  if (index > 0 && FLocksList[index - 1].end >= offset) return true;
  return index < FLocksList.size() && FLocksList[index].start <= end;
}

// The same neighbour test as ListRefuses, but it hands back the colliding entry. An invalid range
// answers false here, where ListRefuses answers true. If several entries lie in the range, the one
// with the lowest start is returned, since the entry before the offset is tried ahead of the one
// after it.
bool TKDBFile::ListOverlap(int64_t offset, int64_t lockLength, LockEntry& entry) const {
  if (lockLength <= 0 || offset < 0 || lockLength - 1 > INT64_MAX - offset) return false;
  const int64_t end = offset + (lockLength - 1);
  size_t index;
  if (FindLock(offset, index)) {
    entry = FLocksList[index];
    return true;
  }
  if (index > 0 && FLocksList[index - 1].end >= offset) {
    entry = FLocksList[index - 1];
    return true;
  }
  if (index < FLocksList.size() && FLocksList[index].start <= end) {
    entry = FLocksList[index];
    return true;
  }
  return false;
}

// Inserting at the index found by ListRefuses keeps the list sorted, which FindLock depends on. An
// entry records no owner, so asking again for a range already held is refused whoever asks.
bool TKDBFile::ListLock(int64_t offset, int64_t lockLength) {
  size_t index;
  if (ListRefuses(offset, lockLength, index)) return false;
  int64_t end = offset + (lockLength - 1);
  FLocksList.insert(FLocksList.begin() + std::ptrdiff_t(index), LockEntry{offset, end, lockLength});
  return true;
}

// Only the exact start of a held range matches; an offset in its middle releases nothing. The
// length is handed back because the system's lock must be released with the length it was taken
// with.
bool TKDBFile::ListUnlock(int64_t offset, int64_t& removedLength) {
  size_t index;
  if (!FindLock(offset, index)) return false;
  removedLength = FLocksList[index].length;
  FLocksList.erase(FLocksList.begin() + std::ptrdiff_t(index));
  return true;
}

std::vector<TKDBFile::LockEntry> TKDBFile::HeldLocks() {
  std::lock_guard g(FLockSection);
  return FLocksList;
}

bool TKDBFile::Lock(int64_t offset, int64_t lockLength) {
  std::lock_guard g(FLockSection);
  return ListLock(offset, lockLength);
}

// The length passed in is ignored: the entry that starts at the offset goes as a whole.
bool TKDBFile::Unlock(int64_t offset, int64_t) {
  std::lock_guard g(FLockSection);
  int64_t removed;
  return ListUnlock(offset, removed);
}

// Both or neither: the two starts are looked up before anything is removed, and they must be given
// in ascending order.
bool TKDBFile::UnlockPair(int64_t first, int64_t second) {
  std::lock_guard g(FLockSection);
  size_t i, j;
  if (first >= second || !FindLock(first, i) || !FindLock(second, j)) return false;
  int64_t removed;
  ListUnlock(second, removed);
  ListUnlock(first, removed);
  return true;
}

// An invalid range is reported as held, in step with Lock, which would refuse it.
bool TKDBFile::RangeHeld(int64_t offset, int64_t lockLength) {
  std::lock_guard g(FLockSection);
  size_t index;
  return ListRefuses(offset, lockLength, index);
}

// start and length are left untouched when nothing is held in the range.
bool TKDBFile::HeldLockIn(int64_t offset, int64_t lockLength, int64_t& start, int64_t& length) {
  std::lock_guard g(FLockSection);
  LockEntry entry{};
  if (!ListOverlap(offset, lockLength, entry)) return false;
  start = entry.start;
  length = entry.length;
  return true;
}

// ---- TKDBMemoryFile ----------------------------------------------------------

TKDBMemoryFile::TKDBMemoryFile(std::string fileName) : TKDBFile(std::move(fileName)) {}

TKDBMemoryFile::~TKDBMemoryFile() = default;

// Storage is a list of separately allocated chunks, so growing moves no bytes. A smaller size
// above zero keeps the chunks it no longer needs; only a size of zero or less frees them. Write
// relies on this and clears what a shrink leaves behind.
void TKDBMemoryFile::ResizeFileBuffer(int64_t newSize) {
  std::lock_guard g(FFileSection);
  if (newSize <= 0) {
    FFileBuffers.clear();
    FFileBufferSize = 0;
    return;
  }
  // Rounds up to whole chunks: one byte more than a full chunk asks for two, exactly one chunk's
  // worth asks for one.
  int64_t rounded = (newSize + kChunkSize - 1) / kChunkSize * kChunkSize;
  while (FFileBufferSize < rounded) {
    FFileBuffers.push_back(std::make_unique<uint8_t[]>(size_t(kChunkSize)));  // zeroed
    FFileBufferSize += kChunkSize;
  }
}

int TKDBMemoryFile::CreateNew() {
  std::lock_guard g(FFileSection);
  ResizeFileBuffer(0);
  return TKDBFile::CreateNew();
}

// The base class first clips the count and moves the position; the copy then works back from the
// new position and splits at chunk borders. Ten bytes that start four before the end of a chunk
// are copied as four and then six.
int TKDBMemoryFile::Read(int fileHandle, void* buffer, int numBytes) {
  std::lock_guard g(FFileSection);
  int n = TKDBFile::Read(fileHandle, buffer, numBytes);
  if (n <= 0) return n;
  int64_t offset = FindHandle(fileHandle)->position - n;
  auto* out = static_cast<uint8_t*>(buffer);
  int done = 0;
  while (done < n) {
    int64_t at = offset + done;
    size_t chunk = size_t(at / kChunkSize);
    int64_t within = at % kChunkSize;
    int step = int(std::min<int64_t>(kChunkSize - within, n - done));
    std::memcpy(out + done, FFileBuffers[chunk].get() + within, size_t(step));
    done += step;
  }
  return n;
}

int TKDBMemoryFile::Write(int fileHandle, const void* buffer, int numBytes) {
  std::lock_guard g(FFileSection);
  // Taken before the base class's Write, which changes FFileSize; the old end is needed below to
  // see whether the file shrank or grew.
  int64_t oldSize = FFileSize;
  int n = TKDBFile::Write(fileHandle, buffer, numBytes);
  if (n < 0) return n;
  int64_t newPos = FindHandle(fileHandle)->position;
  if (n == 0) {
    // Truncation or extension: the bytes beyond the old end must read as
    // zeros, so clear what a shrink leaves behind in the kept chunks.
    if (newPos < oldSize) {
      // The end is also limited by FFileBufferSize, so no chunk beyond the allocated ones is
      // indexed.
      for (int64_t at = newPos; at < std::min(oldSize, FFileBufferSize);) {
        size_t chunk = size_t(at / kChunkSize);
        int64_t within = at % kChunkSize;
        int64_t step = std::min(kChunkSize - within, oldSize - at);
        std::memset(FFileBuffers[chunk].get() + within, 0, size_t(step));
        at += step;
      }
    }
    ResizeFileBuffer(newPos);
    return 0;
  }
  // Chunks must exist before the copy below indexes them. If the write starts past the old end,
  // the gap reads as zeros, because new chunks come zeroed and a shrink clears the bytes it cuts
  // off.
  if (newPos > oldSize) ResizeFileBuffer(newPos);
  int64_t offset = newPos - n;
  auto* in = static_cast<const uint8_t*>(buffer);
  int done = 0;
  while (done < n) {
    int64_t at = offset + done;
    size_t chunk = size_t(at / kChunkSize);
    int64_t within = at % kChunkSize;
    int step = int(std::min<int64_t>(kChunkSize - within, n - done));
    std::memcpy(FFileBuffers[chunk].get() + within, in + done, size_t(step));
    done += step;
  }
  return n;
}

// ---- TKDBPhysicalFile --------------------------------------------------------

TKDBPhysicalFile::TKDBPhysicalFile(std::string fileName) : TKDBFile(std::move(fileName)) {}

// CloseDescriptor may move a pinned mapping onto the retired list, so the list is released after
// it. Retired mappings go here even if pins remain: a pinned pointer must not outlive this object.
TKDBPhysicalFile::~TKDBPhysicalFile() {
  CloseDescriptor();
  for (const auto& [map, length] : FRetiredMaps) ::munmap(map, size_t(length));
}

namespace {

// Negated so that it can share a return value with handles and byte counts, which are not
// negative. Call it straight after the failing operation, before another system call replaces the
// error.
int LastCode() {
  return -StorageOSErrorCode(LastOSError());
}

}  // namespace

// Gives up the current mapping without disturbing pinned pointers: with pins outstanding it is
// only set aside, and UnpinMapped releases it later. In either case FMapLength becomes 0, so reads
// go through positioned calls until Remap succeeds.
void TKDBPhysicalFile::RetireMap() {
  // A new mapping has none of its pages yet.
  FPassReads.clear();
  if (!FMap) return;
  if (FMapPins > 0)
    FRetiredMaps.emplace_back(FMap, FMapLength);
  else
    ::munmap(FMap, size_t(FMapLength));
  FMap = nullptr;
  FMapLength = 0;
}

void TKDBPhysicalFile::Unmap() {
  RetireMap();
  FMap = nullptr;
  FMapLength = 0;
  FReadsPastMap = kReadsBeforeRemap - 1;  // the next read past it tries again
}

// Marks whether this handle may read a shared file through the mapping. Nothing here keeps other
// processes from cutting the file, so the caller must have that ensured for as long as the window
// is open. Without measure, the present mapping is used at its present length.
void TKDBPhysicalFile::SetMappedWindow(int fileHandle, bool open, bool measure) {
  std::lock_guard g(FFileSection);
  HandleEntry* h = FindHandle(fileHandle);
  if (!h || FPhysicalHandle == 0) return;
  h->mappedWindow = open;
  // The size: a mapping longer than the file would fault on the bytes
  // another process cut off before the window opened.
  if (open && measure && !FExclusive) Remap();
}

void TKDBPhysicalFile::Remap() {
  struct stat st {};
  // Three states: 0 not asked yet, 1 local, -1 not local. The answer is kept until CloseDescriptor
  // resets it, so the file system is asked once per open descriptor.
  if (FLocalFileSystem == 0 && FPhysicalHandle != 0)
    FLocalFileSystem = OnLocalFileSystem(FPhysicalHandle - 1) ? 1 : -1;
  const bool known = FPhysicalHandle != 0 && ::fstat(FPhysicalHandle - 1, &st) == 0 && FLocalFileSystem > 0;
  // A file that cannot be measured or is not on a local file system counts as size 0, which leads
  // to the branch that drops the mapping.
  const int64_t size = known ? int64_t(st.st_size) : 0;
  if (size < kMapMinimumSize || size > int64_t(SIZE_MAX / 2)) {
    Unmap();
    // Unmap leaves the counter one short of the limit. Setting it to 0 makes a file that cannot be
    // mapped wait for the full number of reads before it is measured again, instead of being
    // measured on each one.
    FReadsPastMap = 0;
    return;
  }
  FReadsPastMap = 0;
  if (size == FMapLength) return;
  void* map;
  // Without pins the mapping may be resized, and mremap is allowed to move it to another address;
  // that would leave pinned pointers dangling, hence the separate case.
  if (FMap && FMapPins > 0) {
    // Pinned bytes must stay where they are: a new mapping beside the old.
    RetireMap();
    map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, FPhysicalHandle - 1, 0);
  } else if (FMap) {
    // Growing in place keeps the pages already mapped.
    map = ::mremap(FMap, size_t(FMapLength), size_t(size), MREMAP_MAYMOVE);
  } else {
    map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, FPhysicalHandle - 1, 0);
  }
  // When mremap fails the old mapping is still in place and FMap still refers to it, so Unmap
  // releases it here. After a failed mmap FMap is already null and Unmap has nothing to release.
  if (map == MAP_FAILED) {
    Unmap();
    FReadsPastMap = 0;
    return;
  }
  FMap = static_cast<uint8_t*>(map);
  FMapLength = size;
}

// Ends everything tied to the open file: mapping, descriptor and range locks. Pinned mappings
// survive on the retired list, since a mapping does not need its descriptor once made.
void TKDBPhysicalFile::CloseDescriptor() {
  Unmap();
  FLocalFileSystem = 0;
  if (FPhysicalHandle > 0) {
    CloseFileHandle(FPhysicalHandle - 1);  // drops the share mode and every range lock
    FPhysicalHandle = 0;
  }
  // The list has to go with the descriptor: entries left behind would refuse ranges the system no
  // longer holds.
  std::lock_guard g(FLockSection);
  FLocksList.clear();
}

bool TKDBPhysicalFile::DiskFileExists(const std::string& fileName) {
  return FileExistsByName(fileName);
}

int TKDBPhysicalFile::CreateNew() {
  std::lock_guard g(FFileSection);
  // Creating starts over: handles given out earlier stop working, and the new descriptor serves
  // only handles added from now on.
  if (FPhysicalHandle > 0) CloseDescriptor();
  FHandlesList.clear();
  TKDBFileHandle fd = CreateFileByName(FFileName, FTemporary, FHidden);
  if (fd == kInvalidFileHandle) return LastCode();
  // Stored as descriptor plus one, because 0 is a valid descriptor and here means not open. The
  // system calls below therefore subtract one.
  FPhysicalHandle = fd + 1;
  NoteIdentity();
  FReadOnly = false;
  FMarkedReadOnly = false;
  // A newly created file counts as exclusively held, which lets Read and PinMapped use the mapping
  // without a window.
  FExclusive = true;
  FFileSize = 0;
  return AddHandle();
}

int TKDBPhysicalFile::Open() {
  std::lock_guard g(FFileSection);
  // Only the first handle opens the descriptor; later ones share it and merely get a position of
  // their own. Close drops the descriptor with the last handle, so an empty list and a closed file
  // go together.
  if (FHandlesList.empty() || FPhysicalHandle == 0) {
    FMarkedReadOnly = false;
    // Negative means the file could not be found, 1 that it is marked read-only. The mark is
    // remembered apart from FReadOnly, which is also set when the system refuses write access.
    int attribute = FileIsReadOnly(FFileName);
    if (attribute < 0) return -kErrFileNotFound;
    if (attribute == 1) {
      FReadOnly = true;
      FMarkedReadOnly = true;
    }
    TKDBFileHandle fd = OpenFileByName(FFileName, FReadOnly, FExclusive, FTemporary, FHidden);
    if (fd == kInvalidFileHandle) {
      if (FReadOnly) return LastCode();
      // A file this user may not write is used read-only. Any other refusal
      // (another open's sharing, above all) is that refusal: a read-only
      // open that happened to slip in would pass for a file nobody may
      // write, and its opener would take it for good.
      const int why = LastOSError();
      if (why != EACCES && why != EPERM && why != EROFS) return LastCode();
      fd = OpenFileByName(FFileName, true, FExclusive, FTemporary, FHidden);
      if (fd == kInvalidFileHandle) return LastCode();
      FReadOnly = true;
    }
    FPhysicalHandle = fd + 1;
    NoteIdentity();
  }
  return AddHandle();
}

// Records which file the descriptor really is, by device and inode, and the path it was found
// under, for StillUnderItsName to compare. If the file cannot be examined the path is emptied,
// which turns that comparison off.
void TKDBPhysicalFile::NoteIdentity() {
  FNativePath = ResolveNativePath(FFileName);
  FNameWatchAsked = false;
  FNameWatch.reset();
  // 0 never counts as a confirmed generation, so the next check has to look at the name itself.
  FNameFoundAt = 0;
  struct stat st {};
  if (FPhysicalHandle == 0 || ::fstat(FPhysicalHandle - 1, &st) != 0) {
    FNativePath.clear();
    return;
  }
  FDevice = uint64_t(st.st_dev);
  FInode = uint64_t(st.st_ino);
}

// Tells whether the name still leads to the open file or another has taken its place. A name
// watch, asked for once and only when first needed, spares the look at the disk while its
// generation stays the same.
bool TKDBPhysicalFile::StillUnderItsName() {
  std::lock_guard g(FFileSection);
  if (FPhysicalHandle == 0 || FNativePath.empty()) return true;
  if (!FNameWatchAsked) {
    FNameWatchAsked = true;
    FNameWatch = TKDBNameWatch::For(FNativePath);
  }
  // Read before the stat below: a rename that happens during the look then shows up as a newer
  // generation, and the next call looks again. Generation 0, as when there is no watch, makes each
  // call look.
  const uint64_t nameChanges = FNameWatch ? FNameWatch->Generation() : 0;
  if (nameChanges != 0 && nameChanges == FNameFoundAt) return true;
  struct stat st {};
  // Only a name that leads nowhere, or elsewhere, says so; a failure to
  // look (a network hiccup) is no proof.
  if (::stat(FNativePath.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
  const bool same = uint64_t(st.st_dev) == FDevice && uint64_t(st.st_ino) == FInode;
  // Only a confirmed match is remembered, so a mismatch is checked anew on the next call.
  if (same) FNameFoundAt = nameChanges;
  return same;
}

// The last handle to close takes the descriptor, and with it the locks and the mapping, along.
void TKDBPhysicalFile::Close(int fileHandle) {
  std::lock_guard g(FFileSection);
  TKDBFile::Close(fileHandle);
  if (FHandlesList.empty()) CloseDescriptor();
}

int TKDBPhysicalFile::Rename(const std::string& newName) {
  std::lock_guard g(FFileSection);
  if (!MoveFileByName(FFileName, newName)) return LastCode();
  // The stored name changes only once the move has succeeded. An open file then has its path
  // resolved again, or StillUnderItsName would go on looking under the old name.
  FFileName = newName;
  if (FPhysicalHandle != 0) NoteIdentity();
  return 0;
}

int TKDBPhysicalFile::Delete() {
  std::lock_guard g(FFileSection);
  if (!DeleteFileByName(FFileName)) return LastCode();
  return 0;
}

int64_t TKDBPhysicalFile::GetFileSize() {
  std::lock_guard g(FFileSection);
  if (FPhysicalHandle == 0) return 0;
  // The size is asked of the system, since other processes may change a shared file. Seeking to
  // the end moves the descriptor's own position, which is harmless because transfers name their
  // offset. A failed seek is reported as size 0.
  int64_t size = SeekFileHandle(FPhysicalHandle - 1, kdbFromEnd, 0);
  return size < 0 ? 0 : size;
}

// Every handle keeps its own position; each transfer goes to the file at that
// offset in one positioned call, the system's own position never used.
int TKDBPhysicalFile::Read(int fileHandle, void* buffer, int numBytes) {
  std::lock_guard g(FFileSection);
  HandleEntry* h = FindHandle(fileHandle);
  if (!h || FPhysicalHandle == 0 || numBytes < 0 || h->position < 0) return -1;
  // An exclusively opened file is read from its mapping where that covers
  // the bytes: the same page cache a positioned read copies from, without
  // the system call.  A shared file may be cut short by another process at
  // any moment, so it is always read with a positioned read.
  if (FExclusive) {
    const int64_t end = h->position + numBytes;
    // The counter moves only for reads that reach past the mapping. With 8192 bytes mapped, 100
    // bytes at 8000 end at 8100 and are copied; 300 bytes end at 8300, so the whole read goes to
    // the system unless a remap has just covered it. A read is never split between the two.
    if (end > FMapLength && ++FReadsPastMap >= kReadsBeforeRemap) Remap();
    if (end <= FMapLength) {
      std::memcpy(buffer, FMap + h->position, size_t(numBytes));
      h->position = end;
      return numBytes;
    }
  } else if (h->mappedWindow) {
    // Inside its window the file cannot be cut by another process; what
    // this process wrote past the mapping since is read with a call, and
    // after a number of those the mapping grows to the file's size.
    const int64_t end = h->position + numBytes;
    if (end > FMapLength && ++FReadsPastMap >= kReadsBeforeRemap) Remap();
    if (end <= FMapLength) {
      std::memcpy(buffer, FMap + h->position, size_t(numBytes));
      h->position = end;
      return numBytes;
    }
  }
  // At the end of the file fewer bytes may come back; the position advances by what was read, and
  // the caller sees the short count.
  int32_t n = ReadFileHandleAt(FPhysicalHandle - 1, h->position, buffer, numBytes);
  if (n < 0) return -1;
  h->position += n;
  return n;
}

// Lends a pointer into the mapping instead of copying, and moves the handle's position as a read
// would. Null means the caller must read the bytes in the ordinary way. A pointer that is returned
// must be matched by one UnpinMapped and not used after it.
const uint8_t* TKDBPhysicalFile::PinMapped(int fileHandle, int64_t position, int numBytes) {
  std::lock_guard g(FFileSection);
  HandleEntry* h = FindHandle(fileHandle);
  if (!h || FPhysicalHandle == 0 || numBytes <= 0 || position < 0) return nullptr;
  // The same rule as Read: an exclusive file, or a shared one inside its
  // window, over bytes the mapping covers.
  const int64_t end = position + numBytes;
  if (!FExclusive && !h->mappedWindow) return nullptr;
  if (end > FMapLength && ++FReadsPastMap >= kReadsBeforeRemap) Remap();
  if (!FMap || end > FMapLength) return nullptr;
  // While this count is above zero, Remap and Unmap set the mapping aside rather than unmap or
  // move it, so the address returned stays valid.
  ++FMapPins;
  h->position = end;
  return FMap + position;
}

// Decides whether a pass over the file reads these bytes from the mapping. The file is counted in
// parts of kPassPart bytes, and a part qualifies after kPassesBeforeMapped counted reads. All
// parts touched must qualify: if a range spans one that does and one that does not, the answer is
// false and only the second is counted. Unlike Read, it never triggers a Remap.
bool TKDBPhysicalFile::PassFromMapping(const HandleEntry& h, int64_t position, int numBytes, bool count) {
  // The mapping serves as it serves Read: an exclusive file, or a shared
  // one inside its window, over bytes it covers.
  const int64_t end = position + numBytes;
  if (numBytes <= 0 || position < 0 || !FMap || end > FMapLength || !(FExclusive || h.mappedWindow)) return false;
  // The last part is taken from the last byte, end - 1, so a range ending exactly on a part border
  // does not involve the part after it.
  const size_t firstPart = size_t(position / kPassPart), lastPart = size_t((end - 1) / kPassPart);
  if (FPassReads.size() <= lastPart) FPassReads.resize(lastPart + 1, 0);
  bool mapped = true;
  for (size_t i = firstPart; i <= lastPart; ++i) {
    if (FPassReads[i] >= kPassesBeforeMapped) continue;
    mapped = false;
    if (count) ++FPassReads[i];
  }
  return mapped;
}

// Like Read, but the mapping is used only for parts that earlier passes have covered often enough;
// until then the bytes come by positioned calls, and each such read is counted towards the limit.
// Zero bytes also take the positioned call.
int TKDBPhysicalFile::ReadPass(int fileHandle, void* buffer, int numBytes) {
  std::lock_guard g(FFileSection);
  HandleEntry* h = FindHandle(fileHandle);
  if (!h || FPhysicalHandle == 0 || numBytes < 0 || h->position < 0) return -1;
  if (PassFromMapping(*h, h->position, numBytes, true)) {
    std::memcpy(buffer, FMap + h->position, size_t(numBytes));
    h->position += numBytes;
    return numBytes;
  }
  int32_t n = ReadFileHandleAt(FPhysicalHandle - 1, h->position, buffer, numBytes);
  if (n < 0) return -1;
  h->position += n;
  return n;
}

// Asks without counting, so a caller that gets null and falls back to ReadPass has the pass
// counted once, not twice. A returned pointer needs its UnpinMapped like one from PinMapped.
const uint8_t* TKDBPhysicalFile::PinPass(int fileHandle, int64_t position, int numBytes) {
  std::lock_guard g(FFileSection);
  HandleEntry* h = FindHandle(fileHandle);
  if (!h || FPhysicalHandle == 0 || !PassFromMapping(*h, position, numBytes, false)) return nullptr;
  ++FMapPins;
  h->position = position + numBytes;
  return FMap + position;
}

// Pins are counted for the file as a whole, not for each mapping. With one pin on a retired
// mapping and one on the current, the retired one stays until both are gone, whichever is released
// first. A call without a pin outstanding does nothing.
void TKDBPhysicalFile::UnpinMapped() {
  std::lock_guard g(FFileSection);
  if (FMapPins > 0 && --FMapPins == 0) {
    for (const auto& [map, length] : FRetiredMaps) ::munmap(map, size_t(length));
    FRetiredMaps.clear();
  }
}

int TKDBPhysicalFile::Write(int fileHandle, const void* buffer, int numBytes) {
  std::lock_guard g(FFileSection);
  HandleEntry* h = FindHandle(fileHandle);
  if (!h || FPhysicalHandle == 0 || numBytes < 0 || h->position < 0) return -1;
  // Called after the arguments are checked but before the transfer, so the hook also hears of
  // writes that then fail.
  NotifyDiskWrite(FFileName);
  if (numBytes == 0) {
    // The mapping goes before the file is cut: touching mapped pages beyond the new end would
    // fault. Ordinary writes leave it alone, since a shared mapping shows changes within its
    // length, and growth is picked up by a later Remap.
    Unmap();
    return TruncateFileHandleAt(FPhysicalHandle - 1, h->position) ? 0 : -1;
  }
  int32_t n = WriteFileHandleAt(FPhysicalHandle - 1, h->position, buffer, numBytes);
  if (n < 0) return -1;
  h->position += n;
  return n;
}

bool TKDBPhysicalFile::Flush(int) {
  std::lock_guard g(FFileSection);
  if (FPhysicalHandle == 0) return false;
  return FlushFileHandle(FPhysicalHandle - 1);
}

int64_t TKDBPhysicalFile::Seek(int fileHandle, int64_t position, int from) {
  return TKDBFile::Seek(fileHandle, position, from);
}

// The in-process list keeps the sessions of this process apart (the system's
// locks never conflict on one open file); the system's lock keeps other
// processes out.
bool TKDBPhysicalFile::Lock(int64_t offset, int64_t lockLength) {
  std::lock_guard g(FFileSection);
  std::lock_guard l(FLockSection);
  if (FPhysicalHandle == 0) return false;
  // The list is asked first, as it is the only one to see a conflict inside this process. If the
  // system then refuses, the entry is taken out again, so the list never shows a lock that was not
  // obtained.
  if (!ListLock(offset, lockLength)) return false;
  if (!LockFileRange(FPhysicalHandle - 1, offset, lockLength)) {
    int64_t removed;
    ListUnlock(offset, removed);
    return false;
  }
  return true;
}

namespace {

// Asked of the system without taking the range: whether a lock of another
// open file description conflicts with the one Lock would take (a read-only
// descriptor takes read locks). `fl` comes back with the conflicting lock;
// a look that fails answers held, with `fl` as asked.
bool SystemLockIn(int fd, bool readOnly, int64_t offset, int64_t lockLength, struct flock& fl) {
  // Clearing the structure also zeroes l_pid, which the F_OFD commands require.
  fl = {};
  fl.l_type = readOnly ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = lockLength;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    fl.l_start = offset;
    fl.l_len = lockLength;
    return true;
  }
  return fl.l_type != F_UNLCK;
}

}  // namespace

// Predicts whether Lock would be refused, without taking anything. A file that is not open answers
// held, as Lock would fail on it too.
bool TKDBPhysicalFile::RangeHeld(int64_t offset, int64_t lockLength) {
  std::lock_guard g(FFileSection);
  std::lock_guard l(FLockSection);
  size_t index;
  if (FPhysicalHandle == 0 || ListRefuses(offset, lockLength, index)) return true;
  struct flock fl {};
  return SystemLockIn(FPhysicalHandle - 1, FReadOnly, offset, lockLength, fl);
}

// The list is tried first, then the system. Unlike the base class, this sets start and length to
// the range asked for even when the answer is false, so they mean something only when it is true.
bool TKDBPhysicalFile::HeldLockIn(int64_t offset, int64_t lockLength, int64_t& start, int64_t& length) {
  std::lock_guard g(FFileSection);
  std::lock_guard l(FLockSection);
  LockEntry entry{};
  if (ListOverlap(offset, lockLength, entry)) {
    start = entry.start;
    length = entry.length;
    return true;
  }
  start = offset;
  length = lockLength;
  if (FPhysicalHandle == 0) return true;
  struct flock fl {};
  if (!SystemLockIn(FPhysicalHandle - 1, FReadOnly, offset, lockLength, fl)) return false;
  // A look that failed answers the whole range held (fl as asked).
  start = fl.l_start;
  // Passed on as the system gives it; in a flock structure a length of 0 stands for a lock that
  // runs on without an end.
  length = fl.l_len;
  return true;
}

bool TKDBPhysicalFile::Unlock(int64_t offset, int64_t) {
  std::lock_guard g(FFileSection);
  std::lock_guard l(FLockSection);
  int64_t length;
  if (!ListUnlock(offset, length)) return false;
  // Release exactly what was taken: the length held in the list.
  if (FPhysicalHandle != 0) UnlockFileRange(FPhysicalHandle - 1, offset, length);
  return true;
}

// Releases two ranges, with a single system call where possible. If they are neighbours in the
// list, nothing held lies between them and one call may cover the gap: 100 to 109 and 200 to 209
// are released as 110 bytes from 100. With another entry in between, that call would release its
// lock too, so two are made.
bool TKDBPhysicalFile::UnlockPair(int64_t first, int64_t second) {
  std::lock_guard g(FFileSection);
  std::lock_guard l(FLockSection);
  size_t i, j;
  if (first >= second || !FindLock(first, i) || !FindLock(second, j)) return false;
  const LockEntry low = FLocksList[i], high = FLocksList[j];
  const bool adjacent = j == i + 1;
  // The higher index is erased first, so the lower one still points at its entry. The entries were
  // copied above because the system calls need them afterwards.
  FLocksList.erase(FLocksList.begin() + std::ptrdiff_t(j));
  FLocksList.erase(FLocksList.begin() + std::ptrdiff_t(i));
  if (FPhysicalHandle == 0) return true;
  if (adjacent) {
    UnlockFileRange(FPhysicalHandle - 1, low.start, high.end - low.start + 1);
  } else {
    UnlockFileRange(FPhysicalHandle - 1, low.start, low.length);
    UnlockFileRange(FPhysicalHandle - 1, high.start, high.length);
  }
  return true;
}

// ---- TKDBEngineFile ----------------------------------------------------------

TKDBEngineFile::TKDBEngineFile() : FRegistry(DefaultFileRegistry()) {}

TKDBEngineFile::TKDBEngineFile(TKDBFileRegistry& registry) : FRegistry(registry) {}

// An exception leaving a destructor would end the program, so a failed close is swallowed here.
// Call CloseFile directly to see its errors.
TKDBEngineFile::~TKDBEngineFile() {
  try {
    CloseFile();
  } catch (...) {
  }
}

void TKDBEngineFile::RaiseError(int code) const {
  RaiseStorageError(code, ProperFileName(), ProperDatabaseName());
}

// Results below zero carry a negated error code, which is turned positive again for raising;
// handles and 0 pass through.
void TKDBEngineFile::CheckResult(int result) const {
  if (result < 0) RaiseError(-result);
}

void TKDBEngineFile::OpenFile() {
  if (!Exists()) RaiseError(kErrFileNotFound);
  FMarkedReadOnly = false;
  TKDBFile* base = nullptr;
  int r = FRegistry.OpenFile(FFileName, FInMemory, base, FMarkedReadOnly, FReadOnly,
                                     FExclusive, FTemporary, FHidden);
  CheckResult(r);
  // Set only after the result was checked, so a failed open leaves the object without a base file
  // or handle.
  FBaseFile = base;
  FHandle = r;
  FIsOpen = true;
}

void TKDBEngineFile::CreateFile() {
  TKDBFile* base = nullptr;
  int r = FRegistry.CreateFile(FFileName, FInMemory, base, FTemporary, FHidden);
  CheckResult(r);
  FBaseFile = base;
  FHandle = r;
  FReadOnly = false;
  FMarkedReadOnly = false;
  FIsOpen = true;
}

// Creates the file only if the name is not taken, and leaves it closed. False means it already
// existed, which is not an error; any other failure is raised.
bool TKDBEngineFile::CreateNewFile() {
  if (FInMemory) {
    if (Exists()) return false;
    CreateFile();
    CloseFile();
    return true;
  }
  const int made = CreateNewFileByName(FFileName);
  if (made < 0) RaiseError(StorageOSErrorCode(LastOSError()));
  return made == 1;
}

// May be called repeatedly; without an open handle it only resets the state. Kept images describe
// the file being closed, so they go first.
void TKDBEngineFile::CloseFile() {
  ForgetCleanImages();
  ForgetHeaderOnFile();
  if (FHandle > 0 && FBaseFile) {
    TKDBFile* base = FBaseFile;
    int handle = FHandle;
    // Cleared before the registry is called: if that raises, a second CloseFile, such as the
    // destructor's, will not close the same handle again.
    FBaseFile = nullptr;
    FHandle = 0;
    FRegistry.CloseFile(base, FInMemory, handle);
  }
  FIsOpen = false;
}

void TKDBEngineFile::DeleteFile() {
  CheckResult(FRegistry.DeleteFile(FFileName, FInMemory));
}

void TKDBEngineFile::RenameFile(const std::string& newName) {
  CheckResult(FRegistry.RenameFile(FFileName, FInMemory, newName));
  // Reached only if the registry succeeded, since CheckResult raises otherwise.
  FFileName = newName;
}

void TKDBEngineFile::CopyToFile(const std::string& newName, int compression,
                                const TKDBCopyFileEvent& onCopyFile, int progressPercent) {
  CheckResult(FRegistry.CopyToFile(FBaseFile, FHandle, FInMemory, newName, compression,
                                           onCopyFile, progressPercent));
}

void TKDBEngineFile::CopyFromFile(const std::string& fromName,
                                  const TKDBCopyFileEvent& onCopyFile, int progressPercent) {
  CheckResult(FRegistry.CopyFromFile(FBaseFile, FHandle, FInMemory, fromName, onCopyFile,
                                             progressPercent));
}

void TKDBEngineFile::CopyTo(TKDBEngineFile& engineFile, int compression,
                            const TKDBCopyFileEvent& onCopyFile, int progressPercent) {
  CheckResult(FRegistry.CopyToHandle(FBaseFile, FHandle, engineFile.FBaseFile,
                                             engineFile.FHandle, compression, onCopyFile,
                                             progressPercent));
}

void TKDBEngineFile::CopyFrom(TKDBEngineFile& engineFile, int64_t totalBytes,
                              const TKDBCopyFileEvent& onCopyFile, int progressPercent) {
  CheckResult(FRegistry.CopyFromHandle(FBaseFile, FHandle, engineFile.FBaseFile,
                                               engineFile.FHandle, totalBytes, onCopyFile,
                                               progressPercent));
}

// Moves on only in the other file; this object's own base file and handle take no part.
void TKDBEngineFile::SkipFrom(TKDBEngineFile& engineFile, int64_t totalBytes) {
  CheckResult(
      FRegistry.SkipFromHandle(engineFile.FBaseFile, engineFile.FHandle, totalBytes));
}

// A short read is an error unless the caller allows it, and by then the position has already
// moved. RaiseError must not return, because the next line uses FBaseFile.
int TKDBEngineFile::Read(void* buffer, int numBytes, bool ignoreLessBytes) {
  if (!FBaseFile) RaiseError(kErrReadError);
  int n = FBaseFile->Read(FHandle, buffer, numBytes);
  if (n < 0 || (n != numBytes && !ignoreLessBytes)) RaiseError(kErrReadError);
  return n;
}

// For reading through the file in passes. A short count at the end of the file is returned, not
// raised, unlike in ReadAt, and no clean image is kept of these bytes.
int TKDBEngineFile::ReadPassAt(int64_t offset, void* buffer, int numBytes) {
  if (!FBaseFile) RaiseError(kErrReadError);
  Seek(offset, kdbFromBeginning);
  const int n = FBaseFile->ReadPass(FHandle, buffer, numBytes);
  if (n < 0) RaiseError(kErrReadError);
  return n;
}

// Strings are stored as one length byte followed by that many bytes, 255 at most. A zero length
// needs no second read. If the text is cut short and the caller allows that, the buffer is trimmed
// to what arrived.
int TKDBEngineFile::ReadString(std::string& buffer, bool ignoreLessBytes) {
  uint8_t len = 0;
  if (!FBaseFile || FBaseFile->Read(FHandle, &len, 1) != 1) RaiseError(kErrReadError);
  buffer.assign(len, '\0');
  int n = len ? FBaseFile->Read(FHandle, buffer.data(), len) : 0;
  if (n < 0) RaiseError(kErrReadError);
  if (n != len && !ignoreLessBytes) RaiseError(kErrReadError);
  buffer.resize(size_t(n));
  return n;
}

// The order matters: journal, then images, then the file. Images are forgotten even if the write
// fails, because part of it may have reached the file. Zero bytes are passed on and set the file's
// size to the current position.
void TKDBEngineFile::Write(const void* buffer, int numBytes) {
  // The journal's gathered entries reach it before any write of the table.
  if (FJournal) FJournal->BeforeFileWrite(*this);
  // Whatever this write changes (or cuts off) no kept image shows any more.
  ForgetCleanImages();
  ForgetHeaderOnFile();
  if (!FBaseFile) RaiseError(kErrWriteError);
  int n = FBaseFile->Write(FHandle, buffer, numBytes);
  if (n != numBytes) RaiseError(kErrWriteError);
}

// Text beyond 255 bytes is dropped, because the length has to fit one byte: 300 bytes are stored
// as length 255 and the first 255. Length and text go out in one write, so the journal and the
// hook see one change.
void TKDBEngineFile::WriteString(const std::string& buffer) {
  uint8_t len = uint8_t(std::min<size_t>(255, buffer.size()));
  std::string out(1, char(len));
  out.append(buffer.data(), len);
  Write(out.data(), int(out.size()));
}

void TKDBEngineFile::Flush() {
  if (FBaseFile) FBaseFile->Flush(FHandle);
}

int64_t TKDBEngineFile::Seek(int64_t position, int from) {
  if (!FBaseFile) return 0;
  return FBaseFile->Seek(FHandle, position, from);
}

int64_t TKDBEngineFile::GetPos() {
  return Seek(0, kdbFromCurrent);
}

int64_t TKDBEngineFile::GetSize() {
  if (!FBaseFile) return 0;
  // The position is moved to the end and put back, so the section is held throughout; otherwise
  // another thread using the handle could transfer at the wrong place.
  TKDBFileSectionGuard g(*FBaseFile);
  int64_t pos = Seek(0, kdbFromCurrent);
  int64_t size = Seek(0, kdbFromEnd);
  Seek(pos, kdbFromBeginning);
  return size;
}

bool TKDBEngineFile::Exists() {
  return FRegistry.FileExists(FFileName, FInMemory, FHidden);
}

// Without an open file the answer is held, so a caller does not take the range for free.
bool TKDBEngineFile::RegionHeld(int64_t offset, int64_t lockLength) {
  return !FBaseFile || FBaseFile->RangeHeld(offset, lockLength);
}

bool TKDBEngineFile::HeldLockIn(int64_t offset, int64_t lockLength, int64_t& start, int64_t& length) {
  if (FBaseFile) return FBaseFile->HeldLockIn(offset, lockLength, start, length);
  start = offset;
  length = lockLength;
  return true;
}

bool TKDBEngineFile::UnlockRegionPair(int64_t first, int64_t second) {
  return FBaseFile && FBaseFile->UnlockPair(first, second);
}

// False covers both a refusal and a file that is not open. When unlocking, the length has no
// effect: the range held from that offset is released whole.
bool TKDBEngineFile::LockRegion(int64_t offset, int64_t lockLength, bool lockIt) {
  if (!FBaseFile) return false;
  return lockIt ? FBaseFile->Lock(offset, lockLength) : FBaseFile->Unlock(offset, lockLength);
}

// Enters the base file's section, which its methods enter again inside. Each call needs an
// UnlockFile on every way out, exceptions included, as ReadAt and WriteAt do.
void TKDBEngineFile::LockFile() {
  if (FBaseFile) FBaseFile->EnterSection();
}

void TKDBEngineFile::UnlockFile() {
  if (FBaseFile) FBaseFile->LeaveSection();
}

// The section is held over seek and read, so no other thread can move the position between them.
// Only a complete read gets as far as keeping an image, as a short one raises.
void TKDBEngineFile::ReadAt(int64_t offset, void* buffer, int numBytes) {
  LockFile();
  try {
    Seek(offset, kdbFromBeginning);
    Read(buffer, numBytes, false);
  } catch (...) {
    UnlockFile();
    throw;
  }
  UnlockFile();
  KeepCleanImage(offset, buffer, numBytes);
}

namespace {
// A shared change reads a handful of pages; a large change under one hold
// stops keeping beyond this and reads its images from the file.
constexpr size_t kCleanImageLimit = 1 << 20;
// Also bounds the search in CleanImageAt, which goes through the images one by one.
constexpr size_t kCleanImageCount = 64;
// Forgotten images whose memory stays for reuse: a few blocks' worth each
// (a large read's image is given back).
constexpr size_t kReusedImageCount = 16;
// Together the two limits leave at most 16 times 16 KiB, or 256 KiB, in a file object whose images
// are forgotten.
constexpr size_t kReusedImageBytes = 16 << 10;
}  // namespace

// Only the first FCleanImageCount entries are valid; those behind them are spare memory, whatever
// bytes they still contain. Large buffers are swapped with an empty vector because clear would
// keep their memory.
void TKDBEngineFile::ForgetCleanImages() {
  FCleanImageCount = 0;
  FCleanImageBytes = 0;
  if (FCleanImages.size() > kReusedImageCount) FCleanImages.resize(kReusedImageCount);
  for (TCleanImage& image : FCleanImages)
    if (image.Bytes.capacity() > kReusedImageBytes) std::vector<uint8_t>().swap(image.Bytes);
}

// Finds room for one more image under the present hold. Images from another hold are dropped
// first, since the file may have changed in between, and hold 0 means nothing may be kept. Null is
// no error, only an image not kept. The caller must fill Bytes with exactly numBytes, as the total
// already includes them.
TKDBEngineFile::TCleanImage* TKDBEngineFile::NextCleanImage(int64_t offset, int numBytes) {
  const uint64_t hold = CleanImageHold();
  if (hold != FCleanImageHold) {
    ForgetCleanImages();
    FCleanImageHold = hold;
  }
  // With 1,040,000 bytes kept, a further 16,384 would make 1,056,384, more than the limit of
  // 1,048,576, so that image is not kept; a smaller one may still fit.
  if (hold == 0 || numBytes <= 0 || FCleanImageCount >= kCleanImageCount ||
      FCleanImageBytes + size_t(numBytes) > kCleanImageLimit)
    return nullptr;
  if (FCleanImageCount == FCleanImages.size()) FCleanImages.emplace_back();
  TCleanImage& image = FCleanImages[FCleanImageCount++];
  image.Offset = offset;
  FCleanImageBytes += size_t(numBytes);
  return &image;
}

bool TKDBEngineFile::KeepCleanImage(int64_t offset, const void* bytes, int numBytes) {
  TCleanImage* image = NextCleanImage(offset, numBytes);
  if (!image) return false;
  const auto* p = static_cast<const uint8_t*>(bytes);
  image->Bytes.assign(p, p + numBytes);
  return true;
}

// Room for the caller to read into directly, which saves a copy. The image counts as valid from
// this moment, so the caller must fill it completely or take it back with DropNewestCleanImage.
uint8_t* TKDBEngineFile::CleanImageRoom(int64_t offset, int numBytes) {
  TCleanImage* image = NextCleanImage(offset, numBytes);
  if (!image) return nullptr;
  image->Bytes.assign(size_t(numBytes), 0);
  return image->Bytes.data();
}

void TKDBEngineFile::DropNewestCleanImage() {
  if (FCleanImageCount == 0) return;
  TCleanImage& image = FCleanImages[--FCleanImageCount];
  // The size is subtracted before clear sets it to 0. The memory itself stays for the next image.
  FCleanImageBytes -= image.Bytes.size();
  image.Bytes.clear();
}

const TKDBEngineFile::TCleanImage* TKDBEngineFile::CleanImageAt(int64_t at) const {
  for (size_t i = 0; i < FCleanImageCount; ++i) {
    const TCleanImage& image = FCleanImages[i];
    if (image.Offset <= at && at < image.Offset + int64_t(image.Bytes.size())) return &image;
  }
  return nullptr;
}

// Keeps the bytes at the very start of the file, so offsets in the file are also offsets in this
// copy. A later call replaces it; a length of zero or less empties it.
void TKDBEngineFile::NoteHeaderOnFile(const void* bytes, int numBytes) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  FHeaderOnFile.assign(p, p + std::max(numBytes, 0));
}

// Serves a read from memory if every byte is covered, first from the header copy, then from the
// images. On false the buffer may be partly filled, so the caller must read the whole range from
// the file.
bool TKDBEngineFile::TakeCleanImage(int64_t offset, void* buffer, int numBytes) {
  const uint64_t hold = CleanImageHold();
  if (hold != 0 && offset >= 0 && numBytes > 0 &&
      offset + int64_t(numBytes) <= int64_t(FHeaderOnFile.size())) {
    std::memcpy(buffer, FHeaderOnFile.data() + offset, size_t(numBytes));
    return true;
  }
  if (hold == 0 || hold != FCleanImageHold) {
    ForgetCleanImages();
    FCleanImageHold = hold;
    return false;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  const int64_t end = offset + numBytes;
  // Piece by piece: a run of blocks may have been read in several reads.
  for (int64_t at = offset; at < end;) {
    // With images of 0 to 4095 and 4096 to 8191, 200 bytes at 4000 are put together from 96 of the
    // first and 104 of the second. An image found here ends beyond this offset, so the loop always
    // moves forward.
    const TCleanImage* from = CleanImageAt(at);
    if (!from) return false;
    const int64_t upto = std::min(end, from->Offset + int64_t(from->Bytes.size()));
    std::memcpy(out + (at - offset), from->Bytes.data() + (at - from->Offset), size_t(upto - at));
    at = upto;
  }
  return true;
}

// Answers what TakeCleanImage would, but copies nothing and, being const, leaves outdated images
// in place.
bool TKDBEngineFile::CleanImageCovers(int64_t offset, int numBytes) const {
  const uint64_t hold = CleanImageHold();
  if (hold == 0 || offset < 0 || numBytes <= 0) return false;
  const int64_t end = offset + numBytes;
  if (end <= int64_t(FHeaderOnFile.size())) return true;
  if (hold != FCleanImageHold) return false;
  for (int64_t at = offset; at < end;) {
    const TCleanImage* from = CleanImageAt(at);
    if (!from) return false;
    at = from->Offset + int64_t(from->Bytes.size());
  }
  return true;
}

// Finds the part of a planned write that differs from the kept images. False means they do not
// cover the range, and first and count then name all of it; true with count 0 means nothing
// changed. For 100 bytes at 1000 of which 1010 and 1050 differ, first is 10 and count 41, with the
// equal bytes between them included. The header copy is not consulted.
bool TKDBEngineFile::ChangedSpan(int64_t offset, const void* bytes, int numBytes, int& first,
                                 int& count) const {
  first = 0;
  count = numBytes;
  const uint64_t hold = CleanImageHold();
  if (hold == 0 || hold != FCleanImageHold || numBytes <= 0) return false;
  const auto* in = static_cast<const uint8_t*>(bytes);
  const int64_t end = offset + numBytes;
  // The two start out crossed, so if no byte differs lowest stays at or above highest, which is
  // tested at the end.
  int64_t lowest = end, highest = offset;  // the differing bytes seen: [lowest, highest)
  // Piece by piece, as TakeCleanImage: every byte must be covered.
  for (int64_t at = offset; at < end;) {
    const TCleanImage* from = CleanImageAt(at);
    if (!from) return false;
    const int64_t upto = std::min(end, from->Offset + int64_t(from->Bytes.size()));
    const uint8_t* now = in + (at - offset);
    const uint8_t* was = from->Bytes.data() + (at - from->Offset);
    const size_t n = size_t(upto - at);
    // Sixty-four bytes at a time from either end (a page changed in a few
    // bytes is compared nearly whole), then eight, then byte by byte.
    const auto differs = [&](size_t from, size_t bytes) {
      // Compares in words of eight, so the length must be a multiple of eight. The memcpy calls
      // load them from addresses that need not be aligned.
      uint64_t any = 0;
      for (size_t k = 0; k < bytes; k += 8) {
        uint64_t x, y;
        std::memcpy(&x, now + from + k, 8);
        std::memcpy(&y, was + from + k, 8);
        any |= x ^ y;
      }
      return any != 0;
    };
    // lo comes to rest on the first differing byte: for a difference at 70, the steps of 64 stop
    // at 64, the steps of 8 stay there, and single bytes lead to 70.
    size_t lo = 0, hi = n;
    while (lo + 64 <= n && !differs(lo, 64)) lo += 64;
    while (lo + 8 <= n && !differs(lo, 8)) lo += 8;
    while (lo < n && now[lo] == was[lo]) ++lo;
    // The byte at lo is known to differ, so the backward search ends there at the latest and needs
    // no lower bound in its last loop. hi is then one past the last differing byte.
    if (lo < n) {
      while (hi >= lo + 64 && !differs(hi - 64, 64)) hi -= 64;
      while (hi >= lo + 8 && !differs(hi - 8, 8)) hi -= 8;
      while (now[hi - 1] == was[hi - 1]) --hi;
      lowest = std::min(lowest, at + int64_t(lo));
      highest = std::max(highest, at + int64_t(hi));
    }
    at = upto;
  }
  if (lowest >= highest) {
    count = 0;
    return true;
  }
  first = int(lowest - offset);
  count = int(highest - lowest);
  return true;
}

// The journal is told of the range before the section is entered and before a byte changes. A
// caller passes journaled when that has been done already; Write still calls BeforeFileWrite in
// either case. Seek and write then share one hold of the section, as in ReadAt.
void TKDBEngineFile::WriteAt(int64_t offset, const void* buffer, int numBytes, bool journaled) {
  if (FJournal && !journaled) FJournal->BeforeWrite(*this, offset, numBytes);
  LockFile();
  try {
    Seek(offset, kdbFromBeginning);
    Write(buffer, numBytes);
  } catch (...) {
    UnlockFile();
    throw;
  }
  UnlockFile();
}

}  // namespace kdb
