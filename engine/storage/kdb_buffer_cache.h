#pragma once
// The buffer cache of a table file.  A buffered file is an engine file laid
// out as a fixed header followed by equal-sized numbered blocks; block N (from
// 1) starts at HeaderSize + (N - 1) x IOBlockSize.  The cache hands out one
// buffer per block number, reads missing blocks (several at once on read-ahead),
// keeps changed blocks until its owner flushes, writes each run of adjacent
// changed blocks with one write (an exclusive file also joins runs a few
// clean bytes apart, writing those bytes back as the file holds them), and
// bounds its size by the engine's settings.
// Buffers are found by number through a hash table; changed buffers wait on
// the write list, so a flush never looks at the clean ones.
//
// Eviction of an exclusive file (outside transactions): a miss that finds no
// clean buffer near the old end of the list writes the changed buffers of the
// oldest quarter of the list in one go and reuses one of them; newer changes
// stay, so a block changed again and again is written as it ages out, not at
// every miss.  Every such write goes through the journal's batch held since
// the last full flush (kdb_journal.h), so which blocks go out early changes
// nothing of what a killed process leaves.  Branch pages of an index are
// passed over a few times before they may go (TKDBBuffer::KeptLonger).
//
// Change scopes (exclusive tables, outside transactions): a table that keeps
// its writes until close opens a scope around each record change instead of
// writing everything before it.  Inside the scope the cache remembers every
// buffer the change fetches: one that held unwritten changes with a copy of
// its contents as they were, a clean one (or one the change appends) as
// "on disk".  Those buffers are neither written nor evicted until the scope
// ends, so a failed change can be undone exactly: the copies go back, the
// clean ones are dropped (the file still holds them), and the kind puts its
// header back.  Other changed buffers may still be written to make room.
//
// Buffers fetched with GetBuffer are on loan and go back with PutBuffer exactly
// once.  GetBuffer answers false when, on a miss, the owner's change detection
// found the table changed by another process and dropped every buffer; the
// caller then releases what it holds and starts its walk again.
//
// Read-ahead: a miss may read the blocks the reader is about to ask for in
// the same read.  Such a block stands in for a miss of its own, so in a
// shared file its first hit takes the owner's read lock as that miss would
// have: a change another process made since the read is detected there,
// never served from the earlier read.
//
// The cache has no lock of its own: one owner (the table manager), serialised
// by its callers, uses it.  Every seek-and-transfer runs in the file's section.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/kdb_file.h"

namespace kdb {

class TKDBBitmap;
class TKDBBuffer;
enum class TKDBFileKind;

// The reader asking for a block: the cursor, whose navigation knows how far
// a read may usefully run ahead. The file layer sees only this.
class TKDBBufferReader {
 public:
  // How many records (blocks of a BLOB) a miss may read in one run in the
  // direction of travel (1 forward, 2 backward); 1 reads only the one asked.
  virtual int ReadAheadRecordCount(int direction) = 0;
  virtual int ReadAheadBlockCount(int direction) = 0;
  // The buffers of a kind one miss has just loaded from the file (more than
  // one, each loaded afresh), while they are still in the cache: a reader
  // may check them together rather than one by one as it comes to them.
  virtual void LoadedRun(TKDBFileKind kind, TKDBBuffer* const* buffers, int count) {
    (void)kind, (void)buffers, (void)count;
  }
  // True while the reader walks over blocks of a kind it reads once in
  // passing (a scan from leaf to leaf): a miss then copies them with a
  // positioned read instead of loading them from the file's mapping.
  virtual bool ReadsOnce(TKDBFileKind kind) const {
    (void)kind;
    return false;
  }

