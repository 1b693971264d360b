// The client number at the counter: preparing the number field, the area
// code typed in front of a number, the keys of the field, and the lookup
// when the field is left (a known client shown on the ticket, or a new one
// begun after a confirmation).

#include <filesystem>
#include <regex>

#include "app/data_module.h"
#include "app/enter_price.h"
#include "app/field_checks.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "app/trim.h"
#include "customers/accounts.h"
#include "customers/client_finder.h"
#include "customers/card_on_file.h"
#include "customers/client_panel.h"
#include "customers/client_record.h"
#include "customers/client_rules.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace customers {

using app::Guarded;
using app::OpenIfClosed;

namespace {

// Moves the focus to `c` only where it can take it (a field the ticket in
// hand has closed cannot); says whether it did.
bool FocusIfOpen(ui::Control& c) {
  if (!c.CanFocus()) return false;
  c.SetFocus();
  return true;
}

// With a ticket in hand the client field is closed: a finder opened then
// only shows the clients, and the ticket keeps its client and its name.
class TicketsClient {
 public:
  TicketsClient(app::TPosF& pos, ui::Edit& second)
      : pos_(pos), second_(second), closed_(!pos.wwDBECliNum.EnabledChain()), number_(pos.wwDBECliNum.Text()),
        secondText_(second.Text()), name_(pos.EdPatName.Text()) {}
  // Puts back what the finder changed; says whether the ticket had it.
  bool Kept() {
    if (!closed_) return false;
    // Only what changed: the name's field is bound to the ticket's row.
    if (pos_.wwDBECliNum.Text() != number_) pos_.wwDBECliNum.Text = number_;
    if (second_.Text() != secondText_) second_.Text = secondText_;
    if (pos_.EdPatName.Text() != name_) pos_.EdPatName.Text = name_;
    return true;
  }

 private:
  app::TPosF& pos_;
  ui::Edit& second_;
  bool closed_;
  std::string number_, secondText_, name_;
};

}  // namespace

void BindToCounter() {
  static bool bound = false;
  if (bound) return;
  bound = true;
  app::TPosFBinders().push_back([](app::TPosF& pos) { return std::make_unique<TClientPanel>(pos); });
  app::Forms().Register("TKeybAF", [](const app::FormContext& c) { return std::make_unique<TKeybAF>(c.pos); });
  app::Forms().Register("TChangeCNF", [](const app::FormContext& c) { return std::make_unique<TChangeCNF>(c.pos); });
  app::Forms().Register("TEnterClF", [](const app::FormContext& c) {
    const auto num = c.args.find("Num");
    const auto num2 = c.args.find("Num2");
    std::int64_t n = 0;
    int n2 = 0;
    const bool located = num != c.args.end() && WholeNumber(num->second, n);
    if (num2 != c.args.end()) WholeNumber(num2->second, n2);
    return std::make_unique<TEnterClF>(c.pos, n, n2, located);
  });
  // The last-name lookup for the other forms (the balance payment's "Busca
  // Cliente"): it moves the counter's client to the one chosen.
  app::Forms().Register("TPatLookDlg", [](const app::FormContext& c) {
    return std::make_unique<TPatLookDlg>(*c.pos->wwTblPatL, std::string(), c.pos);
  });
  RegisterCardOnFile();
}

TNewClientCF::TNewClientCF() : ui::Form("TNewClientCF", "NewClientCF") {
  Caption = "Cliente Nuevo";
  SetBounds(300, 250, 420, 130);
  Label1.SetBounds(16, 12, 390, 24);
  Label1.Font.Size = 12;
  BtnSi.SetBounds(16, 60, 110, 40);
  BtnSi.ModalResult = ui::mrYes;
  BtnNo.SetBounds(140, 60, 110, 40);
  BtnNo.ModalResult = ui::mrNo;
  BtnMas.SetBounds(264, 60, 140, 40);
  BtnMas.ModalResult = ui::mrRetry;
  SetActiveControl(&BtnSi);
}

