#include "engine/storage/kdb_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <utility>

#include "engine/lib/kdb_crc32.h"
#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_os.h"
#include "engine/storage/kdb_file.h"
#include "engine/storage/kdb_name_watch.h"

namespace kdb {

namespace {

constexpr char kJournalMagic[8] = {'K', 'D', 'B', 'J', 'R', 'N', 'L', '1'};
constexpr char kMarkerMagic[8] = {'K', 'D', 'B', 'M', 'A', 'R', 'K', '1'};
constexpr uint8_t kEntrySize = 1;
constexpr uint8_t kEntryImage = 2;
constexpr size_t kEntryHead = 14;

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutI64(std::vector<uint8_t>& out, int64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}
uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int64_t GetI64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return int64_t(v);
}
uint32_t Crc(const uint8_t* p, size_t n) { return Crc32(p, n); }
// Seals what was put since `from` with its CRC-32.
void Seal(std::vector<uint8_t>& out, size_t from) {
  PutU32(out, Crc(out.data() + from, out.size() - from));
}
bool SealHolds(const uint8_t* p, size_t n) { return GetU32(p + n) == Crc(p, n); }

// Names inside journals and markers are file names in the journal's own
// folder, never paths: each workstation may reach the data folder by its
// own path (a mount point, a link, a folder moved since), and a recovery
// must find a dead writer's marker whatever path it came by.  A name
// written by an older build is a whole path; only its last part counts,
// since a marker and its journals always lie in one folder.
std::string FileNamePart(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}
// The file `name` (as a journal or marker holds it) beside `neighbour`.
std::string Beside(const std::string& neighbour, const std::string& name) {
  const size_t slash = neighbour.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : neighbour.substr(0, slash + 1);
  return folder + FileNamePart(name);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A journal that holds a batch: a kept journal between batches is there
// with no bytes, and holds none.
bool JournalHolds(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Every session that keeps a journal file open holds a shared lock on its
// first byte (an open-file-description lock, gone with the descriptor or
// the process).  A kept file is removed only by whoever holds that byte
// exclusively: no session keeps it then, and one that opens it meanwhile
// finds, once its own shared lock is taken, that the name no longer leads
// to the file it holds, and opens the new one.
bool LockKeptByte(int fd, short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An empty kept journal that no session keeps open any more (its session
// ended or died): removed.  One that a session keeps stays.
void RemoveUnkept(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size == 0 && LockKeptByte(fd, F_WRLCK)) ::unlink(path.c_str());
  ::close(fd);
}

// The empty journal at path is kept open by some session.
bool KeptByAnyone(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  const bool kept = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return kept;
}

// The whole file, or nothing when it cannot be read.
bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// The length of the header of the journal at path, 0 when it is short or
// broken; in `marker` the path of its commit marker, beside the journal
// (empty when the batch was this table's alone).
size_t ParseHeader(const std::string& path, const std::vector<uint8_t>& bytes, std::string& marker) {
  marker.clear();
  if (bytes.size() < 14 || std::memcmp(bytes.data(), kJournalMagic, 8) != 0) return 0;
  const size_t length = GetU16(bytes.data() + 8);
  if (bytes.size() < 10 + length + 4 || !SealHolds(bytes.data(), 10 + length)) return 0;
  if (length > 0) marker = Beside(path, std::string(reinterpret_cast<const char*>(bytes.data() + 10), length));
  return 10 + length + 4;
}

// The journals the marker at path lists, as paths beside it; false when
// the marker is short or broken.
bool ParseMarker(const std::string& path, const std::vector<uint8_t>& bytes,
                 std::vector<std::string>& journals) {
  journals.clear();
  if (bytes.size() < 14 || std::memcmp(bytes.data(), kMarkerMagic, 8) != 0) return false;
  const size_t count = GetU16(bytes.data() + 8);
  size_t at = 10;
  for (size_t i = 0; i < count; ++i) {
    if (at + 2 > bytes.size()) return false;
    const size_t length = GetU16(bytes.data() + at);
    if (at + 2 + length > bytes.size()) return false;
    journals.push_back(Beside(path, std::string(reinterpret_cast<const char*>(bytes.data() + at + 2), length)));
    at += 2 + length;
  }
  return at + 4 <= bytes.size() && SealHolds(bytes.data(), at);
}

// A marker is removed once no journal it lists remains.  One that cannot
// be read was cut short while it was made, before any table write of its
// commit, so nothing needs it either.
void RemoveMarkerWhenDone(const std::string& marker) {
  std::vector<uint8_t> bytes;
  std::vector<std::string> journals;
  if (!ReadAll(marker, bytes)) return;
  if (ParseMarker(marker, bytes, journals))
    for (const std::string& j : journals)
      if (JournalHolds(j)) return;
  ::unlink(marker.c_str());
}

std::atomic<int64_t> gImagesFromMemory{0};
std::atomic<int64_t> gImagesFromFile{0};

}  // namespace

TKDBJournalImageCounts JournalImageCounts() {
  return {gImagesFromMemory.load(std::memory_order_relaxed),
          gImagesFromFile.load(std::memory_order_relaxed)};
}

std::string JournalPathFor(const std::string& dataFileNativePath) {
  return dataFileNativePath + TKDBJournal::kExtension;
}

std::string KeptJournalPathFor(const std::string& dataFileNativePath) {
  const size_t slash = dataFileNativePath.rfind('/') + 1;  // npos + 1: no folder
  return dataFileNativePath.substr(0, slash) + "kdb-" + dataFileNativePath.substr(slash) +
         TKDBJournal::kKeptExtension;
}

// ---- TKDBJournal ---------------------------------------------------------------

TKDBJournal::~TKDBJournal() {
  CloseJournal();
}

void TKDBJournal::Assign(const std::string& path, TKDBEngineFile* data, TKDBEngineFile* index,
                         TKDBEngineFile* blob) {
  // A kept file held open under another name is no longer this table's.
  if (path != FPath && !FStarted) CloseJournal();
  FPath = path;
  // The journal's path is the data file's with the extension added.
  const std::string extension = kExtension;
  const bool named = path.size() > extension.size() &&
                     path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
  FKeptPath = path.empty() ? std::string()
                           : KeptJournalPathFor(named ? path.substr(0, path.size() - extension.size()) : path);
  FFiles = {data, index, blob};
}

void TKDBJournal::DropKept() {
  if (!FKept || FStarted || FDescriptor < 0) return;
  // Removed only when empty and no other session keeps it (the shared lock
  // this session holds turns exclusive only then).
  struct stat held, named;
  if (::fstat(FDescriptor, &held) == 0 && held.st_size == 0 && LockKeptByte(FDescriptor, F_WRLCK) &&
      ::stat(FKeptPath.c_str(), &named) == 0 && SameFile(held, named))
    ::unlink(FKeptPath.c_str());
  CloseJournal();
}

void TKDBJournal::Unassign() {
  // A held batch still open stays on disk: the next open undoes it; an
  // empty kept journal goes unless another session keeps it.
  DropKept();
  CloseJournal();
  FStarted = false;
  FPath.clear();
  FKeptPath.clear();
  FFiles = {};
  FDepth = 0;
  FGroup = nullptr;
  FHeld = false;
}

void TKDBJournal::SetHeld(bool held) {
  if (!Enabled() || held == FHeld) return;
  FHeld = held;
  if (held)
    BeginBatch();
  else
    EndBatch(true);
}

void TKDBJournal::Settle() {
  if (!FHeld || FDepth != 1 || FGroup) return;
  FDepth = 0;
  Finish(true);
  BeginBatch();
}

bool TKDBJournal::UndoHeld() {
  if (!HeldBatchOpen()) return false;
  FDepth = 0;
  // The next held batch begins even when the undo fails: a journal left
  // on disk then refuses every write until an open recovers it.
  struct TBeginAgain {
    TKDBJournal& j;
    ~TBeginAgain() { j.BeginBatch(); }
  } again{*this};
  Finish(false);
  return true;
}

uint64_t TKDBJournal::HoldOfTable() const {
  return FFiles[0] ? FFiles[0]->CleanImageHold() : 0;
}

int TKDBJournal::SlotOf(const TKDBEngineFile& file) const {
  for (int i = 0; i < kSlotCount; ++i)
    if (FFiles[size_t(i)] == &file) return i;
  return -1;
}

void TKDBJournal::Raise(int code) const {
  const TKDBEngineFile* named = FFiles[0];
  RaiseStorageError(code, named ? named->ProperFileName() : FPath,
                    named ? named->ProperDatabaseName() : std::string());
}

bool TKDBJournal::Exists() const {
  return Enabled() && (JournalHolds(FPath) || JournalHolds(FKeptPath));
}

bool TKDBJournal::Pending(bool tidy) const {
  if (!Enabled()) return false;
  // A journal under the table's own name is written by a session holding
  // the table exclusively, or by an older build: no such session works
  // beside one that keeps its journal, so an open is where one is found.
  if ((tidy || !FKept) && PathExists(FPath)) return true;
  // A kept journal is looked at whether or not this session keeps one: a
  // session holding the table exclusively opens after a shared one died.
  struct stat st;
  // The kept file this session holds open, with its shared byte, is still
  // the one under the name: a kept file goes only when the session that
  // removes it holds it alone (DropKept, RemoveUnkept), and the name leads
  // to nothing else while it stays. Its own size answers then, without
  // walking the path, where the system answers for the file itself (a
  // network share's client may answer from its cache); a file that lost
  // its name all the same is looked up by the name.
  if (FDescriptor >= 0 && FKeptLocal && !FStarted && ::fstat(FDescriptor, &st) == 0 && st.st_nlink > 0) {
    if (st.st_size > 0) return true;
    FKeptSeenInHold = HoldOfTable();
    return false;
  }
  if (FKeptWatchPath != FKeptPath) {
    FKeptWatchPath = FKeptPath;
    FKeptWatch = TKDBNameWatch::For(FKeptPath);
    FKeptAbsentAt = 0;
  }
  const uint64_t nameChanges = FKeptWatch ? FKeptWatch->Generation() : 0;
  if (nameChanges != 0 && nameChanges == FKeptAbsentAt) return false;
  if (::lstat(FKeptPath.c_str(), &st) != 0) {
    if (errno == ENOENT) FKeptAbsentAt = nameChanges;
    return false;
  }
  FKeptAbsentAt = 0;
  if (st.st_size > 0) return true;
  const bool held =
      FDescriptor >= 0 && uint64_t(st.st_dev) == FKeptDevice && uint64_t(st.st_ino) == FKeptInode;
  // The name leads to the empty file this session holds, seen under the
  // table's write lock: the next batch's first write need not look again
  // (see OpenKept).
  if (held) FKeptSeenInHold = HoldOfTable();
  // Empty: no batch to undo.  Tidying removes it when no session keeps it
  // open (one that ended or died left it).
  if (!tidy) return false;
  if (held) return false;
  return !KeptByAnyone(FKeptPath);
}

bool TKDBJournal::HoldsUndo() const {
  if (!Enabled()) return false;
  for (const std::string* path : {&FPath, &FKeptPath}) {
    if (!JournalHolds(*path)) continue;
    std::vector<uint8_t> bytes;
    // One that cannot be read cannot be judged either: it may hold a change.
    if (!ReadAll(*path, bytes)) return true;
    std::string marker;
    const size_t at = ParseHeader(*path, bytes, marker);
    if (at == 0 || (!marker.empty() && !PathExists(marker))) continue;
    if (bytes.size() > at) return true;
  }
  return false;
}

void TKDBJournal::BeginBatch() {
  if (!Enabled()) return;
  if (FDepth++ > 0) return;
  ++FSerial;
  FSizes.fill(-1);
  FWritten.fill(false);
  FTouched.fill(false);
  for (auto& ranges : FImaged) ranges.clear();
  for (auto& ranges : FImagedAt) ranges.clear();
}

void TKDBJournal::EndBatch(bool keep) {
  if (FDepth == 0) return;
  if (--FDepth > 0 || FGroup) return;
  Finish(keep);
}

void TKDBJournal::EndGrouped(bool keep) {
  // With a marker, the commit stood when the marker went.
  const bool cutStands = !FGroup || FGroup->MarkerPath().empty();
  FGroup = nullptr;
  if (FDepth == 0) return;
  FDepth = 0;
  Finish(keep, cutStands);
  // A held journal's group began right after a full flush (a transaction
  // starts with one): the next held batch starts where the commit ends.
  if (FHeld) BeginBatch();
}

// The header goes out with the batch's first entry, in one write.
void TKDBJournal::OpenJournal(std::vector<uint8_t>& header) {
  const size_t from = header.size();
  header.insert(header.end(), kJournalMagic, kJournalMagic + 8);
  const std::string marker = FGroup ? FileNamePart(FGroup->MarkerPath()) : std::string();
  PutU16(header, uint16_t(marker.size()));
  header.insert(header.end(), marker.begin(), marker.end());
  Seal(header, from);
  if (FKept) {
    OpenKept();
  } else {
    // Never over another journal: one still there holds the only way back
    // for its table, and goes only through Recover.
    const int fd = ::open(FPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) Raise(kErrWriteError);
    FDescriptor = fd;
  }
  FStarted = true;
}

void TKDBJournal::OpenKept() {
  struct stat held, named;
  // Seen empty under its name under this very write lock (Pending, when
  // the lock was taken): no other session can cut, fill or remove it while
  // this one holds the lock and its shared byte.  Once per hold: a batch
  // that failed to end may have left it full.
  const uint64_t hold = HoldOfTable();
  const bool seen = hold != 0 && std::exchange(FKeptSeenInHold, 0) == hold;
  if (FDescriptor >= 0 && seen) return;
  if (FDescriptor >= 0) {
    // A kept file is removed only by whoever holds it alone (or by a table
    // removed, renamed or repaired, held exclusively): writing on into a
    // file no longer named would leave the batch without a journal.
    if (::stat(FKeptPath.c_str(), &named) == 0 && uint64_t(named.st_dev) == FKeptDevice &&
        uint64_t(named.st_ino) == FKeptInode) {
      if (named.st_size != 0) Raise(kErrWriteError);  // a batch not yet undone
      return;
    }
    CloseJournal();
  }
  // A session closing the table may be removing the file this moment: the
  // shared lock then waits for it, and the name leads to a new file after.
  for (int round = 0;; ++round) {
    // Appending: each batch starts at the beginning of the file it cut.
    const int fd = ::open(FKeptPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) Raise(kErrWriteError);
    const bool locked = LockKeptByte(fd, F_RDLCK);
    if (locked && ::fstat(fd, &held) == 0 && ::stat(FKeptPath.c_str(), &named) == 0 && SameFile(held, named)) {
      // Never over another journal: one that holds a batch is the only way
      // back for its table, and goes only through Recover.
      if (held.st_size != 0) {
        ::close(fd);
        Raise(kErrWriteError);
      }
      FDescriptor = fd;
      FKeptDevice = uint64_t(held.st_dev);
      FKeptInode = uint64_t(held.st_ino);
      FKeptLocal = OnLocalFileSystem(fd);
      return;
    }
    ::close(fd);
    if (round >= 100) Raise(kErrWriteError);
    ::usleep(1000);
  }
}
void TKDBJournal::CloseJournal() {
  if (FDescriptor >= 0) ::close(FDescriptor);
  FDescriptor = -1;
  FKeptSeenInHold = 0;
}

void TKDBJournal::Invalidate(bool cutStands) {
  if (!FKept) {
    CloseJournal();
    RemoveJournal();
    return;
  }
  // The cut is the moment the batch stands, as the removal is for a
  // journal not kept: announced like a write, so that the tests that kill
  // a process before each write also kill it right before the cut (and
  // those that fail a write fail it).  Not in a commit over several tables,
  // which stood when its marker went: the cut there only tidies, as the
  // removal did.  It is not forced to disk, as the removal never was: what
  // a forced session needs on disk before it (the table files) is flushed
  // before it, and the journal's next batch writes the file from its
  // start, its entries forced before any table write they cover.
  if (cutStands) NotifyDiskWrite(FKeptPath);
  if (::ftruncate(FDescriptor, 0) != 0) Raise(kErrWriteError);
}

void TKDBJournal::Append(const std::vector<uint8_t>& bytes) {
  if (FGathering) {
    FPending.insert(FPending.end(), bytes.begin(), bytes.end());
    return;
  }
  NotifyDiskWrite(Path());
  if (!WriteAll(FDescriptor, bytes.data(), bytes.size())) Raise(kErrWriteError);
  if (FForceFlush && ::fdatasync(FDescriptor) != 0) Raise(kErrWriteError);
}

void TKDBJournal::WritePending() {
  if (FPending.empty()) return;
  // Gathered or not, the entries go out before the table write they cover.
  std::vector<uint8_t> bytes;
  bytes.swap(FPending);
  const bool gathering = std::exchange(FGathering, false);
  try {
    Append(bytes);
  } catch (...) {
    FGathering = gathering;
    throw;
  }
  FGathering = gathering;
  bytes.clear();
  if (FPending.capacity() < bytes.capacity()) FPending.swap(bytes);
}

void TKDBJournal::BeforeFileWrite(const TKDBEngineFile& file) {
  WritePending();
  if (FDepth == 0) return;
  const int slot = SlotOf(file);
  if (slot >= 0) FTouched[size_t(slot)] = true;
}

void TKDBJournal::EndGathering() {
  WritePending();
  FGathering = false;
}

void TKDBJournal::AddSizeEntry(std::vector<uint8_t>& entry, TKDBEngineFile& file, size_t s) {
  FSizes[s] = file.GetSize();
  FWritten[s] = true;
  const size_t from = entry.size();
  entry.push_back(kEntrySize);
  entry.push_back(uint8_t(s));
  PutI64(entry, FSizes[s]);
  PutU32(entry, 0);
  Seal(entry, from);
}

bool TKDBJournal::Imaged(size_t s, int64_t offset, int64_t end) const {
  if (end <= offset) return true;
  // Looking at the nearest range that starts at or before offset misses
  // only a covering range overlapped by a later one; imaging such bytes
  // twice is harmless, the undo puts the oldest image back last.
  const auto at = FImagedAt[s].find(offset);
  if (at != FImagedAt[s].end() && offset + at->second >= end) return true;
  auto it = FImaged[s].upper_bound(offset);
  if (it == FImaged[s].begin()) return false;
  --it;
  return it->first + it->second >= end;
}

void TKDBJournal::AddEntries(std::vector<uint8_t>& entry, TKDBEngineFile& file, size_t s, int64_t offset,
                             int numBytes) {
  FWritten[s] = true;
  // Bytes beyond the file's first size need no image: the undo cuts them off.
  int64_t end = offset + int64_t(numBytes);
  if (FSizes[s] >= 0) end = std::min(end, FSizes[s]);
  if (Imaged(s, offset, end)) return;
  // The file's size before the batch is what the undo cuts it back to.  It
  // is asked for (a system call) only when a write may make the file
  // longer.  Bytes the file was found holding under this write lock (its
  // clean images), or imaged earlier in the batch without the size, lie
  // within the file; as every write of the batch before lay there too, a
  // size asked for later is still the one before the batch.  A cut always
  // keeps the size (BeforeTruncate).  Forced to disk, the first write keeps
  // it as it always did: a recovery flushes the files whose size it finds,
  // and a peer's older build only those.
  if (FSizes[s] < 0 && (FForceFlush || !file.CleanImageCovers(offset, numBytes))) {
    AddSizeEntry(entry, file, s);
    end = std::min(end, FSizes[s]);
    if (end <= offset) return;
  }
  const size_t from = entry.size();
  const int length = int(end - offset);
  entry.push_back(kEntryImage);
  entry.push_back(uint8_t(s));
  PutI64(entry, offset);
  PutU32(entry, uint32_t(length));
  entry.resize(entry.size() + size_t(length));
  // Bytes read from the file under the same write lock and not written
  // since are what it holds now: no need to read them again.
  uint8_t* image = entry.data() + entry.size() - size_t(length);
  if (file.TakeCleanImage(offset, image, length)) {
    gImagesFromMemory.fetch_add(1, std::memory_order_relaxed);
  } else {
    file.ReadAt(offset, image, length);
    gImagesFromFile.fetch_add(1, std::memory_order_relaxed);
  }
  Seal(entry, from);
  int64_t& kept = FImaged[s][offset];
  kept = std::max(kept, end - offset);
  FImagedAt[s][offset] = kept;
}

void TKDBJournal::BeforeWrite(TKDBEngineFile& file, int64_t offset, int numBytes) {
  BeforeWrites(file, {{offset, numBytes}});
}

void TKDBJournal::BeforeWrites(TKDBEngineFile& file, const std::vector<std::pair<int64_t, int>>& writes) {
  AddWrites(file, writes, false);
}

void TKDBJournal::AddWrites(TKDBEngineFile& file, const std::vector<std::pair<int64_t, int>>& writes,
                            bool withSize) {
  if (FDepth == 0) return;
  const int slot = SlotOf(file);
  if (slot < 0) return;
  // Gathering, the entries are built where they wait (a shared change's
  // images are some kilobytes, copied and freed again otherwise).
  std::vector<uint8_t> own;
  std::vector<uint8_t>& entry = FGathering ? FPending : own;
  const size_t start = entry.size();
  size_t most = 256;  // the header, the size entry and the images' framing
  for (const auto& w : writes) most += size_t(std::max(w.second, 0)) + 32;
  entry.reserve(start + most);
  const bool first = !FStarted;
  bool any = false;
  try {
    if (withSize && FSizes[size_t(slot)] < 0) {
      if (first) OpenJournal(entry);
      any = true;
      AddSizeEntry(entry, file, size_t(slot));
    }
    for (const auto& [offset, numBytes] : writes) {
      if (numBytes <= 0) continue;
      if (!any && first) OpenJournal(entry);
      any = true;
      AddEntries(entry, file, size_t(slot), offset, numBytes);
    }
  } catch (...) {
    // Only whole entries wait to be written: those of this call go.
    entry.resize(start);
    throw;
  }
  if (!own.empty()) Append(own);
  // A commit marker exists before the first table write of its group.
  if (any && first && FGroup) FGroup->MarkerNeeded();
}

void TKDBJournal::BeforeTruncate(TKDBEngineFile& file, int64_t newSize) {
  if (FDepth == 0 || SlotOf(file) < 0) return;
  // A cut changes the size whatever it keeps: the size before comes first.
  AddWrites(file, {}, true);
  // In pieces, so that a large file's tail never sits in memory whole.
  constexpr int64_t kPiece = 16 << 20;
  const int64_t size = file.GetSize();
  for (int64_t at = std::max<int64_t>(newSize, 0); at < size; at += kPiece)
    BeforeWrites(file, {{at, int(std::min(kPiece, size - at))}});
}

void TKDBJournal::FlushWrittenFiles() {
  for (int i = 0; i < kSlotCount; ++i)
    if (FWritten[size_t(i)] && FFiles[size_t(i)]) FFiles[size_t(i)]->Flush();
}

void TKDBJournal::RemoveRecovered(const std::string& path) {
  if (path != FKeptPath) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) Raise(kErrWriteError);
    return;
  }
  // Other sessions may keep the file open: cut to nothing it holds no
  // batch, and goes only when no session keeps it.
  if (::truncate(path.c_str(), 0) != 0 && errno != ENOENT) Raise(kErrWriteError);
  RemoveUnkept(path);
}

void TKDBJournal::RemoveJournal() {
  if (::unlink(FPath.c_str()) != 0 && errno != ENOENT) Raise(kErrWriteError);
}

void TKDBJournal::Finish(bool keep, bool cutStands) {
  // Entries still gathered cover no write: none followed them.
  DropGathered();
  // A batch that stood is over for the files too; one undone keeps its
  // serial until the next begins, so that the files can queue again what
  // they wrote in it.
  if (!FStarted) {  // the batch wrote nothing
    if (keep) ++FSerial;
    return;
  }
  FStarted = false;
  if (!FKept) CloseJournal();
  if (keep && (!FKept || !cutStands)) {
    ++FSerial;
    if (FForceFlush) FlushWrittenFiles();
    Invalidate(cutStands);
    return;
  }
  if (keep) {
    // The cut is the moment the batch stands.  Should it fail, the batch
    // did not stand: it is undone here like any batch whose write failed,
    // and the files queue its writes again.
    std::exception_ptr failure;
    try {
      if (FForceFlush) FlushWrittenFiles();
      Invalidate(true);
      ++FSerial;
      return;
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      UndoFromJournal();
    } catch (...) {
      // The journal then stays for the next writer, who undoes it.
    }
    std::rethrow_exception(failure);
  }
  UndoFromJournal();
}

void TKDBJournal::UndoFromJournal() {
  std::vector<uint8_t> bytes;
  if (!ReadAll(Path(), bytes)) Raise(kErrReadError);
  std::string marker;
  const size_t at = ParseHeader(Path(), bytes, marker);
  if (at > 0) {
    bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(at));
    Undo(bytes, &FTouched);
    if (FForceFlush) FlushWrittenFiles();
  }
  Invalidate(true);
}

