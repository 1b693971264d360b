#pragma once
// An on-screen keyboard for touch-screen counters: one speed button per key,
// laid out in rows under a container. Speed buttons never take the focus, so
// a key's click types its character into whatever control of the form has
// the focus, as the keyboard would (key handlers and all). A form that
// routes the keys itself sets OnKey instead.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace ui {

class TouchKeys {
 public:
  // rows: the keys of each row, one character each (UTF-8); `name` prefixes
  // the buttons' names ("Key" gives KeyA, KeyB...).
  TouchKeys(Component* parent, const std::string& name, const std::vector<std::string>& rows, int left, int top,
            int keyWidth = 50, int keyHeight = 48, int gap = 3);
  // Takes a key's character in place of the focused control.
  std::function<void(char32_t)> OnKey;
  // The keys in row order.
  std::vector<SpeedButton*> Keys;
  // The key of a character (null when it has none).
  SpeedButton* KeyOf(char32_t ch) const;
  void SetVisible(bool on);

 private:
  Component* parent_;
  std::vector<char32_t> chars_;
};

}  // namespace ui
