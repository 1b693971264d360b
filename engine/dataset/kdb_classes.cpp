/*
 * Implements ownership trees of components and ordered collections of items, with named definition
 * lists on top that belong to a data set. A component owns its children through raw pointers,
 * deletes them with itself, and tells the owner, siblings and registered partners before it
 * disappears. Collections own their items likewise: both insertion and removal pass through the
 * collection, which signals a change at once or, during an update, saves it for the outermost
 * EndUpdate. Definition lists pass that signal on to their data set, look names up without regard
 * to case and give nameless new items a generated name.
 */
#include "engine/dataset/kdb_classes.h"

#include <algorithm>

#include "engine/lib/kdb_errors.h"
#include "engine/lib/kdb_locale.h"

namespace kdb {

namespace {

bool SameNameNoCase(const std::string& a, const std::string& b) {
  return CompareNamesNoCase(a, b) == 0;
}

void EraseOne(std::vector<TComponent*>& list, TComponent* c) {
  auto it = std::find(list.begin(), list.end(), c);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// ---------------------------------------------------------------------------
// TComponent

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

// Order matters: partners are told while the children still exist, and the owner link is cut last
// because SendFreeNotifications still needs owner_ to reach the siblings.
TComponent::~TComponent() {
  SetDestroying();
  SendFreeNotifications();
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name) { name_ = name; }

// Searches direct children only, not their children, and returns the first match in insertion
// order. An empty name finds nothing, so unnamed components are not matched by accident.
TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameNameNoCase(c->Name(), name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (component == nullptr || component->owner_ == this) return;
  // Leaving the old owner first keeps a component in one owner's list at a time, so it is not
  // deleted twice.
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
  NotifyOwnerComponents(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->owner_ != this) return;
  // The others learn of it before the link goes, so they can still look at
  // it (a component being freed has told them already).
  if (!component->freeNotified_) NotifyOwnerComponents(component, TOperation::opRemove);
  EraseOne(components_, component);
  component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // Its destructor leaves this list through RemoveComponent.
    delete c;
    // A component that refused to leave would loop forever; make sure it is gone.
    if (!components_.empty() && components_.back() == c) components_.pop_back();
  }
}

// The link is stored on both sides, so whichever component dies first can tell the other.
// Registering the same pair again adds nothing.
void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
    freeNotifies_.push_back(component);
  if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
      component->freeNotifies_.end())
    component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  EraseOne(freeNotifies_, component);
  EraseOne(component->freeNotifies_, this);
}

void TComponent::SendFreeNotifications() {
  // Runs once per component; the flag also makes the later RemoveComponent skip a second opRemove.
  if (freeNotified_) return;
  freeNotified_ = true;
  state_.Destroying = true;
  while (!freeNotifies_.empty()) {
    TComponent* c = freeNotifies_.back();
    // The entry is dropped on both sides before the call, so the handler can change either list
    // without upsetting this loop, which rereads the list each time round.
    freeNotifies_.pop_back();
    EraseOne(c->freeNotifies_, this);
    c->Notification(this, TOperation::opRemove);
  }
  if (owner_ != nullptr) owner_->NotifyOwnerComponents(this, TOperation::opRemove);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // A component that is going away leaves the free-notification list.
  if (operation == TOperation::opRemove && component != nullptr) EraseOne(freeNotifies_, component);
}

void TComponent::NotifyOwnerComponents(TComponent* component, TOperation operation) {
  // The owner itself and every other component it owns hear of it. The list
  // is copied: a handler may free or add components.
  Notification(component, operation);
  std::vector<TComponent*> others = components_;
  for (TComponent* c : others) {
    if (c == component) continue;
    // Looks the pointer up in the live list before using it, since an earlier handler may have
    // deleted that component and left the copy stale.
    if (std::find(components_.begin(), components_.end(), c) == components_.end()) continue;
    c->Notification(component, operation);
  }
}

// ---------------------------------------------------------------------------
// TCollectionItem

TCollectionItem::TCollectionItem(TCollection* collection) {
  if (collection != nullptr) collection->InsertItem(this);
}

TCollectionItem::~TCollectionItem() {
  if (collection_ != nullptr) collection_->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == collection_) return;
  if (collection_ != nullptr) collection_->RemoveItem(this);
  if (collection != nullptr) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
  return collection_ == nullptr ? -1 : collection_->IndexOf(this);
}

void TCollectionItem::SetIndex(int index) {
  if (collection_ == nullptr) return;
  int cur = Index();
  auto& items = collection_->items_;
  // Out-of-range targets are clamped: with four items, 9 becomes 3 and -2 becomes 0.
  if (index < 0) index = 0;
  if (index >= static_cast<int>(items.size())) index = static_cast<int>(items.size()) - 1;
  if (cur < 0 || cur == index) return;
  // The index means the position after the move. Moving A to 2 in A B C D first gives B C D, then
  // B C A D.
  items.erase(items.begin() + cur);
  items.insert(items.begin() + index, this);
  Changed(true);
}

std::string TCollectionItem::DisplayName() const { return ClassName(); }