bool TKDBJournal::Undo(const std::vector<uint8_t>& entries, const std::array<bool, kSlotCount>* touched) {
  struct TEntry {
    uint8_t Kind, Slot;
    int64_t Value;
    const uint8_t* Image;
    int Length;
  };
  std::vector<TEntry> list;
  size_t at = 0;
  while (at + kEntryHead + 4 <= entries.size()) {
    const uint8_t* p = entries.data() + at;
    const size_t length = GetU32(p + 10);
    if (length > entries.size() - at - kEntryHead - 4) break;
    if (!SealHolds(p, kEntryHead + length)) break;
    const uint8_t kind = p[0], slot = p[1];
    if ((kind != kEntrySize && kind != kEntryImage) || slot >= kSlotCount) break;
    if (!FFiles[slot]) Raise(kErrHeaderCorrupt);  // a file of the table that is not open
    list.push_back({kind, slot, GetI64(p + 2), p + kEntryHead, int(length)});
    at += kEntryHead + length + 4;
  }
  const auto wrote = [&](uint8_t slot) { return !touched || (*touched)[slot]; };
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->Kind != kEntryImage || !wrote(it->Slot)) continue;
    FFiles[it->Slot]->WriteAt(it->Value, it->Image, it->Length);
    // A file with images and no size (the batch never made it longer) is
    // flushed after the undo too.
    FWritten[it->Slot] = true;
  }
  for (const TEntry& e : list) {
    if (e.Kind != kEntrySize || !wrote(e.Slot)) continue;
    TKDBEngineFile& file = *FFiles[e.Slot];
    FWritten[e.Slot] = true;
    if (file.GetSize() <= e.Value) continue;
    file.LockFile();
    try {
      file.Seek(e.Value, kdbFromBeginning);
      file.Write(nullptr, 0);
    } catch (...) {
      file.UnlockFile();
      throw;
    }
    file.UnlockFile();
  }
  return !list.empty();
}

