// What follows when the counter shows a client: the e-mail and address
// questions, the family grid, the route stop; what the panel shows on every
// change of the client row (class colour, debt, available credit); the zip
// field of the new-client chain; and the pick-up SMS.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/data_module.h"
#include "app/form_helpers.h"
#include "app/client_hold.h"
#include "app/form_registry.h"
#include "app/menu_panel.h"
#include "app/schema.h"
#include "app/shared.h"
#include "app/transaction.h"
#include "app/trim.h"
#include "customers/client_panel.h"
#include "customers/client_rules.h"
#include "customers/sms_list_form.h"
#include "platform/devices/mail.h"
#include "platform/ui/dialogs.h"

namespace customers {

using app::Guarded;
using app::OpenIfClosed;

namespace {

// A table of the window's database that the panel reads by itself.
kdb::TKDBTable& PanelTable(app::TPosF& pos, const std::string& name) {
  const std::string component = "Panel" + name;
  if (auto* t = dynamic_cast<kdb::TKDBTable*>(pos.parts_->FindComponent(component))) return *t;
  auto* t = new kdb::TKDBTable(pos.parts_.get());
  t->SetName(component);
  t->SetSessionName(pos.wwTBLPat->SessionName());
  t->SetDatabaseName(pos.wwTBLPat->DatabaseName());
  t->SetTableName(name);
  return *t;
}

// The system row's setting texts: position `at` (from 1) holds `mark`.
bool SettingOn(app::TPosF& pos, const char* field, std::size_t at, char mark) {
  std::string flags;
  Guarded([&] {
    OpenIfClosed(*pos.wwTblSys);
    flags = pos.wwTblSys->FieldByName(field).AsString();
  });
  return flags.size() >= at && flags[at - 1] == mark;
}

// The colour of a client's class on the ticket's name: only the exact codes.
ui::Color ClassColour(const std::string& cls) {
  if (cls == "Y") return ui::clYellow;
  if (cls == "O") return ui::clMoneyGreen;
  if (cls == "G") return ui::clGreen;
  if (cls == "R") return ui::clRed;
  return ui::clWindow;
}

// The client's e-mail and SMS row put into edit, appended when missing.
void EditMailRow(kdb::TKDBTable& mail, std::int64_t num, int num2) {
  if (mail.Locate("Num;Num2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0)) {
    mail.Edit();
    return;
  }
  mail.Append();
  mail.FieldByName("Num").SetAsLargeInt(num);
  mail.FieldByName("Num2").SetAsInteger(num2);
}

}  // namespace

void TClientPanel::LayoutDisplay() {
  // The message shares its row with the starch preference, the telephone
  // with the zip and address field; both come after the telephone.
  // The preference's box shows its longest choice ("Mediano/Fuerte") whole.
  wwDBEdit3.SetBounds(96, 52, 80, 24);
  StarchCombo.SetBounds(180, 52, 116, 24);
  StarchCombo.Font.Size = 8;
  StarchCombo.MapList = true;
  StarchCombo.Items.Assign({"Sin codigo\t*", "Sin Almidon\tN", "Liviano\tL", "Mediano/Fuerte\tX"});
  StarchCombo.SetDataSource(pos.wwDSPat);
  StarchCombo.SetDataField("StarchCode");
  StarchCombo.TabOrder = wwDBEdit5.TabOrder();
  StarchCombo.OnEnter = [this](ui::Component*) {
    // A preference left empty is "no code".
    Guarded([&] {
      kdb::TKDBTable& pat = *pos.wwTBLPat;
      if (app::Trim(pat.FieldByName("StarchCode").AsString()).empty()) {
        if (pat.State() == kdb::dsBrowse) pat.Edit();
        pat.FieldByName("StarchCode").SetAsString("*");
      }
    });
    StarchCombo.DroppedDown = true;
  };
  StarchCombo.OnExit = [this](ui::Component*) {
    StarchCombo.DroppedDown = false;
    pos.fromwhereflag2.clear();
  };
  StarchCombo.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '\r') return;
    k = 0;
    pos.SelectNext();
  };
  // The starch check box sits at the end of the preference's row and
  // comes between the telephone and the preference in the chain.
  StarchCombo.Width = 116;
  DBCheckBox1.SetBounds(300, 54, 20, 20);
  DBCheckBox1.ValueChecked = "T";
  DBCheckBox1.ValueUnchecked = "F";
  DBCheckBox1.SetDataSource(pos.wwDSPat);
  DBCheckBox1.SetDataField("StarchCode");
  DBCheckBox1.TabOrder = wwDBEdit5.TabOrder();
  DBCheckBox1.OnEnter = [this](ui::Component*) { DBCheckBox1.Color = ui::clYellow; };
  DBCheckBox1.OnExit = [this](ui::Component*) { DBCheckBox1.Color = ui::clBtnFace; };
  DBCheckBox1.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '\r') return;
    k = 0;
    pos.SelectNext();
  };
  // The date of the last payment shows whole ("17/12/2026").
  LabLastPay.SetBounds(2, 4, 54, 16);
  LabLastPay.Font.Size = 7;
  DBELastPay.SetBounds(56, 2, 72, 20);
  DBELastPay.Enabled = false;
  DBELastPay.SetDataSource(pos.wwDSPat);
  DBELastPay.SetDataField("LastTrans");
  LabCredLim.SetBounds(130, 4, 60, 16);
  LabCredLim.Font.Size = 7;
  wwDBEdit2.SetBounds(190, 2, 56, 20);
  wwDBEdit2.SetDataSource(pos.wwDSPat);
  wwDBEdit2.SetDataField("CredLimit");
  SBAvgPick.SetBounds(250, 2, 60, 20);
  SBAvgPick.OnClick = [this](ui::Component* s) { SBAvgPickClick(s); };
  // The class queries as designed; the menu panel's routine puts its own
  // statements into them while it runs.
  const auto classes = app::ClientClassStatements();
  if (pos.QDelAvgP->SQL().empty()) pos.QDelAvgP->SetSQL(classes[1]);
  if (pos.QinsAvg2->SQL().empty()) pos.QinsAvg2->SetSQL(classes[4]);
  // The telephone shows whole ("787-555-1234"); the zip and address
  // field scrolls through its longer text anyway.
  wwDBEdit5.SetBounds(96, 78, 136, 24);
  wwDBEZip.SetBounds(236, 78, 84, 24);
  wwDBEZip.Font.Size = 11;
  wwDBEZip.MaxLength = 80;
  wwDBEZip.Hint =
      "Full addres information can be entered here with this format\r\nzip/Addres1/Addres2\r\nPlease use the / to "
      "after the zip and after the first address line \r\nUp to 30 character per line";
  wwDBEZip.ShowHint = true;
  wwDBEZip.SetDataSource(pos.wwDSPat);
  wwDBEZip.SetDataField("Id2");
  wwDBEZip.OnExit = [this](ui::Component* s) { wwDBEZipExit(s); };
  DeudaScr2.SetBounds(790, 720, 230, 22);
  DeudaScr2.Font.Size = 11;
  DeudaScr2.Visible = false;
  DeudaScr2.Color = ui::clYellow;
  EditAvlCredit.Visible = false;
  EditAvlCredit.ReadOnly = true;
  BtnSendInvSmS.Visible = false;
  BtnSendInvSmS.OnClick = [this](ui::Component* s) { BtnSendInvSmSClick(s); };
  wwDBGridPat2.SetBounds(708, 320, 312, 110);
  wwDBGridPat2.Visible = false;
  wwDBGridPat2.Options = ui::dgTitles | ui::dgRowSelect;
  wwDBGridPat2.ReadOnly = true;
  wwDBGridPat2.AddColumn("Num2", "Num2", 50);
  wwDBGridPat2.AddColumn("FirstName", "Nombre", 110);
  wwDBGridPat2.AddColumn("LastNames", "Apellidos", 130);
  wwDBGridPat2.OnExit = [this](ui::Component* s) { wwDBGridPat2Exit(s); };
  wwDBGridPat2.OnKeyPress = [this](ui::Component*, char32_t& k) {
    if (k != '\r') return;
    k = 0;
    pos.wwDBEInvNum.FocusIfCan();
  };
  wwDBGridPat2.OnClick = [this](ui::Component*) {
    if (wwDBGridPat2.Focused()) pos.wwDBEInvNum.FocusIfCan();
  };
  // The open tickets' balance and due day, and the buttons that pick one.
  kdb::TKDBTable& open = *pos.wwTblInvbyCL;
  if (!open.Active() && !open.FindField("BalanceCalc")) {
    open.AddField("BalanceCalc", kdb::ftFloat, 0, kdb::fkCalculated);
    open.AddField("DueDCalc", kdb::ftString, 20, kdb::fkCalculated);
    open.OnCalcFields = [this](kdb::TDataSet& ds) { wwTblInvbyCLCalcFields(ds); };
    pos.wwDBGrid3.AddColumn("DueDCalc", "Para", 110);
    pos.wwDBGrid3.AddColumn("BalanceCalc", "Balance", 90).DisplayFormat = "#,##0.00";
  }
  SpeedButton25.SetBounds(2, pos.wwDBGrid3.Height() - 36, 190, 34);
  SpeedButton26.SetBounds(196, pos.wwDBGrid3.Height() - 36, 190, 34);
  SpeedButton25.OnClick = [this](ui::Component* s) { SpeedButton25Click(s); };
  SpeedButton26.OnClick = [this](ui::Component* s) { SpeedButton26Click(s); };
  auto previous = pos.wwDSPat->OnDataChange;
  pos.wwDSPat->OnDataChange = [this, previous](kdb::TDataSource& s, kdb::TField* f) {
    if (previous) previous(s, f);
    wwDSPatDataChange();
  };
}