 protected:
  ~TKDBBufferReader() = default;
};
class TKDBBufferedFile;

// The three kinds of table files.
enum class TKDBFileKind : int { Data, Index, Blob };

// What a buffered file needs of the table that owns it (the table manager).
class TKDBBufferedFileOwner {
 public:
  virtual ~TKDBBufferedFileOwner() = default;
  virtual std::string TableName() const = 0;
  virtual std::string ProperDatabaseName() const { return {}; }
  // The registry the table's files go through: their engine's.  The default
  // registry serves a table used outside any engine.
  virtual TKDBFileRegistry& FileRegistry() const;
  // The table has been written to (by this session since it opened it).
  virtual void MarkWrittenTo() = 0;
  virtual bool WrittenTo() const = 0;
  virtual bool InTransaction() const { return false; }
  // Session settings.
  virtual bool ForceBufferFlush() const { return false; }
  virtual bool StrictChangeDetection() const { return false; }
  // The table's write-lock hold while this session holds it on a shared
  // table, else 0 (see TKDBEngineFile::CleanImageHold).
  virtual uint64_t CleanImageHold() const { return 0; }
  // False while the session only reads under its write lock after a change
  // was written (the cursor finding its place again): pages it merely
  // passes need no image of what the file holds.
  virtual bool KeepsCleanImages() const { return true; }
  // On a cache miss: the cursor takes the table's read lock unless it holds it
  // (which runs change detection).  False when the table had changed: every
  // buffer has then been dropped.
  virtual bool ReadLockForMiss(TKDBBufferReader* cursor) = 0;
  // The cursor's predicted run of blocks for read-ahead.
  virtual int CursorReadAheadCount(TKDBBufferReader* cursor, TKDBFileKind kind, int direction) {
    (void)cursor, (void)kind, (void)direction;
    return 1;
  }
  // The engine's buffer settings of a kind: bytes and count.
  virtual void BufferSettings(TKDBFileKind kind, int64_t& maxSize, int& maxCount) const = 0;
  // The engine's limits.
  virtual int64_t MaximumFileSize() const { return 128000000000LL; }
  virtual int32_t MaximumNumRecords() const { return 1000000000; }
  // Table encryption, in place over a whole buffer.
  virtual bool Encrypted() const { return false; }
  virtual void Encrypt(uint8_t* buffer, int size) { (void)buffer, (void)size; }
  virtual void Decrypt(uint8_t* buffer, int size) { (void)buffer, (void)size; }
};

// One cached block.
class TKDBBuffer {
 public:
  explicit TKDBBuffer(TKDBBufferedFile& owner);
  virtual ~TKDBBuffer();
  TKDBBuffer(const TKDBBuffer&) = delete;
  TKDBBuffer& operator=(const TKDBBuffer&) = delete;

  TKDBBufferedFile& BufferedFile() const { return FBufferedFile; }
  uint8_t* Buffer() { return FBuffer.data(); }
  const uint8_t* Buffer() const { return FBuffer.data(); }
  int UseCount() const { return FUseCount; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool v) { FIsDirty = v; }
  bool WriteFlag() const { return FWriteFlag; }
  void SetWriteFlag(bool v) { FWriteFlag = v; }
  bool ReadFlag() const { return FReadFlag; }
  void SetReadFlag(bool v) { FReadFlag = v; }
  TKDBBuffer* NextBuffer() const { return FNextBuffer; }
  TKDBBuffer* PrevBuffer() const { return FPrevBuffer; }
  void SetNextBuffer(TKDBBuffer* b) { FNextBuffer = b; }
  void SetPrevBuffer(TKDBBuffer* b) { FPrevBuffer = b; }
  int32_t Number() const { return FNumber; }
  void SetNumber(int32_t n) { FNumber = n; }
  int Size() const { return FSize; }
  void SetSize(int size);

