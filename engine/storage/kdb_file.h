#pragma once
// Files of the engine, in two layers.
//
// TKDBFile is the shared file object: one per distinct file name in a file
// registry (kdb_file_registry.h; one per engine), which creates, finds and
// frees it.
// It owns the storage (a disk file for TKDBPhysicalFile, 64 KiB memory chunks
// for TKDBMemoryFile, the tables of the in-memory database "Memory"), numbers
// its opens with handles that each keep their own position, and keeps the list
// of byte ranges locked through it.  Its operations return counts, handles or
// minus an engine error code; they never raise.
//
// TKDBEngineFile is the per-user file: a name and open flags bound, through its
// engine's registry, to one handle of a shared TKDBFile.  It raises engine
// errors naming the file's proper name.
//
// Byte-range locks never wait and fail on any overlap with a range held through
// the same shared file, so sessions of one process exclude each other as
// processes do.  On disk the same range is also locked with an
// open-file-description lock, so other processes contend too; closing the file
// releases them.  An exclusive open keeps every other process out of the file.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kdb {

class TKDBNameWatch;

// Raises the engine error `code` with the table (file) and database names as
// its context.  The one routine the storage files raise through.
[[noreturn]] void RaiseStorageError(int code, const std::string& tableName = {},
                                    const std::string& databaseName = {});

// The engine code of an operating-system error number, kept pending for the
// engine error that reports it.
int StorageOSErrorCode(int osError);

// Seek origins.
enum : int { kdbFromBeginning = 0, kdbFromCurrent = 1, kdbFromEnd = 2 };

// Tests stop a process at a chosen write: the hook runs before every write
// and every cut that reaches a disk file (table files, journals, lock
// files), with the file's name.  None is set outside tests.
using TKDBDiskWriteHook = void (*)(const std::string& fileName);
void SetDiskWriteHook(TKDBDiskWriteHook hook);
void NotifyDiskWrite(const std::string& fileName);

class TKDBJournal;

