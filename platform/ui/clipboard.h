// The desktop's clipboard, behind a seam. Until the Qt bridge installs the
// window system's clipboard (ui::qt::Install), the text is kept here, so a
// headless run has a clipboard too and a test can read back what a form
// put on it.
//
//   ui::TheClipboard().SetText(ENpaid.Text());
//   EXPECT_EQ(ui::TheClipboard().Text(), "12.5");
#pragma once

#include <memory>
#include <string>

namespace ui {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void SetText(const std::string& text) { text_ = text; }
  virtual std::string Text() const { return text_; }

 private:
  std::string text_;
};

// The clipboard in use (a kept-text one unless another was installed).
Clipboard& TheClipboard();
// Installs `c` (null: a fresh kept-text one) and returns the one it replaces.
std::unique_ptr<Clipboard> SetClipboard(std::unique_ptr<Clipboard> c);

}  // namespace ui