  // Dirty flag, number and the smaller of both sizes of bytes.
  virtual void Copy(const TKDBBuffer& toCopy);
  // Copies Size bytes in (and marks dirty) or out.
  virtual void CopyBuffer(const uint8_t* bufferToCopy);
  virtual void CopyToBuffer(uint8_t* bufferToCopyTo) const;
  // Zero-fills the contents and clears the three flags.
  virtual void Initialize(int definitionPos);
  // Loads the block's bytes as read from the file, unless the buffer is in
  // use, dirty or marked to skip this read (that mark is then cleared).
  // `readBuffer` holds IOBlockSize bytes and may be changed in place.
  virtual void Read(uint8_t* readBuffer);
  // Stores the block's bytes for writing (IOBlockSize bytes) and clears the
  // write and dirty flags.
  virtual void Write(uint8_t* writeBuffer);
  virtual bool IsEqualTo(const TKDBBuffer& toCompare) const;
  virtual bool IsEqualToBuffer(const uint8_t* bufferToCompare) const;
  // The block's bytes as Write would store them (IOBlockSize bytes into
  // zeroed memory), the buffer left as it is; false where a kind cannot
  // (enciphered tables, BLOB blocks).
  virtual bool EncodeClean(uint8_t* out) const {
    (void)out;
    return false;
  }
  // True when a load keeps the block's bytes as they are, so that a buffer
  // just loaded encodes back to exactly what the file holds without
  // encoding and comparing it.
  virtual bool LoadsExactly() const { return false; }
  // True when every change of the contents clears FFileExact at once, so
  // that a clean buffer in use still encodes to the file's bytes; else a
  // holder may change it before it marks it changed.
  virtual bool ExactWhileInUse() const { return false; }
  // True for a buffer that an exclusive file's eviction passes over a few
  // times before it may go: one the table comes back to from many places
  // (the branch pages of an index, which every descent goes through), kept
  // while the blocks read once (leaves, records) come and go.
  virtual bool KeptLonger() const { return false; }

  // Set by a reader that has checked the contents as loaded (a record
  // against its checksum); every load or copy into the buffer clears it, so
  // that a check costs once per load, not once per read.
  bool ContentChecked() const { return FContentChecked; }
  void SetContentChecked() { FContentChecked = true; }

  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void ClearUseCount() { FUseCount = 0; }

 protected:
  friend class TKDBBufferedFile;
  // True when Read should load (and clears a pending skip mark otherwise).
  bool ShouldLoad();

  TKDBBufferedFile& FBufferedFile;  // owning file
  bool FIsDirty = false;            // changed since read or written
  bool FWriteFlag = false;          // queued on the write list
  bool FReadFlag = false;           // skip the next load (written during that read)
  int FUseCount = 0;                // holders between GetBuffer and PutBuffer
  int32_t FNumber = 0;              // block number
  std::vector<uint8_t> FBuffer;     // contents
  int FSize = 0;                    // logical size used by copy and compare
  TKDBBuffer* FNextBuffer = nullptr;  // towards the least recently used end
  TKDBBuffer* FPrevBuffer = nullptr;  // towards the most recently used end
  uint32_t FChangeMark = 0;         // the change scope that last fetched it
  bool FReadAhead = false;          // read ahead of its turn, not handed out since
  // Shared files: EncodeClean gives exactly the bytes the file held when the
  // buffer was loaded (compared then) or written.  Worth anything only
  // while the buffer is clean; anything that changes it otherwise clears it.
  bool FFileExact = false;
  uint64_t FImagedHold = 0;         // the write-lock hold that kept its image
  bool FContentChecked = false;     // see ContentChecked
  uint8_t FSpared = 0;              // times eviction passed over it (KeptLonger) since last fetched
};

// The cached buffers of a file by block number (numbers are above 0): an
// open-addressing table that owns them.
class TKDBBufferTable {
 public:
  TKDBBuffer* Find(int32_t number) const;
  // Asks for the memory Find(number) reads first, so that a Find soon after
  // does not wait for it. Asked unconditionally (a prefetch never faults):
  // the compiler drops one that a branch guards alone.
  void Prefetch(int32_t number) const {
    __builtin_prefetch(FSlots.data() + (FSlots.empty() ? 0 : Home(number)));
  }
  size_t Size() const { return FCount; }
  // Moves on with every buffer taken in, and no two tables share one: a
  // number found absent is absent still while the stamp stands.
  uint64_t InsertStamp() const { return FInsertStamp; }
  void Reserve(size_t count);
  // False (and the buffer freed) when the number is taken.
  bool Insert(int32_t number, std::unique_ptr<TKDBBuffer> buffer);
  // Takes the buffer out; null when the number is not there.
  std::unique_ptr<TKDBBuffer> Take(int32_t number);
  // Sets the bits of the numbers whose buffers may hold other bytes than
  // the file (changed, queued for writing or held), up to the set's bit
  // count.
  void MarkUnwritten(TKDBBitmap& numbers) const;
  void Clear();

