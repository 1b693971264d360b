#pragma once
// The engine's root class and its three small containers: an object list, an
// object stack and a handle table that hands out small integer handles for
// objects callers refer to by number. None of them synchronises itself (apart
// from the optional per-object locks of a handle table): their owners
// serialise access.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kdb {

class TKDBBitmap;
class TKDBCriticalSection;
class TKDBReadWriteLock;

// Root of the engine's class tree. Copying is left to the derived classes
// (protected here so that a base reference is never sliced).
class TKDBBaseObject {
 public:
  TKDBBaseObject() = default;
  virtual ~TKDBBaseObject() = default;

 protected:
  TKDBBaseObject(const TKDBBaseObject&) = default;
  TKDBBaseObject& operator=(const TKDBBaseObject&) = default;
};

// ---- releasing what a variable holds ------------------------------------------

// Clears the variable first and then destroys the object, so that code running
// inside the destructor already sees nil. (std::unique_ptr::reset behaves the
// same way for owned members.)
template <class T>
void FreeObjectAndNil(T*& Obj) {
  T* old = Obj;
  Obj = nullptr;
  delete old;
}

// Releases a block from std::malloc and clears the variable, also when the
// release fails.
inline void FreeBlockAndNil(void*& Block) {
  void* old = Block;
  Block = nullptr;
  std::free(old);
}

// Work buffers of the compression and other routines: same contract.
inline void FreeMemoryAndNil(void*& Block) { FreeBlockAndNil(Block); }

// ---- object list ---------------------------------------------------------------

// CompareFunc(a, b) answers -1 (a sorts first), 0 (equal) or 1 (a sorts after);
// any other value counts as 0.
using TKDBListCompareFunc = std::function<int(TKDBBaseObject*, TKDBBaseObject*)>;

// The engine's general container of object references (entries may be nil).
// An owning list frees every entry it drops: Delete, Clear, a smaller Count and
// its own destruction. Indexes are 0-based and NOT checked: callers keep
// 0 <= Index < Count. Capacity grows in steps of ExpandCount() and never
// shrinks.
class TKDBObjectList : public TKDBBaseObject {
 public:
  explicit TKDBObjectList(bool OwnsObjects);
  ~TKDBObjectList() override;
  TKDBObjectList(const TKDBObjectList&) = delete;
  TKDBObjectList& operator=(const TKDBObjectList&) = delete;

  // Growth step of the entry array.
  virtual int32_t ExpandCount() const { return 256; }

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

  int32_t Count() const { return FCount; }
  // Smaller: owned entries above the new count are freed, highest first.
  // Larger: the new entries are nil.
  void SetCount(int32_t Value);
  int32_t Capacity() const { return FCapacity; }

  TKDBBaseObject* GetObject(int32_t Index) const { return FObjects[Index]; }
  TKDBBaseObject* operator[](int32_t Index) const { return FObjects[Index]; }
  template <class T>
  T* ObjectAs(int32_t Index) const {
    return static_cast<T*>(FObjects[Index]);
  }
  // Overwrites an entry; frees nothing.
  void SetObject(int32_t Index, TKDBBaseObject* Value) { FObjects[Index] = Value; }

  // Appends. An owning list takes ownership of Value.
  void Add(TKDBBaseObject* Value);
  // Appends an object the list is to own. Requires: the list owns its entries.
  template <class T>
  void Add(std::unique_ptr<T> Value) {
    RequireOwning();
    Add(static_cast<TKDBBaseObject*>(Value.release()));
  }
  // Stores Value at Index, moving entries from Index up; Index = Count appends.
  void Insert(int32_t Index, TKDBBaseObject* Value);
  // Removes the entry and returns it without freeing it (the caller now owns it
  // when the list did).
  TKDBBaseObject* Extract(int32_t Index);
  // Removes the entry, freeing it when the list owns its entries.
  void Delete(int32_t Index);
  // Find, then Delete; false (nothing changed) when absent.
  bool Remove(TKDBBaseObject* Value);
  // Index of the first entry that is this very object, -1 when absent.
  int32_t Find(const TKDBBaseObject* Value) const;
  TKDBBaseObject* First() const { return FCount > 0 ? FObjects[0] : nullptr; }
  TKDBBaseObject* Last() const { return FCount > 0 ? FObjects[FCount - 1] : nullptr; }
  // Moves the entry at Index to NewIndex (taken out, then inserted there).
  void Exchange(int32_t Index, int32_t NewIndex);
  // In-place quicksort, not stable; nothing happens below two entries.
  void Sort(const TKDBListCompareFunc& CompareFunc);
  // Frees owned entries from the last to the first; capacity is kept.
  void Clear();
  // Clear, then Add of every entry of Source in order. The references are
  // shared: at most one of the two lists may own them.
  void Assign(const TKDBObjectList& Source);

  TKDBBaseObject* const* begin() const { return FObjects.data(); }
  TKDBBaseObject* const* end() const { return FObjects.data() + FCount; }

 private:
  void Grow(int32_t Needed);
  void QuickSort(int32_t L, int32_t R, const TKDBListCompareFunc& CompareFunc);
  void RequireOwning() const;

  bool FOwnsObjects;                       // frees what it drops
  int32_t FCount = 0;                      // entries in use
  int32_t FCapacity = 0;                   // entries allocated (multiple of ExpandCount)
  std::vector<TKDBBaseObject*> FObjects;   // FCapacity entries, nil above FCount
};

