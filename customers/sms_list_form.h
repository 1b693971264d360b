#pragma once
// The SMS list `TSMSListF`: builds a client's SMS address (the telephone's
// digits and the mail domain of the client's carrier) from the carrier
// list "sms.txt" and the area codes "areacode.txt" of the working folder,
// and edits both lists. SMS is on while "sms.txt" exists; switching it off
// renames it "sms2.txt" (the previous one kept as "sms3.txt"), and the SMS
// button of the counter switches it back on. File names compare without
// regard to case; a rename that fails is told, never reported as done.

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace customers {

// The file `name` of `folder` whatever the case of its letters ("SMS.txt"
// finds "sms.txt"); the path under `name` itself when there is none.
std::string FileNoCase(const std::string& folder, const std::string& name);

// The counter's SMS button (switching SMS back on): true when SMS was off
// and is on again (its message shown); false when SMS is already on and
// the send form is to open instead.
bool SmsButtonSwitchesOn(const std::string& folder);

class TSMSListF : public ui::Form {
 public:
  TSMSListF();

  void FormShow(ui::Component* Sender);
  void Edit1Change(ui::Component* Sender);
  void ListBox1Click(ui::Component* Sender);
  void ListBox1KeyDown(ui::Component* Sender, ui::KeyCode& Key, ui::ShiftState Shift);
  void ListBox2Click(ui::Component* Sender);
  void AddAreaClick(ui::Component* Sender);
  void CancelClick(ui::Component* Sender);
  void EditSmsClick(ui::Component* Sender);
  void SaveSmsClick(ui::Component* Sender);
  void EditAreaClick(ui::Component* Sender);
  void SaveAreaClick(ui::Component* Sender);
  void SBDesactivaSMSClick(ui::Component* Sender);

  // The working folder holding the lists; the current folder when empty.
  std::string WorkFolder;
  std::string arrowFlag;

  ui::Label Label3{this, "Label3", " Phone #"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Label Label1{this, "Label1"};
  ui::ListBox ListBox1{this, "ListBox1"};
  ui::ListBox ListBox2{this, "ListBox2"};
  ui::Edit Edit2{this, "Edit2"};
  ui::RadioGroup RGYN{this, "RGYN", "Enviar Fact SMS"};
  ui::CheckBox CheckBox1{this, "CheckBox1", "Update Client"};
  ui::SpeedButton SBDesactivaSMS{this, "SBDesactivaSMS", "Desactivar SMS"};
  ui::Label Label2{this, "Label2", "Please enter area code"};
  ui::Label Label4{this, "Label4", "Telephone number must have  7 digits and area code"};
  ui::Memo Memo1{this, "Memo1"};
  ui::Memo Memo2{this, "Memo2"};
  ui::Button BtnEditSms{this, "BtnEditSms", "Edit sms list"};
  ui::Button BtnSaveSms{this, "BtnSaveSms", "Save SMS List"};
  ui::Button BtnEditArea{this, "BtnEditArea", "Edit Area Codes"};
  ui::Button BtnSaveArea{this, "BtnSaveArea", "Save Area Codes"};
  ui::Button BtnAddArea{this, "BtnAddArea", "Add \r\nArea Code"};
  ui::Button OKBtn{this, "OKBtn", "OK"};
  ui::Button CancelBtn{this, "CancelBtn", "Cancel"};

 private:
  std::string Folder() const;
  std::string Digits() const;
  void Choose();
  bool byArrows_ = false;
};

}  // namespace customers
