#include "engine/lib/kdb_os.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/random.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "engine/lib/kdb_paths.h"

namespace kdb {

namespace {

thread_local int tLastError = 0;

// Records errno as the thread's last error and passes a failure result on.
template <class T>
T Fail(T result) {
  tLastError = errno;
  return result;
}

template <class T>
T FailWith(int error, T result) {
  errno = error;
  return Fail(result);
}

bool SetLock(int fd, short type, int64_t offset, int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when an open file description other than fd's holds any lock on
// the byte at offset; errno set and false when the test itself fails.
bool OtherHolds(int fd, int64_t offset, bool& failed) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  failed = fcntl(fd, F_OFD_GETLK, &fl) != 0;
  return !failed && fl.l_type != F_UNLCK;
}

// Takes the sharing bytes of a fresh handle (see the header). On failure
// the handle is closed and the error recorded: EAGAIN, a sharing
// violation, when another open holds the byte that excludes this one.
TKDBFileHandle TakeSharing(int fd, bool exclusive) {
  int error = 0;
  auto take = [&](int64_t offset) {
    if (error == 0 && !SetLock(fd, F_RDLCK, offset, 1)) error = errno;
  };
  auto check = [&](int64_t offset) {
    if (error != 0) return;
    bool failed = false;
    if (OtherHolds(fd, offset, failed))
      error = EAGAIN;
    else if (failed)
      error = errno;
  };
  if (exclusive) {
    take(kExclusiveLockByte);
    take(kShareLockByte);
    check(kShareLockByte);
  } else {
    take(kShareLockByte);
    check(kExclusiveLockByte);
  }
  if (error == 0) return fd;
  close(fd);
  return FailWith(error, kInvalidFileHandle);
}

}  // namespace

TKDBFileHandle OpenFileByName(std::string_view Name, bool ReadOnly, bool Exclusive, bool, bool) {
  const std::string path = ResolveNativePath(Name);
  const int fd = open(path.c_str(), (ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return Fail(kInvalidFileHandle);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    return FailWith(error, kInvalidFileHandle);
  }
  return TakeSharing(fd, Exclusive);
}

TKDBFileHandle CreateFileByName(std::string_view Name, bool Temporary, bool) {
  const std::string path = ResolveNativePath(Name);
  // Not O_TRUNC: a file that another open shares must not be emptied
  // before the sharing check refuses this one.
  const int fd = Temporary
                     ? open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                     : open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(kInvalidFileHandle);
  if (TakeSharing(fd, true) == kInvalidFileHandle) return kInvalidFileHandle;
  if (ftruncate(fd, 0) != 0) {
    const int error = errno;
    close(fd);
    return FailWith(error, kInvalidFileHandle);
  }
  return fd;
}

int CreateNewFileByName(std::string_view Name) {
  const std::string path = ResolveNativePath(Name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : Fail(-1);
  close(fd);
  return 1;
}

bool CloseFileHandle(TKDBFileHandle Handle) {
  return close(Handle) == 0 ? true : Fail(false);
}

bool TruncateFileHandle(TKDBFileHandle Handle) {
  const off_t pos = lseek(Handle, 0, SEEK_CUR);
  if (pos < 0) return Fail(false);
  return ftruncate(Handle, pos) == 0 ? true : Fail(false);
}

bool FlushFileHandle(TKDBFileHandle Handle) { return fsync(Handle) == 0 ? true : Fail(false); }

int64_t SeekFileHandle(TKDBFileHandle Handle, int Origin, int64_t Distance) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (Origin < 0 || Origin > 2) return FailWith(EINVAL, int64_t{-1});
  const off_t pos = lseek(Handle, static_cast<off_t>(Distance), kWhence[Origin]);
  return pos < 0 ? Fail(int64_t{-1}) : static_cast<int64_t>(pos);
}

namespace {

// Repeats a transfer until Count bytes moved, a read met the end of the file
// (step answers 0) or an error other than an interruption; step(done)
// moves what is left from offset done on.
template <class Step>
int32_t TransferAll(int32_t Count, Step step) {
  int32_t done = 0;
  while (done < Count) {
    const ssize_t n = step(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(-1);
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

}  // namespace

int32_t ReadFileHandle(TKDBFileHandle Handle, void* Buffer, int32_t Count) {
  if (Count < 0) return FailWith(EINVAL, -1);
  auto* p = static_cast<char*>(Buffer);
  return TransferAll(Count, [&](int32_t done) {
    return read(Handle, p + done, static_cast<size_t>(Count - done));
  });
}

int32_t WriteFileHandle(TKDBFileHandle Handle, const void* Buffer, int32_t Count) {
  if (Count < 0) return FailWith(EINVAL, -1);
  const auto* p = static_cast<const char*>(Buffer);
  return TransferAll(Count, [&](int32_t done) {
    return write(Handle, p + done, static_cast<size_t>(Count - done));
  });
}

int32_t ReadFileHandleAt(TKDBFileHandle Handle, int64_t Offset, void* Buffer, int32_t Count) {
  if (Count < 0 || Offset < 0) return FailWith(EINVAL, -1);
  auto* p = static_cast<char*>(Buffer);
  return TransferAll(Count, [&](int32_t done) {
    return pread(Handle, p + done, static_cast<size_t>(Count - done),
                 static_cast<off_t>(Offset + done));
  });
}

int32_t WriteFileHandleAt(TKDBFileHandle Handle, int64_t Offset, const void* Buffer, int32_t Count) {
  if (Count < 0 || Offset < 0) return FailWith(EINVAL, -1);
  const auto* p = static_cast<const char*>(Buffer);
  return TransferAll(Count, [&](int32_t done) {
    return pwrite(Handle, p + done, static_cast<size_t>(Count - done),
                  static_cast<off_t>(Offset + done));
  });
}

bool TruncateFileHandleAt(TKDBFileHandle Handle, int64_t Size) {
  if (Size < 0) return FailWith(EINVAL, false);
  return ftruncate(Handle, static_cast<off_t>(Size)) == 0 ? true : Fail(false);
}

bool LockFileRange(TKDBFileHandle Handle, int64_t Offset, int64_t Length) {
  if (Length <= 0 || Offset < 0) return FailWith(EINVAL, false);
  if (SetLock(Handle, F_WRLCK, Offset, Length)) return true;
  // A handle opened for reading can only hold read locks (a write lock on
  // it fails with EBADF); they still keep writers out.
  if (errno != EBADF) return Fail(false);
  return SetLock(Handle, F_RDLCK, Offset, Length) ? true : Fail(false);
}

bool UnlockFileRange(TKDBFileHandle Handle, int64_t Offset, int64_t Length) {
  if (Length <= 0 || Offset < 0) return FailWith(EINVAL, false);
  return SetLock(Handle, F_UNLCK, Offset, Length) ? true : Fail(false);
}

bool DeleteFileByName(std::string_view Name) {
  const std::string path = ResolveNativePath(Name);
  return unlink(path.c_str()) == 0 ? true : Fail(false);
}

namespace {

// A rename cannot cross file systems (a private folder for work tables on
// another device than the data folder): copy the file to its new name, make
// the copy durable, then remove the original. A failure removes the partial
// copy and leaves the original where it was.
bool MoveAcrossDevices(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return Fail(false);
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
    close(in);
    return FailWith(error, false);
  }
  const int out =
      open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    const int error = errno;
    close(in);
    return FailWith(error, false);
  }
  int error = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out, buffer.data() + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        error = errno;
        break;
      }
      done += put;
    }
    if (error != 0) break;
  }
  if (error == 0 && fsync(out) != 0) error = errno;
  if (close(out) != 0 && error == 0) error = errno;
  close(in);
  if (error == 0 && unlink(from.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(to.c_str());
    return FailWith(error, false);
  }
  return true;
}

}  // namespace

bool MoveFileByName(std::string_view OldName, std::string_view NewName) {
  const std::string from = ResolveNativePath(OldName);
  const std::string existing = ResolveNativePath(NewName);
  // The target keeps the name as written, inside its resolved folder.
  const std::string newName = NormalizePathSeparators(NewName);
  const std::string newDir = ExtractDirectoryPath(newName);
  const std::string to = (newDir.empty() ? std::string() : ResolveNativePath(newDir)) +
                   EngineToNativePath(std::string_view(newName).substr(newDir.size()));

  struct stat a, b;
  if (lstat(from.c_str(), &a) != 0) return Fail(false);
  const bool sameEntry = lstat(existing.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
                         a.st_ino == b.st_ino;
  if (sameEntry) {
    // Only the case of the name changes (or nothing at all).
    if (from == to) return true;
    return rename(from.c_str(), to.c_str()) == 0 ? true : Fail(false);
  }
  if (lstat(existing.c_str(), &b) == 0) return FailWith(EEXIST, false);
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EXDEV) return MoveAcrossDevices(from, to);
  if (errno != EINVAL && errno != ENOSYS) return Fail(false);
  // A file system without no-replace renames: the check above has to do.
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EXDEV) return MoveAcrossDevices(from, to);
  return Fail(false);
}

