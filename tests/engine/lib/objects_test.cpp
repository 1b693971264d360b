/*
 * Checks the engine's object containers: the growable list, the stack, the free-and-nil helpers
 * and the handle table. The test objects write their id to a log vector from their destructor, so
 * a test can read what was freed and in which order. Contents of a list are compared as vectors of
 * ids, with -1 for a null entry. An owning container frees what it still holds when it goes out of
 * scope, so the log has to be declared before it and stack objects have to leave the handle table
 * before the test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/lib/kdb_objects.h"
#include "tests/support/kdb_test_seed.h"

using kdb::TKDBBaseObject;
using kdb::TKDBHandleObject;
using kdb::TKDBHandleObjects;
using kdb::TKDBObjectList;
using kdb::TKDBObjectStack;

namespace {

// An object that records its destruction in a shared log.
struct Item : TKDBBaseObject {
  Item(int id, std::vector<int>* log) : id(id), log(log) {}
  ~Item() override {
    if (log) log->push_back(id);
  }
  int id;
  // Not owned. The vector must outlive the object; null switches the logging off.
  std::vector<int>* log;
};

// The cast is unchecked, so pass only Item objects or null. Ids must not be negative, or they
// could be mistaken for the -1 of a null entry.
int IdOf(TKDBBaseObject* obj) { return obj ? static_cast<Item*>(obj)->id : -1; }

std::vector<int> Ids(const TKDBObjectList& list) {
  std::vector<int> ids;
  for (TKDBBaseObject* obj : list) ids.push_back(IdOf(obj));
  return ids;
}

// ---- object list ---------------------------------------------------------------

TEST(ObjectList, ShrinkingAnOwningListFreesFromTheTopAndGrowingAddsNil) {
  // Declared before the list, because the list's destructor still frees items 0 and 1 and their
  // destructors write here.
  std::vector<int> freed;
  TKDBObjectList list(true);
  for (int i = 0; i < 5; ++i) list.Add(std::make_unique<Item>(i, &freed));
  // Drops indexes 2 to 4, starting at index 4.
  list.SetCount(2);
  EXPECT_EQ(freed, (std::vector<int>{4, 3, 2}));
  list.SetCount(5);
  EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, -1, -1, -1}));
  // Null because slot 4 holds null, not because the list is empty.
  EXPECT_EQ(list.Last(), nullptr);
}

TEST(ObjectList, CapacityGrowsInStepsOf256AndIsKeptByClear) {
  TKDBObjectList list(false);
  EXPECT_EQ(list.Capacity(), 0);
  Item item(0, nullptr);
  list.Add(&item);
  EXPECT_EQ(list.Capacity(), 256);
  // Adds 256 more entries to the one already there. The 257th no longer fits the first step of
  // 256, so the capacity goes to 512. The same pointer may be stored many times here because the
  // list does not own it.
  for (int i = 1; i < 257; ++i) list.Add(&item);
  EXPECT_EQ(list.Count(), 257);
  EXPECT_EQ(list.Capacity(), 512);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 512);
}

TEST(ObjectList, InsertExtractDeleteAndExchangeMoveTheOtherEntries) {
  std::vector<int> freed;
  TKDBObjectList list(true);
  for (int i : {0, 1, 2, 3}) list.Add(new Item(i, &freed));  // A B C D
  // Exchange moves one entry and does not swap two: index 0 is taken out and put back at index 2,
  // while 1 and 2 shift down. A swap would have given 2, 1, 0, 3.
  list.Exchange(0, 2);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 0, 3}));  // B C A D
  // The same in the other direction: the entry at 3 goes to the front and the others shift up.
  list.Exchange(3, 0);
  EXPECT_EQ(Ids(list), (std::vector<int>{3, 1, 2, 0}));

  list.Insert(1, new Item(9, &freed));
  list.Insert(list.Count(), new Item(8, &freed));  // Index = Count appends
  EXPECT_EQ(Ids(list), (std::vector<int>{3, 9, 1, 2, 0, 8}));

  // Extract hands the ownership to the caller, so nothing is logged and the unique_ptr has to free
  // item 9.
  std::unique_ptr<TKDBBaseObject> taken(list.Extract(1));
  EXPECT_EQ(IdOf(taken.get()), 9);
  EXPECT_TRUE(freed.empty());
  // Unlike Extract, Delete frees the entry in an owning list.
  list.Delete(0);
  EXPECT_EQ(freed, (std::vector<int>{3}));
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 0, 8}));
  list.Clear();
  // The leading 3 comes from the Delete above; Clear then frees 1, 2, 0, 8 from the back.
  EXPECT_EQ(freed, (std::vector<int>{3, 8, 0, 2, 1}));  // last to first
}

TEST(ObjectList, FindAndRemoveTakeTheFirstOccurrence) {
  Item a(1, nullptr), b(2, nullptr);
  TKDBObjectList list(false);
  // The same object is stored at 0 and 2, so a search from the wrong end would show. The list must
  // not own these stack objects.
  for (Item* item : {&a, &b, &a}) list.Add(item);
  EXPECT_EQ(list.Find(&a), 0);
  EXPECT_EQ(list.Find(&b), 1);
  EXPECT_TRUE(list.Remove(&a));
  // Only index 0 was dropped; the second reference to a is still there.
  EXPECT_EQ(Ids(list), (std::vector<int>{2, 1}));
  Item absent(3, nullptr);
  EXPECT_EQ(list.Find(&absent), -1);
  EXPECT_FALSE(list.Remove(&absent));
  EXPECT_EQ(list.Count(), 2);
}

TEST(ObjectList, EmptyListHasNoFirstOrLast) {
  TKDBObjectList list(true);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
}

TEST(ObjectList, AssignSharesTheReferencesInOrder) {
  std::vector<int> freed;
  TKDBObjectList owner(true), view(false);
  for (int i = 0; i < 3; ++i) owner.Add(new Item(i, &freed));
  // Present beforehand to show that Assign replaces the old contents instead of appending to them.
  Item stale(7, nullptr);
  view.Add(&stale);
  view.Assign(owner);
  EXPECT_EQ(Ids(view), (std::vector<int>{0, 1, 2}));
  // Both lists hold the same pointer; the items are not copied. The view must therefore not be
  // used once the owner has freed them.
  EXPECT_EQ(view[2], owner[2]);
  view.Clear();  // a non-owning list frees nothing
  EXPECT_TRUE(freed.empty());
}

TEST(ObjectList, OwningListFreesEverythingWhenDestroyed) {
  std::vector<int> freed;
  {
    // The inner scope ends the list's life before the log is checked.
    TKDBObjectList list(true);
    for (int i = 0; i < 3; ++i) list.Add(new Item(i, &freed));
    // A null entry is allowed in an owning list and leaves no trace in the log.
    list.Add(nullptr);
  }
  EXPECT_EQ(freed, (std::vector<int>{2, 1, 0}));
}

TEST(ObjectList, AddingAnOwnedObjectToANonOwningListIsRefused) {
  std::vector<int> freed;
  TKDBObjectList list(false);
  // Only the unique_ptr form is refused, since it passes on an ownership that this list cannot
  // take. Raw pointers are accepted by non-owning lists in the other tests.
  EXPECT_THROW(list.Add(std::make_unique<Item>(1, &freed)), std::logic_error);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(freed, (std::vector<int>{1}));  // not leaked
}

// Returns exactly -1, 0 or 1, the only results that Sort tells apart. Dividing by 10 makes ties:
// ids 11 and 12 both have key 1.
int CompareIds(TKDBBaseObject* a, TKDBBaseObject* b) {
  const int x = IdOf(a) / 10, y = IdOf(b) / 10;  // keys with ties
  return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(ObjectList, SortOrdersByTheCompareFunction) {
  const kdbtest::TestSeed seed(3);
  std::mt19937 rng(seed);
  for (int size : {2, 3, 7, 100, 1000}) {
    // Owns the objects while the list only refers to them.
    std::vector<std::unique_ptr<Item>> items;
    TKDBObjectList list(false);
    for (int i = 0; i < size; ++i) {
      // Ids run from 0 to 499, so there are 50 possible keys. Sizes 100 and 1000 are therefore
      // certain to contain ties.
      items.push_back(std::make_unique<Item>(static_cast<int>(rng() % 500), nullptr));
      list.Add(items.back().get());
    }
    list.Sort(CompareIds);
    std::vector<int> ids = Ids(list), keys;
    for (int id : ids) keys.push_back(id / 10);
    // Only the keys are checked for order, because the order of ids within one key is not
    // promised.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << size;
    std::vector<int> expected;
    for (const auto& item : items) expected.push_back(item->id);
    std::sort(expected.begin(), expected.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected) << size;  // a permutation: nothing lost, nothing doubled
  }
}

// Ids 11 and 12 share key 1, so any change of order comes from the sort itself and not from the
// comparison.
TEST(ObjectList, SortSwapsTwoEqualEntriesAndNeverComparesFewerThanTwo) {
  Item a(11, nullptr), b(12, nullptr);
  TKDBObjectList list(false);
  int calls = 0;
  auto counting = [&calls](TKDBBaseObject* x, TKDBBaseObject* y) {
    ++calls;
    return CompareIds(x, y);
  };
  list.Sort(counting);
  list.Add(&a);
  list.Sort(counting);
  // Covers both sorts so far, one of an empty list and one of a single entry.
  EXPECT_EQ(calls, 0);
  list.Add(&b);
  list.Sort(counting);  // not stable: equal keys change places
  EXPECT_EQ(Ids(list), (std::vector<int>{12, 11}));
}

TEST(ObjectList, SortTreatsCompareResultsOtherThanMinusOneZeroOneAsEqual) {
  std::vector<std::unique_ptr<Item>> items;
  TKDBObjectList list(false);
  // The ids are at least 10 apart, so the difference of two distinct entries is never -1 or 1.
  for (int id : {50, 10, 40, 20, 30}) {
    items.push_back(std::make_unique<Item>(id, nullptr));
    list.Add(items.back().get());
  }
  // A difference instead of -1/0/1: the scans never move, so the sort only
  // exchanges entries and must still end with every entry present once.
  list.Sort([](TKDBBaseObject* x, TKDBBaseObject* y) { return IdOf(x) - IdOf(y); });
  // No order is expected, so the ids are sorted here before they are compared.
  std::vector<int> ids = Ids(list);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{10, 20, 30, 40, 50}));
}

// ---- object stack ----------------------------------------------------------------

TEST(ObjectStack, PushPopPeekAndFreeingTheRestFromTheTop) {
  std::vector<int> freed;
  {
    // The inner scope destroys the stack while the log is still alive.
    TKDBObjectStack stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Peek(), nullptr);
    stack.Push(new Item(1, &freed));
    TKDBBaseObject* more[] = {new Item(2, &freed), new Item(3, &freed)};
    // The array is pushed from its first element on, which leaves item 3 on top.
    stack.Push(more);
    EXPECT_EQ(stack.Count(), 3);
    EXPECT_EQ(IdOf(stack.Peek()), 3);
    // Pop gives up ownership. Locals are destroyed in reverse order of declaration, so this
    // pointer frees item 3 before the stack frees 4, 2 and 1.
    std::unique_ptr<TKDBBaseObject> top(stack.Pop());
    EXPECT_EQ(IdOf(top.get()), 3);
    EXPECT_EQ(IdOf(stack.Peek()), 2);
    stack.Push(std::make_unique<Item>(4, &freed));
    EXPECT_TRUE(freed.empty());
  }
  EXPECT_EQ(freed, (std::vector<int>{3, 4, 2, 1}));  // the popped one goes first, with its owner
}

// ---- free-and-nil ------------------------------------------------------------------

struct SeesItsVariable : TKDBBaseObject {
  explicit SeesItsVariable(SeesItsVariable** var) : var(var) {}
  // Looks at the caller's variable while the object is being destroyed. Deleting first and
  // clearing later would leave the old address there and give false.
  ~SeesItsVariable() override { sawNil = (*var == nullptr); }
  SeesItsVariable** var;
  // Static, because the object no longer exists when the test reads the result.
  static inline bool sawNil = false;
};

TEST(FreeAndNil, TheVariableIsClearedBeforeTheObjectIsDestroyed) {
  SeesItsVariable* obj = nullptr;
  obj = new SeesItsVariable(&obj);
  kdb::FreeObjectAndNil(obj);
  EXPECT_EQ(obj, nullptr);
  EXPECT_TRUE(SeesItsVariable::sawNil);
  kdb::FreeObjectAndNil(obj);  // nil: nothing happens

  void* block = std::malloc(64);
  kdb::FreeMemoryAndNil(block);
  EXPECT_EQ(block, nullptr);
}

// ---- handle table ------------------------------------------------------------------

struct HandleItem : TKDBHandleObject {
  HandleItem(int id, std::vector<int>* log, TKDBHandleObjects* table = nullptr) : id(id), log(log), table(table) {}
  ~HandleItem() override {
    // Calls back into the table from within the destructor, which may be running because the table
    // is freeing this object.
    if (table) removedOnFree = table->RemoveObject(this);
    if (log) log->push_back(id);
  }
  int id;
  std::vector<int>* log;
  // Null for objects that should not remove themselves when destroyed.
  TKDBHandleObjects* table;
  // Shared by all objects, so it holds the result of the last destructor that had a table.
  static inline bool removedOnFree = true;
};

TEST(HandleObjects, HandsOutTheLowestFreeHandleAndRefusesBeyondCapacity) {
  TKDBHandleObjects table(64, false);
  std::vector<std::unique_ptr<HandleItem>> items;
  // One more object than there are handles, so that the last AddObject has to fail.
  for (int i = 0; i < 65; ++i) items.push_back(std::make_unique<HandleItem>(i, nullptr));

  for (int i = 0; i < 3; ++i) table.AddObject(items[i].get());
  EXPECT_EQ(items[0]->Handle(), 1);
  EXPECT_EQ(items[1]->Handle(), 2);
  EXPECT_EQ(items[2]->Handle(), 3);
  // Removal frees handle 2 and also resets the object's own handle to 0.
  EXPECT_TRUE(table.RemoveObject(items[1].get()));
  EXPECT_EQ(items[1]->Handle(), 0);
  table.AddObject(items[3].get());
  EXPECT_EQ(items[3]->Handle(), 2);  // the freed handle is reused first

  // Items 0, 2 and 3 hold handles 1, 3 and 2, so from here on item i gets handle i and item 64
  // takes the last one.
  for (int i = 4; i < 65; ++i) table.AddObject(items[i].get());
  EXPECT_EQ(items[64]->Handle(), 64);
  try {
    table.AddObject(items[1].get());
    FAIL() << "a 65th object was stored";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Handle objects container capacity (64) exceeded");
  }
  EXPECT_EQ(items[1]->Handle(), 0);
  EXPECT_EQ(table.NumObjects(), 65);
  for (int h = 1; h <= 64; ++h) EXPECT_TRUE(table.ObjectExists(h)) << h;

  // The table owns what it holds: hand everything back before the items go.
  int32_t handle = 0;
  TKDBHandleObject* obj = nullptr;
  // Collected first and removed afterwards, so the table does not change while NextObject walks it
  // from handle 0.
  std::vector<TKDBHandleObject*> stored;
  while (table.NextObject(handle, obj)) stored.push_back(obj);
  EXPECT_EQ(stored.size(), 64u);
  for (TKDBHandleObject* o : stored) EXPECT_TRUE(table.RemoveObject(o));
}

TEST(HandleObjects, LookupsOfInvalidOrFreeHandlesFindNothing) {
  TKDBHandleObjects table(64, false);
  HandleItem a(1, nullptr), b(2, nullptr);
  table.AddObject(&a);
  table.AddObject(&b);
  table.RemoveObject(&a);
  // Handle 1 is in range but was freed; the others lie outside 1 to 64.
  for (int32_t h : {0, 1, 65, -1, 100000}) {
    EXPECT_EQ(table.FindObject(h), nullptr) << h;
    EXPECT_FALSE(table.ObjectExists(h)) << h;
  }
  EXPECT_EQ(table.FindObject(2), &b);
  // b lives on the stack and must leave before the table is destroyed.
  table.RemoveObject(&b);
}

// Covers an object that was never added and one whose slot was emptied while it still carries
// handle 1. RemoveObject returns false for both.
TEST(HandleObjects, RemovingAnObjectTheTableDoesNotKnow) {
  TKDBHandleObjects table(64, false);
  HandleItem a(1, nullptr);
  EXPECT_FALSE(table.RemoveObject(&a));  // Handle 0: nothing at all
  EXPECT_EQ(table.NumObjects(), 0);

  table.AddObject(&a);
  table.ClearObject(&a);  // the table forgets it, the object keeps its handle
  EXPECT_EQ(a.Handle(), 1);
  EXPECT_FALSE(table.ObjectExists(1));
  table.SetObject(&a);  // ...and can be put back under it
  EXPECT_EQ(table.FindObject(1), &a);
  table.ClearObject(&a);
  EXPECT_FALSE(table.RemoveObject(&a));  // handle not in use: false, handle reset
  EXPECT_EQ(a.Handle(), 0);
}

TEST(HandleObjects, FreeObjectsFreesInAscendingHandleOrder) {
  std::vector<int> freed;
  TKDBHandleObjects table(16, false);
  std::vector<HandleItem*> items;
  for (int i = 0; i < 5; ++i) {
    items.push_back(new HandleItem(10 + i, &freed, &table));
    table.AddObject(items.back());
  }
  // Switched off so that the delete below does not call the table again after the explicit
  // removal.
  items[1]->table = nullptr;
  table.RemoveObject(items[1]);
  delete items[1];
  // Drops the 11 logged by that delete.
  freed.clear();
  table.AddObject(new HandleItem(99, &freed, &table));  // takes handle 2

  // Set again so that a false afterwards can only come from a destructor run by FreeObjects.
  HandleItem::removedOnFree = true;
  table.FreeObjects();
  // Item 99 was added last but comes second, because the handle decides the order and not the time
  // of adding.
  EXPECT_EQ(freed, (std::vector<int>{10, 99, 12, 13, 14}));
  EXPECT_FALSE(HandleItem::removedOnFree);  // a destructor's own RemoveObject finds nothing
  int32_t handle = 0;
  TKDBHandleObject* obj = nullptr;
  EXPECT_FALSE(table.NextObject(handle, obj));
  EXPECT_EQ(obj, nullptr);
  auto* again = new HandleItem(1, nullptr);
  table.AddObject(again);  // every handle free again
  EXPECT_EQ(again->Handle(), 1);
}  // the table frees `again`

TEST(HandleObjects, NeedsAtLeastSixteenHandles) {
  EXPECT_THROW(TKDBHandleObjects(15, false), std::invalid_argument);
  TKDBHandleObjects table(16, false);
  EXPECT_EQ(table.MaximumSize(), 16);
}

TEST(HandleObjects, PerObjectLocksOnALockableTable) {
  TKDBHandleObjects table(64, true);
  HandleItem a(1, nullptr), b(2, nullptr);
  table.AddObject(&a, true);  // stored and locked
  EXPECT_FALSE(table.LockObject(&a, 0));  // held (and not re-entrant)
  EXPECT_TRUE(table.UnlockObject(&a));
  // Taken again so that the lock is held when the object is removed.
  EXPECT_TRUE(table.LockObject(&a, 0));

  // Removing without releasing leaves handle 1's lock held: the next object
  // that gets handle 1 cannot take its lock, yet stays stored.
  EXPECT_TRUE(table.RemoveObject(&a, false));
  try {
    table.AddObject(&b, true);
    FAIL() << "the held lock was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot lock new handle object (1)");
  }
  // The exception comes after the object was stored, so a caller that catches it still has to
  // remove the object.
  EXPECT_EQ(table.FindObject(1), &b);
  EXPECT_TRUE(table.RemoveObject(&b, true));  // releases handle 1's lock
  // Succeeds only because the removal of b released the lock that handle 1 had kept since a was
  // first removed.
  table.AddObject(&a, true);
  EXPECT_EQ(a.Handle(), 1);
  EXPECT_TRUE(table.RemoveObject(&a, true));
  EXPECT_FALSE(table.LockObject(&a, 0));  // handle 0 is not valid
}

TEST(HandleObjects, UnlockableTableHasNoPerObjectLocks) {
  TKDBHandleObjects table(64, false);
  HandleItem a(1, nullptr);
  table.AddObject(&a, true);  // AcquireLock means nothing here
  // False although the object is stored under a valid handle, so on such a table the result does
  // not mean that someone else holds a lock.
  EXPECT_FALSE(table.LockObject(&a, 0));
  EXPECT_FALSE(table.UnlockObject(&a));
  table.RemoveObject(&a, true);
}

}  // namespace
