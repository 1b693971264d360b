/*
 * Implements an owning or non-owning array of object pointers, an owning stack, and a table that
 * finds objects by small integer handles. The list and stack keep a count separate from an array
 * that grows in rounded steps, and they clear slots as entries leave. In the handle table a bitmap
 * decides which handles are in use, while a parallel array holds the objects. Adding an object
 * sets its bit, grows the array and writes the handle into the object, and removal undoes the bit,
 * slot and handle. Optional write locks sit in a third array indexed by handle, guarded by their
 * own critical section.
 */
#include "engine/lib/kdb_objects.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/lib/kdb_bitmap.h"
#include "engine/lib/kdb_locks.h"

namespace kdb {

namespace {
// n rounded up to a multiple of step.
int32_t RoundUp(int32_t n, int32_t step) { return ((n + step - 1) / step) * step; }
}  // namespace

// ---- object list ---------------------------------------------------------------

TKDBObjectList::TKDBObjectList(bool OwnsObjects) : FOwnsObjects(OwnsObjects) {}

TKDBObjectList::~TKDBObjectList() { Clear(); }

// The unique_ptr form of Add calls this before release(), so when it throws the smart pointer
// still holds the object and frees it.
void TKDBObjectList::RequireOwning() const {
  if (!FOwnsObjects) throw std::logic_error("Object list does not own its objects");
}

void TKDBObjectList::Grow(int32_t Needed) {
  if (Needed <= FCapacity) return;
  // With a step of 256, needing 257 entries gives (257 + 255) / 256 * 256 = 512.
  FCapacity = RoundUp(Needed, ExpandCount());
  FObjects.resize(static_cast<size_t>(FCapacity), nullptr);
}

void TKDBObjectList::SetCount(int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value < FCount) {
    for (int32_t i = FCount - 1; i >= Value; --i) {
      TKDBBaseObject* obj = FObjects[i];
      FObjects[i] = nullptr;
      // Slot and count are updated before the delete, so a destructor that looks at the list sees
      // only the entries still left.
      FCount = i;
      if (FOwnsObjects) delete obj;
    }
  } else if (Value > FCount) {
    Grow(Value);
    for (int32_t i = FCount; i < Value; ++i) FObjects[i] = nullptr;
  }
  FCount = Value;
}

void TKDBObjectList::Add(TKDBBaseObject* Value) {
  Grow(FCount + 1);
  FObjects[FCount++] = Value;
}

void TKDBObjectList::Insert(int32_t Index, TKDBBaseObject* Value) {
  Grow(FCount + 1);
  // Runs from the top down so that each entry is copied before its slot is overwritten; the first
  // write goes to slot FCount, which is why Grow comes first.
  for (int32_t i = FCount; i > Index; --i) FObjects[i] = FObjects[i - 1];
  FObjects[Index] = Value;
  ++FCount;
}

TKDBBaseObject* TKDBObjectList::Extract(int32_t Index) {
  TKDBBaseObject* result = FObjects[Index];
  for (int32_t i = Index; i < FCount - 1; ++i) FObjects[i] = FObjects[i + 1];
  // The vacated last slot is set to nil, keeping everything above FCount nil.
  FObjects[--FCount] = nullptr;
  return result;
}

void TKDBObjectList::Delete(int32_t Index) {
  if (FOwnsObjects) {
    TKDBBaseObject* obj = FObjects[Index];
    FObjects[Index] = nullptr;  // cleared before the object goes
    delete obj;
  }
  // Until this closes the gap, the entry still counts as a nil slot, so the other indexes do not
  // shift while the destructor runs.
  Extract(Index);
}

bool TKDBObjectList::Remove(TKDBBaseObject* Value) {
  const int32_t index = Find(Value);
  if (index < 0) return false;
  Delete(index);
  return true;
}

// Compares addresses, not contents; searching for nil gives the first nil entry.
int32_t TKDBObjectList::Find(const TKDBBaseObject* Value) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (FObjects[i] == Value) return i;
  return -1;
}

// Not a swap: with A B C D, Exchange(0, 2) extracts A, leaving B C D, and inserts it at 2, giving
// B C A D. NewIndex is therefore the position in the final list.
void TKDBObjectList::Exchange(int32_t Index, int32_t NewIndex) {
  TKDBBaseObject* obj = Extract(Index);
  Insert(NewIndex, obj);
}

void TKDBObjectList::Sort(const TKDBListCompareFunc& CompareFunc) {
  if (FCount < 2) return;
  QuickSort(0, FCount - 1, CompareFunc);
}

