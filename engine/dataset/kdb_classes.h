#pragma once
// The small class library under the dataset components: a component base
// with owner, name and free notifications, and the collections that the
// field and index definitions (and the dataset layer's other lists) sit on.
//
// Ownership: a component frees the components it owns when it is destroyed,
// the last one first. A component that keeps a pointer to another one that
// it does not own asks for a free notification (FreeNotification) and clears
// its pointer in Notification(..., opRemove); so no pointer dangles.
//
// A C++ base destructor runs after the derived one, so a derived class whose
// owned components must still see it whole calls DestroyComponents() (and,
// if others keep pointers to it, SendFreeNotifications()) at the top of its
// own destructor.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kdb {

class TComponent;
class TCollection;

enum class TOperation { opInsert, opRemove };

// Component state flags that the components look at.
struct TComponentState {
  bool Loading = false;     // properties are being set from a stored form
  bool Destroying = false;  // the destructor has begun
  bool Designing = false;   // never set at run time; kept for the rules that name it
};

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name);
  // The component's class name (for messages); derived classes override.
  virtual std::string ClassName() const { return "TComponent"; }

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
  // The owned component of that name (case-insensitive), or nullptr.
  TComponent* FindComponent(const std::string& name) const;

  // Takes `component` into this one's ownership (leaving its old owner);
  // RemoveComponent gives it up without freeing it.
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees every owned component, the last first.
  void DestroyComponents();

  // `component` is told (Notification opRemove) when this one is destroyed.
  // Symmetric: this one is also told when `component` goes first.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);
  // Tells every component that asked, and the owner's components, that this
  // one goes away; runs once (the destructor calls it too).
  void SendFreeNotifications();

  const TComponentState& ComponentState() const { return state_; }
  bool Loading() const { return state_.Loading; }
  bool Destroying() const { return state_.Destroying; }
  // The stored-form protocol: BeginLoading before the properties are set,
  // Loaded after; Loaded clears the loading flag. A data module calls
  // BeginLoading on itself and on every owned component, sets the
  // properties, then calls Loaded on each.
  void BeginLoading() { state_.Loading = true; }
  virtual void Loaded() { state_.Loading = false; }

 protected:
  // Another component was inserted into (opInsert) or is leaving (opRemove)
  // this one's owner, or a component this one asked about is being freed.
  virtual void Notification(TComponent* component, TOperation operation);
  void SetDestroying() { state_.Destroying = true; }

 private:
  void NotifyOwnerComponents(TComponent* component, TOperation operation);

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;     // owned
  std::vector<TComponent*> freeNotifies_;   // not owned
  TComponentState state_;
  bool freeNotified_ = false;
};

// ---------------------------------------------------------------------------
// Collections.

class TCollectionItem {
 public:
  // Adds the item to `collection` when given (its ID is drawn there).
  explicit TCollectionItem(TCollection* collection = nullptr);
  virtual ~TCollectionItem();
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  // Moves the item to another collection (nullptr: none).
  void SetCollection(TCollection* collection);
  int Index() const;
  void SetIndex(int index);
  int ID() const { return id_; }
  virtual std::string DisplayName() const;
  virtual std::string ClassName() const { return "TCollectionItem"; }

 protected:
  // Signals the collection that this item (or, allItems, the whole list)
  // changed.
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

enum class TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollection {
 public:
  TCollection() = default;
  virtual ~TCollection();
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  virtual std::string ClassName() const { return "TCollection"; }

  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  // A new item of the collection's class appended / inserted at `index`.
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  // Index of the item in the list, or -1.
  int IndexOf(const TCollectionItem* item) const;

  // Change signals inside an update bracket are gathered into one at the end.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Called when an item changed (item) or the whole list did (nullptr), but
  // only outside an update bracket.
  std::function<void(TCollectionItem*)> OnChange;

 protected:
  // Creates an item of the collection's class, not yet in any collection.
  virtual std::unique_ptr<TCollectionItem> NewItem() = 0;
  // The change signal; the default calls OnChange.
  virtual void ItemChanged(TCollectionItem* item);
  virtual void Notify(TCollectionItem* item, TCollectionNotification action);
  // Called for every item that joins the list (the default does nothing);
  // lists with naming rules name unnamed items here.
  virtual void SetItemName(TCollectionItem* item);
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);

  std::vector<TCollectionItem*> items_;  // owned
  int updateCount_ = 0;
  int nextID_ = 0;
  bool changedInUpdate_ = false;
};

// A collection item with a name that is unique in its list (case-insensitive).
class TNamedItem : public TCollectionItem {
 public:
  explicit TNamedItem(TCollection* collection = nullptr) : TCollectionItem(collection) {}
  const std::string& Name() const { return name_; }
  // Refuses a name another item of the same list carries with
  // "Duplicate name '%s' in %s" (the name, the list's class name).
  virtual void SetName(const std::string& name);
  std::string DisplayName() const override;
  std::string ClassName() const override { return "TNamedItem"; }

 protected:
  // Stores the name without the duplicate check (loading from the engine).
  void SetNameDirect(const std::string& name) { name_ = name; }

 private:
  friend class TDefCollection;
  std::string name_;
};

class TDefCollection;

// The dataset a definition list belongs to: it fills the list on demand and
// hears about changes that users make to it.
class TDefCollectionHost {
 public:
  virtual ~TDefCollectionHost() = default;
  // Rebuilds `defs` from the table (the list sets Updated afterwards).
  virtual void UpdateDefs(TDefCollection& defs) = 0;
  // A value of the list changed (a design change unless the host fills the
  // list itself). The default ignores it.
  virtual void DefsChanged(TDefCollection& defs) { (void)defs; }
  // The host's name, used to name unnamed items.
  virtual std::string DefsHostName() const { return std::string(); }
};

// A list of named definitions that belongs to a dataset.
class TDefCollection : public TCollection {
 public:
  explicit TDefCollection(TDefCollectionHost* dataSet) : dataSet_(dataSet) {}
  std::string ClassName() const override { return "TDefCollection"; }

  TDefCollectionHost* DataSet() const { return dataSet_; }
  // The item whose name equals `name` without regard to case, or nullptr.
  TNamedItem* Find(const std::string& name) const;
  int IndexOf(const std::string& name) const;
  using TCollection::IndexOf;
  std::vector<std::string> GetItemNames() const;

  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  // Refreshes the list through its dataset when it is not Updated.
  virtual void Update();

 protected:
  void ItemChanged(TCollectionItem* item) override;  // tells the host, then OnChange
  // Unnamed items get the host's name, the short list kind and ID + 1.
  void SetItemName(TCollectionItem* item) override;
  virtual std::string ItemNameKind() const { return "Def"; }

 private:
  TDefCollectionHost* dataSet_;
  bool updated_ = false;
};

}  // namespace kdb
