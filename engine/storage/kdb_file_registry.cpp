/*
 * Keeps shared file objects in two sorted lists, one for disk files and one for in-memory files,
 * and copies whole files in raw or compressed form. Creating, opening, renaming and deleting lock
 * the list, search it by name and let the object's use count and exclusive flag decide whether the
 * request is granted. Copies run on file objects and handles: CopyOut writes the stored form,
 * ReadMarker and ReadPackedChunk read it back. A copy that needs a file opened goes through
 * CreateFile or OpenFile first, takes the two file sections after that, and ends with CloseFile.
 */
#include "engine/storage/kdb_file_registry.h"


#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_hooks.h"
#include "engine/lib/kdb_locale.h"
#include "engine/lib/kdb_md5.h"
#include "engine/lib/kdb_os.h"
#include "engine/lib/kdb_paths.h"
#include "engine/lib/kdb_strings.h"
#include "engine/storage/kdb_data_types.h"

namespace kdb {

namespace {

// Source bytes that go into one packed chunk. ReadPackedChunk derives its upper bound for a stored
// chunk from this number, so a smaller value here would also lower what the readers accept from
// copies written earlier.
constexpr int kChunk = 65536;
constexpr int kMarkerSize = 16;

// The marker of a compressed copy: the MD5 digest of "KDB_COMP".
struct CompMarker {
  uint8_t bytes[kMarkerSize];
  CompMarker() { DigestToBytes(CalcStringDigest("KDB_COMP"), bytes); }
};
// kCompMarker points into this object, so it has to keep static lifetime.
const CompMarker kCompMarkerHolder;
const uint8_t* const kCompMarker = kCompMarkerHolder.bytes;

// Trimmed, case-insensitive order of file names.
int CompareFileName(const std::string& a, const std::string& b) {
  // Both lists are sorted by this order and FindFile searches by it. An insert must therefore use
  // a position found with the same comparison, or later searches miss names.
  return CompareNamesNoCase(TrimText(a), TrimText(b));
}

// Progress reports of one copy: 0 first, then whole percents a step apart, 100 last.
class Progress {
 public:
  // The event is held by reference and must outlive this object. With an empty event all three
  // reports do nothing.
  Progress(const TKDBCopyFileEvent& ev, std::string name, int step, int64_t total)
      : FEvent(ev), FName(std::move(name)), FStep(step), FTotal(total) {}
  void Start() {
    if (FEvent) FEvent(FName, 0);
  }
  void Advance(int64_t done) {
    if (!FEvent || FTotal <= 0) return;
    // The percent is cut to a whole number and reported once it is a full step above the last one.
    // With 200,000 bytes and a step of 10, chunks of 65,536 report 32, 65 and 98; the rest reaches
    // 100, which is below 98 + 10, so only Finish reports it. A total of 0 or less has returned
    // above, before the division.
    int pct = int(double(done) / double(FTotal) * 100.0);
    if (pct >= FLast + FStep) {
      FLast = pct;
      FEvent(FName, uint16_t(pct));
    }
  }
  void Finish() {
    if (FEvent) FEvent(FName, 100);
  }