bool TKDBJournal::Recover() {
  if (!Enabled() || FDepth > 0) return false;
  bool changed = false;
  for (const std::string& path : {FPath, FKeptPath}) changed = RecoverFrom(path) || changed;
  return changed;
}

bool TKDBJournal::RecoverFrom(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadAll(path, bytes)) return false;
  std::string marker;
  const size_t at = ParseHeader(path, bytes, marker);
  // A broken header was the first write of its batch: no table write
  // followed it.  A marker that is gone was removed when the commit stood.
  // An empty kept journal holds no batch.
  if (at == 0 || (!marker.empty() && !PathExists(marker))) {
    RemoveRecovered(path);
    return false;
  }
  bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(at));
  FWritten.fill(false);
  const bool changed = Undo(bytes);
  if (FForceFlush) FlushWrittenFiles();
  RemoveRecovered(path);
  if (!marker.empty()) RemoveMarkerWhenDone(marker);
  return changed;
}

// ---- TKDBJournalGroup -------------------------------------------------------------

TKDBJournalGroup::TKDBJournalGroup(const std::vector<TKDBJournal*>& members) {
  for (TKDBJournal* j : members)
    if (j && j->Enabled() && std::find(FMembers.begin(), FMembers.end(), j) == FMembers.end())
      FMembers.push_back(j);
  if (FMembers.size() > 1) {
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "kdb-commit-%08x%08x.jnl", unsigned(random()), unsigned(random()));
    // Beside the first member's journal: all lie in the database folder.
    const std::string& first = FMembers.front()->Path();
    FMarkerPath = first.substr(0, first.rfind('/') + 1) + name;
  }
  for (TKDBJournal* j : FMembers) {
    j->BeginBatch();
    j->FGroup = this;
  }
}

