#pragma once
// The operators: their passwords, ranks and the two forms that maintain
// them, the password dialog `TOperPasswf` (with its on-screen keyboard) and
// the operator editor `TEnterOpeF`.
//
// Passwords. The data folder is shared, and anyone who can read its files
// can read the operators table, so a password is never kept as typed: the
// `Password` column holds a salted slow hash (Argon2id in the standard
// "$argon2id$..." string form) of the upper-cased text. A data folder from
// before this rule still holds clear passwords; such a password is accepted
// once, and the sign-in that accepts it replaces it by its hash. The column
// was 9 characters wide; WidenOperPassword() makes room for the hash.
//
// Ranks. `Number` is the operator's authorization rank: 5 may do
// everything, including entering this editor; above 5 switches the system
// to strong-password mode and needs a password of more than 7 characters.
// The last operator of rank 5 or more can neither be deleted nor
// downgraded, since nobody could reach the editor again.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/kdb_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace app {

// Width of Oper.Password: room for the longest hash string.
inline constexpr int kOperPasswordWidth = 128;
// The rank that may enter the operator editor.
inline constexpr int kManagerRank = 5;

// Texts the forms show.
inline constexpr const char* kNeedManagerText =
    "Need one operator with rank 5 to be able to return to this screen.Please create a operator with rank 5";
inline constexpr const char* kHighRankWarning =
    "*******ADVERTENCIA ****** De guardar operador con autorizacion mayor a 5 se activan elementos de seguridad "
    "que renstringen capacidades de operador 5 y establesen otros procesos de seguridad. Si no esta seguro de "
    "crear esta rutina NO LO HAGA.";
inline constexpr const char* kShortPasswordText =
    "Para autoirazaciomayor de 5 la contrasena debe ser mayor de 7 caracteres";
inline constexpr const char* kPasswordErrorText = "Password error";

// The text as the password edits hold it: letters upper-cased.
std::string UpperText(const std::string& text);

// The salted slow hash of a typed password (upper-cased first). Throws
// std::runtime_error when the hash cannot be made (out of memory).
std::string HashOperPassword(const std::string& typed);
// The cost of the hashes HashOperPassword makes from now on. The program
// always makes them at full cost and never changes it; a test whose
// checks are about something else than the hash (a sign-in, which of two
// workstations wrote the first manager) asks for quick ones while it runs,
// so that it does not spend a slow hash at every step. A hash keeps the
// cost it was made at, and is checked at that cost.
enum class PasswordHashCost { Full, QuickForTests };
void SetPasswordHashCost(PasswordHashCost cost);
PasswordHashCost CurrentPasswordHashCost();
// Whether a stored value is a hash rather than a clear password.
bool IsPasswordHash(const std::string& stored);

enum class PasswordMatch {
  No,     // wrong password
  Hash,   // matches the stored hash
  Clear,  // matches a password stored in clear (to be replaced by its hash)
};
// Compares the typed text, upper-cased, with the stored value.
PasswordMatch MatchOperPassword(const std::string& stored, const std::string& typed);

// Sign-in check on the open table `oper`: the row of `code` (as typed,
// upper-cased) and the password. The operator's rank when both match;
// nullopt otherwise. A clear password that matches is replaced by its hash
// and posted (when the column is wide enough; a row locked elsewhere keeps
// it for the next sign-in).
std::optional<int> CheckOperator(kdb::TKDBTable& oper, const std::string& code, const std::string& typed);

// Makes Oper.Password wide enough for a hash when it is narrower; the table
// component names the table and must be closed, and the table must not be
// open anywhere else. True when the column was widened.
bool WidenOperPassword(kdb::TKDBTable& oper);

// What the rank and password edits of the editor allow when the
// confirmation is left, checked in this order: a rank that is not a number,
// a rank above 5 with a password of 7 characters or fewer, a confirmation
// that differs, an empty password; None when the password may be saved.
enum class ConfirmProblem { None, RankMissing, ShortPassword, Mismatch, EmptyPassword };
ConfirmProblem CheckConfirmation(const std::string& rank, const std::string& password, const std::string& confirm);

// The rank typed in the editor: one digit, 0 to 9, checked as every form
// checks a whole number; nothing else is a rank.
std::optional<int> RankOf(const std::string& text);
// Why the typed rank is no rank ("Autorizacion: falta; ..." when empty).
std::string RankRefusal(const std::string& text);

// Reads every row of the table `oper` names (through a table of its own, so
// the position and a pending change of `oper` stay) and answers the highest
// rank, leaving out the row of `skipCode` ("" leaves out nothing).
int HighestRank(kdb::TKDBTable& oper, const std::string& skipCode = {});

// The length of a text in characters of the code page the tables keep
// ("ÑA" is 2); nullopt when the code page cannot hold it.
std::optional<std::size_t> CodePageLength(const std::string& text);

inline constexpr const char* kFirstOperatorExistsText =
    "Otra estacion acaba de crear el operador principal. Entre con ese operador.";

// Writes the first operator of rank 5 under the table lock of `oper`
// (open, writable), unless an operator exists by the time the lock is held.
enum class FirstOperatorResult { Stored, AlreadyThere };
FirstOperatorResult StoreFirstOperator(kdb::TKDBTable& oper, const std::string& code, const std::string& password);