void TClientPanel::ShowPanelsForNumber() {
  std::string repeat;
  Guarded([&] {
    OpenIfClosed(*pos.wwTblSys);
    repeat = app::Trim(pos.wwTblSys->FieldByName("RepeateOperator").AsString());
  });
  // The client's fields are always on the panel; the page control holds
  // the promised pieces beside the up-charge pads.
  auto* pages = pos.Find<ui::PageControl>("PageControl1");
  auto* pieces = pos.Find<ui::TabSheet>("TabSheet3");
  if (repeat != "R" && pages && pieces) pages->ActivePage = pieces;
  // The chart keeps below the last payment, the credit limit and the class
  // button, whatever height the counter's layout gave its panel.
  pos.DBChart1.SetBounds(2, 24, pos.PanelChart.Width() - 4, std::max(0, pos.PanelChart.Height() - 26));
}

void TClientPanel::SBAvgPickClick(ui::Component*) {
  kdb::TKDBTable& pat = *pos.wwTBLPat;
  // The classes are written on every client's row, the one on screen too.
  std::optional<app::CounterClientHold> hold;
  try {
    // "Cl. Excl." that found the clients open elsewhere leaves their table
    // closed: the classes open it again to write on it.
    app::OpenIfClosed(pat);
    hold.emplace(pos);
    // The delays' table lives in memory: empty until the menu panel's
    // routine fills it, so every class is cleared and none set.
    if (!pos.TblAvgP->Exists()) app::CreateTableFrom(app::TableOf("AVGP", app::Store::Memory), *pos.TblAvgP);
    // Cleared and marked again as one change: a failure between them
    // leaves the classes as they were.
    app::InTransaction(*pat.Database(), {"pat"}, [&] {
      for (kdb::TKDBQuery* q : {pos.QDelAvgP, pos.QinsAvg2}) {
        q->Close();
        q->ExecSQL();
      }
    }, true);
  } catch (const std::exception& e) {
    // The engine's words are for the log; the clerk is told the classes
    // stay as they were.
    app::LogProgramError("client classes", e.what());
    ui::ShowMessage(app::InScreenLanguage("No se pudieron calcular las clases de los clientes.",
                                          "The client classes could not be computed."));
  }
}

