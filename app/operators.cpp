/*
 * Checks operator codes and passwords, keeps the Oper table's hashes and ranks, and runs the
 * password dialog, its touch keyboard and the operator editor. Passwords are put in upper case
 * before they are hashed or compared, so the case typed makes no difference. In the editor,
 * leaving the code box puts a row in edit or insert; that row stays pending in the table's cursor
 * while rank and password are typed, and only Button1Click posts it. Focus moves drive the editor,
 * so the order in which the enter and exit handlers run matters.
 */
#include "app/operators.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/field_checks.h"
#include "app/operator_words.h"
#include "app/trim.h"
#include "engine/dataset/kdb_text.h"

#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace app {

namespace {

void EnsureSodium() {
  // The static runs sodium_init once and keeps its answer. It returns 1 when the library was
  // already started, so only a negative value is a failure, and after one each later call throws
  // again.
  static const int ready = sodium_init();
  if (ready < 0) throw std::runtime_error("the password library could not start");
}

}  // namespace

std::string UpperText(const std::string& text) {
  return kdb::UpperCaseUtf8(text);
}

namespace {
// Shared by the whole process and atomic, so one thread may change it while another hashes.
std::atomic<PasswordHashCost> hashCost{PasswordHashCost::Full};
}  // namespace

void SetPasswordHashCost(PasswordHashCost cost) { hashCost = cost; }
PasswordHashCost CurrentPasswordHashCost() { return hashCost; }