class TKDBFile {
 public:
  explicit TKDBFile(std::string fileName);
  virtual ~TKDBFile();
  TKDBFile(const TKDBFile&) = delete;
  TKDBFile& operator=(const TKDBFile&) = delete;

  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool v) { FExclusive = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool v) { FTemporary = v; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool v) { FHidden = v; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& v) { FFileName = v; }
  int UseCount() const;

  virtual int64_t GetFileSize();
  // Empties (or makes) the storage and opens it: a handle, or minus the code.
  virtual int CreateNew();
  // Opens the storage: a handle, or minus the code.
  virtual int Open();
  // Closes one handle; a handle that is not open is ignored.
  virtual void Close(int fileHandle);
  virtual int Rename(const std::string& newName);
  virtual int Delete();
  // Bytes transferred at the handle's position, which advances; -1 on failure.
  // Write of 0 bytes sets the end of the file at the handle's position.
  virtual int Read(int fileHandle, void* buffer, int numBytes);
  virtual int Write(int fileHandle, const void* buffer, int numBytes);
  virtual bool Flush(int fileHandle);
  // New position; 0 for a handle that is not open.
  virtual int64_t Seek(int fileHandle, int64_t position, int from);
  // Lock or release a byte range; never waits.  Unlock matches the range by its
  // start offset alone.
  virtual bool Lock(int64_t offset, int64_t lockLength);
  virtual bool Unlock(int64_t offset, int64_t lockLength);
  // Releases the two ranges that start at first and at second (first below
  // second), as two Unlocks would; false, and nothing released, unless both
  // are held. With no other range of this file between them, one call to
  // the system releases both and the bytes between, which no lock of this
  // open file holds.
  virtual bool UnlockPair(int64_t first, int64_t second);
  // Whether Lock of the range would be refused now (a lock of any session
  // or process overlaps it), asked without taking it: one look instead of a
  // lock and an unlock, and no-one else looking meanwhile finds it taken.
  virtual bool RangeHeld(int64_t offset, int64_t lockLength);
  // One lock of any session or process that overlaps the range: its first
  // byte in `start` and its length in `length` (0: to the end of the file);
  // false when none does.  Which one, when several do, is not said.
  virtual bool HeldLockIn(int64_t offset, int64_t lockLength, int64_t& start, int64_t& length);
  // Opens or closes a handle's mapped window: the caller holds a lock that
  // keeps every other process from writing or cutting the file until it
  // closes the window. Opening one with measure checks the file's size and
  // maps what it holds; without, the mapping stays as it is, which the
  // caller may ask only when it knows no other process cut the file since
  // it was last measured (this process drops its mapping before any cut of
  // its own). Reads through that handle inside the window come from the
  // mapping. Nothing here for files without a mapping.
  virtual void SetMappedWindow(int fileHandle, bool open, bool measure) {
    (void)fileHandle, (void)open, (void)measure;
  }
  // The bytes [position, position + numBytes) in place, where Read through
  // that handle would copy them from the mapping; null where it would not
  // (nothing is read then, the position stays). The bytes stay mapped, even
  // if the mapping moves or goes meanwhile, until UnpinMapped: a reader
  // loads its buffers straight from them instead of copying them first.
  virtual const uint8_t* PinMapped(int fileHandle, int64_t position, int numBytes) {
    (void)fileHandle, (void)position, (void)numBytes;
    return nullptr;
  }
  virtual void UnpinMapped() {}
  // Read at the handle's position as Read, for a pass over many blocks
  // that may read each of them once: copied with one call, where touching
  // each mapped page for the first time costs more; bytes that passes
  // read again and again (a table scanned over and over) come from the
  // mapping once they have been read that way twice, their pages then
  // mapped for good.
  virtual int ReadPass(int fileHandle, void* buffer, int numBytes) {
    return Read(fileHandle, buffer, numBytes);
  }
  // The bytes at position as they lie in the mapping, pinned as PinMapped
  // pins them, where ReadPass would take them from the mapping; else null
  // (nothing is counted then: the pass reads them with ReadPass).
  virtual const uint8_t* PinPass(int fileHandle, int64_t position, int numBytes) {
    (void)fileHandle, (void)position, (void)numBytes;
    return nullptr;
  }
  // Whether the file's name still leads to this open file. A file on disk
  // that was removed, or whose name another file took, while it was open
  // answers false; files without a name on disk always answer true.
  virtual bool StillUnderItsName() { return true; }

  // The file section: held around a seek and the transfer that follows it.
  // Re-entrant for the holding thread.
  void EnterSection() { FFileSection.lock(); }
  void LeaveSection() { FFileSection.unlock(); }

 protected:
  struct HandleEntry {
    int handle;
    int64_t position;
    // Inside a window no other process can change or cut the file, so
    // reads may come from its mapping.
    bool mappedWindow = false;
  };
  struct LockEntry {
    int64_t start;
    int64_t end;  // start + length - 1
    int64_t length;
  };

  HandleEntry* FindHandle(int fileHandle);
  // Adds a handle at position 0 and returns its number.
  int AddHandle();
  // The in-process lock list alone.
  bool ListLock(int64_t offset, int64_t lockLength);
  // The list refuses the range (an invalid one or an overlap); else `index`
  // is where it would go.
  bool ListRefuses(int64_t offset, int64_t lockLength, size_t& index) const;
  // The in-process list's entry that overlaps the range, if any.
  bool ListOverlap(int64_t offset, int64_t lockLength, LockEntry& entry) const;
  // Removes the range that starts at offset; its length in `removed`.
  bool ListUnlock(int64_t offset, int64_t& removedLength);
  // Every range still held, for a storage that must release them.
  std::vector<LockEntry> HeldLocks();

  std::mutex FLockSection;                // guards the lock list
  std::recursive_mutex FFileSection;      // guards handles, positions, size, storage
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;
  std::string FFileName;                  // engine file name ("\" paths)
  int64_t FFileSize = 0;                  // logical size (base and memory kinds)
  std::vector<LockEntry> FLocksList;      // locked ranges, sorted by start
  std::vector<HandleEntry> FHandlesList;  // open handles, in order of opening
  int FLastHandle = 0;                    // last handle number issued

  // Binary search by start offset: true when an entry starts exactly there;
  // else `index` is where it would go.
  bool FindLock(int64_t offset, size_t& index) const;
};

