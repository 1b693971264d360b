#pragma once
// The engine's registry of open files: one shared file object (TKDBFile) per
// file name, in two sorted lists, disk files and the in-memory files of the
// database "Memory".  Every engine manager owns one; files opened outside any
// engine (the file layer on its own) go through DefaultFileRegistry().  Two
// engines in one process therefore share no file object: each sees the
// other's disk files as another process would (the byte-range locks and the
// exclusive open work between them as between processes), each has its own
// "Memory", and one engine's reset leaves the other's files alone.  Names compare trimmed and without regard to
// case.  Engine files (TKDBEngineFile) create, open, close, rename, delete and
// copy only through it; it decides all sharing.  Results are a handle (> 0),
// 0, or minus an engine error code that the caller raises.
//
// A disk file object lives while it has open handles.  An in-memory file keeps
// its contents in the registry until it is deleted, renamed, or the registry is
// reset, so an in-memory table outlives the cursors that opened it.
//
// Compressed copy format (integers little-endian):
//
//   offset  width  content
//   0       16     MD5 digest of "KDB_COMP": marks a compressed copy
//   16      1      compression level used
//   17      4      length n of the first compressed chunk (Int32)
//   21      n      zlib stream of the next up to 65,536 bytes of the source
//   ...            further length and chunk pairs, one per 65,536 source bytes
//
// No terminator and no total size.  A source whose size is an exact multiple of
// 65,536 ends with a full chunk: an empty chunk is never written, because a
// reader of a handle stops once it has the uncompressed size it was told and
// would leave such a chunk unread in front of whatever follows.
//
// Lock order: a list's lock before a file's section, never the other way.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine/storage/kdb_file.h"

namespace kdb {

// The 16-byte marker in front of a compressed copy.
const uint8_t* CompressedCopyMarker();

class TKDBStorageHooks;

class TKDBFileRegistry {
 public:
  TKDBFileRegistry();
  ~TKDBFileRegistry();
  TKDBFileRegistry(const TKDBFileRegistry&) = delete;
  TKDBFileRegistry& operator=(const TKDBFileRegistry&) = delete;

  // Bisection search of a list; takes no lock (the caller holds it).  Not
  // found: indexPos is where the name would go.
  bool FindFile(const std::string& value, bool isMemory, int& indexPos) const;
  bool FileExists(const std::string& value, bool isMemory, bool isHidden);
  // TempDirectory + the first five digits of the thread id + n + Extension,
  // for the first n = 0, 1, 2 ... that names no existing file.
  std::string GetTempFileName(const std::string& tempDirectory, const std::string& extension,
                              bool isMemory, bool isHidden);
  // Clears `list` and adds the names matching a file mask: files on disk (with
  // or without their extensions), or the registered in-memory files in list
  // order, with their folder and extension as asked.
  void GetFileNames(bool isMemory, const std::string& dirMask, bool includePath,
                    bool includeExtensions, std::vector<std::string>& list);

  int CreateFile(const std::string& value, bool isMemory, TKDBFile*& newFile, bool isTemporary,
                 bool isHidden);
  int OpenFile(const std::string& value, bool isMemory, TKDBFile*& newFile,
               bool& isMarkedReadOnly, bool& isReadOnly, bool isExclusive, bool isTemporary,
               bool isHidden);
  int CloseFile(TKDBFile* existingFile, bool isMemory, int fileHandle);
  int RenameFile(const std::string& value, bool isMemory, const std::string& newName);
  int DeleteFile(const std::string& value, bool isMemory);

  int CopyToFile(TKDBFile* fromFile, int fromHandle, bool toIsMemory, const std::string& toName,
                 int compression, const TKDBCopyFileEvent& onCopyFile, int progressPercent);
  int CopyFromFile(TKDBFile* toFile, int toHandle, bool fromIsMemory, const std::string& fromName,
                   const TKDBCopyFileEvent& onCopyFile, int progressPercent);
  // As CopyToFile, into an open target at its current position.
  int CopyToHandle(TKDBFile* fromFile, int fromHandle, TKDBFile* toFile, int toHandle,
                   int compression, const TKDBCopyFileEvent& onCopyFile, int progressPercent);
  // Reads one stored copy of totalBytes uncompressed bytes from the source's
  // position and writes it from the start of the target.
  int CopyFromHandle(TKDBFile* toFile, int toHandle, TKDBFile* fromFile, int fromHandle,
                     int64_t totalBytes, const TKDBCopyFileEvent& onCopyFile, int progressPercent);
  // Moves the source's position past one stored copy of totalBytes bytes.
  int SkipFromHandle(TKDBFile* fromFile, int fromHandle, int64_t totalBytes);

  // Compression of copies goes through the engine's hooks; without them the
  // built-in zlib streams are used.  The hooks must outlive the registry's use.
  void SetHooks(const TKDBStorageHooks* hooks) { FHooks = hooks; }
  const TKDBStorageHooks& Hooks() const;

  // Frees every file object (every in-memory file is gone).  Whoever resets
  // makes sure no engine file still holds one of them.
  void Reset();

  // Number of registered objects (for checks).
  int Count(bool isMemory);

 private:
  using FileList = std::vector<std::unique_ptr<TKDBFile>>;
  FileList& ListOf(bool isMemory) { return isMemory ? FMemoryFiles : FPhysicalFiles; }
  const FileList& ListOf(bool isMemory) const { return isMemory ? FMemoryFiles : FPhysicalFiles; }
  std::shared_mutex& LockOf(bool isMemory) { return isMemory ? FMemoryLock : FPhysicalLock; }
  std::unique_ptr<TKDBFile> MakeFile(const std::string& name, bool isMemory) const;

  FileList FPhysicalFiles;      // disk files with open handles, by name
  FileList FMemoryFiles;        // in-memory files, by name
  std::shared_mutex FPhysicalLock;
  std::shared_mutex FMemoryLock;
  const TKDBStorageHooks* FHooks = nullptr;  // the engine's hooks, borrowed
};

// The registry of files opened outside any engine manager.  An engine's own
// files never go through it.
TKDBFileRegistry& DefaultFileRegistry();

}  // namespace kdb