 private:
  const TKDBCopyFileEvent& FEvent;
  std::string FName;
  int FStep;
  int64_t FTotal;
  int FLast = 0;
};

// Writes the source from its start into the target at the target's position.
void CopyOut(const TKDBStorageHooks& hooks, TKDBFile& from, int fromHandle, TKDBFile& to,
             int toHandle, int compression, const TKDBCopyFileEvent& onCopyFile,
             int progressPercent) {
  int64_t size = from.GetFileSize();
  Progress progress(onCopyFile, from.FileName(), progressPercent, size);
  std::vector<uint8_t> buffer(kChunk), packed;
  auto put = [&](const void* p, int n) {
    // A short write counts as a failed one, so a copy that lacks bytes ends in an error and not in
    // a result of 0.
    if (to.Write(toHandle, p, n) != n) RaiseStorageError(kErrWriteError, to.FileName());
  };
  progress.Start();
  if (compression > 0) {
    put(kCompMarker, kMarkerSize);
    // The head records the level as the caller gave it, while Compress below gets it held to at
    // most 9. ReadMarker reads this byte only to step over it: unpacking does not need the level.
    uint8_t level = uint8_t(compression);
    put(&level, 1);
  }
  from.Seek(fromHandle, 0, kdbFromBeginning);
  int64_t done = 0;
  for (;;) {
    int n = from.Read(fromHandle, buffer.data(), kChunk);
    if (n < 0) RaiseStorageError(kErrReadError, from.FileName());
    if (n == 0) break;  // never an empty chunk
    if (compression > 0) {
      packed = hooks.Compress(buffer.data(), uint32_t(n), uint8_t(std::clamp(compression, 1, 9)));
      uint8_t len[4];
      PutLEInt32(len, int32_t(packed.size()));
      put(len, 4);
      put(packed.data(), int(packed.size()));
    } else {
      put(buffer.data(), n);
    }
    done += n;
    progress.Advance(done);
    // A short chunk is the last one. A source of 70,000 bytes gives 65,536 and 4,464 and ends
    // here; one of 131,072 gives two full chunks and ends at the read of 0 bytes above.
    if (n < kChunk) break;
  }
  progress.Finish();
}

// Tells a compressed copy from a raw one at the source's position.  A raw copy
// is left where it started.
bool ReadMarker(TKDBFile& from, int fromHandle) {
  // A source with fewer than 16 bytes left cannot hold the marker and counts as raw. After a match
  // the position is behind the 17 bytes of marker and level, at the first chunk length.
  int64_t start = from.Seek(fromHandle, 0, kdbFromCurrent);
  uint8_t head[kMarkerSize];
  if (from.Read(fromHandle, head, kMarkerSize) == kMarkerSize &&
      std::memcmp(head, kCompMarker, kMarkerSize) == 0) {
    uint8_t level;
    if (from.Read(fromHandle, &level, 1) != 1) RaiseStorageError(kErrReadError, from.FileName());
    return true;
  }
  from.Seek(fromHandle, start, kdbFromBeginning);
  return false;
}

// Reads one chunk length and chunk; false at the end of the data.
bool ReadPackedChunk(const TKDBStorageHooks& hooks, TKDBFile& from, int fromHandle,
                     std::vector<uint8_t>& packed, std::vector<uint8_t>& plain, int32_t& stored) {
  uint8_t len[4];
  // Fewer than four bytes left, or a length below 1, ends the data without an error. The length is
  // compared with 131,072 before the buffer is resized, so a damaged length cannot ask for a huge
  // one. The caller gets the stored length back to count its progress in packed bytes.
  if (from.Read(fromHandle, len, 4) != 4) return false;
  stored = GetLEInt32(len);
  if (stored < 1) return false;
  // A chunk of 65,536 source bytes never packs to more than twice that.
  if (stored > 2 * kChunk) RaiseStorageError(kErrUncompress, from.FileName());
  packed.resize(size_t(stored));
  if (from.Read(fromHandle, packed.data(), stored) != stored)
    RaiseStorageError(kErrReadError, from.FileName());
  plain = hooks.Decompress(packed.data(), uint32_t(stored));
  return true;
}

}  // namespace

const uint8_t* CompressedCopyMarker() {
  return kCompMarker;
}

TKDBFileRegistry& DefaultFileRegistry() {
  // Built at the first call, which the language makes thread-safe, and destroyed at program exit.
  static TKDBFileRegistry registry;
  return registry;
}

TKDBFileRegistry::TKDBFileRegistry() = default;

const TKDBStorageHooks& TKDBFileRegistry::Hooks() const {
  return FHooks ? *FHooks : BuiltInStorageHooks();  // empty slots: zlib
}
TKDBFileRegistry::~TKDBFileRegistry() = default;

// Takes the name as it is. CreateFile and OpenFile trim it first, so the object carries no
// surrounding blanks.
std::unique_ptr<TKDBFile> TKDBFileRegistry::MakeFile(const std::string& name,
                                                     bool isMemory) const {
  if (isMemory) return std::make_unique<TKDBMemoryFile>(name);
  return std::make_unique<TKDBPhysicalFile>(name);
}

bool TKDBFileRegistry::FindFile(const std::string& value, bool isMemory, int& indexPos) const {
  const FileList& list = ListOf(isMemory);
  // The range lo..hi-1 still may hold the name. For D in a list of A, C, E: mid 1 is C, so lo
  // becomes 2; mid 2 is E, so hi becomes 2; the search ends with indexPos 2, between C and E. An
  // empty list gives 0.
  int lo = 0, hi = int(list.size());
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = CompareFileName(list[size_t(mid)]->FileName(), value);
    if (c == 0) {
      indexPos = mid;
      return true;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  indexPos = lo;
  return false;
}

bool TKDBFileRegistry::FileExists(const std::string& value, bool isMemory, bool) {
  // Disk files are looked up on the disk, because the list holds only those this registry has
  // open. The in-memory branch takes the list's lock itself, so code that already holds that lock
  // must call FindFile instead.
  if (!isMemory) return TKDBPhysicalFile::DiskFileExists(value);
  std::shared_lock g(FMemoryLock);
  int pos;
  return FindFile(value, true, pos);
}

std::string TKDBFileRegistry::GetTempFileName(const std::string& tempDirectory,
                                              const std::string& extension, bool isMemory,
                                              bool isHidden) {
  std::string dir = TrimText(tempDirectory);
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  // Thread 1234567 with folder C:\Temp and extension .tmp tries C:\Temp\123450.tmp, then
  // C:\Temp\123451.tmp and so on. The name is only found here; no file is created for it.
  std::string five = std::to_string(CurrentThreadIdentifier()).substr(0, 5);
  for (int n = 0;; ++n) {
    std::string name = dir + five + std::to_string(n) + extension;
    if (!FileExists(name, isMemory, isHidden)) return name;
  }
}

int TKDBFileRegistry::Count(bool isMemory) {
  std::shared_lock g(LockOf(isMemory));
  return int(ListOf(isMemory).size());
}

int TKDBFileRegistry::CreateFile(const std::string& value, bool isMemory, TKDBFile*& newFile,
                                 bool isTemporary, bool isHidden) {
  // Held from the search to the insert, so pos stays valid and no other thread can add a second
  // object for the same name in between.
  std::unique_lock g(LockOf(isMemory));
  FileList& list = ListOf(isMemory);
  int pos;
  if (FindFile(value, isMemory, pos)) {
    TKDBFile* f = list[size_t(pos)].get();
    newFile = f;
    if (f->UseCount() > 0) return -kErrAccessDenied;
    f->SetExclusive(true);
    f->SetTemporary(isTemporary);
    f->SetHidden(isHidden);
    // The object may have been opened read-only before; a file created anew must be writable.
    f->SetReadOnly(false);
    return f->CreateNew();
  }
  std::unique_ptr<TKDBFile> f = MakeFile(TrimText(value), isMemory);
  f->SetExclusive(true);
  f->SetTemporary(isTemporary);
  f->SetHidden(isHidden);
  int r = f->CreateNew();
  // The new object has not entered the list yet, so a failed create simply frees it on return.
  if (r < 0) {
    newFile = nullptr;
    return r;
  }
  newFile = f.get();
  list.insert(list.begin() + pos, std::move(f));
  return r;
}

int TKDBFileRegistry::OpenFile(const std::string& value, bool isMemory, TKDBFile*& newFile,
                               bool& isMarkedReadOnly, bool& isReadOnly, bool isExclusive,
                               bool isTemporary, bool isHidden) {
  std::unique_lock g(LockOf(isMemory));
  FileList& list = ListOf(isMemory);
  int pos;
  int r;
  if (FindFile(value, isMemory, pos)) {
    TKDBFile* f = list[size_t(pos)].get();
    newFile = f;
    if (f->UseCount() > 0) {
      // A file in use is shared only when neither its present holders nor the caller want it
      // exclusively. Its settings stay those of the first open, while an idle object takes the
      // caller's.
      if (f->Exclusive() || isExclusive) return -kErrAccessDenied;
    } else {
      f->SetExclusive(isExclusive);
      f->SetTemporary(isTemporary);
      f->SetHidden(isHidden);
      f->SetReadOnly(isReadOnly);
    }
    r = f->Open();
    if (r > 0) {
      isReadOnly = f->ReadOnly();
      isMarkedReadOnly = f->MarkedReadOnly();
    } else if (f->UseCount() == 0 && !isMemory) {
      // A disk object without handles is dropped after a failed open, and the caller's pointer
      // with it, since it would dangle. An in-memory object stays, because it holds the file's
      // contents.
      list.erase(list.begin() + pos);
      newFile = nullptr;
    }
    return r;
  }
  newFile = nullptr;
  // The list is the only place where an in-memory file exists, so a missing name cannot be opened.
  // A disk file gets a new object, which is registered only after its open succeeded.
  if (isMemory) return -kErrFileNotFound;
  std::unique_ptr<TKDBFile> f = MakeFile(TrimText(value), false);
  f->SetExclusive(isExclusive);
  f->SetTemporary(isTemporary);
  f->SetHidden(isHidden);
  f->SetReadOnly(isReadOnly);
  r = f->Open();
  if (r < 0) return r;
  isReadOnly = f->ReadOnly();
  isMarkedReadOnly = f->MarkedReadOnly();
  newFile = f.get();
  list.insert(list.begin() + pos, std::move(f));
  return r;
}

int TKDBFileRegistry::CloseFile(TKDBFile* existingFile, bool isMemory, int fileHandle) {
  if (!existingFile) return -kErrFileNotFound;
  std::unique_lock g(LockOf(isMemory));
  FileList& list = ListOf(isMemory);
  // Found by identity, not by name: an object this registry does not hold
  // (another registry's, or one already freed) is never looked into.
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const std::unique_ptr<TKDBFile>& f) { return f.get() == existingFile; });
  if (it == list.end() || existingFile->UseCount() == 0) return -kErrFileNotFound;
  existingFile->Close(fileHandle);
  if (existingFile->UseCount() == 0) {
    // After the last close a disk object leaves the list, but an in-memory one only when it is
    // temporary. Delete has to come before erase, which destroys the object.
    if (isMemory) {
      if (existingFile->Temporary()) {
        existingFile->Delete();
        list.erase(it);
      }
    } else {
      if (existingFile->Temporary()) existingFile->Delete();
      list.erase(it);
    }
  }
  return 0;
}