// The in-memory storage of the database "Memory": 65,536-byte chunks that are
// never given back except when the file is emptied.
class TKDBMemoryFile : public TKDBFile {
 public:
  static constexpr int64_t kChunkSize = 65536;
  explicit TKDBMemoryFile(std::string fileName);
  ~TKDBMemoryFile() override;

  int64_t FileBufferSize() const { return FFileBufferSize; }
  void ResizeFileBuffer(int64_t newSize);

  int CreateNew() override;
  int Read(int fileHandle, void* buffer, int numBytes) override;
  int Write(int fileHandle, const void* buffer, int numBytes) override;

 private:
  std::vector<std::unique_ptr<uint8_t[]>> FFileBuffers;  // the chunks
  int64_t FFileBufferSize = 0;                           // bytes allocated
};

// A disk file.  Every open of the object shares one descriptor; positions stay
// per handle (reads and writes are positioned).
class TKDBPhysicalFile : public TKDBFile {
 public:
  explicit TKDBPhysicalFile(std::string fileName);
  ~TKDBPhysicalFile() override;

  int64_t GetFileSize() override;
  int CreateNew() override;
  int Open() override;
  void Close(int fileHandle) override;
  int Rename(const std::string& newName) override;
  int Delete() override;
  int Read(int fileHandle, void* buffer, int numBytes) override;
  int Write(int fileHandle, const void* buffer, int numBytes) override;
  bool Flush(int fileHandle) override;
  int64_t Seek(int fileHandle, int64_t position, int from) override;
  bool Lock(int64_t offset, int64_t lockLength) override;
  bool Unlock(int64_t offset, int64_t lockLength) override;
  bool UnlockPair(int64_t first, int64_t second) override;
  bool RangeHeld(int64_t offset, int64_t lockLength) override;
  bool HeldLockIn(int64_t offset, int64_t lockLength, int64_t& start, int64_t& length) override;
  void SetMappedWindow(int fileHandle, bool open, bool measure) override;
  const uint8_t* PinMapped(int fileHandle, int64_t position, int numBytes) override;
  void UnpinMapped() override;
  int ReadPass(int fileHandle, void* buffer, int numBytes) override;
  const uint8_t* PinPass(int fileHandle, int64_t position, int numBytes) override;
  bool StillUnderItsName() override;

  // True when a file (not a folder) of the engine name exists on disk.
  static bool DiskFileExists(const std::string& fileName);

  // Files at least this large, while opened exclusively, are read through a
  // read-only mapping (see Read).
  static constexpr int64_t kMapMinimumSize = 65536;
  bool Mapped() const { return FMap != nullptr; }