std::string HashOperPassword(const std::string& typed) {
  EnsureSodium();
  const std::string text = UpperText(typed);
  const bool quick = hashCost == PasswordHashCost::QuickForTests;
  char out[crypto_pwhash_STRBYTES];
  // The result is a zero-terminated text that carries its own random salt and cost settings.
  // Hashing one password twice therefore gives two different texts, which only
  // crypto_pwhash_str_verify can compare, and a hash made at one cost still verifies after the
  // cost is changed.
  if (crypto_pwhash_str(out, text.data(), text.size(),
                        quick ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        quick ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("the password could not be protected (out of memory)");
  return out;
}

// Searching backwards from position 0 can match only there, so this is a prefix test. The prefix
// has small letters, so a clear password stored in upper case is never taken for a hash.
bool IsPasswordHash(const std::string& stored) { return stored.rfind("$argon2", 0) == 0; }

PasswordMatch MatchOperPassword(const std::string& stored, const std::string& typed) {
  const std::string text = UpperText(typed);
  if (IsPasswordHash(stored)) {
    EnsureSodium();
    return crypto_pwhash_str_verify(stored.c_str(), text.data(), text.size()) == 0 ? PasswordMatch::Hash
                                                                                  : PasswordMatch::No;
  }
  return stored == text ? PasswordMatch::Clear : PasswordMatch::No;
}

std::optional<int> CheckOperator(kdb::TKDBTable& oper, const std::string& code, const std::string& typed) {
  // The cursor moves to the operator's row and stays there. An unknown code and a wrong password
  // give the caller the same empty answer.
  if (!oper.Locate("Code", kdb::TKDBVariant::String(UpperText(code)), 0)) return std::nullopt;
  const PasswordMatch m = MatchOperPassword(oper.FieldByName("Password").AsString(), typed);
  if (m == PasswordMatch::No) return std::nullopt;
  // Read before the rewrite below, so the sign-in succeeds with this rank even when the row cannot
  // be written.
  const int rank = oper.FieldByName("Number").AsInteger();
  // The rewrite is tried only when the Password column has about the width that WidenOperPassword
  // gives it; in a narrower column the row is left as it is.
  if (m == PasswordMatch::Clear && oper.FieldByName("Password").Size() >= kOperPasswordWidth - 1) {
    // The clear text leaves the file now; if the row is locked by another
    // workstation the next sign-in does it.
    try {
      const std::string hash = HashOperPassword(typed);
      oper.Edit();
      oper.FieldByName("Password").SetAsString(hash);
      oper.Post();
    } catch (const std::exception& e) {
      // Edit itself may have failed, leaving the table in browse; Cancel is needed only when the
      // failure came after it.
      if (oper.State() != kdb::dsBrowse) oper.Cancel();
      LogProgramError("operator password rewrite", e.what());
    }
  }
  return rank;
}

bool WidenOperPassword(kdb::TKDBTable& oper) {
  oper.FieldDefs().Update();
  kdb::TKDBFieldDef* pw = oper.FieldDefs().Find("Password");
  // A column that is wide enough ends the call before the table is altered, so repeated calls
  // rebuild it once. The answer tells whether it was altered.
  if (pw->Size() >= kOperPasswordWidth) return false;
  oper.IndexDefs().Update();
  pw->SetSize(kOperPasswordWidth);
  oper.AlterTable();
  return true;
}

FieldCheck RankCheck() { return IntegerField(InScreenLanguage("Autorizacion", "Rank"), 0, 9); }

std::optional<int> RankOf(const std::string& text) {
  const std::string t = Trim(text);
  // Empty text is tested apart because Refusal lets it pass, which is also why RankRefusal adds
  // the Missing text itself. " 4 " gives 4; "" and "12" give no rank.
  if (t.empty() || !Refusal(RankCheck(), t).empty()) return std::nullopt;
  return int(NumberTyped(t));
}

std::string RankRefusal(const std::string& text) {
  const std::string why = Refusal(RankCheck(), text);
  return why.empty() && Trim(text).empty() ? Missing(RankCheck()) : why;
}

ConfirmProblem CheckConfirmation(const std::string& rank, const std::string& password, const std::string& confirm) {
  const std::optional<int> r = RankOf(rank);
  if (!r) return ConfirmProblem::RankMissing;
  // The order of the tests decides which problem is reported. With a rank above kManagerRank, a
  // seven-character password is ShortPassword even if the confirmation differs too; eight
  // characters pass. EmptyPassword is reached only at kManagerRank or below, with both boxes
  // empty.
  if (*r > kManagerRank && ui::Utf8Length(password) <= 7) return ConfirmProblem::ShortPassword;
  if (confirm != password) return ConfirmProblem::Mismatch;
  if (password.empty()) return ConfirmProblem::EmptyPassword;
  return ConfirmProblem::None;
}

int HighestRank(kdb::TKDBTable& oper, const std::string& skipCode) {
  // A table of its own, so the editor's row and its pending change stay.
  kdb::TKDBTable scan(nullptr);
  scan.SetSessionName(oper.SessionName());
  scan.SetDatabaseName(oper.DatabaseName());
  scan.SetTableName(oper.TableName());
  scan.Open();
  // An empty `skipCode` leaves no row out. With rows AA 5 and BB 3, skipping AA answers 3 and
  // skipping nothing answers 5. An empty table, or one whose only row is skipped, answers 0.
  const bool skipping = !skipCode.empty();
  int highest = 0;
  bool skipped = false;
  for (scan.First(); !scan.Eof(); scan.Next()) {
    if (skipping && !skipped && scan.FieldByName("Code").AsString() == skipCode) {
      skipped = true;  // one row: codes are unique, but an old table may hold twins
      continue;
    }
    highest = std::max(highest, scan.FieldByName("Number").AsInteger());
  }
  scan.Close();
  return highest;
}

std::optional<std::size_t> CodePageLength(const std::string& text) {
  std::string engineText;
  // No answer means that some character cannot be written in the engine's text; this differs from
  // a length of 0, which is an empty text.
  if (!kdb::TryToEngineText(text, engineText)) return std::nullopt;
  return engineText.size();
}

FirstOperatorResult StoreFirstOperator(kdb::TKDBTable& oper, const std::string& code, const std::string& password) {
  // Two workstations may both have found no operator and asked for one:
  // the table lock makes the check and the write one step, so the second
  // finds the first one's manager instead of adding a twin. The lock is
  // waited for a little: the other workstation holds it only for one row.
  // The slow hash is made before, so the lock is held only for the write.
  const std::string hash = HashOperPassword(password);
  for (int attempt = 0;; ++attempt) {
    try {
      oper.LockTable();
      break;
    } catch (const kdb::EDatabaseError&) {
      // Attempts 0 to 99 each sleep 50 ms after failing, about five seconds in all; the failure of
      // attempt 100 goes to the caller.
      if (attempt >= 100) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Gives the lock back on both returns and when the write throws. An exception must not leave the
  // destructor: during unwinding it would end the program.
  struct Unlock {
    kdb::TKDBTable& t;
    ~Unlock() {
      try {
        t.UnlockTable();
      } catch (...) {
        // Ignored: unlocking what may not have been locked.
      }
    }
  } unlock{oper};
  // Refreshed only once the lock is held, so the count includes a row that another workstation
  // posted during the wait.
  oper.Refresh();
  if (oper.RecordCount() > 0) return FirstOperatorResult::AlreadyThere;
  oper.Append();
  oper.FieldByName("Code").SetAsString(code);
  oper.FieldByName("Number").SetAsInteger(kManagerRank);
  oper.FieldByName("Password").SetAsString(hash);
  oper.Post();
  return FirstOperatorResult::Stored;
}

bool EnsureFirstOperator(kdb::TKDBTable& oper) {
  if (oper.RecordCount() > 0) return true;
  const std::string caption = "Operador principal";
  // Each refused entry starts again from the code, with empty texts. False is returned only when
  // one of the three questions is cancelled; finding that another workstation stored an operator
  // first still answers true, since the table then has one.
  for (;;) {
    std::string code;
    if (!ui::InputQuery(caption, "No hay operadores. Codigo del operador con autorizacion 5 (2 letras):", code))
      return false;
    code = UpperText(Trim(code));
    // Letters as the table keeps them: "Ñ" and "á" are one character each.
    const std::optional<std::size_t> length = CodePageLength(code);
    if (!length) {
      ui::ShowMessage(InScreenLanguage("El codigo del operador solo admite letras del alfabeto de la tienda",
                                        "The operator code takes only letters of the shop's alphabet"));
      continue;
    }
    if (code.empty() || *length > 2) {
      ui::ShowMessage(InScreenLanguage("El codigo del operador tiene una o dos letras",
                                        "The operator code has one or two letters"));
      continue;
    }
    std::string password, again;
    if (!ui::PasswordQuery(caption, "Contrasena del operador " + code + ":", password)) return false;
    if (!ui::PasswordQuery(caption, "Confirme la contrasena:", again)) return false;
    // Compared in upper case because the hash is made from upper case: "abc" and "ABC" are the
    // same password.
    if (password.empty() || UpperText(password) != UpperText(again)) {
      ui::ShowMessage(kPasswordErrorText);
      continue;
    }
    if (StoreFirstOperator(oper, code, password) == FirstOperatorResult::AlreadyThere)
      ui::ShowMessage(kFirstOperatorExistsText);
    return true;
  }
}

// ---------------------------------------------------------------------------
// On-screen keyboard

namespace {

// Letter keys show capitals but type small letters, leaving the case to the edit that receives
// them. Backspace and Enter travel as the characters \b and \r.
struct KeySpec {
  const char* caption;
  const char* types;  // what the key types
};

// Rows of each layout.
const std::vector<std::vector<KeySpec>>& NumPadRows() {
  static const std::vector<std::vector<KeySpec>> rows = {
      {{"7", "7"}, {"8", "8"}, {"9", "9"}},
      {{"4", "4"}, {"5", "5"}, {"6", "6"}},
      {{"1", "1"}, {"2", "2"}, {"3", "3"}},
      {{"0", "0"}, {"<-", "\b"}, {"Enter", "\r"}},
  };
  return rows;
}

const std::vector<std::vector<KeySpec>>& StandardRows() {
  static const std::vector<std::vector<KeySpec>> rows = {
      {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}, {"6", "6"}, {"7", "7"}, {"8", "8"},
       {"9", "9"}, {"0", "0"}, {"<-", "\b"}},
      {{"Q", "q"}, {"W", "w"}, {"E", "e"}, {"R", "r"}, {"T", "t"}, {"Y", "y"}, {"U", "u"}, {"I", "i"},
       {"O", "o"}, {"P", "p"}},
      {{"A", "a"}, {"S", "s"}, {"D", "d"}, {"F", "f"}, {"G", "g"}, {"H", "h"}, {"J", "j"}, {"K", "k"},
       {"L", "l"}, {"Enter", "\r"}},
      {{"Z", "z"}, {"X", "x"}, {"C", "c"}, {"V", "v"}, {"B", "b"}, {"N", "n"}, {"M", "m"}},
  };
  return rows;
}

// These counts must follow the rows above: 4 rows of 3 make 12, and 11 + 10 + 10 + 7 make 38. If a
// key is added without changing them, Rebuild returns at its first line and nothing is laid out.
constexpr std::size_t kNumPadKeys = 12;
constexpr int kStandardKeys = 38;

}  // namespace

TTouchKeyboard::TTouchKeyboard(ui::Component* parent, std::string name)
    : ui::Panel(parent, std::move(name)), Layout(this, ui::Prop::Style, "Standard") {
  BevelOuter = ui::Bevel::None;
  // Every key of both layouts is made once; a layout shows its own.
  for (const auto* rows : {&NumPadRows(), &StandardRows()}) {
    for (const auto& row : *rows) {
      for (const KeySpec& k : row) {
        auto& b = Add<ui::SpeedButton>("Key" + std::to_string(keys_.size()), k.caption);
        b.Hint = k.types;
        b.Font.Size = 14;
        b.Font.Bold = true;
        const std::string types = k.types;
        b.OnClick = [this, types](ui::Component*) { Press(types); };
        keys_.push_back(&b);
      }
    }
  }
  Rebuild();
}

ui::SpeedButton* TTouchKeyboard::KeyOf(const std::string& caption) const {
  // Both layouts have keys such as "7" and "Enter", so only a visible key counts; the caller gets
  // the one on the layout now shown.
  for (ui::SpeedButton* k : keys_)
    if (k->Visible() && k->Caption() == caption) return k;
  return nullptr;
}

void TTouchKeyboard::Changed(ui::Prop id) {
  ui::Panel::Changed(id);
  // Layout is declared under Prop::Style, so assigning it arrives here just as a resize does, and
  // either one places the keys again.
  if (id == ui::Prop::Style || id == ui::Prop::Geometry) Rebuild();
}

void TTouchKeyboard::Rebuild() {
  if (keys_.size() != kNumPadKeys + std::size_t(kStandardKeys)) return;  // still being made
  const bool numPad = Layout() == "NumPad";
  const auto& rows = numPad ? NumPadRows() : StandardRows();
  std::size_t columns = 0;
  for (const auto& r : rows) columns = std::max(columns, r.size());
  // The widest row sets the key width. The pad at 385 by 310 gives cells of 385 / 3 = 128 by 310 /
  // 4 = 77; the standard layout at 705 by 297 gives 705 / 11 = 64 by 74, its last row indented 3 *
  // 64 / 2 = 96. The lower bound of 1 serves a panel that has no size yet.
  const int keyW = std::max(1, Width() / int(columns));
  const int keyH = std::max(1, Height() / int(rows.size()));
  // Place in `keys_` of the layout's first key; it advances row by row in the order the
  // constructor made them.
  std::size_t first = numPad ? 0 : kNumPadKeys;
  for (std::size_t i = 0; i < keys_.size(); ++i) keys_[i]->Visible = numPad ? i < kNumPadKeys : i >= kNumPadKeys;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Rows of the standard layout step in by half a key, as on a keyboard.
    const int indent = numPad ? 0 : int(r) * keyW / 2;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      ui::SpeedButton* k = keys_[first++];
      k->SetBounds(indent + int(c) * keyW + 2, int(r) * keyH + 2, keyW - 4, keyH - 4);
    }
  }
}

void TTouchKeyboard::Press(const std::string& what) {
  ui::Form* form = ui::ParentForm(this);
  if (!form || !form->Visible()) return;
  // The characters go to the form, not to a particular edit, so the keyboard needs no knowledge of
  // the form it sits on.
  for (char32_t ch : ui::Utf8Decode(what)) form->TypeChar(ch);
}

// ---------------------------------------------------------------------------
// Password dialog

TOperPasswf::TOperPasswf() : ui::Form("TOperPasswf", "OperPasswf") {
  Caption = "Password";
  SetBounds(260, 120, 472, 470);
  Label1.SetBounds(16, 12, 200, 24);
  Label1.Font.Size = 14;
  MaskEdit1.SetBounds(16, 44, 240, 40);
  MaskEdit1.CharCase = ui::CharCase::Upper;
  MaskEdit1.PasswordChar = "*";
  MaskEdit1.Font.Size = 20;
  MaskEdit1.Color = ui::clYellow;
  CancelBtn.SetBounds(270, 44, 90, 40);
  CancelBtn.ModalResult = ui::mrCancel;
  CancelBtn.Cancel = true;
  CancelBtn.Font.Size = 12;
  OKBtn.SetBounds(370, 44, 90, 40);
  OKBtn.ModalResult = ui::mrOk;
  // Stays hidden in both layouts. The Enter key, from the keyboard panel or a real one, confirms
  // through MaskEdit1KeyPress, which sets the same mrOk.
  OKBtn.Visible = false;
  SBk.SetBounds(370, 4, 90, 34);
  SBk.Font.Size = 11;
  Keyboard1.SetBounds(16, 99, 385, 310);
  Memo1.SetBounds(16, 412, 440, 50);
  Memo1.ReadOnly = true;
  Memo1.WordWrap = true;
  Memo1.Visible = false;
  Label2.Visible = false;
  MaskEdit1.OnKeyPress = [this](ui::Component* s, char32_t& k) { MaskEdit1KeyPress(s, k); };
  SBk.OnClick = [this](ui::Component* s) { SBkClick(s); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
}

void TOperPasswf::FormShow(ui::Component*) {
  // The host is looked up once and then kept. Without one the dialog still opens, with an empty
  // title, no help text and no rank to clear.
  if (!host_) host_ = dynamic_cast<Host*>(ui::App().FindForm("TPosF"));
  OKBtn.Visible = false;
  Keyboard1.Layout = "NumPad";
  Keyboard1.Width = 385;
  Keyboard1.Height = 310;
  Keyboard1.Visible = true;
  SBk.Caption = "Standard";
  Width = 472;
  // The code in the host's operator field comes first; the holder's is used only when that field
  // is empty.
  std::string code = host_ ? host_->OperatorFieldText() : std::string();
  if (code.empty() && host_) code = host_->OperatorHolder();
  Caption = code.empty() ? std::string() : Label2.Caption() + " " + code;
  // A new installation gets a word of help; never a password: the first
  // operator's was chosen by the shop at the first start.
  Memo1.Visible = false;
  if (host_ && host_->DayRowCount() < 40) {
    Memo1.SetText("Instalacion nueva: entre la contrasena del operador creado al iniciar el programa por primera vez.");
    Memo1.Visible = true;
  }
  // Cleared on opening and not on confirmation; nothing in this dialog puts the earlier rank back
  // when it is cancelled.
  if (host_) host_->ClearOperRank();
  MaskEdit1.Text = "";
  if (MaskEdit1.CanFocus()) MaskEdit1.SetFocus();
  else SetActiveControl(&MaskEdit1);
}

void TOperPasswf::MaskEdit1KeyPress(ui::Component*, char32_t& Key) {
  if (Key == '\r') {
    // The key is consumed here, so Enter closes the dialog and is not handled as typed text as
    // well.
    Key = 0;
    ModalResult = ui::mrOk;
  }
}

void TOperPasswf::SBkClick(ui::Component*) {
  // The button's caption names the layout that the next click brings. The standard layout reaches
  // 16 + 705 = 721 pixels, so the form is widened to 754 with it and narrowed again for the pad.
  if (Keyboard1.Layout() == "NumPad") {
    Keyboard1.Layout = "Standard";
    Keyboard1.SetBounds(Keyboard1.Left(), 99, 705, 297);
    SBk.Caption = "Num";
    Width = 754;
  } else {
    Keyboard1.Layout = "NumPad";
    Keyboard1.Width = 385;
    Keyboard1.Height = 297;
    SBk.Caption = "Alpha";
    Width = 472;
  }
  OKBtn.Visible = false;
}

// ---------------------------------------------------------------------------
// Operator editor

TEnterOpeF::TEnterOpeF() : ui::Form("TEnterOpeF", "EnterOpeF") {
  // `parts_` owns the table and the data source; the two plain pointers are valid as long as it
  // lives and must not be deleted.
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  wwTblOper = new kdb::TKDBTable(parts_.get());
  wwTblOper->SetSessionName("KDBSession1_1");
  wwTblOper->SetDatabaseName("vovovovav");
  wwTblOper->SetTableName("Oper.DAT");
  wwTblOper->SetIndexName("Code");
  wwDataSource1 = new kdb::TDataSource(parts_.get());
  wwDataSource1->SetDataSet(wwTblOper);
  wwDataSource1->OnDataChange = [this](kdb::TDataSource&, kdb::TField* f) {
    // A null field means that the row as a whole changed, for instance by moving to another;
    // changes of a single field are passed over.
    if (!f) wwDataSource1DataChange();
  };

  Caption = "Operadores";
  SetBounds(150, 80, 720, 520);
  KeyPreview = true;
  Memo1.SetBounds(330, 12, 378, 250);
  Memo1.ReadOnly = true;
  Memo1.TabStop = false;
  Memo1.Lines.SetText(
      "Numeros representan el grado de autorizacion que tiene el operador. \n"
      "5   Puede hacer todo. Solo este puede entrar a cambio de operadores.\n"
      "4   Todos menos entrar en rutina de entrar operadores.\n"
      "3   Todo meno ver reportes con totales o imprimir reportes con totales\n"
      "2    Igual que el 1\n"
      "1    Solo hacer y cobrar facturas\n"
      "\n"
      "Para cambios o borrar operador escoja operador del listado o entre el \n"
      "codigo\n"
      "\n"
      "NO BORRE TODOS LOS OPERADORES CON NIVEL 5");
  const int labelW = 110, editL = 130, editW = 170, rowH = 52;
  // The two arrays pair by position and give the rows from top to bottom: code, rank, password,
  // confirmation.
  ui::Label* labels[] = {&Label1, &Label2, &Label3, &Label4};
  ui::Edit* edits[] = {&Edit1, &wwDBEdit3, &wwDBEdit1, &wwDBEdit2};
  for (int i = 0; i < 4; ++i) {
    labels[i]->SetBounds(12, 20 + i * rowH, labelW, 36);
    labels[i]->Font.Size = 11;
    labels[i]->WordWrap = true;
    edits[i]->SetBounds(editL, 16 + i * rowH, editW, 36);
    edits[i]->Font.Size = 16;
    edits[i]->CharCase = ui::CharCase::Upper;
  }
  Edit1.MaxLength = 2;
  wwDBEdit3.MaxLength = 1;
  wwDBEdit1.PasswordChar = "*";
  wwDBEdit2.PasswordChar = "*";
  // Limits the typed text, not the hash that is stored. These edits have no data source here:
  // Edit1Exit fills the rank by hand, and Button1Click copies rank and password into the row.
  wwDBEdit1.MaxLength = kOperPasswordWidth / 2;
  wwDBEdit2.MaxLength = kOperPasswordWidth / 2;
  Label5.SetBounds(12, 232, 200, 20);
  Label5.Font.Size = 11;
  Label5.Visible = false;
  Button1.SetBounds(220, 222, 90, 40);
  Button1.Visible = false;
  SpeedButton1.SetBounds(12, 270, 140, 44);
  SpeedButton1.Font.Size = 12;
  SpeedButton1.Enabled = false;
  SpeedButton2.SetBounds(170, 270, 140, 44);
  SpeedButton2.Font.Size = 12;
  SpeedButton2.Visible = false;
  wwDBGrid1.SetBounds(12, 326, 300, 180);
  wwDBGrid1.Options = ui::dgTitles;
  wwDBGrid1.ReadOnly = true;
  wwDBGrid1.AddColumn("Code", "Code", 4 * 10 + 8);
  wwDBGrid1.AddColumn("Number", "Number", 9 * 10 + 8);
  wwDBGrid1.SetDataSource(wwDataSource1);
  LabOperRN.SetBounds(330, 270, 120, 20);
  BitBtn1.SetBounds(600, 460, 108, 44);
  BitBtn1.ModalResult = ui::mrOk;
  BitBtn1.TabStop = false;

  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  OnKeyPress = [this](ui::Component* s, char32_t& k) { FormKeyPress(s, k); };
  Edit1.OnEnter = [this](ui::Component* s) { Edit1Enter(s); };
  Edit1.OnExit = [this](ui::Component* s) { Edit1Exit(s); };
  wwDBEdit3.OnEnter = [this](ui::Component* s) { wwDBEdit3Enter(s); };
  wwDBEdit3.OnExit = [this](ui::Component* s) { wwDBEdit3Exit(s); };
  wwDBEdit1.OnEnter = [this](ui::Component* s) { wwDBEdit1Enter(s); };
  wwDBEdit1.OnExit = [this](ui::Component* s) { wwDBEdit1Exit(s); };
  wwDBEdit2.OnEnter = [this](ui::Component* s) { wwDBEdit2Enter(s); };
  wwDBEdit2.OnExit = [this](ui::Component* s) { wwDBEdit2Exit(s); };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  SpeedButton1.OnClick = [this](ui::Component* s) { SpeedButton1Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  // Choosing another operator in the list drops a change never confirmed:
  // a row is written only by OK, never half-made.
  wwDBGrid1.OnClick = [this](ui::Component* s) { wwDBGrid1CellClick(s); };
  wwDBGrid1.OnEnter = [this](ui::Component*) {
    if (wwTblOper->Active() && wwTblOper->State() != kdb::dsBrowse) wwTblOper->Cancel();
  };
}

TEnterOpeF::~TEnterOpeF() {
  // Hidden while the grid exists: its widget asks it for titles on hiding.
  if (Visible()) Hide();
  // The grid lets go of the table first, so the Cancel and Close below do not reach a grid that is
  // being destroyed.
  wwDBGrid1.SetDataSource(nullptr);
  try {
    if (wwTblOper->Active()) {
      if (wwTblOper->State() != kdb::dsBrowse) wwTblOper->Cancel();
      wwTblOper->Close();
    }
  } catch (const std::exception&) {
    // Ignored: the form is going, and the table may already be closed.
  }
}

void TEnterOpeF::FormShow(ui::Component*) {
  if (!wwTblOper->Active()) wwTblOper->Open();
  Edit1.SetFocus();
}

void TEnterOpeF::FormKeyPress(ui::Component*, char32_t& Key) {
  // Enter works as Tab. Moving on runs the exit handler of the box being left, which is where the
  // code is looked up and the confirmation checked.
  if (Key == '\r') {
    Key = 0;
    SelectNext(true);
  }
}

void TEnterOpeF::ClearEdits() {
  Edit1.Text = "";
  wwDBEdit3.Text = "";
  wwDBEdit1.Text = "";
  wwDBEdit2.Text = "";
}

void TEnterOpeF::Edit1Enter(ui::Component*) {
  // "G" marks an entry made by wwDBGrid1CellClick, whose code must survive. The mark serves once:
  // the next entry without it empties the boxes and takes the buttons away.
  if (comefrom != "G") {
    ClearEdits();
    Button1.Visible = false;
    Label5.Visible = false;
    SpeedButton2.Visible = false;
    SpeedButton1.Enabled = false;
    wwDBEdit3.Enabled = false;
  } else {
    comefrom.clear();
  }
}

void TEnterOpeF::Edit1Exit(ui::Component*) {
  Control* to = FocusTarget();
  // Going to the list or to the closing button abandons the code, so no row is looked up and the
  // focus is not pulled back.
  if (to == &wwDBGrid1 || to == &BitBtn1) return;
  wwDBEdit3.Enabled = true;
  if (Trim(Edit1.Text()).empty()) {
    Edit1.SetFocus();
    return;
  }
  // A change left pending by an earlier code is dropped, never posted
  // without its password.
  if (wwTblOper->State() != kdb::dsBrowse) wwTblOper->Cancel();
  const std::string code = UpperText(Trim(Edit1.Text()));
  // A known code puts its row in edit and shows its rank; an unknown one starts a new row. Either
  // way the row stays pending, and the table's state later tells Button1Click and
  // SpeedButton1Click which case they have.
  if (wwTblOper->Locate("Code", kdb::TKDBVariant::String(code), 0)) {
    wwTblOper->Edit();
    wwDBEdit3.Text = wwTblOper->FieldByName("Number").IsNull() ? std::string()
                                                               : wwTblOper->FieldByName("Number").AsString();
  } else {
    wwTblOper->Insert();
    wwTblOper->FieldByName("Code").SetAsString(code);
  }
  SpeedButton1.Enabled = true;
  SpeedButton2.Visible = true;
  wwDBEdit3.SetFocus();
}

void TEnterOpeF::wwDBEdit3Enter(ui::Component*) {
  wwDBEdit3.SelectAll();
  Button1.Visible = false;
  Label5.Visible = false;
}

void TEnterOpeF::wwDBEdit3Exit(ui::Component*) {
  const std::optional<int> r = RankOf(wwDBEdit3.Text());
  // Only a warning: the rank is kept, and CheckConfirmation later asks for a longer password with
  // it.
  if (r && *r > kManagerRank) ui::ShowMessage(kHighRankWarning);
}

void TEnterOpeF::wwDBEdit1Enter(ui::Component*) {
  Button1.Visible = false;
  Label5.Visible = false;
}

void TEnterOpeF::wwDBEdit1Exit(ui::Component*) {
  if (wwDBEdit1.Text().empty()) {
    Button1.Visible = false;
    Label5.Visible = false;
  }
}

void TEnterOpeF::wwDBEdit2Enter(ui::Component*) {
  if (wwDBEdit1.Text().empty()) wwDBEdit1.SetFocus();
}

void TEnterOpeF::wwDBEdit2Exit(ui::Component*) {
  // Without this test, the jump back made by wwDBEdit2Enter would run the checks below and could
  // show the rank message before a password was typed.
  if (FocusTarget() == &wwDBEdit1 && wwDBEdit1.Text().empty()) return;  // sent back by entering
  switch (CheckConfirmation(wwDBEdit3.Text(), wwDBEdit1.Text(), wwDBEdit2.Text())) {
    case ConfirmProblem::RankMissing:
      ui::ShowMessage(RankRefusal(wwDBEdit3.Text()));
      wwDBEdit3.SetFocus();
      return;
    case ConfirmProblem::ShortPassword:
      ui::ShowMessage(kShortPasswordText);
      wwDBEdit1.SetFocus();
      return;
    case ConfirmProblem::Mismatch:
      ui::ShowMessage(kPasswordErrorText);
      wwDBEdit1.SetFocus();
      wwDBEdit1.SelectAll();
      return;
    case ConfirmProblem::EmptyPassword:
      // No message: the confirmation button simply does not appear.
      return;
    case ConfirmProblem::None:
      Label5.Visible = true;
      // Made visible before SetFocus, since a hidden control cannot take the focus.
      Button1.Visible = true;
      Button1.SetFocus();
      return;
  }
}

bool TEnterOpeF::IsLastManager() {
  if (wwTblOper->State() == kdb::dsInsert) return false;  // not written yet
  if (wwTblOper->IsEmpty()) return false;
  // The stored rank, not the one being typed.
  kdb::TKDBTable probe(nullptr);
  probe.SetSessionName(wwTblOper->SessionName());
  probe.SetDatabaseName(wwTblOper->DatabaseName());
  probe.SetTableName(wwTblOper->TableName());
  probe.Open();
  const std::string code = wwTblOper->FieldByName("Code").AsString();
  int stored = 0;
  if (probe.Locate("Code", kdb::TKDBVariant::String(code), 0)) stored = probe.FieldByName("Number").AsInteger();
  probe.Close();
  // True needs both parts: the stored rank is a manager's, and no other row has one. With
  // kManagerRank at 5 and rows AA 5 and BB 4, AA is the last manager; with BB at 5 it is not.
  if (stored < kManagerRank) return false;
  return HighestRank(*wwTblOper, code) < kManagerRank;
}

void TEnterOpeF::WarnWithoutManager() {
  if (HighestRank(*wwTblOper) < kManagerRank) ui::ShowMessage(kNeedManagerText);
}

void TEnterOpeF::Button1Click(ui::Component*) {
  // The rank and the password are checked again here: OK is reachable only
  // through the confirmation, but a click needs no focus.
  const ConfirmProblem problem = CheckConfirmation(wwDBEdit3.Text(), wwDBEdit1.Text(), wwDBEdit2.Text());
  if (problem != ConfirmProblem::None) return;
  // CheckConfirmation answers None only when RankOf gave a value, so the optional is never empty
  // here.
  const int rank = *RankOf(wwDBEdit3.Text());
  if (wwTblOper->State() == kdb::dsBrowse) wwTblOper->Edit();
  // Tested before a field is set, so a refusal leaves the row's stored values alone and the rank
  // can be corrected. A new row passes, because IsLastManager answers false in insert.
  if (rank < kManagerRank && IsLastManager()) {
    ui::ShowMessage(kNeedManagerText);
    return;
  }
  wwTblOper->FieldByName("Password").SetAsString(HashOperPassword(wwDBEdit1.Text()));
  wwTblOper->FieldByName("Number").SetAsInteger(rank);
  wwTblOper->Post();
  ClearEdits();
  Button1.Visible = false;
  Label5.Visible = false;
  // Post has to come before this move, because entering the list cancels a pending row. Going on
  // to Edit1 then runs Edit1Enter, which readies the form for the next code.
  wwDBGrid1.SetFocus();
  Edit1.SetFocus();
  WarnWithoutManager();
}

void TEnterOpeF::SpeedButton1Click(ui::Component*) {
  if (wwTblOper->IsEmpty() && wwTblOper->State() != kdb::dsInsert) return;
  if (wwTblOper->State() == kdb::dsInsert) {
    wwTblOper->Cancel();  // the new code was never written
  } else {
    // Asked while the cursor is still on the chosen row. Cancel then drops the pending edit, and
    // Delete removes the stored row.
    if (IsLastManager()) {
      ui::ShowMessage(kNeedManagerText);
      return;
    }
    if (wwTblOper->State() != kdb::dsBrowse) wwTblOper->Cancel();
    wwTblOper->Delete();
  }
  Edit1.SetFocus();
  WarnWithoutManager();
}

void TEnterOpeF::SpeedButton2Click(ui::Component*) {
  // Only the boxes are emptied. The pending row is dropped later, by the next code, by entering
  // the list or by closing the form.
  ClearEdits();
  Edit1.SetFocus();
}

void TEnterOpeF::wwDBGrid1CellClick(ui::Component*) {
  if (!wwTblOper->Active() || wwTblOper->IsEmpty()) return;
  // Set before the focus moves, so that Edit1Enter keeps the code. SelectNext then leaves the box,
  // and Edit1Exit opens the chosen row for editing just as if its code had been typed.
  comefrom = "G";
  Edit1.Text = wwTblOper->FieldByName("Code").AsString();
  Edit1.SetFocus();
  SelectNext(true);
}

void TEnterOpeF::wwDataSource1DataChange() {
  LabOperRN.Caption = wwTblOper->Active() ? std::to_string(wwTblOper->RecNo()) : std::string();
}

void TEnterOpeF::FormClose(ui::Component*, ui::CloseAction&) {
  if (!wwTblOper->Active()) return;
  if (wwTblOper->State() != kdb::dsBrowse) wwTblOper->Cancel();
  // The table is in the order of the Code index, where a blank code sorts first, so looking at the
  // first row is enough to find one. At most one such row is deleted each time the form closes.
  wwTblOper->First();
  if (!wwTblOper->Eof() && Trim(wwTblOper->FieldByName("Code").AsString()).empty()) wwTblOper->Delete();
  wwTblOper->Close();
}

}  // namespace app