int TKDBFileRegistry::RenameFile(const std::string& value, bool isMemory,
                                 const std::string& newName) {
  if (!isMemory) NotifyDiskWrite(value);
  std::unique_lock g(LockOf(isMemory));
  FileList& list = ListOf(isMemory);
  int newPos;
  // Comes before the search for the old name, so a taken new name is refused even when the old one
  // is not registered.
  if (FindFile(newName, isMemory, newPos)) return -kErrAccessDenied;
  int pos;
  if (FindFile(value, isMemory, pos)) {
    TKDBFile* f = list[size_t(pos)].get();
    if (f->UseCount() > 0) return -kErrAccessDenied;
    int r = f->Rename(TrimText(newName));
    if (r < 0) return r;
    std::unique_ptr<TKDBFile> owned = std::move(list[size_t(pos)]);
    list.erase(list.begin() + pos);
    // The erase has shifted positions, so the first newPos may be wrong by one. Renaming A to D in
    // A, B, C first finds 3; with A taken out the right place is 2.
    FindFile(newName, isMemory, newPos);
    list.insert(list.begin() + newPos, std::move(owned));
    return r;
  }
  if (isMemory) return -kErrFileNotFound;
  // A disk file that nobody here has open has no object in the list; a temporary one does the work
  // and is never registered.
  TKDBPhysicalFile transient(TrimText(value));
  return transient.Rename(TrimText(newName));
}

