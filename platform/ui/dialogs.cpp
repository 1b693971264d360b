/*
 * Offers the program's standard dialogs as plain function calls. Each one fills a DialogRequest
 * with its kind and starting values and passes it to Ask, which shows it through the application's
 * dialogs object and returns the answer. Callers get a button result, a success flag or an
 * optional text. The one piece of state kept here is the wording function, which can rewrite
 * message and question texts before they are shown.
 */
#include "platform/ui/dialogs.h"

#include "platform/ui/application.h"

namespace ui {

namespace {
// A static inside a function is built on first use, so the wording can be set even while other
// global objects are still being constructed.
std::function<std::string(const std::string&)>& Wording() {
  static std::function<std::string(const std::string&)> wording;
  return wording;
}

DialogAnswer Ask(DialogRequest r) {
  // The request is a copy, so rewriting its text does not touch the caller's. Input prompts, file
  // dialog titles and captions are not reworded.
  if (Wording() && (r.kind == DialogKind::Message || r.kind == DialogKind::Question)) r.text = Wording()(r.text);
  App().ModalShowing();
  return App().dialogs().Show(r);
}
}  // namespace

// An empty function turns the rewording off, as Ask tests it before calling.
void SetMessageWording(std::function<std::string(const std::string&)> wording) { Wording() = std::move(wording); }

void ShowMessage(const std::string& text) {
  DialogRequest r;
  r.kind = DialogKind::Message;
  r.text = text;
  Ask(r);
}

int MessageDlgPos(const std::string& text, MsgType type, MsgButtons buttons, int x, int y) {
  DialogRequest r;
  // A lone OK button leaves nothing to choose, so the request is a plain message; other button
  // sets make it a question.
  r.kind = buttons == mbOK ? DialogKind::Message : DialogKind::Question;
  r.text = text;
  r.type = type;
  r.buttons = buttons;
  r.x = x;
  r.y = y;
  return Ask(r).result;
}

int MessageDlg(const std::string& text, MsgType type, MsgButtons buttons) {
  return MessageDlgPos(text, type, buttons, -1, -1);
}

int MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons,
               MsgType type) {
  DialogRequest r;
  r.kind = buttons == mbOK ? DialogKind::Message : DialogKind::Question;
  r.caption = caption;
  r.text = text;
  r.type = type;
  r.buttons = buttons;
  return Ask(r).result;
}

namespace {
bool Input(const std::string& caption, const std::string& prompt, std::string& value, bool password) {
  DialogRequest r;
  r.kind = DialogKind::Input;
  r.caption = caption;
  r.text = prompt;
  r.value = value;
  r.buttons = mbOKCancel;
  r.password = password;
  const DialogAnswer a = Ask(r);
  // The caller's value is written only after OK, so a cancelled dialog leaves it as it was.
  if (a.result != mrOk) return false;
  value = a.value;
  return true;
}

std::optional<std::string> File(DialogKind kind, const std::string& title, const std::string& filter,
                                const std::string& dir, const std::string& name) {
  DialogRequest r;
  r.kind = kind;
  r.caption = title;
  r.filter = filter;
  r.initialDir = dir;
  r.value = name;
  r.buttons = mbOKCancel;
  const DialogAnswer a = Ask(r);
  // Cancelling gives nullopt, which keeps it apart from an answer whose text is empty.
  if (a.result != mrOk) return std::nullopt;
  return a.value;
}
}  // namespace

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultValue) {
  std::string v = defaultValue;
  // Cancelling returns the default, so the caller cannot tell it from accepting the default
  // unchanged; InputQuery reports the difference.
  return Input(caption, prompt, v, false) ? v : defaultValue;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  return Input(caption, prompt, value, false);
}

bool PasswordQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  return Input(caption, prompt, value, true);
}

std::optional<std::string> OpenFileDialog(const std::string& title, const std::string& filter,
                                          const std::string& initialDir, const std::string& fileName) {
  return File(DialogKind::OpenFile, title, filter, initialDir, fileName);
}

std::optional<std::string> SaveFileDialog(const std::string& title, const std::string& filter,
                                          const std::string& initialDir, const std::string& fileName) {
  return File(DialogKind::SaveFile, title, filter, initialDir, fileName);
}

std::optional<std::string> FolderDialog(const std::string& title, const std::string& initialDir) {
  return File(DialogKind::Folder, title, {}, initialDir, {});
}

bool PrintDialog(std::string& printer, int& copies) {
  DialogRequest r;
  r.kind = DialogKind::Print;
  r.value = printer;
  r.copies = copies;
  r.buttons = mbOKCancel;
  const DialogAnswer a = Ask(r);
  // Printer and copies change together or not at all: neither is written unless OK was pressed.
  if (a.result != mrOk) return false;
  printer = a.value;
  copies = a.copies;
  return true;
}

bool PrinterSetupDialog(std::string& printer) {
  DialogRequest r;
  r.kind = DialogKind::PrinterSetup;
  r.value = printer;
  r.buttons = mbOKCancel;
  const DialogAnswer a = Ask(r);
  if (a.result != mrOk) return false;
  printer = a.value;
  return true;
}

}  // namespace ui