 private:
  struct TSlot {
    int32_t Number = 0;  // 0: empty
    std::unique_ptr<TKDBBuffer> Buffer;
  };
  size_t Home(int32_t number) const {
    return size_t((uint64_t(uint32_t(number)) * 0x9E3779B97F4A7C15ull) >> FShift);
  }
  void Grow(size_t slots);

  static uint64_t NewStampBase();

  std::vector<TSlot> FSlots;
  size_t FCount = 0;
  int FShift = 64;
  uint64_t FInsertStamp = NewStampBase();
};

class TKDBBufferedFile : public TKDBEngineFile {
 public:
  explicit TKDBBufferedFile(TKDBBufferedFileOwner& owner);
  ~TKDBBufferedFile() override;

  TKDBBufferedFileOwner& TableManager() const { return FTableManager; }
  std::string TableName() const { return FTableManager.TableName(); }
  std::string ProperFileName() const override { return FTableManager.TableName(); }
  std::string ProperDatabaseName() const override { return FTableManager.ProperDatabaseName(); }

  int64_t FileSize() { return HeaderSize() + int64_t(IOBlocksUsed()) * IOBlockSize(); }
  uint64_t CleanImageHold() const override {
    return Exclusive() ? 0 : FTableManager.CleanImageHold();
  }
  int CacheHits() const { return FCacheHits; }
  int CacheMisses() const { return FCacheMisses; }
  int Reads() const { return FReads; }
  int64_t TotalReads() const { return FTotalReads; }
  int Writes() const { return FWrites; }
  int ReadAheadBuffers() const { return FReadAheadBuffers; }
  bool BufferAll() const { return FBufferAll; }
  void SetBufferAll(bool v) { FBufferAll = v; }
  int BufferCount() const { return int(FBuffers.Size()); }
  int BufferCapacity() const { return FCapacity; }
  int WriteListCount() const { return int(FWriteBuffers.size()); }
  // The cached buffer of a block, or null; no use count change (for checks).
  TKDBBuffer* CachedBuffer(int32_t number) const;
  // Moves on whenever a block's buffer is taken into the cache (see
  // TKDBBufferTable::InsertStamp).
  uint64_t CacheInsertStamp() const { return FBuffers.InsertStamp(); }
  // Starts fetching what CachedBuffer(number) reads (see TKDBBufferTable::Prefetch).
  void PrefetchCachedBuffer(int32_t number) const { FBuffers.Prefetch(number); }
  // Sets the bits of the blocks whose cached buffers may be newer than the
  // file now (see TKDBBufferTable::MarkUnwritten); a clean buffer no one
  // holds has the file's bytes.
  void MarkUnwrittenBuffers(TKDBBitmap& numbers) const { FBuffers.MarkUnwritten(numbers); }
  // The file's bytes of blocks first .. first + count - 1 as they lie in its
  // mapping, pinned until UnpinMappedBlocks (once for each answer that was
  // not null), for a pass that reads blocks without keeping them.  Null when
  // the file is not read through a mapping here, is enciphered, or the
  // blocks are not all in it.  What a cached buffer of such a block holds
  // may be newer than its bytes: the caller asks CachedBuffer first.
  const uint8_t* PinMappedBlocks(int32_t first, int count);
  void UnpinMappedBlocks() { UnpinMapped(); }
  // Blocks first .. first + count - 1 copied into out (count x IOBlockSize
  // bytes) with one positioned read, not through the cache, for a scan
  // that may read each of them once (a scan over and over the same blocks
  // reads them from the mapping, see TKDBFile::ReadPass): the number of
  // whole blocks read (fewer where the file ends before them; blocks
  // appended in the cache may not be written yet).  0 for an enciphered
  // table.  What a cached buffer of such a block holds may be newer: the
  // caller asks CachedBuffer.  What the scan learns of the copy (checksums) holds while
  // ScanSerial stands: the file starts a new serial whenever its blocks may
  // have changed (buffers dropped after another process's change, blocks
  // written or put back by the journal, the file cut or closed).
  int ReadScanBlocks(int32_t first, int count, uint8_t* out);
  uint64_t ScanSerial() const { return FScanSerial; }