// A data folder without operators: asks, through the dialogs, for the code
// and the password of a first operator of rank 5 and writes it. When another
// workstation wrote one meanwhile, says so and writes nothing. Returns true
// when an operator exists afterwards. `oper` is open.
bool EnsureFirstOperator(kdb::TKDBTable& oper);

// ---------------------------------------------------------------------------
// The on-screen keyboard: keys that type into the focused control of their
// form. Layouts "NumPad" (digits, back space and Enter) and "Standard"
// (digits, letters, back space and Enter); the keys fill the keyboard's
// size and are laid out again when the layout or the size changes.

class TTouchKeyboard : public ui::Panel {
 public:
  TTouchKeyboard(ui::Component* parent, std::string name);
  ui::Property<std::string> Layout;
  // The keys, in the order laid out; each key's Hint holds what it types.
  const std::vector<ui::SpeedButton*>& Keys() const { return keys_; }
  ui::SpeedButton* KeyOf(const std::string& caption) const;

 protected:
  void Changed(ui::Prop id) override;

 private:
  void Rebuild();
  void Press(const std::string& what);
  std::vector<ui::SpeedButton*> keys_;
};

// ---------------------------------------------------------------------------
// The password dialog.

class TOperPasswf : public ui::Form {
 public:
  // What the dialog reads of, and does to, the main window.
  class Host {
   public:
    virtual ~Host() = default;
    virtual std::string OperatorFieldText() = 0;  // the operator field's text
    virtual std::string OperatorHolder() = 0;     // the signed-in operator's code
    // Rows of the day table (opened when closed).
    virtual int DayRowCount() = 0;
    virtual void ClearOperRank() = 0;  // OperRank := 0
  };

  TOperPasswf();
  // Without a host set, the first showing takes the main window `TPosF`.
  void SetHost(Host* host) { host_ = host; }

  void FormShow(ui::Component* Sender);
  void MaskEdit1KeyPress(ui::Component* Sender, char32_t& Key);
  void SBkClick(ui::Component* Sender);

  ui::Label Label1{this, "Label1", "Entre su Pasword"};
  ui::MaskEdit MaskEdit1{this, "MaskEdit1"};
  ui::Button CancelBtn{this, "CancelBtn", "Cancel"};
  ui::Button OKBtn{this, "OKBtn", "OK"};
  TTouchKeyboard Keyboard1{this, "Keyboard1"};
  ui::SpeedButton SBk{this, "SBk", "Standard"};
  ui::Memo Memo1{this, "Memo1"};
  ui::Label Label2{this, "Label2", "Entre Contrasena de operador :"};

 private:
  Host* host_ = nullptr;
};

// ---------------------------------------------------------------------------
// The operator editor.

class TEnterOpeF : public ui::Form {
 public:
  TEnterOpeF();
  ~TEnterOpeF() override;

  void FormShow(ui::Component* Sender);
  void FormClose(ui::Component* Sender, ui::CloseAction& Action);
  void FormKeyPress(ui::Component* Sender, char32_t& Key);
  void Edit1Enter(ui::Component* Sender);
  void Edit1Exit(ui::Component* Sender);
  void wwDBEdit3Enter(ui::Component* Sender);
  void wwDBEdit3Exit(ui::Component* Sender);
  void wwDBEdit1Enter(ui::Component* Sender);
  void wwDBEdit1Exit(ui::Component* Sender);
  void wwDBEdit2Enter(ui::Component* Sender);
  void wwDBEdit2Exit(ui::Component* Sender);
  void Button1Click(ui::Component* Sender);
  void SpeedButton1Click(ui::Component* Sender);
  void SpeedButton2Click(ui::Component* Sender);
  void wwDBGrid1CellClick(ui::Component* Sender);
  void wwDataSource1DataChange();

  std::string comefrom;

  std::unique_ptr<kdb::TComponent> parts_;  // owns the dataset and source below
  kdb::TKDBTable* wwTblOper = nullptr;
  kdb::TDataSource* wwDataSource1 = nullptr;

  ui::Memo Memo1{this, "Memo1"};
  ui::Label Label1{this, "Label1", "Operador"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Label Label2{this, "Label2", "Autorizacion"};
  ui::Edit wwDBEdit3{this, "wwDBEdit3"};
  ui::Label Label3{this, "Label3", "Nuevo \r\npassword"};
  ui::Edit wwDBEdit1{this, "wwDBEdit1"};
  ui::Label Label4{this, "Label4", "Confirma \r\nPassw"};
  ui::Edit wwDBEdit2{this, "wwDBEdit2"};
  ui::Label Label5{this, "Label5", "Pulse OK para Guardar"};
  ui::Button Button1{this, "Button1", "OK"};
  ui::SpeedButton SpeedButton1{this, "SpeedButton1", "Borra"};
  ui::SpeedButton SpeedButton2{this, "SpeedButton2", "Cancel"};
  ui::DBGrid wwDBGrid1{this, "wwDBGrid1"};
  ui::Label LabOperRN{this, "LabOperRN"};
  ui::Button BitBtn1{this, "BitBtn1", "Cerrar"};

 private:
  void ClearEdits();
  // The row whose stored rank counts as a manager and that is the last one.
  bool IsLastManager();
  void WarnWithoutManager();
};

}  // namespace app