int TKDBFileRegistry::DeleteFile(const std::string& value, bool isMemory) {
  if (!isMemory) NotifyDiskWrite(value);
  std::unique_lock g(LockOf(isMemory));
  FileList& list = ListOf(isMemory);
  int pos;
  if (FindFile(value, isMemory, pos)) {
    TKDBFile* f = list[size_t(pos)].get();
    // Open handles point at this object, so it may be erased only when its use count is 0. A
    // failed Delete leaves it registered.
    if (f->UseCount() > 0) return -kErrAccessDenied;
    int r = f->Delete();
    if (r < 0) return r;
    list.erase(list.begin() + pos);
    return r;
  }
  if (isMemory) return -kErrFileNotFound;
  TKDBPhysicalFile transient(TrimText(value));
  return transient.Delete();
}

void TKDBFileRegistry::GetFileNames(bool isMemory, const std::string& dirMask, bool includePath,
                                    bool includeExtensions, std::vector<std::string>& list) {
  list.clear();
  if (!isMemory) {
    ListFileNames(list, dirMask, includeExtensions);
    return;
  }
  std::shared_lock g(FMemoryLock);
  for (const auto& f : FMemoryFiles) {
    const std::string& name = f->FileName();
    // The mask is compared with the whole registered name, folder included, before the path or the
    // extension is cut off for the result.
    if (!WildcardMatch(name, dirMask, false, false)) continue;
    std::string dir = ExtractDirectoryPath(name);
    std::string file = name.substr(dir.size());
    if (!includeExtensions) file = StripFileExt(file);
    list.push_back(includePath ? dir + file : file);
  }
}