TClientPanel::TClientPanel(app::TPosF& p) : pos(p) {
  Layout();
  LayoutDisplay();
  AddCardOnFileOpener(pos);
  // A client number of ten digits (the telephone with its area code) shows
  // whole in the number field, whatever the shop's number format.
  pos.wwDBECliNum.Font.Size = 16;
  pos.wwDBECliNum.OnEnter = [this](ui::Component* s) { wwDBECliNumEnter(s); };
  pos.wwDBECliNum.OnChange = [this](ui::Component* s) { wwDBECliNumChange(s); };
  pos.wwDBECliNum.OnKeyPress = [this](ui::Component* s, char32_t& k) { wwDBECliNumKeyPress(s, k); };
  pos.wwDBECliNum.OnKeyDown = [this](ui::Component* s, ui::KeyCode& k, ui::ShiftState sh) {
    wwDBECliNumKeyDown(s, k, sh);
  };
  pos.wwDBECliNum.OnExit = [this](ui::Component* s) { wwDBECliNumExit(s); };
  pos.wwDBECliNum.OnDblClick = [this](ui::Component* s) { BuscaCliBtnClick(s); };
  BuscaCliBtn.OnClick = [this](ui::Component* s) { BuscaCliBtnClick(s); };
  pos.BuscaClente.OnClick = [this](ui::Component* s) { BuscaCliBtnClick(s); };
  RepiteBtn.OnClick = [this](ui::Component* s) { RepiteBtnClick(s); };
  pos.RepiteCliente1.OnClick = [this](ui::Component* s) {
    // While a ticket is being chosen for payment: the client's next one.
    if (pos.wwDBEInvNum.Color() == ui::clYellow && SpeedButton25.Showing())
      SpeedButton25Click(s);
    else
      RepiteBtnClick(s);
  };
  pos.CambiaNC.OnClick = [this](ui::Component* s) { CambiaNCClick(s); };
  pos.CreaClienteF51.OnClick = [this](ui::Component*) { ReturnToNumber(); };
  pos.CambiaInformacion1.OnClick = [this](ui::Component* s) { CambiaInformacion1Click(s); };
  EnterCliBtn.OnClick = [this](ui::Component* s) { CambiaInformacion1Click(s); };
  EdPatnum2.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k == '\r') {
      k = 0;
      pos.SelectNext();
    }
  };
  EdPatnum2.OnExit = [this](ui::Component* s) { EdPatnum2Exit(s); };
  EdPatnum2.OnEnter = [this](ui::Component* s) { EdPatnum2Enter(s); };
  EdPatnum2.OnClick = [this](ui::Component* s) { EdPatnum2MouseDown(s); };
  auto stateChange = pos.wwDSPat->OnStateChange;
  pos.wwDSPat->OnStateChange = [this, stateChange](kdb::TDataSource& s) {
    if (stateChange) stateChange(s);
    wwDSPatStateChange();
  };
  BindFields();
  BindButtons();
}

TClientPanel::~TClientPanel() = default;