TKDBJournalGroup::~TKDBJournalGroup() {
  if (FEnded) return;
  try {
    RollBack();
  } catch (...) {
  }
}

void TKDBJournalGroup::MarkerNeeded() {
  if (FMarkerPath.empty() || FMarkerMade) return;
  std::vector<uint8_t> bytes(kMarkerMagic, kMarkerMagic + 8);
  PutU16(bytes, uint16_t(FMembers.size()));
  for (TKDBJournal* j : FMembers) {
    const std::string name = FileNamePart(j->Path());
    PutU16(bytes, uint16_t(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  Seal(bytes, 0);
  NotifyDiskWrite(FMarkerPath);
  const int fd = ::open(FMarkerPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) FMembers.front()->Raise(kErrWriteError);
  bool force = false;
  for (TKDBJournal* j : FMembers) force = force || j->FForceFlush;
  const bool ok = WriteAll(fd, bytes.data(), bytes.size()) && (!force || ::fdatasync(fd) == 0);
  ::close(fd);
  // Made, even when short: the journals already name it.
  FMarkerMade = true;
  if (!ok) FMembers.front()->Raise(kErrWriteError);
}

void TKDBJournalGroup::Commit() {
  FEnded = true;
  if (FMarkerMade) {
    for (TKDBJournal* j : FMembers)
      if (j->FForceFlush) j->FlushWrittenFiles();
    if (::unlink(FMarkerPath.c_str()) != 0 && errno != ENOENT) {
      FEnded = false;
      FMembers.front()->Raise(kErrWriteError);
    }
  }
  for (TKDBJournal* j : FMembers) j->EndGrouped(true);
}

void TKDBJournalGroup::RollBack() {
  FEnded = true;
  std::exception_ptr failure;
  bool allGone = true;
  for (auto it = FMembers.rbegin(); it != FMembers.rend(); ++it) {
    try {
      (*it)->EndGrouped(false);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if ((*it)->Exists()) allGone = false;
  }
  // While a journal remains, its marker keeps it to be undone.
  if (FMarkerMade && allGone) ::unlink(FMarkerPath.c_str());
  if (failure) std::rethrow_exception(failure);
}

// ---- TKDBJournalBatch ---------------------------------------------------------------

TKDBJournalBatch::TKDBJournalBatch(TKDBJournal* journal)
    : FJournal(journal && journal->Enabled() ? journal : nullptr) {
  if (FJournal) FJournal->BeginBatch();
}

TKDBJournalBatch::~TKDBJournalBatch() {
  RollBack();
}

void TKDBJournalBatch::Commit() {
  if (TKDBJournal* j = std::exchange(FJournal, nullptr)) j->EndBatch(true);
}

void TKDBJournalBatch::RollBack() {
  if (TKDBJournal* j = std::exchange(FJournal, nullptr)) {
    try {
      j->EndBatch(false);
    } catch (...) {
    }
  }
}

}  // namespace kdb