 private:
  void CloseDescriptor();
  // Maps (or grows the mapping to) the whole file as it is now; no mapping
  // when that fails or the file is small.
  void Remap();
  void Unmap();
  int FPhysicalHandle = 0;  // descriptor + 1 while open, 0 when closed
  // The read mapping: no other process can cut an exclusively opened file
  // short beneath it, and this object drops it before cutting the file
  // itself.  Reads past its end go to the file; after a number of those
  // the mapping grows to the file's new size.
  uint8_t* FMap = nullptr;
  int64_t FMapLength = 0;
  // Readers holding pinned bytes (PinMapped); while there are any, a
  // mapping that is dropped or moved is only set aside, and unmapped when
  // the last one lets go.
  int FMapPins = 0;
  std::vector<std::pair<uint8_t*, int64_t>> FRetiredMaps;
  void RetireMap();
  // Passes that read each part of the file (kPassPart bytes) with a call
  // since the mapping was made; from kPassesBeforeMapped on, a pass reads
  // the part from the mapping (see ReadPass).
  static constexpr int64_t kPassPart = 65536;
  static constexpr uint8_t kPassesBeforeMapped = 2;
  std::vector<uint8_t> FPassReads;
  // Whether a pass takes numBytes at position from the mapping (counting
  // the pass over parts it does not, where asked).
  bool PassFromMapping(const HandleEntry& h, int64_t position, int numBytes, bool count);
  static constexpr int kReadsBeforeRemap = 64;
  int FReadsPastMap = kReadsBeforeRemap - 1;
  // Whether the file lies on a local file system, asked once (0 unknown).
  int FLocalFileSystem = 0;
  // The system's path of the open file and its device and inode, noted
  // when the descriptor was opened (for StillUnderItsName).
  void NoteIdentity();
  std::string FNativePath;
  uint64_t FDevice = 0;
  uint64_t FInode = 0;
  // A watch of that path's name (see kdb_name_watch.h), made at the first
  // check, and the number it gave when the name was last found leading
  // to this file: while it gives the same, the name is not looked up.
  bool FNameWatchAsked = false;
  std::shared_ptr<TKDBNameWatch> FNameWatch;
  uint64_t FNameFoundAt = 0;
};

class TKDBFileRegistry;

// Progress of a file copy: the file's name and the whole percent done.
using TKDBCopyFileEvent = std::function<void(const std::string& fileName, uint16_t percentDone)>;