void TClientPanel::wwDBECliNumEnter(ui::Component*) {
  LabRInfo.Visible = false;
  // Signing in leaves the operator field, which disables the menu; the
  // client's number is where a signed-in operator reaches it again (the
  // button itself checks the rank).
  pos.SBMenu.Enabled = true;
  pos.MRFastTicket.clear();
  pos.pcprodflag.clear();
  Areacode3.clear();
  if (pos.SplitOper2 == "a") {
    FocusIfOpen(pos.wwDbdatet);
    return;
  }
  pos.AreaCombo.Text = std::string();
  pos.SBCajaReg.Visible = false;
  if (pos.ChangeInv == "A") return;
  pos.showconv.clear();
  Guarded([&] {
    OpenIfClosed(*pos.wwTblSys);
    AreaCode = pos.wwTblSys->FieldByName("AreaCode").AsInteger();
  });
  NumberMask = customers::NumberMask(AreaCode);
  // The field takes the longest number any setting gives (a telephone with
  // its area code); one longer than this shop's numbers is refused whole
  // when the field is left, never cut to the shop's length.
  pos.wwDBECliNum.MaxLength = kClientNumberDigits;
  ShowPanelsForNumber();
  RepiteBtn.Visible = !pos.NumCLHolder.empty();
  Guarded([&] {
    OpenIfClosed(*pos.wwTBLPat);
    OpenIfClosed(*pos.wwTblPatL);
    pos.wwTBLPat->Refresh();
  });
  EnableClientFields(false);
  ShowHelp(2);
  pos.RepiteCliente1.Enabled = true;
  pos.CreaClienteF51.Enabled = true;
  pos.fromwhereflag = "C";
  pos.wwDBECliNum.Color = ui::clYellow;
  Guarded([&] {
    pos.wwTBLPat->Cancel();
    std::int64_t n = 0;
    if (WholeNumber(pos.wwDBECliNum.Text(), n)) {
      pos.wwTBLPat->Locate("Num", kdb::TKDBVariant::Int64(n), 0);
    } else {
      pos.wwTBLPat->Insert();
      pos.wwDBGrid3.Visible = false;
    }
  });
  EnterCliBtn.Visible = true;
  pos.Label8.Caption = std::to_string(pos.OperRank);
  Guarded([&] {
    if (pos.wwTBLPat->RecordCount() < 20)
      pos.ALScrollingText1.Caption =
          "For New client enter Client Phone number. Use area code. Phone # will be his client #";
  });
  // A follow-on ticket ("OK y nueva Fact con cliente"): the same client,
  // looked up on the way to the ticket number.
  if (!pos.SplitOper.empty() && !pos.splitcli.empty()) {
    pos.wwDbdatet.Enabled = true;
    pos.wwDBComboBox2.Enabled = true;
    pos.NumInvHolder = 0;
    pos.wwDBECliNum.Text = pos.splitcli;
    EdPatnum2.Text = pos.Splitcli2;
    FocusIfOpen(pos.wwDBEInvNum);
  }
}

void TClientPanel::wwDBECliNumChange(ui::Component*) {
  Only7 = pos.wwDBECliNum.Text();
  pos.altpress = "0";
  // No area code is split off what is typed: with seven-digit client
  // numbers 7875551234 would open client 5551234, who may be anyone. A
  // number longer than the shop's is refused when the field is left.
}

void TClientPanel::wwDBECliNumKeyPress(ui::Component*, char32_t& Key) {
  if (Key == '#') {
    Key = 0;
    pos.pcprodflag = "a";
    return;
  }
  if (Key != '\r') return;
  Key = 0;
  if (pos.wwDBECliNum.Text().size() == 4) {
    Guarded([&] { pos.wwTBLPat->SetFiltered(false); });
    TKeybAF finder(&pos);
    finder.ShowModal();
    if (pos.wwDBECliNum.Text().size() > 3) pos.SelectNext();
    return;
  }
  pos.SelectNext();
}

bool TClientPanel::BillTo() {
  std::string flags;
  Guarded([&] {
    OpenIfClosed(*pos.wwTblSys);
    flags = pos.wwTblSys->FieldByName("Inv_Text9").AsString();
  });
  std::string statement;
  Guarded([&] {
    if (pos.wwTBLPat->Active() && !pos.wwTBLPat->IsEmpty())
      statement = app::Trim(pos.wwTBLPat->FieldByName("Statement").AsString());
  });
  return (flags.size() > 4 && flags[4] == '5') || statement == "H" || pos.billto > 0;
}