void TCollectionItem::Changed(bool allItems) {
  if (collection_ == nullptr) return;
  // Inside an update only a flag is kept, so which item changed is lost and EndUpdate reports the
  // whole collection with nullptr.
  if (collection_->updateCount_ > 0) {
    collection_->changedInUpdate_ = true;
    return;
  }
  collection_->ItemChanged(allItems ? nullptr : this);
}

// ---------------------------------------------------------------------------
// TCollection

TCollection::~TCollection() {
  ++updateCount_;  // no change signals while the list goes
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::Add() {
  std::unique_ptr<TCollectionItem> item = NewItem();
  TCollectionItem* raw = item.get();
  // The unique_ptr keeps hold until insertion succeeds. If a hook throws, deleting the item also
  // takes it out of the list through its destructor.
  InsertItem(raw);
  item.release();
  return raw;
}

// Appends and then moves, so outside an update a move to any place but the last signals two
// changes.
TCollectionItem* TCollection::Insert(int index) {
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

// at() throws std::out_of_range for a bad index; a negative one turns into a huge size_t and fails
// the same way.
void TCollection::Delete(int index) { delete items_.at(static_cast<size_t>(index)); }

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) delete items_.back();
  changedInUpdate_ = true;
  EndUpdate();
}

int TCollection::IndexOf(const TCollectionItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TCollection::EndUpdate() {
  if (updateCount_ == 0) return;
  // With nested updates only the last EndUpdate signals: a count going from 2 to 1 stays silent, 1
  // to 0 reports. The flag is cleared first so that changes made by the handler are recorded
  // afresh.
  if (--updateCount_ == 0 && changedInUpdate_) {
    changedInUpdate_ = false;
    ItemChanged(nullptr);
  }
}

void TCollection::ItemChanged(TCollectionItem* item) {
  if (OnChange) OnChange(item);
}

void TCollection::Notify(TCollectionItem* item, TCollectionNotification action) {
  (void)item;
  (void)action;
}

void TCollection::SetItemName(TCollectionItem* item) { (void)item; }

void TCollection::Changed() {
  if (updateCount_ > 0) {
    changedInUpdate_ = true;
    return;
  }
  ItemChanged(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = nextID_++;
  // The name is set before Notify, so a cnAdded handler already sees it.
  SetItemName(item);
  Notify(item, TCollectionNotification::cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  // Sent while the item is still listed and linked, so its index can be read. When the call comes
  // from the item's destructor, its derived parts are already gone and must not be touched.
  Notify(item, TCollectionNotification::cnExtracting);
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
  item->collection_ = nullptr;
  Changed();
}

// ---------------------------------------------------------------------------
// TNamedItem

void TNamedItem::SetName(const std::string& name) {
  if (name == name_) return;
  // Empty names skip the duplicate check, so several items may be nameless. Changing only the
  // case, "id" to "ID", passes because Find returns this same item. A clash throws before name_ is
  // altered.
  if (!name.empty()) {
    if (auto* defs = dynamic_cast<TDefCollection*>(Collection())) {
      TNamedItem* other = defs->Find(name);
      if (other != nullptr && other != this)
        throw EDatabaseError("Duplicate name '" + name + "' in " + defs->ClassName());
    }
  }
  name_ = name;
  Changed(false);
}

std::string TNamedItem::DisplayName() const { return name_; }

// ---------------------------------------------------------------------------
// TDefCollection

TNamedItem* TDefCollection::Find(const std::string& name) const {
  int i = IndexOf(name);
  // The cast is unchecked: items in a definition list must derive from TNamedItem.
  return i < 0 ? nullptr : static_cast<TNamedItem*>(Items(i));
}

int TDefCollection::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameNameNoCase(static_cast<TNamedItem*>(Items(i))->Name(), name)) return i;
  return -1;
}

std::vector<std::string> TDefCollection::GetItemNames() const {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) names.push_back(static_cast<TNamedItem*>(Items(i))->Name());
  return names;
}

void TDefCollection::Update() {
  if (dataSet_ != nullptr && !updated_) {
    dataSet_->UpdateDefs(*this);
    // Set after the call, so if UpdateDefs throws, the next Update tries again.
    updated_ = true;
  }
}

void TDefCollection::ItemChanged(TCollectionItem* item) {
  if (dataSet_ != nullptr) dataSet_->DefsChanged(*this);
  TCollection::ItemChanged(item);
}

// Leaves the item nameless when there is no data set or its host name is empty. With host
// "Orders", kind "Index" and ID 0 it tries "OrdersIndex1", then "OrdersIndex2" if that is taken.
void TDefCollection::SetItemName(TCollectionItem* item) {
  auto* named = dynamic_cast<TNamedItem*>(item);
  if (named == nullptr || !named->Name().empty() || dataSet_ == nullptr) return;
  std::string host = dataSet_->DefsHostName();
  if (host.empty()) return;
  // Draw the first free "<host><kind><n>" from ID + 1 on.
  for (int n = item->ID() + 1;; ++n) {
    std::string candidate = host + ItemNameKind() + std::to_string(n);
    if (Find(candidate) == nullptr) {
      // Written directly rather than through SetName, which would signal a change of its own;
      // InsertItem signals once afterwards.
      named->name_ = candidate;
      return;
    }
  }
}

}  // namespace kdb