void TKDBFileRegistry::Reset() {
  // The one place that holds both list locks. Other code that needs both must take them in this
  // order too.
  std::unique_lock g1(FPhysicalLock);
  std::unique_lock g2(FMemoryLock);
  FPhysicalFiles.clear();
  FMemoryFiles.clear();
}

int TKDBFileRegistry::CopyToFile(TKDBFile* fromFile, int fromHandle, bool toIsMemory,
                                 const std::string& toName, int compression,
                                 const TKDBCopyFileEvent& onCopyFile, int progressPercent) {
  if (!fromFile) return -kErrFileNotFound;
  // The target is made before the source's section is taken: the registry's
  // list lock always comes before a file's section.
  TKDBFile* to = nullptr;
  int toHandle = CreateFile(toName, toIsMemory, to, false, false);
  if (toHandle < 0) return toHandle;
  // Closes the target also when the copy raises. It is declared before the section guards and so
  // destroyed after them: both sections are free again when CloseFile takes the list lock and
  // perhaps destroys the file object.
  struct Closer {
    TKDBFileRegistry& r;
    TKDBFile* f;
    bool mem;
    int h;
    ~Closer() { r.CloseFile(f, mem, h); }
  } closer{*this, to, toIsMemory, toHandle};
  TKDBFileSectionGuard fromSection(*fromFile);
  TKDBFileSectionGuard toSection(*to);
  CopyOut(Hooks(), *fromFile, fromHandle, *to, toHandle, compression, onCopyFile, progressPercent);
  return 0;
}

int TKDBFileRegistry::CopyToHandle(TKDBFile* fromFile, int fromHandle, TKDBFile* toFile,
                                   int toHandle, int compression,
                                   const TKDBCopyFileEvent& onCopyFile, int progressPercent) {
  if (!fromFile || !toFile) return -kErrFileNotFound;
  // Each copy method locks the file passed as its first argument first, so storing a file into
  // another and restoring it from there take the two sections in the same order. The target's
  // position is not moved, which lets copies follow one another in one file.
  TKDBFileSectionGuard fromSection(*fromFile);
  TKDBFileSectionGuard toSection(*toFile);
  CopyOut(Hooks(), *fromFile, fromHandle, *toFile, toHandle, compression, onCopyFile, progressPercent);
  return 0;
}

int TKDBFileRegistry::CopyFromFile(TKDBFile* toFile, int toHandle, bool fromIsMemory,
                                   const std::string& fromName,
                                   const TKDBCopyFileEvent& onCopyFile, int progressPercent) {
  if (!toFile) return -kErrFileNotFound;
  TKDBFile* from = nullptr;
  bool markedReadOnly = false, readOnly = true;
  int fromHandle = OpenFile(fromName, fromIsMemory, from, markedReadOnly, readOnly, true, false,
                            false);
  if (fromHandle < 0) return fromHandle;
  struct Closer {
    TKDBFileRegistry& r;
    TKDBFile* f;
    bool mem;
    int h;
    ~Closer() { r.CloseFile(f, mem, h); }
  } closer{*this, from, fromIsMemory, fromHandle};
  TKDBFileSectionGuard toSection(*toFile);
  TKDBFileSectionGuard fromSection(*from);
  // Its total of 0 keeps it to the first and the last report. The percentages come from steps,
  // whose total is known only after ReadMarker has told how many bytes are head.
  Progress progress(onCopyFile, toFile->FileName(), progressPercent, 0);
  progress.Start();
  int64_t size = from->GetFileSize();
  from->Seek(fromHandle, 0, kdbFromBeginning);
  bool compressed = ReadMarker(*from, fromHandle);
  if (compressed) size -= kMarkerSize + 1;
  Progress steps(onCopyFile, toFile->FileName(), progressPercent, size);
  toFile->Seek(toHandle, 0, kdbFromBeginning);
  auto put = [&](const void* p, int n) {
    if (toFile->Write(toHandle, p, n) != n) RaiseStorageError(kErrWriteError, toFile->FileName());
  };
  int64_t done = 0;
  std::vector<uint8_t> buffer(kChunk), packed, plain;
  if (compressed) {
    int32_t stored;
    while (ReadPackedChunk(Hooks(), *from, fromHandle, packed, plain, stored)) {
      if (!plain.empty()) put(plain.data(), int(plain.size()));
      // Progress counts stored bytes here, the length field included. In a compressed file of
      // 10,017 bytes the total is 10,000, and a chunk of 3,996 bytes adds 4,000, which is 40
      // percent.
      done += stored + 4;
      steps.Advance(done);
    }
  } else {
    for (;;) {
      int n = from->Read(fromHandle, buffer.data(), kChunk);
      if (n < 0) RaiseStorageError(kErrReadError, from->FileName());
      if (n > 0) put(buffer.data(), n);
      done += n;
      steps.Advance(done);
      if (n < kChunk) break;
    }
  }
  // The target ends with the copy: nothing of an older, longer file stays.
  put(nullptr, 0);
  progress.Finish();
  return 0;
}