// The per-user file.  Calling order: construct, set the name and flags,
// OpenFile or CreateFile, reads and writes, CloseFile (the destructor closes).
// Every file of an engine goes through that engine's registry, which must
// outlive it; the default registry serves files used outside any engine.
class TKDBEngineFile {
 public:
  TKDBEngineFile();
  explicit TKDBEngineFile(TKDBFileRegistry& registry);
  virtual ~TKDBEngineFile();
  TKDBEngineFile(const TKDBEngineFile&) = delete;
  TKDBEngineFile& operator=(const TKDBEngineFile&) = delete;

  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool v) { FInMemory = v; }
  TKDBFile* BaseFile() const { return FBaseFile; }
  int Handle() const { return FHandle; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool v) { FExclusive = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& v) { FFileName = v; }
  bool IsOpen() const { return FIsOpen; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool v) { FTemporary = v; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool v) { FHidden = v; }
  // The journal that keeps what this file's writes overwrite while one of
  // its batches is open (table files of tables on disk), or null.
  TKDBJournal* Journal() const { return FJournal; }
  void SetJournal(TKDBJournal* journal) { FJournal = journal; }
  // This file's mapped window (see TKDBFile::SetMappedWindow).
  void SetMappedWindow(bool open, bool measure) {
    if (FIsOpen && FBaseFile) FBaseFile->SetMappedWindow(FHandle, open, measure);
  }
  // See TKDBFile::PinMapped and UnpinMapped; every pin that answered
  // non-null is let go once.
  const uint8_t* PinMappedAt(int64_t offset, int numBytes) {
    return FIsOpen && FBaseFile ? FBaseFile->PinMapped(FHandle, offset, numBytes) : nullptr;
  }
  const uint8_t* PinPassAt(int64_t offset, int numBytes) {
    return FIsOpen && FBaseFile ? FBaseFile->PinPass(FHandle, offset, numBytes) : nullptr;
  }
  void UnpinMapped() {
    if (FBaseFile) FBaseFile->UnpinMapped();
  }
  // See TKDBFile::StillUnderItsName; true while the file is not open.
  bool StillUnderItsName() const { return !FIsOpen || !FBaseFile || FBaseFile->StillUnderItsName(); }

  // The name errors carry: the file name here, the table's name in table files.
  virtual std::string ProperFileName() const { return FFileName; }
  // The database name errors carry; none here.
  virtual std::string ProperDatabaseName() const { return {}; }

  // Raises 11010 when the file does not exist, else the registry's failure.
  // ReadOnly goes in as the request and comes back as the mode obtained.
  virtual void OpenFile();
  virtual void CloseFile();
  // Creates or empties the file, opened exclusively.
  virtual void CreateFile();
  // Makes the file, empty and closed, only when none of that name exists:
  // between processes on disk only one caller is told true, and a file that
  // exists is never emptied.  Within one process for in-memory files.
  bool CreateNewFile();
  virtual void DeleteFile();
  virtual void RenameFile(const std::string& newName);
  virtual void CopyToFile(const std::string& newName, int compression,
                          const TKDBCopyFileEvent& onCopyFile, int progressPercent);
  virtual void CopyFromFile(const std::string& fromName, const TKDBCopyFileEvent& onCopyFile,
                            int progressPercent);
  virtual void CopyTo(TKDBEngineFile& engineFile, int compression,
                      const TKDBCopyFileEvent& onCopyFile, int progressPercent);
  virtual void CopyFrom(TKDBEngineFile& engineFile, int64_t totalBytes,
                        const TKDBCopyFileEvent& onCopyFile, int progressPercent);
  virtual void SkipFrom(TKDBEngineFile& engineFile, int64_t totalBytes);
  // Bytes read; raises 9217 on a short read unless ignoreLessBytes.
  virtual int Read(void* buffer, int numBytes, bool ignoreLessBytes);
  // A length byte, then that many characters.
  virtual int ReadString(std::string& buffer, bool ignoreLessBytes);
  // Raises 9218 on a short write.  0 bytes sets the end of file at the position.
  virtual void Write(const void* buffer, int numBytes);
  virtual void Flush();

  bool LockRegion(int64_t offset, int64_t lockLength, bool lockIt);
  // See TKDBFile::UnlockPair.
  bool UnlockRegionPair(int64_t first, int64_t second);
  // See TKDBFile::RangeHeld; true while the file is not open.
  bool RegionHeld(int64_t offset, int64_t lockLength);
  // See TKDBFile::HeldLockIn; while the file is not open, the whole range.
  bool HeldLockIn(int64_t offset, int64_t lockLength, int64_t& start, int64_t& length);
  // A length byte (at most 255), then that many characters.
  void WriteString(const std::string& buffer);
  int64_t Seek(int64_t position, int from);
  int64_t GetPos();
  // The size; the position is left where it was.
  int64_t GetSize();
  bool Exists();
  // Enter and leave the base file's section (nothing when closed).
  void LockFile();
  void UnlockFile();
  // Seek and transfer under the file's section, so that another session's
  // seek on the shared file never comes between the two.  Read raises 9217
  // on a short read, Write 9218 on a short write.  Every write of a table
  // file goes through WriteAt, where its journal sees it first.
  void ReadAt(int64_t offset, void* buffer, int numBytes);
  // journaled: the caller's journal batch has just taken what this write
  // overwrites (TKDBJournal::BeforeWrites over this very range); the
  // journal is not asked again.
  void WriteAt(int64_t offset, const void* buffer, int numBytes, bool journaled = false);
  // The bytes at offset for a pass over many blocks: a positioned read,
  // or the mapping where passes read them before (see TKDBFile::ReadPass);
  // the count read (short at the end of the file).
  // The caller holds the file's section.
  int ReadPassAt(int64_t offset, void* buffer, int numBytes);

  // Clean images: what this file's reads found in it while no-one else can
  // write it (its table's write lock, one hold of it), kept so that the
  // journal can take a before-image from memory instead of reading the
  // file again.  Only bytes as read from the file are kept, never a
  // cache's form of them; any write of this file, the end of the hold and
  // a new hold forget them all, so a kept byte always equals the file's.
  // The hold: nonzero and unique while the table's write lock is held by
  // this session, 0 when images must not be kept (the default).
  virtual uint64_t CleanImageHold() const { return 0; }
  // Keeps what was just read at offset (nothing outside a hold, or beyond
  // a bound on the memory kept); true when kept.
  bool KeepCleanImage(int64_t offset, const void* bytes, int numBytes);
  // The same for bytes the caller writes in place: room for numBytes at
  // offset, zeroed, or null when KeepCleanImage would keep nothing.  The
  // caller fills it at once, or gives it back with DropNewestCleanImage
  // (bytes it could not give exactly must never stand as the file's).
  uint8_t* CleanImageRoom(int64_t offset, int numBytes);
  void DropNewestCleanImage();
  // Copies [offset, offset + numBytes) from the images kept in the current
  // hold; false (and nothing promised in buffer) when they do not cover it.
  bool TakeCleanImage(int64_t offset, void* buffer, int numBytes);
  // Whether TakeCleanImage would give [offset, offset + numBytes): bytes the
  // file holds, so a write of them cannot make it longer.
  bool CleanImageCovers(int64_t offset, int numBytes) const;
  // Where bytes, about to be written at offset, differ from what the file
  // holds there: the smallest span [first, first + count) of them holding
  // every byte that differs (count 0: none does).  False, with the whole
  // range as the span, when the images kept in the current hold do not
  // cover it.  A write of the span alone then leaves the file exactly as a
  // write of every byte would, and its journal keeps less.
  bool ChangedSpan(int64_t offset, const void* bytes, int numBytes, int& first, int& count) const;
  // A buffered file's header as this session last read it from the file or
  // wrote it there, at offset 0; any other write of the file forgets it.
  // Its owner's change detection drops it (FreeBuffers) when another
  // session wrote the table since, so under a later hold it is still what
  // the file holds, and TakeCleanImage gives a header's before-image from
  // it instead of reading the file again.
  void NoteHeaderOnFile(const void* bytes, int numBytes);
  void ForgetHeaderOnFile() { FHeaderOnFile.clear(); }
  // Whether images kept under the lock held now exist, for ChangedSpan.
  bool HasCleanImagesOfThisHold() const {
    const uint64_t hold = CleanImageHold();
    return hold != 0 && hold == FCleanImageHold;
  }
  void ForgetCleanImages();

 protected:
  [[noreturn]] void RaiseError(int code) const;
  void CheckResult(int result) const;

  TKDBFileRegistry& FRegistry;   // the registry of the engine the file belongs to
  bool FInMemory = false;        // the file lives in the in-memory database
  TKDBFile* FBaseFile = nullptr; // borrowed from the registry while open
  std::string FFileName;
  int FHandle = 0;               // handle within the base file, 0 when closed
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FIsOpen = false;
  bool FTemporary = false;
  bool FHidden = false;
  TKDBJournal* FJournal = nullptr;  // borrowed from the table that owns the file
  struct TCleanImage {
    int64_t Offset;
    std::vector<uint8_t> Bytes;
  };
  // Kept in hold FCleanImageHold: the first FCleanImageCount entries.  The
  // entries after them are forgotten ones whose memory the next images
  // reuse: a shared change keeps a dozen images and forgets them all, and
  // allocating each anew would cost more than copying it.
  std::vector<TCleanImage> FCleanImages;
  size_t FCleanImageCount = 0;
  // The kept image holding the byte at `at`, or null.
  const TCleanImage* CleanImageAt(int64_t at) const;
  // The entry for a new image of numBytes at offset, counted as kept, its
  // bytes still to be set; null when none may be kept (see KeepCleanImage).
  TCleanImage* NextCleanImage(int64_t offset, int numBytes);
  size_t FCleanImageBytes = 0;
  uint64_t FCleanImageHold = 0;
  std::vector<uint8_t> FHeaderOnFile;  // see NoteHeaderOnFile; empty when not known
};

// Holds a file's section for a scope.
class TKDBFileSectionGuard {
 public:
  explicit TKDBFileSectionGuard(TKDBFile& f) : FFile(f) { FFile.EnterSection(); }
  ~TKDBFileSectionGuard() { FFile.LeaveSection(); }
  TKDBFileSectionGuard(const TKDBFileSectionGuard&) = delete;
  TKDBFileSectionGuard& operator=(const TKDBFileSectionGuard&) = delete;

 private:
  TKDBFile& FFile;
};

}  // namespace kdb
