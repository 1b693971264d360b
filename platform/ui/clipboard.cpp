/*
 * Holds the one clipboard in use, made on first call and replaced by swapping, so callers should
 * fetch it again after SetClipboard.
 */
#include "platform/ui/clipboard.h"

namespace ui {

namespace {
std::unique_ptr<Clipboard>& InstalledClipboard() {
  static std::unique_ptr<Clipboard> board = std::make_unique<Clipboard>();
  return board;
}
}  // namespace

Clipboard& TheClipboard() { return *InstalledClipboard(); }

std::unique_ptr<Clipboard> SetClipboard(std::unique_ptr<Clipboard> c) {
  if (!c) c = std::make_unique<Clipboard>();
  InstalledClipboard().swap(c);
  return c;
}

}  // namespace ui