int TKDBFileRegistry::CopyFromHandle(TKDBFile* toFile, int toHandle, TKDBFile* fromFile,
                                     int fromHandle, int64_t totalBytes,
                                     const TKDBCopyFileEvent& onCopyFile, int progressPercent) {
  if (!fromFile || !toFile) return -kErrFileNotFound;
  TKDBFileSectionGuard toSection(*toFile);
  TKDBFileSectionGuard fromSection(*fromFile);
  Progress progress(onCopyFile, toFile->FileName(), progressPercent, totalBytes);
  progress.Start();
  bool compressed = ReadMarker(*fromFile, fromHandle);
  toFile->Seek(toHandle, 0, kdbFromBeginning);
  auto put = [&](const void* p, int n) {
    if (toFile->Write(toHandle, p, n) != n) RaiseStorageError(kErrWriteError, toFile->FileName());
  };
  int64_t written = 0;
  std::vector<uint8_t> buffer(kChunk), packed, plain;
  // The loop stops at totalBytes and reads nothing beyond it, because another copy may follow in
  // the source. A compressed copy of an empty file is only its 17 bytes, which ReadMarker has
  // already passed.
  while (written < totalBytes) {
    if (compressed) {
      int32_t stored;
      if (!ReadPackedChunk(Hooks(), *fromFile, fromHandle, packed, plain, stored)) break;
      if (!plain.empty()) put(plain.data(), int(plain.size()));
      written += int64_t(plain.size());
    } else {
      int want = int(std::min<int64_t>(kChunk, totalBytes - written));
      int n = fromFile->Read(fromHandle, buffer.data(), want);
      if (n < 0) RaiseStorageError(kErrReadError, fromFile->FileName());
      if (n == 0) break;
      put(buffer.data(), n);
      written += n;
    }
    progress.Advance(written);
  }
  // As in CopyFromFile, the empty write ends the target at its current position.
  put(nullptr, 0);
  progress.Finish();
  return 0;
}

int TKDBFileRegistry::SkipFromHandle(TKDBFile* fromFile, int fromHandle, int64_t totalBytes) {
  if (!fromFile) return -kErrFileNotFound;
  TKDBFileSectionGuard fromSection(*fromFile);
  bool compressed = ReadMarker(*fromFile, fromHandle);
  int64_t passed = 0;
  std::vector<uint8_t> buffer(kChunk), packed, plain;
  while (passed < totalBytes) {
    if (compressed) {
      // Packed chunks tell only their stored length, so each one must be unpacked to learn how
      // much of totalBytes it covers. The position ends where CopyFromHandle would have left it.
      int32_t stored;
      if (!ReadPackedChunk(Hooks(), *fromFile, fromHandle, packed, plain, stored)) break;
      passed += int64_t(plain.size());
    } else {
      int want = int(std::min<int64_t>(kChunk, totalBytes - passed));
      int n = fromFile->Read(fromHandle, buffer.data(), want);
      if (n <= 0) break;
      passed += n;
    }
  }
  return 0;
}

}  // namespace kdb
