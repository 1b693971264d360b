/*
 * Builds a mail-to-text address from a phone number and a picked carrier line, and maintains the
 * text files behind the two lists. The number typed in Edit1 is reduced to digits, Choose joins
 * them to the "@" part of the ListBox1 line, and Label1's caption holds the result when OK closes
 * the form. Short numbers widen the form so that an area code from ListBox2 can be put in front.
 * The presence of "sms.txt" is also the on/off switch: renaming it to "sms2.txt" turns the request
 * off, and renaming it back turns it on.
 */
#include "customers/sms_list_form.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/ui/dialogs.h"

namespace customers {

namespace fs = std::filesystem;

namespace {

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold for accented letters.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// FileNoCase falls back to the plain path when nothing matches, so a missing file simply tests
// false here.
bool Exists(const std::string& folder, const std::string& name) { return fs::exists(FileNoCase(folder, name)); }

// Renames within the folder; false (nothing changed) when it fails.
bool Rename(const std::string& folder, const std::string& from, const std::string& to) {
  std::error_code ec;
  // The target is resolved without regard to case too, so a file already there as "SMS.TXT" is
  // replaced instead of a second spelling appearing beside it.
  const fs::path target = FileNoCase(folder, to);
  fs::rename(FileNoCase(folder, from), target, ec);
  return !ec;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream f(path);
  if (!f) throw std::runtime_error("Cannot open file \"" + path + "\". No such file or directory");
  for (std::string l; std::getline(f, l);) {
    // Takes off the carriage return that WriteLines puts before each line feed, so lines compare
    // equal to plain text such as "NO" whichever line ending the file has.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream f(path, std::ios::trunc);
  for (const std::string& l : lines) f << l << "\r\n";
  if (!f) throw std::runtime_error("Cannot write file \"" + path + "\"");
}

}  // namespace

// Returns the first directory entry whose name matches in any case, so "SMS.txt" finds "sms.txt".
// With no match, or a folder that can't be opened, it returns folder plus name as given, which
// lets the same call name a file about to be created.
std::string FileNoCase(const std::string& folder, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (SameNoCase(e.path().filename().string(), name)) return e.path().string();
  return (fs::path(folder) / name).string();
}

bool SmsButtonSwitchesOn(const std::string& folder) {
  // With both files present the list is already active, so the parked copy is dropped and the
  // function returns false below. Without this step the rename would overwrite the active
  // "sms.txt" with the parked one.
  if (Exists(folder, "sms2.txt") && Exists(folder, "sms.txt")) {
    std::error_code ec;
    fs::remove(FileNoCase(folder, "sms2.txt"), ec);
  }
  if (!Exists(folder, "sms2.txt")) return false;
  if (Rename(folder, "sms2.txt", "sms.txt"))
    ui::ShowMessage("Clients SMS request information is Active");
  else
    ui::ShowMessage("No se pudo activar: sms2.txt no se pudo renombrar");
  // True means a parked list was found, not that the rename worked; a failure has been told to the
  // operator by then.
  return true;
}

TSMSListF::TSMSListF() : ui::Form("TSMSListF", "SMSListF") {
  Caption = "SMS";
  SetBounds(200, 120, 540, 420);
  Label3.SetBounds(16, 16, 70, 20);
  Edit1.SetBounds(90, 12, 160, 24);
  Label1.SetBounds(16, 44, 500, 20);
  ListBox1.SetBounds(16, 70, 250, 230);
  RGYN.SetBounds(280, 70, 120, 60);
  RGYN.Items = std::vector<std::string>{"Si", "No"};
  RGYN.ItemIndex = 1;
  CheckBox1.SetBounds(280, 140, 160, 22);
  SBDesactivaSMS.SetBounds(280, 170, 130, 28);
  BtnEditSms.SetBounds(16, 310, 120, 28);
  BtnSaveSms.SetBounds(140, 310, 120, 28);
  OKBtn.SetBounds(300, 350, 100, 32);
  CancelBtn.SetBounds(410, 350, 100, 32);
  // Controls from x = 550 onwards lie beyond the normal width of 540, so the area code part is
  // shown or hidden by changing Width alone.
  Label2.SetBounds(550, 16, 220, 20);
  Label2.Font.Color = ui::clRed;
  Label4.SetBounds(550, 300, 240, 40);
  Label4.Font.Color = ui::clRed;
  ListBox2.SetBounds(550, 44, 120, 200);
  Edit2.SetBounds(680, 44, 80, 24);
  BtnAddArea.SetBounds(680, 80, 90, 44);
  BtnEditArea.SetBounds(550, 250, 110, 28);
  BtnSaveArea.SetBounds(664, 250, 110, 28);
  // Memo1 has the same bounds as ListBox1, and Memo2 below the same as ListBox2: each editor
  // covers its list while it is visible.
  Memo1.SetBounds(16, 70, 250, 230);
  Memo1.Color = ui::clYellow;
  Memo2.SetBounds(550, 44, 120, 200);
  Memo2.Color = ui::clYellow;
  OnShow = [this](ui::Component* s) { FormShow(s); };
  Edit1.OnChange = [this](ui::Component* s) { Edit1Change(s); };
  Edit1.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      // Zeroing the key swallows Enter, so it only moves the focus on to the carrier list.
      k = 0;
      ListBox1.SetFocus();
    }
  };
  ListBox1.OnClick = [this](ui::Component* s) { ListBox1Click(s); };
  ListBox1.OnKeyDown = [this](ui::Component* s, ui::KeyCode& k, ui::ShiftState sh) { ListBox1KeyDown(s, k, sh); };
  ListBox2.OnClick = [this](ui::Component* s) { ListBox2Click(s); };
  ListBox2.OnKeyDown = [this](ui::Component* s, ui::KeyCode& k, ui::ShiftState) {
    if (k == ui::vk::Return) ListBox2Click(s);
  };
  BtnAddArea.OnClick = [this](ui::Component* s) { AddAreaClick(s); };
  OKBtn.ModalResult = ui::mrOk;
  CancelBtn.OnClick = [this](ui::Component* s) { CancelClick(s); };
  BtnEditSms.OnClick = [this](ui::Component* s) { EditSmsClick(s); };
  BtnSaveSms.OnClick = [this](ui::Component* s) { SaveSmsClick(s); };
  BtnEditArea.OnClick = [this](ui::Component* s) { EditAreaClick(s); };
  BtnSaveArea.OnClick = [this](ui::Component* s) { SaveAreaClick(s); };
  SBDesactivaSMS.OnClick = [this](ui::Component* s) { SBDesactivaSMSClick(s); };
}