void TClientPanel::EdPatnum2Exit(ui::Component*) {
  ui::App().HintPause = pos.Hints1.Checked() ? 7000 : 2000;
  int n = 0;
  // The second number is a whole number like the first: anything else is
  // said and typed again, never taken as no number at all.
  if (const std::string why = app::Refusal(app::IntegerField("Num2", 0, 2147483647), EdPatnum2.Text());
      !why.empty()) {
    ui::ShowMessage(why);
    EdPatnum2.Text = std::string();
    if (EdPatnum2.CanFocus()) EdPatnum2.SetFocus();
    return;
  }
  WholeNumber(app::Trim(EdPatnum2.Text()), n);
  EdPatnum2.Color = ui::clWindow;
  if (!BillTo()) return;
  // A company billed for its members' orders may keep prices of its own: a
  // price table named by its number, beside the data folder. Any failure
  // leaves the counter on the data folder's prices.
  const std::string second = EdPatnum2.Text();
  if (!second.empty()) pos.wwDBGrid1.Color = ui::clSkyBlue;
  kdb::TKDBTable& prices = *pos.TblPriceL;
  kdb::TKDBTable& pat = *pos.wwTBLPat;
  try {
    const auto folder = app::PriceTableFolder(app::DataFolderPath(&pos, pat), second);
    if (!folder || !std::filesystem::is_directory(*folder)) throw std::runtime_error("no price table");
    if (prices.Active()) prices.Close();
    prices.SetDatabaseName(*folder);
    prices.Open();
    OpenIfClosed(pat);
    if (pat.Locate("Num", kdb::TKDBVariant::Integer(n), 0))
      pos.Caption = "Kalvo" + std::string(32, ' ') + pat.FieldByName("FirstName").AsString() +
                    pat.FieldByName("LastNames").AsString() + std::string(6, ' ') + pat.FieldByName("Rute").AsString();
  } catch (const std::exception&) {
    Guarded([&] {
      if (prices.Active()) prices.Close();
      prices.SetDatabaseName(app::kDataDatabase);
      prices.Open();
    });
  }
}

void TClientPanel::ChangePriceTable() {
  // Another price list changes what every line of the ticket costs: only an
  // operator of rank 4 or above may name one, and only as a plain name (it
  // becomes a folder inside the data folder).
  if (pos.OperRank < 4) {
    ui::ShowMessage("Cambio de tabla de precios: solo operador nivel 4 o mas");
    return;
  }
  const std::string table = ui::InputBox("Change Price", "Price Table", "");
  static const std::regex plain("[A-Za-z0-9_]{0,10}");
  if (std::regex_match(table, plain))
    pos.PriceTable = table;
  else
    ui::ShowMessage("Tabla de precios no valida");
}

void TClientPanel::wwDBECliNumKeyDown(ui::Component*, ui::KeyCode& Key, ui::ShiftState Shift) {
  if ((Key == 'P' || Key == 'p') && (Shift & ui::ssCtrl)) {
    Key = 0;
    ChangePriceTable();
    return;
  }
  if (Key == ui::vk::NumLock) ui::App().NumLock = !ui::App().NumLock;
  ShowNumLock();
  pos.shiftkeyV = Key == ui::vk::Shift ? "a" : "";
  Guarded([&] { pos.wwTBLPat->SetFiltered(false); });
  switch (Key) {
    case ui::vk::Home:
      Key = 0;
      FocusIfOpen(pos.wwDBEInvNum);
      return;
    case ui::vk::End:
      // The operator identifies again: the rank goes with the sign-in.
      Key = 0;
      pos.wwDBEOperator.Text = std::string();
      pos.OperRank = 0;
      pos.Label8.Caption = std::string();
      pos.OperatorHolder_.clear();
      FocusIfOpen(pos.wwDBEOperator);
      return;
    case ui::vk::Menu:
      pos.altpress = "1";
      return;
    case ui::vk::Up:
      Key = 0;
      EdPatnum2.Enabled = true;
      FocusIfOpen(EdPatnum2);
      return;
    default:
      break;
  }
  if (Key >= 'A' && Key <= 'Z' && !(Shift & (ui::ssCtrl | ui::ssAlt)) && pos.altpress != "1") {
    const char letter = char(Key);
    Key = 0;
    LastNameLookup(letter);
  }
}

