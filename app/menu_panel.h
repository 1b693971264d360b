#pragma once
// The menu panel `TMenuF`: large buttons for the touch screen on six pages
// ("Set Up", "Process", "Reports", "Clents", "Invoices", "Graphics"),
// switched by six buttons along the top. Most buttons click an item or a
// button of the main window, so its gate and action apply; a few open
// report forms behind gates of their own; `RGOper` says whether the
// operator code is asked on every ticket; one button classes the clients by
// how late they pick up.
//
// The about box `TAboutBoxF`: the program's name, version and the date of
// its own file; a small button shows the settings store's values to a
// signed-in manager, secrets masked.

#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace app {

class TPosF;

inline constexpr const char* kNotAuthorizedText = "Operador no autorizado ";
inline constexpr const char* kAskOperatorText = "Pida Codigo de Operador en cada Transaccion";
inline constexpr const char* kDontAskOperatorText = "No Pida Codio de Operador en cada Transaccion";

// The statements that class the clients by pick-up delay, in order (the
// in-memory table AVGP is made before them when missing).
std::vector<std::vector<std::string>> ClientClassStatements();

class TMenuF : public ui::Form {
 public:
  explicit TMenuF(TPosF& pos);

  void FormShow(ui::Component* Sender);
  void RGOperClick(ui::Component* Sender);
  void ClientClassesClick(ui::Component* Sender);

  // The button of a page with this caption, or null.
  ui::SpeedButton* ButtonByCaption(const std::string& caption) const;

  ui::Panel PanelTop{this, "PanelTop"};
  ui::PageControl PageControl1{this, "PageControl1"};
  ui::TabSheet SetUp{&PageControl1, "SetUp", "Set Up"};
  ui::TabSheet Process{&PageControl1, "Process", "Process"};
  ui::TabSheet Reports{&PageControl1, "Reports", "Reports"};
  ui::TabSheet Clents{&PageControl1, "Clents", "Clents"};
  ui::TabSheet Invoices{&PageControl1, "Invoices", "Invoices"};
  ui::TabSheet Graphics{&PageControl1, "Graphics", "Graphics"};
  ui::RadioGroup RGOper{&SetUp, "RGOper", "Mas de 1 Oper."};
  ui::Label OperLab{&SetUp, "OperLab"};
  ui::Label AskLab{&SetUp, "AskLab", kAskOperatorText};
  ui::Label DontaskLab{&SetUp, "DontaskLab", kDontAskOperatorText};
  ui::Label operntLab{&SetUp, "operntLab", kNotAuthorizedText};
  ui::CheckBox CheckBox1{&Clents, "CheckBox1", "Clear Client Profile"};
  ui::Label donelab{&Clents, "donelab", "Done"};
  ui::Label InvoicesNote1{&Invoices, "InvoicesNote1"};
  ui::Label InvoicesNote2{&Invoices, "InvoicesNote2"};
  ui::Label InvoicesNote3{&Invoices, "InvoicesNote3"};
  ui::Button BitBtnClose{this, "BitBtnClose", "Cerrar"};

 private:
  ui::SpeedButton& AddButton(ui::Control& page, const std::string& caption, int col, int row,
                             std::function<void()> action, int perRow = 4);
  void ShowOperChoice();
  void FocusInvoiceNumber();
  void OpenGated(const std::string& className, const std::string& caption, int minRank);

  TPosF& pos_;
  bool settingChoice_ = false;  // RGOper is being set from the row, not by the user
  std::vector<ui::SpeedButton*> buttons_;
};

class TAboutBoxF : public ui::Form {
 public:
  explicit TAboutBoxF(TPosF* pos = nullptr);
  void FormShow(ui::Component* Sender);
  void SpeedButton4Click(ui::Component* Sender);
  // The program file whose date is shown (the running program unless set).
  std::string ProgramFile;

  ui::Panel Panel1{this, "Panel1"};
  ui::Label ProductName{&Panel1, "ProductName", "Kalvo"};
  ui::Label Version{&Panel1, "Version"};
  ui::Label Copyright{&Panel1, "Copyright", "Tintoreria y lavanderia: mostrador y oficina"};
  ui::Label Label1{&Panel1, "Label1"};
  ui::SpeedButton SpeedButton6{&Panel1, "SpeedButton6"};
  ui::SpeedButton SpeedButton4{&Panel1, "SpeedButton4", "i"};
  ui::Button OKButton{this, "OKButton", "OK"};

 private:
  TPosF* pos_;
};

// The settings store's values as lines "name: value", the secrets (mail
// and tax-service passwords) masked.
std::vector<std::string> SettingsStoreLines(const class TVariablesStore& store);

}  // namespace app
