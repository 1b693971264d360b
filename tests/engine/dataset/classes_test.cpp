/*
 * Tests the ownership and notification rules of components and the naming, refresh and change
 * signals of definition collections. Watcher components log their destruction and the
 * notifications they get, so the tests can compare exact sequences. For collections, ItemList
 * supplies the items while Host plays the owner that refills the list on request and counts the
 * calls it receives.
 */
#include "engine/dataset/kdb_classes.h"

#include <gtest/gtest.h>

#include "engine/lib/kdb_errors.h"

namespace kdb {
namespace {

// Records what it hears and keeps a pointer to a component it does not own.
class Watcher : public TComponent {
 public:
  using TComponent::TComponent;
  // Runs before the base destructor, so Name() is still valid here. A watcher without a log is
  // freed silently.
  ~Watcher() override {
    if (log != nullptr) log->push_back("free " + Name());
  }
  // Registering with the target is what brings the opRemove notification that clears the pointer;
  // without it, watched would dangle after the target is freed. Null just stops watching.
  void Watch(TComponent* c) {
    watched = c;
    if (c != nullptr) c->FreeNotification(this);
  }
  TComponent* watched = nullptr;
  std::vector<std::string>* log = nullptr;
  std::vector<std::string> heard;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    // Stores the name as it is at this moment, so a component announced before SetName is heard as
    // a bare "+".
    heard.push_back((op == TOperation::opInsert ? "+" : "-") + c->Name());
    if (op == TOperation::opRemove && c == watched) watched = nullptr;
  }
};

TEST(Component, OwnerFreesItsComponentsLastFirst) {
  std::vector<std::string> log;
  auto* owner = new Watcher(nullptr);
  for (const char* n : {"a", "b", "c"}) {
    auto* w = new Watcher(owner);
    w->SetName(n);
    w->log = &log;
  }
  EXPECT_EQ(owner->ComponentCount(), 3);
  EXPECT_EQ(owner->FindComponent("B"), owner->Components(1));
  delete owner->Components(1);  // leaves the list
  EXPECT_EQ(owner->ComponentCount(), 2);
  delete owner;
  // b went first by hand, then the owner freed the rest from the end: c, then a. The owner has no
  // log and adds no entry.
  EXPECT_EQ(log, (std::vector<std::string>{"free b", "free c", "free a"}));
}

TEST(Component, FreeNotificationClearsPointersEitherWay) {
  Watcher a(nullptr), b(nullptr);
  {
    auto* target = new Watcher(nullptr);
    target->SetName("t");
    a.Watch(target);
    b.Watch(target);
    delete target;
  }
  EXPECT_EQ(a.watched, nullptr);
  EXPECT_EQ(b.watched, nullptr);
  // The watcher goes first: the target must not call it afterwards.
  Watcher target(nullptr);
  {
    auto* w = new Watcher(nullptr);
    w->Watch(&target);
    delete w;
  }
  target.SetName("still fine");  // its destructor at scope end must not touch the freed watcher
}

TEST(Component, SiblingsHearOfInsertAndRemove) {
  Watcher owner(nullptr);
  auto* first = new Watcher(&owner);
  first->SetName("first");
  auto* second = new Watcher(nullptr);
  second->SetName("second");
  owner.InsertComponent(second);
  delete second;
  EXPECT_EQ(first->heard, (std::vector<std::string>{"+second", "-second"}));
  // first was inserted by its constructor, before it had a name, hence the bare "+". second was
  // named before InsertComponent, so its name shows. first does not hear its own insertion.
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"+", "+second", "-second"}));
}

class Item : public TNamedItem {
 public:
  using TNamedItem::TNamedItem;
  int value = 0;
};

class Host : public TDefCollectionHost {
 public:
  void UpdateDefs(TDefCollection& defs) override {
    ++updates;
    // Clearing first keeps the refilled list at one item however often it is refreshed.
    defs.Clear();
    static_cast<Item*>(defs.Add())->SetName("Fresh");
  }
  void DefsChanged(TDefCollection&) override { ++changes; }
  std::string DefsHostName() const override { return "Table1"; }
  int updates = 0;
  int changes = 0;
};

class ItemList : public TDefCollection {
 public:
  using TDefCollection::TDefCollection;
  std::string ClassName() const override { return "TItems"; }

 protected:
  // Every item the list creates is an Item, which is what makes the static_casts in the tests
  // valid.
  std::unique_ptr<TCollectionItem> NewItem() override { return std::make_unique<Item>(); }
  std::string ItemNameKind() const override { return "Item"; }
};

TEST(DefCollection, FindsByNameWithoutCaseAndRefusesDuplicates) {
  ItemList items(nullptr);
  static_cast<Item*>(items.Add())->SetName("Num");
  auto* second = static_cast<Item*>(items.Add());
  second->SetName("Name");
  EXPECT_EQ(items.Find("NUM"), items.Items(0));
  EXPECT_EQ(items.Find("x"), nullptr);
  try {
    second->SetName("nUM");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Duplicate name 'nUM' in TItems");
  }
  EXPECT_EQ(second->Name(), "Name");
  // The duplicate check must skip the item being renamed, or changing only the case would be
  // refused.
  second->SetName("NAME");  // its own name in another case is no duplicate
  items.Delete(0);
  EXPECT_EQ(items.Count(), 1);
  EXPECT_EQ(second->Index(), 0);
}

TEST(DefCollection, RefreshesThroughItsHostOnlyWhenNotUpdated) {
  Host host;
  ItemList items(&host);
  items.Update();
  items.Update();
  EXPECT_EQ(host.updates, 1);
  ASSERT_EQ(items.Count(), 1);
  EXPECT_EQ(static_cast<Item*>(items.Items(0))->Name(), "Fresh");
  // Dropping the flag makes the next Update ask the host again, so the count goes from 1 to 2; the
  // second Update above found the flag set and did nothing.
  items.SetUpdated(false);
  items.Update();
  EXPECT_EQ(host.updates, 2);
}

TEST(DefCollection, SignalsChangesOnceAfterAnUpdateBracketAndNamesUnnamedItems) {
  Host host;
  ItemList items(&host);
  int signals = 0;
  items.OnChange = [&](TCollectionItem*) { ++signals; };
  // Two adds and a rename inside the bracket stay silent and yield one signal at EndUpdate. The
  // item left unnamed then gets host name, item kind and number: "Table1" + "Item" + "1". Outside
  // the bracket, a single rename signals at once.
  items.BeginUpdate();
  auto* a = static_cast<Item*>(items.Add());
  static_cast<Item*>(items.Add())->SetName("x");
  EXPECT_EQ(signals, 0);
  items.EndUpdate();
  EXPECT_EQ(signals, 1);
  EXPECT_EQ(host.changes, 1);
  EXPECT_EQ(a->Name(), "Table1Item1");
  a->SetName("y");
  EXPECT_EQ(signals, 2);
}

}  // namespace
}  // namespace kdb
