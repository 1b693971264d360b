#include "engine/storage/kdb_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/lib/kdb_paths.h"
#include "engine/storage/kdb_file_registry.h"

namespace kdb {

namespace {

// Locks on disk: an exclusive open-file-description lock per range.  Such a
// lock belongs to the open file, not to the process, so closing some other
// descriptor of the same file never drops it, and it goes when the file closes.
bool OFDLock(int fd, int64_t offset, int64_t length, short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(length);
  fl.l_pid = 0;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

// ---- TKDBFile ----------------------------------------------------------------

TKDBFile::TKDBFile(std::string fileName) : FFileName(std::move(fileName)) {
  FLocksList.reserve(8192);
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

TKDBFile::HandleEntry* TKDBFile::FindHandle(int fileHandle) {
  for (auto& h : FHandlesList)
    if (h.handle == fileHandle) return &h;
  return nullptr;
}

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

int64_t TKDBFile::Seek(int fileHandle, int64_t position, int from) {
  std::lock_guard g(FFileSection);
  HandleEntry* h = FindHandle(fileHandle);
  if (!h) return 0;
  switch (from) {
    case kdbFromBeginning: h->position = position; break;
    case kdbFromCurrent: h->position += position; break;
    case kdbFromEnd: h->position = GetFileSize() + position; break;
    default: break;
  }
  return h->position;
}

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

bool TKDBFile::ListLock(int64_t offset, int64_t lockLength) {
  if (lockLength <= 0) return false;
  int64_t end = offset + (lockLength - 1);
  size_t index;
  if (FindLock(offset, index)) return false;
  if (index > 0 && FLocksList[index - 1].end >= offset) return false;
  if (index < FLocksList.size() && FLocksList[index].start <= end) return false;
  if (FLocksList.size() == FLocksList.capacity()) FLocksList.reserve(FLocksList.capacity() + 1024);
  FLocksList.insert(FLocksList.begin() + std::ptrdiff_t(index), LockEntry{offset, end, lockLength});
  return true;
}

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

bool TKDBFile::Unlock(int64_t offset, int64_t) {
  std::lock_guard g(FLockSection);
  int64_t removed;
  return ListUnlock(offset, removed);
}

// ---- TKDBMemoryFile ----------------------------------------------------------

TKDBMemoryFile::TKDBMemoryFile(std::string fileName) : TKDBFile(std::move(fileName)) {}

TKDBMemoryFile::~TKDBMemoryFile() = default;

void TKDBMemoryFile::ResizeFileBuffer(int64_t newSize) {
  std::lock_guard g(FFileSection);
  if (newSize <= 0) {
    FFileBuffers.clear();
    FFileBufferSize = 0;
    return;
  }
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
  int64_t oldSize = FFileSize;
  int n = TKDBFile::Write(fileHandle, buffer, numBytes);
  if (n < 0) return n;
  int64_t newPos = FindHandle(fileHandle)->position;
  if (n == 0) {
    // Truncation or extension: the bytes beyond the old end must read as
    // zeros, so clear what a shrink leaves behind in the kept chunks.
    if (newPos < oldSize) {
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

TKDBPhysicalFile::~TKDBPhysicalFile() {
  CloseDescriptor();
}

void TKDBPhysicalFile::CloseDescriptor() {
  if (FPhysicalHandle > 0) {
    ::close(FPhysicalHandle - 1);  // drops the share lock and every range lock
    FPhysicalHandle = 0;
  }
  std::lock_guard g(FLockSection);
  FLocksList.clear();
}

bool TKDBPhysicalFile::DiskFileExists(const std::string& fileName) {
  struct stat st;
  std::string native = ResolveNativePath(fileName);
  return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// The share mode of an open: the whole-file lock every opener of the file
// takes, shared for a shared open, exclusive for an exclusive one.  It is
// tied to the open file, so other processes see it until the file closes.
int TakeShareLock(int fd, bool exclusive) {
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
  int err = errno;
  if (err == EWOULDBLOCK || err == EAGAIN) return -kdbErrFileAccessDenied;
  return -StorageOSErrorCode(err);
}

}  // namespace

int TKDBPhysicalFile::CreateNew() {
  std::lock_guard g(FFileSection);
  if (FPhysicalHandle > 0) CloseDescriptor();
  FHandlesList.clear();
  std::string native = ResolveNativePath(FFileName);
  // Never truncate before the share lock is held: another process may have
  // the file open, and emptying it under that process would lose its data.
  // A temporary file gets a name others can guess in a folder others can
  // write: it must be new, never a link planted there, and private.
  int fd = FTemporary
               ? ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
               : ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -StorageOSErrorCode(errno);
  int r = TakeShareLock(fd, true);
  if (r < 0) {
    ::close(fd);
    return r;
  }
  if (::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return -StorageOSErrorCode(err);
  }
  FPhysicalHandle = fd + 1;
  FReadOnly = false;
  FMarkedReadOnly = false;
  FExclusive = true;
  FFileSize = 0;
  return AddHandle();
}

int TKDBPhysicalFile::Open() {
  std::lock_guard g(FFileSection);
  if (FHandlesList.empty() || FPhysicalHandle == 0) {
    FMarkedReadOnly = false;
    std::string native = ResolveNativePath(FFileName);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return -kdbErrFileNotFound;
    // The read-only attribute: nobody may write the file.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      FReadOnly = true;
      FMarkedReadOnly = true;
    }
    int fd = ::open(native.c_str(), (FReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) {
      if (FReadOnly) return -StorageOSErrorCode(errno);
      // A file that cannot be opened for writing is used read-only.
      fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return -StorageOSErrorCode(errno);
      FReadOnly = true;
    }
    int r = TakeShareLock(fd, FExclusive);
    if (r < 0) {
      ::close(fd);
      return r;
    }
    FPhysicalHandle = fd + 1;
  }
  return AddHandle();
}

void TKDBPhysicalFile::Close(int fileHandle) {
  std::lock_guard g(FFileSection);
  TKDBFile::Close(fileHandle);
  if (FHandlesList.empty()) CloseDescriptor();
}

int TKDBPhysicalFile::Rename(const std::string& newName) {
  std::lock_guard g(FFileSection);
  std::string from = ResolveNativePath(FFileName);
  std::string to = ResolveNativePath(newName);
  if (::rename(from.c_str(), to.c_str()) != 0) return -StorageOSErrorCode(errno);
  FFileName = newName;
  return 0;
}

int TKDBPhysicalFile::Delete() {
  std::lock_guard g(FFileSection);
  std::string native = ResolveNativePath(FFileName);
  if (::unlink(native.c_str()) != 0) return -StorageOSErrorCode(errno);
  return 0;
}

int64_t TKDBPhysicalFile::GetFileSize() {
  std::lock_guard g(FFileSection);
  if (FPhysicalHandle == 0) return 0;
  struct stat st;
  if (::fstat(FPhysicalHandle - 1, &st) != 0) return 0;
  return int64_t(st.st_size);
}

int TKDBPhysicalFile::Read(int fileHandle, void* buffer, int numBytes) {
  std::lock_guard g(FFileSection);
  HandleEntry* h = FindHandle(fileHandle);
  if (!h || FPhysicalHandle == 0 || numBytes < 0 || h->position < 0) return -1;
  auto* out = static_cast<uint8_t*>(buffer);
  int done = 0;
  while (done < numBytes) {
    ssize_t r = ::pread(FPhysicalHandle - 1, out + done, size_t(numBytes - done),
                        off_t(h->position + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      h->position += done;
      return -1;
    }
    if (r == 0) break;
    done += int(r);
  }
  h->position += done;
  return done;
}

int TKDBPhysicalFile::Write(int fileHandle, const void* buffer, int numBytes) {
  std::lock_guard g(FFileSection);
  HandleEntry* h = FindHandle(fileHandle);
  if (!h || FPhysicalHandle == 0 || numBytes < 0 || h->position < 0) return -1;
  if (numBytes == 0) {
    if (::ftruncate(FPhysicalHandle - 1, off_t(h->position)) != 0) return -1;
    return 0;
  }
  auto* in = static_cast<const uint8_t*>(buffer);
  int done = 0;
  while (done < numBytes) {
    ssize_t r = ::pwrite(FPhysicalHandle - 1, in + done, size_t(numBytes - done),
                         off_t(h->position + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      h->position += done;
      return -1;
    }
    done += int(r);
  }
  h->position += done;
  return done;
}

bool TKDBPhysicalFile::Flush(int) {
  std::lock_guard g(FFileSection);
  if (FPhysicalHandle == 0) return false;
  return ::fdatasync(FPhysicalHandle - 1) == 0;
}

int64_t TKDBPhysicalFile::Seek(int fileHandle, int64_t position, int from) {
  return TKDBFile::Seek(fileHandle, position, from);
}

bool TKDBPhysicalFile::Lock(int64_t offset, int64_t lockLength) {
  std::lock_guard g(FFileSection);
  std::lock_guard l(FLockSection);
  if (FPhysicalHandle == 0) return false;
  // Other users of this process first, then other processes.
  if (!ListLock(offset, lockLength)) return false;
  if (!OFDLock(FPhysicalHandle - 1, offset, lockLength, FReadOnly ? F_RDLCK : F_WRLCK)) {
    int64_t removed;
    ListUnlock(offset, removed);
    return false;
  }
  return true;
}

bool TKDBPhysicalFile::Unlock(int64_t offset, int64_t) {
  std::lock_guard g(FFileSection);
  std::lock_guard l(FLockSection);
  int64_t length;
  if (!ListUnlock(offset, length)) return false;
  // Release exactly what was taken: the length held in the list.
  if (FPhysicalHandle != 0) OFDLock(FPhysicalHandle - 1, offset, length, F_UNLCK);
  return true;
}

// ---- TKDBEngineFile ----------------------------------------------------------

TKDBEngineFile::TKDBEngineFile() = default;

TKDBEngineFile::~TKDBEngineFile() {
  try {
    CloseFile();
  } catch (...) {
  }
}

void TKDBEngineFile::RaiseError(int code) const {
  RaiseStorageError(code, ProperFileName(), ProperDatabaseName());
}

void TKDBEngineFile::CheckResult(int result) const {
  if (result < 0) RaiseError(-result);
}

void TKDBEngineFile::OpenFile() {
  if (!Exists()) RaiseError(kdbErrFileNotFound);
  FMarkedReadOnly = false;
  TKDBFile* base = nullptr;
  int r = GetFileRegistry().OpenFile(FFileName, FInMemory, base, FMarkedReadOnly, FReadOnly,
                                     FExclusive, FTemporary, FHidden);
  CheckResult(r);
  FBaseFile = base;
  FHandle = r;
  FIsOpen = true;
}

void TKDBEngineFile::CreateFile() {
  TKDBFile* base = nullptr;
  int r = GetFileRegistry().CreateFile(FFileName, FInMemory, base, FTemporary, FHidden);
  CheckResult(r);
  FBaseFile = base;
  FHandle = r;
  FReadOnly = false;
  FMarkedReadOnly = false;
  FIsOpen = true;
}

void TKDBEngineFile::CloseFile() {
  if (FHandle > 0 && FBaseFile) {
    TKDBFile* base = FBaseFile;
    int handle = FHandle;
    FBaseFile = nullptr;
    FHandle = 0;
    GetFileRegistry().CloseFile(base, FInMemory, handle);
  }
  FIsOpen = false;
}

void TKDBEngineFile::DeleteFile() {
  CheckResult(GetFileRegistry().DeleteFile(FFileName, FInMemory));
}

void TKDBEngineFile::RenameFile(const std::string& newName) {
  CheckResult(GetFileRegistry().RenameFile(FFileName, FInMemory, newName));
  FFileName = newName;
}

void TKDBEngineFile::CopyToFile(const std::string& newName, int compression,
                                const TKDBCopyFileEvent& onCopyFile, int progressPercent) {
  CheckResult(GetFileRegistry().CopyToFile(FBaseFile, FHandle, FInMemory, newName, compression,
                                           onCopyFile, progressPercent));
}

void TKDBEngineFile::CopyFromFile(const std::string& fromName,
                                  const TKDBCopyFileEvent& onCopyFile, int progressPercent) {
  CheckResult(GetFileRegistry().CopyFromFile(FBaseFile, FHandle, FInMemory, fromName, onCopyFile,
                                             progressPercent));
}

void TKDBEngineFile::CopyTo(TKDBEngineFile& engineFile, int compression,
                            const TKDBCopyFileEvent& onCopyFile, int progressPercent) {
  CheckResult(GetFileRegistry().CopyToHandle(FBaseFile, FHandle, engineFile.FBaseFile,
                                             engineFile.FHandle, compression, onCopyFile,
                                             progressPercent));
}

void TKDBEngineFile::CopyFrom(TKDBEngineFile& engineFile, int64_t totalBytes,
                              const TKDBCopyFileEvent& onCopyFile, int progressPercent) {
  CheckResult(GetFileRegistry().CopyFromHandle(FBaseFile, FHandle, engineFile.FBaseFile,
                                               engineFile.FHandle, totalBytes, onCopyFile,
                                               progressPercent));
}

void TKDBEngineFile::SkipFrom(TKDBEngineFile& engineFile, int64_t totalBytes) {
  CheckResult(
      GetFileRegistry().SkipFromHandle(engineFile.FBaseFile, engineFile.FHandle, totalBytes));
}

int TKDBEngineFile::Read(void* buffer, int numBytes, bool ignoreLessBytes) {
  if (!FBaseFile) RaiseError(kdbErrReadError);
  int n = FBaseFile->Read(FHandle, buffer, numBytes);
  if (n < 0 || (n != numBytes && !ignoreLessBytes)) RaiseError(kdbErrReadError);
  return n;
}

int TKDBEngineFile::ReadString(std::string& buffer, bool ignoreLessBytes) {
  uint8_t len = 0;
  if (!FBaseFile || FBaseFile->Read(FHandle, &len, 1) != 1) RaiseError(kdbErrReadError);
  buffer.assign(len, '\0');
  int n = len ? FBaseFile->Read(FHandle, buffer.data(), len) : 0;
  if (n < 0) RaiseError(kdbErrReadError);
  if (n != len && !ignoreLessBytes) RaiseError(kdbErrReadError);
  buffer.resize(size_t(n));
  return n;
}

void TKDBEngineFile::Write(const void* buffer, int numBytes) {
  if (!FBaseFile) RaiseError(kdbErrWriteError);
  int n = FBaseFile->Write(FHandle, buffer, numBytes);
  if (n != numBytes) RaiseError(kdbErrWriteError);
}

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
  TKDBFileSectionGuard g(*FBaseFile);
  int64_t pos = Seek(0, kdbFromCurrent);
  int64_t size = Seek(0, kdbFromEnd);
  Seek(pos, kdbFromBeginning);
  return size;
}

bool TKDBEngineFile::Exists() {
  return GetFileRegistry().FileExists(FFileName, FInMemory, FHidden);
}

bool TKDBEngineFile::LockRegion(int64_t offset, int64_t lockLength, bool lockIt) {
  if (!FBaseFile) return false;
  return lockIt ? FBaseFile->Lock(offset, lockLength) : FBaseFile->Unlock(offset, lockLength);
}

void TKDBEngineFile::LockFile() {
  if (FBaseFile) FBaseFile->EnterSection();
}

void TKDBEngineFile::UnlockFile() {
  if (FBaseFile) FBaseFile->LeaveSection();
}

}  // namespace kdb