  // The buffer of a block with its use count raised.  Direction: 0 none,
  // 1 forward, 2 backward.  False (and null) when the table changed.
  bool GetBuffer(TKDBBufferReader* cursor, int definitionPos, int32_t bufferNum, bool readAhead,
                 int direction, TKDBBuffer*& bufferToGet);
  void PutBuffer(TKDBBuffer* bufferToRelease);
  // Writes the queued buffers; true when anything was written.  The writes
  // form one batch of the file's journal (kdb_journal.h), or join the batch
  // its owner has open.  headerBytes: the owner writes that many bytes of
  // the header right after, when anything was written, in the same batch;
  // their image then goes to the journal with the buffers'.
  bool FlushBuffers(int headerBytes = 0);
  // A shared file inside its owner's journal batch: takes, encodes and
  // journals now what the next FlushBuffers (with the same headerBytes)
  // writes, so that the owner can have several files' entries reach the
  // journal in one write before any of them writes.  Anything else that
  // writes, drops or requeues the file's buffers first queues them again.
  void PrepareFlush(int headerBytes);
  // Whether the next FlushBuffers has buffers to write (a guess that the
  // caller checks afterwards: buffers in use may stay queued).
  bool HasWritesQueued() const;
  // After the journal put the file back as it was when its outermost batch
  // began: every buffer this file wrote in that batch is changed (and
  // queued) again, and so is the header, so that nothing the cache holds
  // is taken for written.  Nothing when the batch is over.
  void RequeueBatch();
  // Frees every cached buffer; unwritten changes are dropped.
  void FreeBuffers();
  // Shrinks the cache towards the buffer limit.
  void AdjustBuffers();
  // After a header read: statistics to 0, capacity and read-ahead from settings.
  void InitializeBuffers();

  // The undo scope of one change (see above).  Scopes nest by count; the
  // outermost EndChange forgets the copies.  UndoChange puts the header and
  // the fetched buffers back as they were when the scope opened and keeps
  // the scope open; false when that is impossible because the buffers were
  // freed meanwhile (the caller then drops everything and reads the header).
  void BeginChange();
  void EndChange();
  bool UndoChange();
  bool InChange() const { return FChangeDepth > 0; }

  void OpenFile() override;
  void CloseFile() override;
  void CreateFile() override;