// ---- object stack ----------------------------------------------------------------

// A stack that owns its entries: what is still on it when it is destroyed is
// freed from the top down. Pop hands ownership of the top entry to the caller.
class TKDBObjectStack : public TKDBBaseObject {
 public:
  TKDBObjectStack() = default;
  ~TKDBObjectStack() override;
  TKDBObjectStack(const TKDBObjectStack&) = delete;
  TKDBObjectStack& operator=(const TKDBObjectStack&) = delete;

  virtual int32_t ExpandCount() const { return 256; }

  int32_t Count() const { return FCount; }
  void Push(TKDBBaseObject* Value);
  template <class T>
  void Push(std::unique_ptr<T> Value) {
    Push(static_cast<TKDBBaseObject*>(Value.release()));
  }
  // Pushes the references in array order (the last ends on top).
  void Push(std::span<TKDBBaseObject* const> Values);
  // The top entry, removed (nil when empty); the caller owns it.
  TKDBBaseObject* Pop();
  // The top entry, left in place (nil when empty).
  TKDBBaseObject* Peek() const { return FCount > 0 ? FObjects[FCount - 1] : nullptr; }

 private:
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  std::vector<TKDBBaseObject*> FObjects;
};

// ---- handle table ------------------------------------------------------------------

// An object that callers refer to by number. Handle() is its handle in the one
// handle table that holds it, 0 when it is in none.
class TKDBHandleObject : public TKDBBaseObject {
 public:
  TKDBHandleObject() = default;
  // A copy would claim the same handle.
  TKDBHandleObject(const TKDBHandleObject&) = delete;
  TKDBHandleObject& operator=(const TKDBHandleObject&) = delete;

  int32_t Handle() const { return FHandle; }

 private:
  friend class TKDBHandleObjects;
  int32_t FHandle = 0;
};

// Hands out the lowest free handle from 1 up to MaximumSize. The table frees
// the objects still stored in it when FreeObjects runs or it is destroyed;
// RemoveObject hands an object back to the caller without freeing it.
// A lockable table keeps a readers/writer lock per handle (write side only).
class TKDBHandleObjects : public TKDBBaseObject {
 public:
  // Requires: MaximumSize >= 16 (std::invalid_argument otherwise).
  TKDBHandleObjects(int32_t MaximumSize, bool ObjectsAreLockable);
  ~TKDBHandleObjects() override;
  TKDBHandleObjects(const TKDBHandleObjects&) = delete;
  TKDBHandleObjects& operator=(const TKDBHandleObjects&) = delete;

  int32_t MaximumSize() const;
  bool ObjectsAreLockable() const { return FLockableObjects; }
  // One past the highest handle ever stored.
  int32_t NumObjects() const { return FNumObjects; }

  // Gives Value the lowest free handle and stores it (the table now owns it).
  // Every handle in use: std::runtime_error "Handle objects container capacity
  // (<MaximumSize>) exceeded", table unchanged. With AcquireLock on a lockable
  // table whose new lock cannot be taken within 1 ms: std::runtime_error
  // "Cannot lock new handle object (<handle>)", the object staying stored.
  void AddObject(TKDBHandleObject* Value, bool AcquireLock = false);
  // Takes Value out of the table (not freed) and sets its Handle to 0 whenever
  // it was non-zero. True when its handle was in use.
  bool RemoveObject(TKDBHandleObject* Value, bool ReleaseLock = false);
  // Puts Value back under its (valid) Handle; frees nothing.
  void SetObject(TKDBHandleObject* Value);
  // Forgets Value's (valid) Handle in the table, keeping Value.Handle; frees nothing.
  void ClearObject(TKDBHandleObject* Value);
  bool ObjectExists(int32_t Handle) const;
  TKDBHandleObject* FindObject(int32_t Handle) const;
  // The next used handle strictly above Handle (start with 0) and its object;
  // false and Obj nil when none is left.
  bool NextObject(int32_t& Handle, TKDBHandleObject*& Obj) const;
  // Frees every stored object in ascending handle order; the table ends empty.
  void FreeObjects();
  // Lockable tables only (else false, also for an invalid handle): takes the
  // handle's lock for writing within WaitTimeout ms.
  bool LockObject(TKDBHandleObject* Value, uint32_t WaitTimeout);
  // Lockable tables only: releases the handle's write lock.
  bool UnlockObject(TKDBHandleObject* Value);

 private:
  bool ValidHandle(int32_t Handle) const { return Handle >= 1 && Handle <= MaximumSize(); }
  void SetNumObjects(int32_t Value);
  TKDBReadWriteLock* ObjectLock(int32_t Handle, bool Create);

  std::unique_ptr<TKDBBitmap> FHandles;        // bit h set while handle h is in use
  bool FLockableObjects;                       // a readers/writer lock per handle
  bool FFreeing = false;                       // FreeObjects is running
  std::vector<TKDBHandleObject*> FObjects;     // indexed by handle; slot 0 unused
  std::unique_ptr<TKDBCriticalSection> FLockSection;  // guards the per-object locks
  std::vector<std::unique_ptr<TKDBReadWriteLock>> FObjectLocks;  // lockable tables only
  int32_t FNumObjects = 0;                     // one past the highest handle stored
  int32_t FObjectExpandCount;                  // MaximumSize div 16
  int32_t FObjectCapacity = 0;                 // allocated slots of the arrays
};

}  // namespace kdb