std::string TSMSListF::Folder() const { return WorkFolder.empty() ? fs::current_path().string() : WorkFolder; }

// Keeps ASCII digits only, so "(305) 555-1234" gives "3055551234".
std::string TSMSListF::Digits() const {
  std::string d;
  for (char c : Edit1.Text())
    if (c >= '0' && c <= '9') d += c;
  return d;
}

void TSMSListF::FormShow(ui::Component*) {
  CheckBox1.Checked = false;
  Edit1.Color = ui::clWindow;
  ListBox1.ItemIndex = -1;
  // OK stays hidden until Choose or AddAreaClick has an address to offer, and the editors start
  // closed.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Memo1, &Memo2, &BtnSaveSms, &BtnSaveArea, &OKBtn})
    c->Visible = false;
  Width = 540;
  Label1.Caption = Digits();
  if (Label1.Caption().size() < 8) Width = 800;
  std::string t = Edit1.Text();
  // A placeholder area code of zeros is cut off: "(000)555-1234" and "000-555-1234" both become
  // "555-1234". The zeros were counted as digits in the width test above, so the form has to be
  // widened again here.
  if (t.rfind("000", 0) == 0 || t.rfind("(000)", 0) == 0) {
    Label2.Visible = true;
    if (t.rfind("000", 0) == 0) t = t.substr(3, 12);
    if (t.rfind("(000)", 0) == 0) t = t.substr(5, 14);
    if (t.rfind("-", 0) == 0) t = t.substr(1, 14);
    Edit1.Text = t;
    Width = 800;
  } else {
    Label2.Visible = false;
  }
  Label4.Visible = Edit1.Text().size() < 8;
  // The file is read only while the list is empty; later edits reach the list through
  // SaveSmsClick. Unlike the area codes, this file is required: ReadLines throws when it can't be
  // opened.
  if (ListBox1.Items.Count() == 0) ListBox1.Items = ReadLines(FileNoCase(Folder(), "sms.txt"));
  if (ListBox2.Items.Count() == 0) {
    // The area codes are a help, not a need: without their file the list
    // asks the carrier all the same, and says so once per folder, not at
    // every client.
    const std::string areas = FileNoCase(Folder(), "areacode.txt");
    if (fs::exists(areas)) {
      ListBox2.Items = ReadLines(areas);
    } else {
      static std::set<std::string> told;
      if (told.insert(fs::absolute(areas).string()).second)
        ui::ShowMessage("No se encontro el archivo \"areacode.txt\": la lista sigue sin codigos de area.");
    }
  }
  if (ListBox2.Items.Count() > 0) {
    Edit2.Text = ListBox2.Items[0];
    ListBox2.ItemIndex = 0;
  }
  Edit1.SetFocus();
}