  // Per kind.
  virtual TKDBFileKind Kind() const = 0;
  virtual std::unique_ptr<TKDBBuffer> CreateBuffer() = 0;
  [[noreturn]] virtual void BuffersCorrupt() = 0;
  virtual void CheckFileFull() = 0;
  virtual void IncIOBlocksUsed() = 0;
  virtual int GetMaxBuffers();
  virtual int GetReadAheadBuffers() { return 1; }
  virtual int IOBlockSize() const = 0;
  virtual int BufferSize() const = 0;
  virtual int64_t HeaderSize() const = 0;
  virtual int32_t IOBlocksUsed() const = 0;
  virtual int32_t LastUpdateStamp() const = 0;
  virtual int MRUBuffers() const = 0;
  virtual int BufferExpand() const = 0;
  virtual int GetReadAheadCount(TKDBBufferReader* cursor, int direction);

  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool forceHeader) = 0;
  virtual void UpdateHeaderStamp() = 0;
  // The shared part: the file ends after the header.  Kinds reset their counts.
  virtual void ClearHeader();
  virtual bool CheckForChanges() = 0;

 protected:
  // The kind's header state in memory, kept when a change scope opens and
  // put back when the change is undone.
  virtual void KeepHeader() {}
  virtual void RestoreHeader() {}
  // True when Copy takes the whole state of a buffer, so that a changed
  // buffer can be kept as it was.  A kind without that writes its changed
  // buffers when a scope opens, so the file holds what an undo needs.
  virtual bool CopiesWholeBuffers() const { return true; }

  // The buffer-limit rule of a kind.
  int MaxBuffersFrom(TKDBFileKind kind);
  // Scratch memory of a small read is kept for the next; other scratch
  // memory outlives one read or flush only.
  void ReadBuffers(TKDBBufferReader* cursor, int definitionPos, int32_t bufferNum, int count,
                   int direction);
  // A buffer for a block number, inserted in the number list and made the
  // most recent: a new one while below the limit, else a reused victim, else
  // a new one beyond a grown limit.
  TKDBBuffer* ObtainBuffer(int definitionPos, int32_t number);
  // The least recently used buffer that may be dropped, looking at no more
  // than `limit` buffers from that end.
  TKDBBuffer* FindReusableBuffer(int limit = -1) const;
  // The same for an exclusive file's eviction, which moves a buffer the
  // kind keeps longer back to the new end instead, a few times over
  // (see KeptLonger).
  TKDBBuffer* FindVictim(int limit);
  // True when eviction passes the buffer over this time (and moves it).
  bool Spare(TKDBBuffer* b);
  TKDBBuffer* ReuseBuffer();
  bool DropLeastUsedBuffer();
  // An exclusive file's eviction: writes the queued buffers among the oldest
  // part of the list (none held, in an open change scope, or passed over
  // this time by Spare); true when anything was written.  Like FlushBuffers,
  // one batch of the journal.
  bool FlushOldBuffers();
  void LinkFirst(TKDBBuffer* b);
  void Unlink(TKDBBuffer* b);
  std::unique_ptr<TKDBBuffer> NewBuffer(int definitionPos, int32_t number);
  // Takes a buffer off the write list (it must be on it).
  void Unqueue(TKDBBuffer* b);
  // A clean buffer fetched under the table's write lock on a shared file:
  // its bytes as the file holds them are kept for the journal (see
  // TKDBEngineFile::KeepCleanImage), once per hold.
  void KeepBufferImage(TKDBBuffer* b);
  // Remembers a buffer the open change scope fetched (once per scope).
  void NoteFetched(TKDBBuffer* b);
  bool HeldByChange(const TKDBBuffer* b) const { return FChangeDepth > 0 && b->FChangeMark == FChangeMark; }
  void ForgetChange();
  // Starts a new scan serial (see ReadScanBlocks).
  void VoidScans();