int FileIsReadOnly(std::string_view Name) {
  const std::string path = ResolveNativePath(Name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail(-1);
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

bool OnLocalFileSystem(TKDBFileHandle Handle) {
  struct statfs fs {};
  if (::fstatfs(Handle, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
      return false;
    default:
      return true;
  }
}

bool FileExistsByName(std::string_view Name) {
  const std::string path = ResolveNativePath(Name);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

uint32_t CurrentTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u +
                      static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void YieldTimeSlice() { sched_yield(); }

uint32_t CurrentThreadIdentifier() { return static_cast<uint32_t>(gettid()); }

int LastOSError() { return tLastError; }

int OSErrorToEngineCode(int OSError) {
  switch (OSError) {
    case ENOENT:
    case ENOTDIR:
      return 11010;
    case EMFILE:
    case ENFILE:
      return 11012;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case ELOOP:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return 11013;
    case EBADF:
      return 11014;
    case ENOMEM:
      return 11016;
    case ENODEV:
    case ENXIO:
      return 11023;
    case EXDEV:
      return 11025;
    default:
      return 11047;
  }
}

std::string NewGUIDText() {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No kernel source of randomness: the library's, still unpredictable.
      std::random_device rd;
      for (; got < sizeof b; ++got) b[got] = static_cast<unsigned char>(rd());
    }
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

}  // namespace kdb
