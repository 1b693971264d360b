#pragma once
// Thin wrappers over the operating system: files by engine name, byte-range
// locks, clock, threads, the last system error and its engine code, GUIDs.
//
// File names are engine paths (CP1252, "\" delimiter); every wrapper maps
// them with ResolveNativePath (kdb_paths.h), so a name finds its file
// whatever the case of the name on disk. A handle is the system's file
// descriptor; kInvalidFileHandle means failure. Failures are reported by
// the result; the error stays for LastOSError and OSErrorToEngineCode.
//
// Sharing. An open is either shared (for reading and writing) or exclusive,
// and the modes conflict between processes and between two opens in one
// process. They are kept with open-file-description read locks on two
// reserved bytes far below every lock the engine takes (record, table,
// semaphore and lock-file bytes all lie in the top 2^32 bytes of the 63-bit
// offset space):
//   kShareLockByte      every open holds it;
//   kExclusiveLockByte  an exclusive open holds it as well.
// A shared open fails when another open holds the exclusive byte; an
// exclusive open fails when another open holds the share byte. Each takes
// its bytes before it looks, so of two racing opens at least one sees the
// other. Only read locks are used, so read-only handles can be exclusive too.
//
// Byte-range locks are open-file-description write locks (read locks on a
// handle opened read-only): they conflict between processes and between
// handles, never wait, and go with the handle when it is closed. Two locks
// on the same handle never conflict; the file layer's in-process lock list
// provides that.

#include <cstdint>
#include <string>
#include <string_view>

namespace kdb {

using TKDBFileHandle = int;
inline constexpr TKDBFileHandle kInvalidFileHandle = -1;

inline constexpr int64_t kShareLockByte = INT64_C(0x4000000000000000);
inline constexpr int64_t kExclusiveLockByte = kShareLockByte + 1;

// Opens an existing file for reading (ReadOnly) or reading and writing,
// shared unless Exclusive. Temporary and Hidden are hints the native file
// system has no use for.
TKDBFileHandle OpenFileByName(std::string_view Name, bool ReadOnly, bool Exclusive,
                              bool Temporary, bool Hidden);
// Creates or empties the file, for reading and writing, not shared. A
// Temporary file must not exist yet: its name is never reused and a link
// in its place is never followed (the temporary folder is shared with
// other users), and it is readable by its owner only.
TKDBFileHandle CreateFileByName(std::string_view Name, bool Temporary, bool Hidden);
// Makes an empty file only when no file of that name exists, atomically
// between processes, and closes it again: 1 when this call made it, 0 when
// it existed already, -1 on any other failure (LastOSError).
int CreateNewFileByName(std::string_view Name);

bool CloseFileHandle(TKDBFileHandle Handle);
// The end of the file moves to the current position.
bool TruncateFileHandle(TKDBFileHandle Handle);
// Writes the file's data through to the disk.
bool FlushFileHandle(TKDBFileHandle Handle);
// Origin 0 start, 1 current position, 2 end. Returns the new position, -1
// on failure.
int64_t SeekFileHandle(TKDBFileHandle Handle, int Origin, int64_t Distance);
// Bytes transferred, -1 on failure.
int32_t ReadFileHandle(TKDBFileHandle Handle, void* Buffer, int32_t Count);
int32_t WriteFileHandle(TKDBFileHandle Handle, const void* Buffer, int32_t Count);
// The same at an offset, one system call each and the file position left
// alone, so handles that share a descriptor never race on it.
int32_t ReadFileHandleAt(TKDBFileHandle Handle, int64_t Offset, void* Buffer, int32_t Count);
int32_t WriteFileHandleAt(TKDBFileHandle Handle, int64_t Offset, const void* Buffer, int32_t Count);
// The end of the file moves to Size.
bool TruncateFileHandleAt(TKDBFileHandle Handle, int64_t Size);
// Non-blocking exclusive lock of Length (> 0) bytes from Offset.
bool LockFileRange(TKDBFileHandle Handle, int64_t Offset, int64_t Length);
bool UnlockFileRange(TKDBFileHandle Handle, int64_t Offset, int64_t Length);

bool DeleteFileByName(std::string_view Name);
// Fails when New names another existing file; a change of case only is a
// rename of the same file.
bool MoveFileByName(std::string_view OldName, std::string_view NewName);
// 1 read-only (nobody may write it: no write permission bit at all),
// 0 writable, -1 when it does not exist.
int FileIsReadOnly(std::string_view Name);
// True when a file (not a folder) of that name exists; a link to nothing
// counts as a file, since it occupies the name.
bool FileExistsByName(std::string_view Name);
// Whether the open file lies on a local file system (false when that
// cannot be told). A network share may answer from a cache of its own, and
// a mapped read of it that fails (a dropped connection) is a bus error,
// not an error returned.
bool OnLocalFileSystem(TKDBFileHandle Handle);

// The system's millisecond counter (monotonic, wraps at 2^32).
uint32_t CurrentTickCount();
constexpr uint32_t TicksBetween(uint32_t Start, uint32_t Stop) { return Stop - Start; }
// Lets another ready thread run.
void YieldTimeSlice();
uint32_t CurrentThreadIdentifier();

// The error of the calling thread's last failed wrapper (an errno value),
// 0 when none failed yet.
int LastOSError();
// Engine error codes of system errors:
//   ENOENT ENOTDIR                              11010 file or path not found
//   EMFILE ENFILE                               11012 too many open files
//   EACCES EPERM EROFS EEXIST EISDIR ELOOP
//   ETXTBSY EBUSY EAGAIN (sharing violation)    11013 access denied
//   EBADF                                       11014 invalid handle
//   ENOMEM                                      11016 out of memory
//   ENODEV ENXIO                                11023 invalid device
//   EXDEV                                       11025 not the same device
//   anything else                               11047 unknown error
int OSErrorToEngineCode(int OSError);
inline int OSErrorToEngineCode() { return OSErrorToEngineCode(LastOSError()); }

// A new random GUID in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// (upper-case hexadecimal, 38 characters).
std::string NewGUIDText();

}  // namespace kdb