// Hoare partition around the middle entry; the scans stop on anything but an
// exact -1 / 1. The bounds tests only matter for a compare function that is
// not a consistent order, which would otherwise run off the array.
void TKDBObjectList::QuickSort(int32_t L, int32_t R, const TKDBListCompareFunc& CompareFunc) {
  int32_t i;
  do {
    i = L;
    int32_t j = R;
    // The pivot is held as a pointer, so swaps that move its entry do not affect the comparisons.
    TKDBBaseObject* pivot = FObjects[L + (R - L) / 2];
    do {
      while (i < R && CompareFunc(FObjects[i], pivot) == -1) ++i;
      while (j > L && CompareFunc(FObjects[j], pivot) == 1) --j;
      // Equality must be included: if both scans stop on the same entry, stepping past it is what
      // ends the loop. Keys 3 1 2 with pivot 1 become 1 3 2 with i = 1 and j = 0.
      if (i <= j) {
        if (i != j) std::swap(FObjects[i], FObjects[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (L < j) QuickSort(L, j, CompareFunc);
    // Only the left part recurses; the right part, from i to R, is handled by the next turn of the
    // outer loop.
    L = i;
  } while (i < R);
}

void TKDBObjectList::Clear() {
  for (int32_t i = FCount - 1; i >= 0; --i) {
    TKDBBaseObject* obj = FObjects[i];
    FObjects[i] = nullptr;
    FCount = i;
    if (FOwnsObjects) delete obj;
  }
  FCount = 0;
}

void TKDBObjectList::Assign(const TKDBObjectList& Source) {
  // Without this test, Clear would empty the source before it is copied.
  if (&Source == this) return;
  Clear();
  for (int32_t i = 0; i < Source.FCount; ++i) Add(Source.FObjects[i]);
}

// ---- object stack ----------------------------------------------------------------

TKDBObjectStack::~TKDBObjectStack() {
  while (FCount > 0) delete Pop();
}

void TKDBObjectStack::Push(TKDBBaseObject* Value) {
  if (FCount + 1 > FCapacity) {
    FCapacity = RoundUp(FCount + 1, ExpandCount());
    FObjects.resize(static_cast<size_t>(FCapacity), nullptr);
  }
  FObjects[FCount++] = Value;
}

void TKDBObjectStack::Push(std::span<TKDBBaseObject* const> Values) {
  for (TKDBBaseObject* value : Values) Push(value);
}

TKDBBaseObject* TKDBObjectStack::Pop() {
  // A nil that was pushed also comes back as nil, so Count is what tells an empty stack from a nil
  // entry.
  if (FCount == 0) return nullptr;
  TKDBBaseObject* result = FObjects[--FCount];
  FObjects[FCount] = nullptr;
  return result;
}

// ---- handle table ------------------------------------------------------------------

TKDBHandleObjects::TKDBHandleObjects(int32_t MaximumSize, bool ObjectsAreLockable)
    : FLockableObjects(ObjectsAreLockable) {
  // The minimum of 16 keeps the growth step below at 1 or more; RoundUp divides by it.
  if (MaximumSize < 16) throw std::invalid_argument("Handle objects container needs at least 16 handles");
  FHandles = std::make_unique<TKDBBitmap>();
  FHandles->SetBitCount(MaximumSize);
  FObjectExpandCount = MaximumSize / 16;
  FLockSection = std::make_unique<TKDBCriticalSection>();
}

TKDBHandleObjects::~TKDBHandleObjects() {
  FreeObjects();
  if (FLockableObjects) {
    std::lock_guard<TKDBCriticalSection> guard(*FLockSection);
    FObjectLocks.clear();
  }
}

int32_t TKDBHandleObjects::MaximumSize() const { return FHandles->BitCount(); }

void TKDBHandleObjects::SetNumObjects(int32_t Value) {
  // The number only rises, so removing objects never shrinks the arrays.
  if (Value <= FNumObjects) return;
  FNumObjects = Value;
  // The arrays must cover index NumObjects - 1.
  if (FNumObjects > FObjectCapacity) {
    FObjectCapacity = RoundUp(FNumObjects, FObjectExpandCount);
    FObjects.resize(static_cast<size_t>(FObjectCapacity), nullptr);
    if (FLockableObjects) {
      std::lock_guard<TKDBCriticalSection> guard(*FLockSection);
      FObjectLocks.resize(static_cast<size_t>(FObjectCapacity));
    }
  }
}

void TKDBHandleObjects::AddObject(TKDBHandleObject* Value, bool AcquireLock) {
  // The search starts from 0, which itself is never handed out because it means "no handle" in an
  // object.
  int32_t handle = 0;
  if (!FHandles->NextBitClear(handle))
    throw std::runtime_error("Handle objects container capacity (" + std::to_string(MaximumSize()) +
                             ") exceeded");
  FHandles->SetBit(handle);
  SetNumObjects(handle + 1);
  FObjects[handle] = Value;
  Value->FHandle = handle;
  // The object is already stored at this point, so a caller that catches the error can still take
  // it out with RemoveObject.
  if (AcquireLock && FLockableObjects && !LockObject(Value, 1))
    throw std::runtime_error("Cannot lock new handle object (" + std::to_string(handle) + ")");
}

bool TKDBHandleObjects::RemoveObject(TKDBHandleObject* Value, bool ReleaseLock) {
  const int32_t handle = Value->FHandle;
  if (handle == 0) return false;
  const bool inUse = ValidHandle(handle) && FHandles->BitSet(handle);
  if (inUse) {
    FHandles->ClearBit(handle);
    FObjects[handle] = nullptr;
    // Must come before the handle is zeroed, since UnlockObject finds the lock through it. The
    // lock stays in the array, and the next object given this handle shares it.
    if (ReleaseLock && FLockableObjects && !FFreeing) UnlockObject(Value);
  }
  Value->FHandle = 0;
  return inUse;
}

void TKDBHandleObjects::SetObject(TKDBHandleObject* Value) {
  const int32_t handle = Value->FHandle;
  if (!ValidHandle(handle)) return;
  FHandles->SetBit(handle);
  SetNumObjects(handle + 1);
  FObjects[handle] = Value;
}

void TKDBHandleObjects::ClearObject(TKDBHandleObject* Value) {
  const int32_t handle = Value->FHandle;
  if (!ValidHandle(handle)) return;
  FHandles->ClearBit(handle);
  // A valid handle may lie beyond the slots reached so far, in which case there is nothing to
  // clear.
  if (handle < FNumObjects) FObjects[handle] = nullptr;
}

bool TKDBHandleObjects::ObjectExists(int32_t Handle) const { return ValidHandle(Handle) && FHandles->BitSet(Handle); }

TKDBHandleObject* TKDBHandleObjects::FindObject(int32_t Handle) const {
  return ObjectExists(Handle) ? FObjects[Handle] : nullptr;
}

bool TKDBHandleObjects::NextObject(int32_t& Handle, TKDBHandleObject*& Obj) const {
  int32_t next = Handle < 0 ? 0 : Handle;
  // Handle is written only on success, and the search resumes from its number, so the current
  // object may be removed between calls.
  if (next < MaximumSize() && FHandles->NextBitSet(next)) {
    Handle = next;
    Obj = FObjects[next];
    return true;
  }
  Obj = nullptr;
  return false;
}

void TKDBHandleObjects::FreeObjects() {
  // Resets the flag on every way out; while it is set, RemoveObject releases no locks.
  struct FreeingScope {
    bool& flag;
    explicit FreeingScope(bool& f) : flag(f) { flag = true; }
    ~FreeingScope() { flag = false; }
  } scope(FFreeing);
  int32_t handle = 0;
  TKDBHandleObject* obj = nullptr;
  while (NextObject(handle, obj)) {
    // Taken out before it is destroyed, so lookups made by its destructor no longer find it and
    // the loop moves on.
    ClearObject(obj);
    FreeObjectAndNil(obj);
  }
}

TKDBReadWriteLock* TKDBHandleObjects::ObjectLock(int32_t Handle, bool Create) {
  // Lookup and creation both under the section, so two callers never create
  // two locks for one handle and never see the array while it grows.
  std::lock_guard<TKDBCriticalSection> guard(*FLockSection);
  if (Handle >= static_cast<int32_t>(FObjectLocks.size())) {
    if (!Create) return nullptr;
    FObjectLocks.resize(static_cast<size_t>(RoundUp(Handle + 1, FObjectExpandCount)));
  }
  auto& lock = FObjectLocks[Handle];
  if (!lock && Create) lock = std::make_unique<TKDBReadWriteLock>();
  // The pointer stays good when the array grows, since resizing moves only the unique_ptr, not the
  // lock.
  return lock.get();
}

bool TKDBHandleObjects::LockObject(TKDBHandleObject* Value, uint32_t WaitTimeout) {
  if (!FLockableObjects || !ValidHandle(Value->FHandle)) return false;
  // The section is already released here, so waiting for one handle does not hold up lock lookups
  // for others.
  return ObjectLock(Value->FHandle, true)->EnterWrite(WaitTimeout);
}

bool TKDBHandleObjects::UnlockObject(TKDBHandleObject* Value) {
  const int32_t handle = Value->FHandle;
  if (!FLockableObjects || !ValidHandle(handle) || handle >= FNumObjects) return false;
  // Does not create a lock: a handle that was never locked gives false.
  TKDBReadWriteLock* lock = ObjectLock(handle, false);
  if (lock == nullptr) return false;
  return lock->LeaveWrite();
}

}  // namespace kdb
