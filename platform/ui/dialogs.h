// The dialog service: every message box, question, input box and file,
// folder, print or printer-setup dialog of the program goes through
// App().dialogs(). The program installs the Qt dialogs; tests install
// ScriptedDialogs (testing.h), which answers from a queue and records all
// that was shown.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/types.h"

namespace ui {

enum class DialogKind { Message, Question, Input, OpenFile, SaveFile, Folder, Print, PrinterSetup };
enum class MsgType { Warning, Error, Information, Confirmation, Custom };

// Buttons of a question, a bit set.
enum MsgButton : unsigned {
  mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64
};
using MsgButtons = unsigned;
inline constexpr MsgButtons mbYesNo = mbYes | mbNo, mbYesNoCancel = mbYes | mbNo | mbCancel,
                            mbOKCancel = mbOK | mbCancel;

struct DialogRequest {
  DialogKind kind = DialogKind::Message;
  std::string caption;  // window title
  std::string text;     // message, question or prompt
  std::string value;    // input default, suggested file name, printer name
  std::string filter;   // file dialogs: "Texto (*.txt)|*.txt|Todos (*.*)|*.*"
  std::string initialDir;
  MsgType type = MsgType::Information;
  MsgButtons buttons = mbOK;
  int x = -1, y = -1;  // screen position asked for, -1 = centred
  int copies = 1;
  bool password = false;  // input shown as dots
};

struct DialogAnswer {
  int result = mrOk;  // mrOk, mrCancel, mrYes, mrNo... (the button pressed)
  std::string value;  // text typed, file or folder chosen, printer chosen
  int copies = 1;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual DialogAnswer Show(const DialogRequest& r) = 0;
};

// How the program words a message or a question before it is shown (the
// errors of the layers below in the screen's language); none: as given.
void SetMessageWording(std::function<std::string(const std::string&)> wording);

// The calls the forms make; each goes to App().dialogs().
void ShowMessage(const std::string& text);
// Returns the button pressed (mrYes, mrNo, mrOk, mrCancel...).
int MessageDlg(const std::string& text, MsgType type, MsgButtons buttons);
int MessageDlgPos(const std::string& text, MsgType type, MsgButtons buttons, int x, int y);
// A message box with a title; buttons as MessageDlg.
int MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons,
               MsgType type = MsgType::Information);
// The text typed, or the default when the user cancels.
std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultValue);
// True and value set when the user presses OK.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
// Password entry: as InputQuery, the text hidden on screen.
bool PasswordQuery(const std::string& caption, const std::string& prompt, std::string& value);
std::optional<std::string> OpenFileDialog(const std::string& title, const std::string& filter,
                                          const std::string& initialDir = {},
                                          const std::string& fileName = {});
std::optional<std::string> SaveFileDialog(const std::string& title, const std::string& filter,
                                          const std::string& initialDir = {},
                                          const std::string& fileName = {});
std::optional<std::string> FolderDialog(const std::string& title, const std::string& initialDir);
// The print dialog: printer (in and out) and copies; false when cancelled.
bool PrintDialog(std::string& printer, int& copies);
bool PrinterSetupDialog(std::string& printer);

}  // namespace ui
