// The window system's clipboard for ui::TheClipboard().
#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/clipboard.h"

namespace ui::qt {

namespace {
class DesktopClipboard : public Clipboard {
 public:
  void SetText(const std::string& text) override {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  }
  std::string Text() const override { return QGuiApplication::clipboard()->text().toStdString(); }
};
}  // namespace

std::unique_ptr<Clipboard> MakeClipboard() {
  // QGuiApplication::clipboard() needs an application object, so one is made before the adapter is
  // handed out. The adapter keeps no text of its own: each call asks the desktop again.
  EnsureApplication();
  return std::make_unique<DesktopClipboard>();
}

}  // namespace ui::qt