// ---- a known client ----

void TClientPanel::ClientPrompts() {
  if (SettingOn(pos, "Inv_Text9", 19, 'j')) EmailPrompt();
  SmsPrompt();
  if (SettingOn(pos, "Inv_Text6", 3, '3') && app::Trim(pos.wwTBLPat->FieldByName("Id2").AsString()).empty())
    AddressPrompt();
  RuteV = pos.wwTBLPat->FieldByName("Rute").AsString();
  if (pos.SplitOper.empty()) FamilyMembers(pos.wwTBLPat->FieldByName("Num").AsLargeInt());
  ShowRoute();
}

void TClientPanel::EmailPrompt() {
  kdb::TKDBTable& mail = *pos.TblMailEcli;
  const std::int64_t num = pos.wwTBLPat->FieldByName("Num").AsLargeInt();
  const int num2 = pos.wwTBLPat->FieldByName("Num2").AsInteger();
  bool known = false;
  Guarded([&] {
    OpenIfClosed(mail);
    mail.Cancel();
    known = mail.Locate("Num;Num2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0) &&
            mail.FieldByName("Email").AsString().find('@') != std::string::npos;
  });
  if (known) return;
  std::string answer;
  if (!ui::InputQuery("Enter Client Email", "", answer)) return;
  // Only an address is kept; anything else asks again next time.
  if (answer.find('@') == std::string::npos) return;
  Guarded([&] {
    EditMailRow(mail, num, num2);
    mail.FieldByName("Email").SetAsString(FirstChars(answer, 50));
    mail.Post();
  });
}

void TClientPanel::SmsPrompt() {
  // SMS is on while the carrier list is in the working folder.
  const std::string folder = WorkFolder.empty() ? std::filesystem::current_path().string() : WorkFolder;
  if (!std::filesystem::exists(FileNoCase(folder, "sms.txt"))) return;
  SpeedButton51.Visible = true;
  kdb::TKDBTable& mail = *pos.TblMailEcli;
  kdb::TKDBTable& pat = *pos.wwTBLPat;
  const std::int64_t num = pat.FieldByName("Num").AsLargeInt();
  const int num2 = pat.FieldByName("Num2").AsInteger();
  const std::vector<kdb::TKDBVariant> key{kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)};
  bool answered = false;
  Guarded([&] {
    OpenIfClosed(mail);
    mail.Cancel();
    answered = mail.Locate("Num;Num2", key, 0) && mail.FieldByName("Flag1").AsString().find('@') != std::string::npos;
  });
  // An address, or "@" for a client who declined: never asked again.
  if (answered) return;
  TSMSListF form;
  form.WorkFolder = folder;
  form.SBDesactivaSMS.Visible = pos.OperRank >= 4;
  form.Edit1.Text = pat.FieldByName("Telephone").AsString();
  try {
    form.ShowModal();
  } catch (const std::exception& e) {
    // A carrier or area-code list that cannot be read: nothing is stored,
    // the client is asked again next time.
    ui::ShowMessage(e.what());
    return;
  }
  const std::string result = form.Label1.Caption();
  // The telephone takes the address's number only: a cancelled or declined
  // answer holds none and leaves the telephone as it was.
  std::string telephone;
  if (form.CheckBox1.Checked()) {
    const std::string digits = FirstChars(result, 10);
    if (digits.size() == 10 &&
        std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
      telephone =
          result.size() == 10 ? digits.substr(0, 3) + " " + digits.substr(3, 3) + "-" + digits.substr(6, 4) : digits;
  }
  // The answer and the telephone it gives are one change: stored together
  // or neither, so the client is asked again.
  const bool held = pat.State() != kdb::dsBrowse;
  bool stored = true;
  try {
    app::InTransaction(*pat.Database(), {"pat", "EmailCli"}, [&] {
      if (!telephone.empty()) {
        if (pat.State() == kdb::dsBrowse) pat.Edit();
        pat.FieldByName("Telephone").SetAsString(telephone);
        pat.Post();
      }
      EditMailRow(mail, num, num2);
      mail.FieldByName("Flag1").SetAsString(FirstChars(result, 50));
      mail.FieldByName("Flag2").SetAsString(form.RGYN.ItemIndex() == 1 ? "N" : "Y");
      mail.Post();
    }, true);
  } catch (const std::exception& e) {
    stored = false;
    app::Ignored([&] { mail.Cancel(); });
    app::Ignored([&] {
      if (pat.State() != kdb::dsBrowse) pat.Cancel();
      pat.Refresh();
    });
    ui::ShowMessage(app::InScreenLanguage("La respuesta SMS no se guardo", "The SMS answer was not saved") + ": " +
                    e.what());
  }
  // The counter keeps holding the client's row while the ticket is taken.
  if (!telephone.empty() && (stored || held))
    Guarded([&] {
      if (pat.State() == kdb::dsBrowse) pat.Edit();
    });
}

void TClientPanel::AddressPrompt() {
  std::string answer;
  if (!ui::InputQuery("Enter Zip/Addr1/Addr2", "Zip Code/Addres1/Addres2", answer)) return;
  const ZipAddress a = SplitZipAddress(answer, false);
  kdb::TKDBTable& pat = *pos.wwTBLPat;
  try {
    if (pat.State() == kdb::dsBrowse) pat.Edit();
    pat.FieldByName("Id2").SetAsString(a.zip);
    if (a.hasAddr1) pat.FieldByName("Addr1").SetAsString(a.addr1);
    if (a.hasAddr2) pat.FieldByName("Addr2").SetAsString(a.addr2);
    pat.Post();
  } catch (const std::exception&) {
    ui::ShowMessage("Error on Pat.dat");
    Guarded([&] { pat.Cancel(); });
  }
}

void TClientPanel::FamilyMembers(std::int64_t number) {
  kdb::TKDBTable& pat = *pos.wwTBLPat;
  if (!pat.FieldByName("Multiple").AsBoolean()) {
    wwDBGridPat2.Visible = false;
    SpeedButton27.Visible = SpeedButton28.Visible = false;
    return;
  }
  // Every row of the number; the filter holds a number only.
  pat.SetFilter("num =" + std::to_string(number));
  pat.SetFiltered(true);
  if (!wwDBGridPat2.DataSource()) wwDBGridPat2.SetDataSource(pos.wwDSPat);
  wwDBGridPat2.Visible = true;
  SpeedButton27.Visible = SpeedButton28.Visible = true;
  SpeedButton13.Visible = true;
  wwDBGridPat2.Invalidate();
  wwDBGridPat2.SetFocus();
}

void TClientPanel::wwDBGridPat2Exit(ui::Component*) {
  kdb::TKDBTable& pat = *pos.wwTBLPat;
  kdb::TKDBTable& inv = *pos.wwTBLInv;
  if (!pat.Active() || pat.IsEmpty()) return;
  const std::string name =
      app::Trim(pat.FieldByName("LastNames").AsString()) + ", " + pat.FieldByName("FirstName").AsString();
  Guarded([&] {
    OpenIfClosed(inv);
    if (inv.State() == kdb::dsBrowse) inv.Edit();
    inv.FieldByName("PatName").SetAsString(pos.HotelNameS.empty() ? name : pos.HDepartS + " " + name);
    inv.FieldByName("Route").SetAsString(!pos.RouteDef.empty() ? pos.RouteDef : pat.FieldByName("Rute").AsString());
    if (!app::Trim(pat.FieldByName("Statement").AsString()).empty()) inv.FieldByName("Post").SetAsBoolean(true);
    inv.FieldByName("Pat2").SetAsInteger(pat.FieldByName("Num2").AsInteger());
  });
  pos.wwDBECliNum.Text = pat.FieldByName("Num").AsString();
  EdPatnum2.Text = pat.FieldByName("Num2").AsString();
  wwDBGridPat2.Visible = false;
}

void TClientPanel::HideRoute() {
  // A client without a stop on a route picks the ticket up at the store:
  // the route choice is hidden and the store's box ticked, so the boxes
  // never show neither choice.
  LabRInfo.Visible = false;
  pos.PanRouteStore.Visible = false;
  pos.CBRoute.Checked = false;
  pos.CBStore.Checked = true;
  ROrder.clear();
  Croute.clear();
}

void TClientPanel::ShowRoute() {
  // A client with a stop gets the route.
  HideRoute();
  Guarded([&] {
    kdb::TKDBTable& route = PanelTable(pos, "RouteCl");
    OpenIfClosed(route);
    const std::int64_t num = pos.wwTBLPat->FieldByName("Num").AsLargeInt();
    const int num2 = pos.wwTBLPat->FieldByName("Num2").AsInteger();
    if (route.Locate("ClientNum;ClientNum2", {kdb::TKDBVariant::Int64(num), kdb::TKDBVariant::Integer(num2)}, 0)) {
      ROrder = route.FieldByName("Order").AsString();
      Croute = route.FieldByName("Num").AsString();
      CMsg2 = pos.wwTBLPat->FieldByName("Message2").AsString();
      std::vector<std::string> days;
      for (const char* d : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"})
        days.push_back(route.FieldByName(d).AsString());
      LabRInfo.Caption = "R " + Croute + "  " + ROrder + "  " + RouteDaysText(days);
      LabRInfo.Visible = true;
      pos.PanRouteStore.Visible = true;
      pos.CBRoute.Checked = true;
      pos.CBStore.Checked = false;
    }
    ROrder = route.IsEmpty() ? std::string() : route.FieldByName("Order").AsString();
  });
}

// ---- every change of the client row ----

void TClientPanel::wwDSPatDataChange() {
  kdb::TKDBTable& pat = *pos.wwTBLPat;
  if (!pat.Active()) return;
  const double balance = pat.FieldByName("Balance").AsFloat();
  // The credit left, in the currency's four decimals; shown in cents.
  kdb::Currency available;
  Guarded([&] { available = kdb::Currency::FromDouble(pat.FieldByName("CredLimit").AsFloat() - balance); });
  pos.AvalCredit = available.ToString();
  const double cents = app::RoundCents(available).ToDouble();
  char shown[40];
  std::snprintf(shown, sizeof shown, "$%.2f", cents == 0 ? 0.0 : cents);
  EditAvlCredit.Text = std::string(shown);
  if (pos.wwDbdatet.Focused() || pos.wwDBEOperator.Focused()) return;
  const std::string debt = DebtText(balance);
  DeudaScr2.Caption = debt;
  DeudaScr2.Visible = !debt.empty();
  pos.EdPatName.Color = ClassColour(app::Trim(pat.FieldByName("Class").AsString()));
}

// ---- the client's open tickets ----

void TClientPanel::wwTblInvbyCLCalcFields(kdb::TDataSet& ds) {
  ds.FieldByName("BalanceCalc")
      .SetAsFloat(OpenBalance(ds.FieldByName("Total").AsFloat(), ds.FieldByName("Deposit").AsFloat(),
                              ds.FieldByName("Tax1").AsFloat(), ds.FieldByName("Tax2").AsFloat()));
  const kdb::TField& due = ds.FieldByName("Ddate");
  ds.FieldByName("DueDCalc")
      .SetAsString(due.IsNull() ? std::string() : DueDayText(due.AsFloat(), ds.FieldByName("Timeout").AsFloat()));
}

void TClientPanel::SpeedButton25Click(ui::Component*) {
  pos.Timer1.Enabled = false;
  kdb::TKDBTable& open = *pos.wwTblInvbyCL;
  kdb::TKDBTable& inv = *pos.wwTBLInv;
  Guarded([&] {
    OpenIfClosed(open);
    if (open.IsEmpty()) return;
    const int num = open.FieldByName("Num").AsInteger();
    OpenIfClosed(inv);
    if (inv.State() == kdb::dsBrowse) inv.Edit();
    inv.FieldByName("Num").SetAsInteger(num);
    pos.wwDBEInvNum.Text = std::to_string(num);
    // The next press offers the next one, round to the first after the last.
    open.Next();
    if (open.Eof()) open.First();
  });
}

void TClientPanel::SpeedButton26Click(ui::Component*) {
  pos.Timer1.Enabled = false;
  app::ShowForm("TChooseF", "Escoje Facturas", app::FormContext{&pos, {}});
}

// ---- the zip field of the chain ----

void TClientPanel::wwDBEZipExit(ui::Component*) {
  pos.fromwhereflag2.clear();
  wwDBEZip.Color = ui::clWindow;
  if (pos.wwDBEOperator.Text().empty()) return;
  ui::Control* target = pos.FocusTarget();
  for (ui::Control* c : std::initializer_list<ui::Control*>{&wwDBENombre, &wwDBLookupCombo1, &wwDBEdit5, &pos.AreaCombo})
    if (target == c) return;
  const std::string text = wwDBEZip.Text();
  if (text.empty()) return;
  kdb::TKDBTable& pat = *pos.wwTBLPat;
  const ZipAddress a = SplitZipAddress(text, true);
  Guarded([&] {
    if (pat.State() == kdb::dsBrowse) pat.Edit();
    pat.FieldByName("Id2").SetAsString(a.zip);
    if (a.hasAddr1) pat.FieldByName("Addr1").SetAsString(a.addr1);
    if (a.hasAddr2) pat.FieldByName("Addr2").SetAsString(a.addr2);
  });
  // A zip the shop knows asks for the street.
  bool known = false;
  Guarded([&] {
    kdb::TKDBTable& zip = PanelTable(pos, "Zip");
    OpenIfClosed(zip);
    known = zip.Locate("Zip", kdb::TKDBVariant::String(a.zip), 0);
  });
  if (!known) return;
  std::string street;
  if (!ui::InputQuery("Enter Client Address", "", street)) return;
  Guarded([&] { pat.FieldByName("Addr1").SetAsString(FirstChars(street, 30)); });
}

// ---- the pick-up SMS ----

void TClientPanel::BtnSendInvSmSClick(ui::Component*) {
  kdb::TKDBTable& mail = *pos.TblMailEcli;
  // The SMS goes to the client on screen, never to whatever e-mail row
  // another step left current.
  std::string flag1, flag2;
  Guarded([&] {
    kdb::TKDBTable& pat = *pos.wwTBLPat;
    OpenIfClosed(mail);
    if (mail.State() != kdb::dsBrowse) mail.Cancel();
    if (pat.Active() && !pat.IsEmpty() &&
        mail.Locate("Num;Num2",
                    {kdb::TKDBVariant::Int64(pat.FieldByName("Num").AsLargeInt()),
                     kdb::TKDBVariant::Integer(pat.FieldByName("Num2").AsInteger())},
                    0)) {
      flag1 = app::Trim(mail.FieldByName("Flag1").AsString());
      flag2 = app::Trim(mail.FieldByName("Flag2").AsString());
    }
  });
  const LastTicket last{pos.lastinv,   pos.LastTotal,               pos.LastBalanceP,
                        pos.LastDdate, std::to_string(pos.Lastpcs), pos.LastConv};
  const std::optional<PickupSms> sms = PickupMessage(flag1, flag2, last);
  if (!sms) return;
  // The shop's mail account; always over TLS with the server's certificate
  // checked unless the shop turned that off.
  app::MailAccount account;
  if (pos.DM) {
    account = pos.DM->IdSMTP1;
  } else {
    Guarded([&] {
      kdb::TKDBTable& conf = PanelTable(pos, "EmailConf");
      OpenIfClosed(conf);
      conf.First();
      account.Host = conf.FieldByName("Host").AsString();
      account.Port = conf.FieldByName("FillerN").AsInteger();
      account.UserName = conf.FieldByName("UserName").AsString();
      account.Password = conf.FieldByName("Password").AsString();
    });
  }
  devices::MailServer server;
  server.Host = account.Host;
  server.Port = account.Port;
  server.Mode = account.Port == 465 ? devices::MailServer::ImplicitTls : devices::MailServer::StartTls;
  server.UserName = account.UserName;
  server.Password = account.Password;
  server.VerifyCertificate = account.VerifyServerCertificate;
  server.CaFile = MailCaFile;
  devices::MailMessage message;
  message.From = account.UserName;
  message.To = {sms->to};
  message.Subject = sms->subject;
  message.Body = sms->body;
  try {
    devices::SendMail(server, message);
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

}  // namespace customers