void TClientPanel::LastNameLookup(char letter) {
  kdb::TKDBTable& list = *pos.wwTblPatL;
  TPatLookDlg dialog(list, std::string(1, letter));
  if (dialog.ShowModal() != ui::mrOk) return;
  if (!list.Active() || list.IsEmpty()) return;
  const std::int64_t num = list.FieldByName("Num").AsLargeInt();
  const int num2 = list.FieldByName("Num2").AsInteger();
  const std::string name =
      app::Trim(list.FieldByName("LastNames").AsString()) + ", " + list.FieldByName("FirstName").AsString();
  pos.wwDBECliNum.Text = std::to_string(num);
  EdPatnum2.Text = std::to_string(num2);
  Guarded([&] {
    pos.wwTBLPat->Cancel();
    pos.wwTBLPat->Locate("Num;Num2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0);
  });
  Guarded([&] {
    kdb::TKDBTable& inv = *pos.wwTBLInv;
    OpenIfClosed(inv);
    if (inv.State() == kdb::dsBrowse) inv.Edit();
    inv.FieldByName("PatName").SetAsString(name);
  });
}

// While a ticket is in hand its client field is closed: the client keys
// then leave the focus where the ticket has it.
void TClientPanel::ReturnToNumber() { FocusIfOpen(pos.wwDBECliNum); }

void TClientPanel::wwDBECliNumExit(ui::Component*) {
  if (EdPatnum2.Text().empty()) EdPatnum2.Text = std::string("0");
  pos.SBMenu.Enabled = false;
  pos.justonenopay.clear();
  ui::Control* target = pos.FocusTarget();
  if (target == &EdPatnum2) {
    Guarded([&] {
      pos.wwTBLPat->Cancel();
      pos.wwTBLPat->Append();
    });
    return;
  }
  if (pos.SplitOper2 == "a" || pos.ChangeInv == "A") return;
  if (pos.pcprodflag == "a") {
    pos.pcprodflag.clear();
    int piece = 0;
    bool found = false;
    Guarded([&] {
      OpenIfClosed(*pos.TblPcProduc);
      found = WholeNumber(pos.wwDBECliNum.Text(), piece) &&
              pos.TblPcProduc->Locate("Num", kdb::TKDBVariant::Integer(piece), 0);
    });
    if (found) {
      pos.wwDBECliNum.Text = pos.TblPcProduc->FieldByName("Cli").AsString();
      EdPatnum2.Text = pos.TblPcProduc->FieldByName("Cli2").AsString();
    } else {
      pos.wwDBECliNum.Text = std::string();
    }
  }
  const std::string text = pos.wwDBECliNum.Text();
  // The setting as it stands now: the refusal sends the operator to the
  // settings, and the number typed again after them is read by the new one.
  Guarded([&] {
    OpenIfClosed(*pos.wwTblSys);
    AreaCode = pos.wwTblSys->FieldByName("AreaCode").AsInteger();
  });
  const app::FieldCheck numberCheck = app::ClientNumberField(
      app::InScreenLanguage("Numero de cliente", "Client number"), app::ClientNumberDigits(AreaCode));
  if (const std::string why = app::Refusal(numberCheck, text); !why.empty()) {
    ui::ShowMessage(why + app::InScreenLanguage(" No se buscó ningún cliente: escriba el número sin el código de área.",
                                                " No client was looked up: type the number without the area code."));
    // Refused, not cut: the ticket keeps no client, and the number is typed again.
    ForgetTicketClient(true);
    ReturnToNumber();
    return;
  }
  std::int64_t number = 0;
  if (!text.empty() && (!WholeNumber(text, number) || number < 10)) {
    ui::ShowMessage("USE bigger number than 10.");
    // The ticket never keeps the client whose number was typed over.
    ForgetTicketClient(true);
    ReturnToNumber();
    return;
  }
  RepiteBtn.Visible = false;
  SpeedButton13.Visible = false;
  pos.wwDBECliNum.Color = ui::clWindow;
  if (text.empty()) {
    // The number emptied: no client, on the ticket or beside it (the last
    // client's name and details would stand next to the empty field).
    ForgetTicketClient(true);
    Guarded([&] {
      kdb::TKDBTable& pat = *pos.wwTBLPat;
      OpenIfClosed(pat);
      pat.Cancel();
      pat.Insert();
    });
    HideRoute();
    return;
  }
  if (target == &pos.Button3 || target == &BuscaCliBtn || target == &EnterCliBtn) return;
  int second = 0;
  WholeNumber(EdPatnum2.Text(), second);
  bool found = false;
  try {
    OpenIfClosed(*pos.wwTBLPat);
    pos.wwTBLPat->Cancel();
    pos.wwTBLPat->SetFiltered(false);
    pos.wwTBLPat->Refresh();
    if (second != 0)
      found = pos.wwTBLPat->Locate("Num;Num2", {kdb::TKDBVariant::Int64(number), kdb::TKDBVariant::Integer(second)},
                                   0);
    else
      found = pos.wwTBLPat->Locate("Num", kdb::TKDBVariant::Int64(number), 0);
  } catch (const std::exception& e) {
    // A damaged clients' table cannot say whether the client exists: it is
    // named with its repair, and no client is shown or offered as new.
    const std::string damaged = app::DamagedTableText(e, pos.DM != nullptr ? pos.DM->DataDir : pos.DataFolder,
                                                      pos.DM != nullptr ? pos.DM->RunDir : pos.ProgramFolder, "pat");
    if (damaged.empty()) throw;
    ui::ShowMessage(damaged);
    pos.wwDBECliNum.Text = std::string();
    ReturnToNumber();
    return;
  }
  // Not found by the clients' table: a client the table holds but could
  // not show (a damaged record beside it) is never offered as new. The
  // count reads the table afresh, by its own statement.
  if (!found) {
    const std::string folder = pos.DM != nullptr ? pos.DM->DataDir : pos.DataFolder;
    const std::string program = pos.DM != nullptr ? pos.DM->RunDir : pos.ProgramFolder;
    std::string said;
    try {
      auto q = QueryOn(*pos.wwTBLPat->Database(),
                       {second != 0 ? "select count(*) as n from pat where num = :n and num2 = :n2"
                                    : "select count(*) as n from pat where num = :n"});
      q->ParamByName("n").SetAsLargeInt(number);
      if (second != 0) q->ParamByName("n2").SetAsInteger(second);
      q->Open();
      const bool there = q->Fields()[0]->AsInteger() > 0;
      q->Close();
      if (there)
        said = app::TableProblemText("Pat", folder,
                                     app::InScreenLanguage("el cliente " + text + " existe pero no se pudo leer",
                                                           "client " + text + " exists but could not be read"),
                                     program);
    } catch (const std::exception& e) {
      said = app::DamagedTableText(e, folder, program, "pat");
      if (said.empty()) said = app::OperatorErrorText(e, folder, program);
    }
    if (!said.empty()) {
      ui::ShowMessage(said);
      ForgetTicketClient(true);
      pos.wwDBECliNum.Text = std::string();
      ReturnToNumber();
      return;
    }
  }
  if (found) {
    KnownClient(number);
  } else {
    ForgetTicketClient(false);
    // A new client has no stop on a route yet: no route left from the
    // client before (the clients' table still stands on that client).
    HideRoute();
    NewClientAsked();
  }
}

void TClientPanel::ForgetTicketClient(bool number) {
  kdb::TKDBTable& inv = *pos.wwTBLInv;
  if (!inv.Active() || (inv.State() != kdb::dsInsert && inv.State() != kdb::dsEdit)) return;
  // The number field shows the ticket's Pat: a number that names no client
  // yet stays (it may become the new client's); a refused one goes.
  if (number) inv.FieldByName("Pat").Clear();
  inv.FieldByName("Pat2").SetAsInteger(0);
  inv.FieldByName("PatName").SetAsString("");
  pos.EdPatName.Text = std::string();
}

void TClientPanel::KnownClient(std::int64_t number) {
  kdb::TKDBTable& pat = *pos.wwTBLPat;
  // The client row is held while its ticket is taken: a client another
  // workstation holds is left to it.
  bool held = false;
  try {
    held = pat.RecordIsLocked();
    if (!held && pat.State() == kdb::dsBrowse) pat.Edit();
  } catch (const std::exception&) {
    held = true;
  }
  if (held) {
    ui::ShowMessage("Cliente usado por otro terminal, favor de trabajar con otro cliente");
    ReturnToNumber();
    Guarded([&] {
      pat.Refresh();
      pat.Cancel();
    });
    return;
  }
  if (pat.FieldByName("Num").AsLargeInt() != number) {
    ReturnToNumber();
    return;
  }
  const std::string name =
      app::Trim(pat.FieldByName("LastNames").AsString()) + ", " + pat.FieldByName("FirstName").AsString();
  kdb::TKDBTable& inv = *pos.wwTBLInv;
  Guarded([&] {
    OpenIfClosed(inv);
    inv.Cancel();
    inv.Append();
    inv.FieldByName("Pat").SetAsLargeInt(number);
    inv.FieldByName("Pat2").SetAsInteger(pat.FieldByName("Num2").AsInteger());
    inv.FieldByName("PatName")
        .SetAsString(pos.HotelNameS.size() > 2 ? pos.HDepartS + " " + name : name);
  });
  ClientPrompts();
  ShowClient();
}

void TClientPanel::NewClientAsked() {
  Guarded([&] {
    pos.wwTBLPat->Cancel();
    pos.wwTBLPat->Append();
  });
  if (ui::MessageDlg("Cliente no existe desea crearlo?", ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes) {
    StartNewClient();
    return;
  }
  Guarded([&] {
    pos.wwTBLPat->Cancel();
    pos.wwTBLPat->Append();
  });
  pos.wwDBECliNum.Text = std::string();
  EdPatnum2.Text = std::string();
  ReturnToNumber();
}

void TClientPanel::BuscaCliBtnClick(ui::Component*) {
  TicketsClient ticket(pos, EdPatnum2);
  EdPatnum2.Text = std::string();
  Guarded([&] { pos.wwTBLPat->SetFiltered(false); });
  app::ShowForm("TKeybAF", pos.BuscaClente.Caption(), {&pos, {}});
  Guarded([&] {
    if (pos.wwTblPatL->Active()) pos.wwTblPatL->Cancel();
  });
  if (ticket.Kept()) return;
  ReturnToNumber();
  if (pos.wwDBECliNum.Focused() && !pos.wwDBECliNum.Text().empty()) pos.SelectNext();
}

void TClientPanel::RepiteBtnClick(ui::Component*) {
  // The ticket in hand keeps its client: the number is repeated only where
  // it can be typed.
  if (pos.NumCLHolder.empty() || !FocusIfOpen(pos.wwDBECliNum)) return;
  pos.wwDBECliNum.Text = pos.NumCLHolder;
  pos.SelectNext();
}

void TClientPanel::CambiaNCClick(ui::Component*) {
  if (pos.OperRank <= 0) return;
  app::ShowForm("TChangeCNF", pos.CambiaNC.Caption(), {&pos, {}});
}

void TClientPanel::CambiaInformacion1Click(ui::Component*) {
  Guarded([&] {
    OpenIfClosed(*pos.wwTBLPat);
    OpenIfClosed(*pos.wwTblPatL);
  });
  // The client on screen is the one shown; without one, a new client.
  std::map<std::string, std::string> args;
  std::int64_t number = 0;
  if (WholeNumber(app::Trim(pos.wwDBECliNum.Text()), number) && number != 0) {
    args["Num"] = std::to_string(number);
    args["Num2"] = app::Trim(EdPatnum2.Text()).empty() ? std::string("0") : app::Trim(EdPatnum2.Text());
  }
  app::ShowForm("TEnterClF", pos.CambiaInformacion1.Caption(), {&pos, args});
  Guarded([&] {
    pos.wwTblPatL->Cancel();
    if (pos.TblPatxLast->Active()) pos.TblPatxLast->Cancel();
  });
}

void TClientPanel::SBBuscaCLClick(ui::Component*) {
  TicketsClient ticket(pos, EdPatnum2);
  DBELastPay.Visible = true;
  Guarded([&] {
    OpenIfClosed(*pos.TblMailEcli);
    pos.TblMailEcli->Cancel();
    pos.TblMailEcli->Append();
  });
  Guarded([&] { pos.wwTblInvbyCL->SetFiltered(false); });
  wwDBGridPat2.Visible = false;
  ReturnToNumber();
  Guarded([&] { pos.wwTBLPat->SetFiltered(false); });
  // The finder opens on the typed client; a number it cannot find leaves
  // it at the start of the list.
  if (EdPatnum2.Text().empty()) EdPatnum2.Text = std::string("0");
  std::int64_t number = 0;
  int second = 0;
  const bool typed = WholeNumber(pos.wwDBECliNum.Text(), number);
  WholeNumber(EdPatnum2.Text(), second);
  Guarded([&] {
    TKeybAF finder(&pos);
    finder.OnShow = [&finder, typed, number, second](ui::Component* s) {
      finder.FormShow(s);
      if (!typed || finder.Edit3.Focused()) return;
      Guarded([&] {
        if (second <= 0)
          finder.TblPatxLast->Locate("Num", kdb::TKDBVariant::Int64(number), 0);
        else
          finder.TblPatxLast->Locate(
              "Num;Num2", {kdb::TKDBVariant::Int64(number), kdb::TKDBVariant::Integer(second)}, 0);
      });
    };
    finder.ShowModal();
  });
  if (ticket.Kept()) return;
  ReturnToNumber();
  // The ticket's name waits for the client the finder chose.
  pos.EdPatName.Text = std::string();
  if (FocusIfOpen(wwDBGridPat2) || FocusIfOpen(pos.wwDBECliNum)) pos.SelectNext();
  if (EdPatnum2.Text().empty()) EdPatnum2.Text = std::string("0");
  std::int64_t n = 0;
  int n2 = 0;
  if (WholeNumber(pos.wwDBECliNum.Text(), n)) {
    WholeNumber(EdPatnum2.Text(), n2);
    Guarded([&] {
      OpenIfClosed(*pos.TblBirthday);
      if (!pos.TblBirthday->Locate("Num;Num2", {kdb::TKDBVariant::Int64(n), kdb::TKDBVariant::Integer(n2)}, 0))
        pos.TblBirthday->First();
    });
  }
}

void TClientPanel::EdPatnum2Enter(ui::Component*) {
  // A longer hint pause while the second number is typed.
  ui::App().HintPause = 12000;
  EdPatnum2.Text = std::string();
  SpeedButton13.Visible = false;
  Guarded([&] {
    OpenIfClosed(*pos.wwTBLPat);
    OpenIfClosed(*pos.wwTblPatL);
    pos.wwTBLPat->Refresh();
  });
  SpeedButton13.Visible = true;
  Guarded([&] { pos.wwTblInvbyCL->Refresh(); });
  // The client's fields close, all but the starch preference.
  const bool starch = StarchCombo.Enabled();
  EnableClientFields(false);
  StarchCombo.Enabled = starch;
  ShowHelp(2);
  pos.RepiteCliente1.Enabled = true;
  pos.CreaClienteF51.Enabled = true;
  pos.fromwhereflag = "C";
  EdPatnum2.Color = ui::clYellow;
  std::int64_t number = 0;
  if (WholeNumber(pos.wwDBECliNum.Text(), number)) {
    Guarded([&] {
      pos.wwTBLPat->Cancel();
      pos.wwTBLPat->Locate("Num", kdb::TKDBVariant::Int64(number), 0);
    });
  } else {
    Guarded([&] {
      pos.wwTblPatL->Cancel();
      pos.wwTBLPat->Cancel();
      pos.wwTBLPat->Insert();
    });
    pos.wwDBGrid3.Visible = false;
  }
  pos.wwDBEOperator.Text = std::string();
  EnterCliBtn.Visible = true;
  pos.Label8.Caption = std::to_string(pos.OperRank);
}

void TClientPanel::EdPatnum2MouseDown(ui::Component*) { EdPatnum2.Enabled = true; }

void TClientPanel::ShowNumLock() { NumLockLab.Visible = !ui::App().NumLock; }

void TClientPanel::wwDSPatStateChange() {
  const kdb::TDataSetState state = pos.wwTBLPat->State();
  DBEdit1.Color = state == kdb::dsEdit ? ui::clAqua : ui::clWhite;
}

}  // namespace customers