  TKDBBufferedFileOwner& FTableManager;  // owner
  int FReadSize = 0;                     // bytes of the read in progress
  int64_t FReadFilePos = 0;              // file offset of the read in progress
  TKDBBuffer* FFirstBuffer = nullptr;    // most recently used
  TKDBBuffer* FLastBuffer = nullptr;     // least recently used
  TKDBBufferTable FBuffers;              // every cached buffer, by number
  int FCapacity = 1;                     // the current buffer limit
  std::vector<TKDBBuffer*> FWriteBuffers;  // the write list: exactly the buffers with WriteFlag
  // The open change scope.
  struct TChangeEntry {
    TKDBBuffer* Buffer;     // fetched in the scope (never dropped while it is open)
    TKDBBuffer* PreImage;   // its contents as they were, or null: as on disk
  };
  int FChangeDepth = 0;                  // open scopes
  uint32_t FChangeMark = 0;              // the mark of the open scope
  bool FChangeLost = false;              // the buffers were freed inside the scope
  std::vector<TChangeEntry> FChangeEntries;
  std::vector<std::unique_ptr<TKDBBuffer>> FPreImages;  // copies, reused scope after scope
  size_t FPreImagesUsed = 0;
  int FCacheHits = 0, FCacheMisses = 0, FReads = 0;
  int64_t FTotalReads = 0;               // bytes read
  int FWrites = 0;                       // physical writes
  int FReadAheadBuffers = 1;             // read-ahead allowance
  bool FBufferAll = false;               // never evict
  std::vector<int32_t> FBatchWritten;    // blocks written in the journal's batch...
  uint32_t FBatchSerial = 0;             // ...of this serial
  std::vector<uint8_t> FReadScratch;     // bytes of the last small read
  std::vector<TKDBBuffer*> FLoadedRun;   // the buffers one run loaded afresh
  std::vector<uint8_t> FImageScratch;    // one block encoded for a check or an image
  std::vector<uint8_t> FEncodeScratch;   // the last flush's encoding memory, for the next

  // One flush: the buffers that go out and their runs.
  struct TFlushRun {
    size_t First, Last;  // Out[First, Last)
    int64_t Position;    // in the file
    size_t At;           // in Encoded
    int Length;          // bytes to write, 0 when none differs
    // Out[First, Last) are not all adjacent: the run spans the clean blocks
    // between them too, whose bytes come from the file (see WriteJoinedRun).
    bool Joined = false;
  };
  struct TFlushPlan {
    std::vector<TKDBBuffer*> Out;
    std::vector<TFlushRun> Runs;
    std::vector<uint8_t> Encoded;  // every run encoded when Cutting, else one run at a time
    bool Cutting = false;          // runs cut to the bytes that differ from the file's
    bool Journaled = false;        // the journal took every run's image already
    bool Prepared = false;         // taken and journaled by PrepareFlush
    int HeaderBytes = 0;           // the header bytes PrepareFlush journaled
  };
  TFlushPlan FPrepared;  // see PrepareFlush
  void TakeWrites(TFlushPlan& plan);
  void PlanWrites(TFlushPlan& plan);
  // Out[a, b) into dest, each block at its distance from Out[a]'s.
  void EncodeRun(TFlushPlan& plan, size_t a, size_t b, uint8_t* dest);
  // Calls f(first, last) for each stretch of adjacent blocks in Out[a, b).
  template <typename F>
  static void ForEachAdjacent(const TFlushPlan& plan, size_t a, size_t b, F f);
  void WriteJoinedRun(TFlushPlan& plan, const TFlushRun& run);
  void JournalWrites(TFlushPlan& plan, int headerBytes);
  // Queues plan.Out[from..] again as changed and empties the plan.
  void RequeuePlan(TFlushPlan& plan, size_t from);
  void GiveBackEncoding(TFlushPlan& plan);
  // Writes a plan's buffers, taken off the write list (and sorted by number
  // on an exclusive file), journaling them first unless the plan was
  // prepared and journaled already (see FlushBuffers, PrepareFlush).
  bool WritePlan(TFlushPlan& plan, int headerBytes, bool prepared);
  // A prepared flush that will not be written: its buffers queued again.
  void DropPreparedFlush();
  uint64_t FScanSerial = 1;              // see ReadScanBlocks
};

}  // namespace kdb
