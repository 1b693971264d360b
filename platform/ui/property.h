// Property<T>: a value owned by a component that tells its owner when it
// changes, so that `Edit1.Text = "12"` fires the edit's change event and
// moves the real widget, just as assigning the property does in the forms'
// own terms. Reading is `Edit1.Text()` or an implicit conversion.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ui {

// Which property changed; the owner reacts (events, group rules) and the
// Qt view, when there is one, copies the new value to its widget.
enum class Prop {
  Name, Tag, Caption, Text, Visible, Enabled, Geometry, Color, Font, Hint,
  Checked, Down, GroupIndex, Items, ItemIndex, Lines, ReadOnly, MaxLength,
  PasswordChar, EditMask, Picture, Glyph, Position, Range, DateTime, ActivePage,
  TabVisible, Shape, Panels, ModalResult, DroppedDown, Interval, ShortCut, Style,
  Alignment, TabOrder, ZOrder
};

class PropertyOwner {
 public:
  virtual void PropertyChanged(Prop id) = 0;

 protected:
  ~PropertyOwner() = default;
};

template <class T>
class Property {
 public:
  Property(PropertyOwner* owner, Prop id, T init = T{})
      : owner_(owner), id_(id), value_(std::move(init)) {}
  Property(const Property&) = delete;

  // Assigning the value it already holds changes nothing and fires nothing.
  Property& operator=(const T& v) {
    Set(v);
    return *this;
  }
  Property& operator=(const Property& other) {
    Set(other.value_);
    return *this;
  }
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Property>)
  Property& operator=(U&& v) {
    Set(T(std::forward<U>(v)));
    return *this;
  }

  const T& operator()() const { return value_; }
  operator const T&() const { return value_; }
  const T* operator->() const { return &value_; }

  void Set(T v) {
    if (v == value_) return;
    value_ = std::move(v);
    if (owner_) owner_->PropertyChanged(id_);
  }
  // Sets without telling the owner: for the owner's own bookkeeping.
  void SetSilently(T v) { value_ = std::move(v); }

  friend bool operator==(const Property& a, const T& b) { return a.value_ == b; }
  friend T operator+(const Property& a, const T& b) { return a.value_ + b; }
  friend T operator+(const T& a, const Property& b) { return a + b.value_; }

 private:
  PropertyOwner* owner_;  // told of every change
  Prop id_;               // what to tell it
  T value_;
};

// A list of texts that tells its owner when it changes: the items of list,
// combo and radio controls, the lines of a memo.
class Strings {
 public:
  Strings(PropertyOwner* owner, Prop id) : owner_(owner), id_(id) {}
  Strings(const Strings&) = delete;
  Strings& operator=(const Strings& other) {
    Assign(other.items_);
    return *this;
  }
  Strings& operator=(std::vector<std::string> v) {
    Assign(std::move(v));
    return *this;
  }

  int Count() const { return int(items_.size()); }
  const std::string& operator[](int i) const { return items_.at(std::size_t(i)); }
  const std::vector<std::string>& operator()() const { return items_; }
  int IndexOf(const std::string& s) const;  // exact match; -1 when absent
  int Add(std::string s);
  void Insert(int index, std::string s);
  void Delete(int index);
  void Put(int index, std::string s);
  void Clear();
  void Assign(std::vector<std::string> v);
  // All lines joined by CR LF, each followed by one (as the forms read it).
  std::string Text() const;
  // Splits on CR LF, LF or CR.
  void SetText(const std::string& text);
  void LoadFromFile(const std::string& path);  // throws UiError when unreadable
  void SaveToFile(const std::string& path) const;

 private:
  void Changed();
  PropertyOwner* owner_;
  Prop id_;
  std::vector<std::string> items_;
};

}  // namespace ui