void TSMSListF::Edit1Change(ui::Component*) {
  if (Edit1.Text().size() < 8 || Edit1.Text().rfind("00", 0) == 0) Width = 680;
}

void TSMSListF::Choose() {
  const int i = ListBox1.ItemIndex();
  if (i < 0 || i >= ListBox1.Items.Count()) return;
  const std::string line = ListBox1.Items[i];
  const std::string digits = Digits();
  std::string label;
  if (line == "NO") {
    label = "@";
  } else {
    const size_t at = line.find('@');
    label = (digits + (at == std::string::npos ? std::string() : line.substr(at))).substr(0, 50);
  }
  Label1.Caption = label;
  // "NO" can be accepted without a number, but any other line needs at least nine digits, so a
  // seven-digit number must first get its area code.
  if (label == "@" || digits.size() > 8) {
    OKBtn.Visible = true;
    // The focus jumps to OK only after an arrow key was used in the list. The flag is cleared
    // below, so it counts for one choice.
    if (byArrows_ && digits.size() > 8) OKBtn.SetFocus();
  }
  arrowFlag.clear();
  byArrows_ = false;
}

void TSMSListF::ListBox1Click(ui::Component*) { Choose(); }

void TSMSListF::ListBox1KeyDown(ui::Component*, ui::KeyCode& Key, ui::ShiftState) {
  if (Key == ui::vk::Up || Key == ui::vk::Down) {
    arrowFlag = "a";
    byArrows_ = true;
  } else if (Key == ui::vk::Return) {
    Choose();
  }
}

void TSMSListF::ListBox2Click(ui::Component*) {
  const int i = ListBox2.ItemIndex();
  if (i >= 0 && i < ListBox2.Items.Count()) Edit2.Text = ListBox2.Items[i];
}

void TSMSListF::AddAreaClick(ui::Component*) {
  if (Edit1.Text().size() == 10) ListBox1.ItemIndex = -1;
  const std::string label = Label1.Caption();
  if (label.size() > 1 && label.find('@', 1) != std::string::npos) {
    OKBtn.Visible = true;
    Label1.Caption = Edit2.Text() + label;
  }
  Edit1.Text = Edit2.Text() + Edit1.Text();
  Width = 540;
  Label2.Visible = false;
}

void TSMSListF::CancelClick(ui::Component*) {
  // Emptied so that a cancelled form leaves no half-built address in the caption.
  Label1.Caption = std::string();
  ModalResult = ui::mrCancel;
}

void TSMSListF::EditSmsClick(ui::Component*) {
  Memo1.Lines = ReadLines(FileNoCase(Folder(), "SMS.txt"));
  Memo1.Visible = true;
  BtnSaveSms.Visible = true;
}

void TSMSListF::SaveSmsClick(ui::Component*) {
  BtnSaveSms.Visible = false;
  Memo1.Visible = false;
  WriteLines(FileNoCase(Folder(), "sms.txt"), Memo1.Lines());
  BtnEditSms.Visible = true;
  // Read back from disk, so the list shows what the file now holds.
  ListBox1.Items = ReadLines(FileNoCase(Folder(), "sms.txt"));
}

void TSMSListF::EditAreaClick(ui::Component*) {
  Memo2.Lines = ReadLines(FileNoCase(Folder(), "AREACODE.txt"));
  Memo2.Visible = true;
  BtnSaveArea.Visible = true;
  Width = 800;
}

void TSMSListF::SaveAreaClick(ui::Component*) {
  BtnSaveArea.Visible = false;
  WriteLines(FileNoCase(Folder(), "areacode.txt"), Memo2.Lines());
  Memo2.Visible = false;
  BtnEditSms.Visible = true;
  ListBox2.Items = ReadLines(FileNoCase(Folder(), "areacode.txt"));
}

void TSMSListF::SBDesactivaSMSClick(ui::Component*) {
  const std::string folder = Folder();
  // An older parked list is moved to "sms3.txt" first, because the rename below would overwrite
  // it. If that fails, the method stops with "sms.txt" still active.
  if (Exists(folder, "sms.txt") && Exists(folder, "sms2.txt") && !Rename(folder, "sms2.txt", "sms3.txt")) {
    ui::ShowMessage("No se pudo desactivar: sms2.txt no se pudo renombrar");
    return;
  }
  if (!Exists(folder, "sms.txt")) return;
  if (!Rename(folder, "sms.txt", "sms2.txt")) {
    ui::ShowMessage("No se pudo desactivar: sms.txt no se pudo renombrar");
    return;
  }
  ui::ShowMessage("'Clients SMS request information is NOT Active'");
  // Closes the form as cancelled, since the list it offers has just been switched off.
  ModalResult = ui::mrCancel;
}

}  // namespace customers
