// What the program walks share: the program started as `kalvo` starts it on
// a starter folder, a driver that walks each modal form a click opens, the
// dialogs answered No (or Yes), printing counted, and the clicks of every
// menu item, shell button and form button. The walk through the Qt layer
// puts its own driver and hands in (real widgets, Qt's events) in their place.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/error_texts.h"
#include "app/form_registry.h"
#include "app/main_shell.h"
#include "app/main_window.h"
#include "app/menu_panel.h"
#include "app/operators.h"
#include "customers/inv_by_client_form.h"
#include "shop/program.h"
#include "shop/startup.h"
#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_table.h"
#include "platform/devices/spooler.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_chart.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/localizer.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/menus.h"
#include "platform/ui/testing.h"
#include "tests/app/support/fake_system.h"
#include "tests/app/support/quick_hashes.h"
#include "tests/app/support/shop_data.h"

namespace walk {


namespace fs = std::filesystem;

// The English texts the Spanish screens show rightly, each with its reason.
// Only these kinds belong here: the system's own texts, which the screens
// show as they are whatever the language (the counter's English buttons and
// captions among them), and names (of fields, of the English twins of the
// report templates). A text ending in "..." stands for every text that
// begins with the rest (a message with numbers between its parts).
inline const std::map<std::string, std::string> kEnglishAllowed = {
    {"Active Invoice By Department and invoiced", "own text: the title of a report, on its preview"},
    {"All Clients", "own text: TARstatF RGClients item"},
    {"All", "own text: TByDepF RadioGroup1 item"},
    {"Alter. by Date", "own text: TReportPreviewF ReportPreviewF caption"},
    {"Amount", "own text: TUpchDownF wwDBGrid1 column and others"},
    {"Amount / Currency:", "own text: TCCF Label11 caption"},
    {"Automatic enter when x characters", "own text: TCrossrefF Label1 caption"},
    {"Base Price", "own text: TByDepF RadioGroup2 item"},
    {"Bill to Info.", "own text: TARhEF Label3 caption"},
    {"Bill To", "own text: TARhEF Label1 caption"},
    {"Bill To:", "own text: TChangeCompF Label1 caption and others"},
    {"Birth Date Number", "own text: TPatLookDlg Grid column"},
    {"By Department", "own text: TinvlvF CheckBox1 caption"},
    {"Cancel", "own text: TBirthF CancelBtn caption and others"},
    {"Cant.Cancel.", "own text: TEnterClF LCantCancel caption"},
    {"Card Number / CV2 Code:", "own text: TCCF Label13 caption"},
    {"Cash Drawer for Epson\tE", "own text: TEnterSysTF CBCashDrawer item"},
    {"Cash Drawer Throug Default Star Citicen printer\tP", "own text: TEnterSysTF CBCashDrawer item"},
    {"Cash Out", "own text: TCashOutF CashOutF caption"},
    {"Change the client's telephone #", "own text: TChangeCNF Label3 caption"},
    {"Change to New Bill to", "own text: TChangeCompF Button2 caption"},
    {"Change to this company", "own text: TChangeCompF GroupBox2 caption"},
    {"Changed Invoices with lower total than first total", "own text: TAuditF SBLowerTotal caption"},
    {"Check all invoice as finished", "own text: TARhEF SpeedButton2 caption"},
    {"Check for sequential errors", "own text: TTrasRecnumF SpeedButton2 caption"},
    {"Click Here to use Client's Data to fill Purchaser Info", "own text: TCCF SBFill caption"},
    {"Click to Scan Card", "own text: TCCF SpeedButton2 caption"},
    {"Client Number", "own text: TARstatF Label3 caption"},
    {"Client with BILL TO: to setting", "own text: TARstatF RGBillTo caption"},
    {"Clients List", "own text: TClientf SpeedButton3 caption"},
    {"Clients with * on token number won't be billed", "own text: the title of a report, on its preview"},
    {"Close", "own text: TARhEF BitBtn1 caption and others"},
    {"Conveyor by client", "the title of an English twin report template (its name begins with E), on its preview"},
    {"Conveyor by invoice", "the title of an English twin report template (its name begins with E), on its preview"},
    {"Conveyor Report", "own text: TReportPreviewF ReportPreviewF caption"},
    {"Copy Right Notice", "own text: TPosF CopyRight caption"},
    {"Expiration Month / Year:", "own text: TCCF Label14 caption"},
    {"First Name:", "own text: TCCF Label4 caption"},
    {"Last Name:", "own text: TCCF Label5 caption"},
    {"Save Client's Credit Card data", "own text: TCCF SpeedButton1 caption"},
    {"day", "a table's name, in the designer's table list"},
    {"day2", "a table's name, in the designer's table list"},
    {"Department Search", "own text: THotelF SpeedButton1 caption"},
    {"DobleClick add line", "own text: TCountM2F Label12 caption"},
    {"Done", "own text: TMenuF donelab caption and others"},
    {"Downcharge by Operators", "own text: TAuditF SBDownchargeOper caption"},
    {"Downcharges Items with lower price than base price", "own text: TAuditF SBDowncharges caption"},
    {"E Printer TMu200 Epson\tE", "own text: TEnterSysTF CBInvoiceForm item"},
    {"Email files (*.eml)|*.EML", "own text: the mail form's file dialog"},
    {"F Load From file\tF", "own text: TEnterSysTF CBInvoiceForm item"},
    {"Find Trans", "own text: TTrasRecnumF SpeedButton3 caption"},
    {"First5D", "a field's name, shown as its column's title or in the filter's field list"},
    {"For New client enter Client Phone number. Use area code. Phone # will be his client #",
     "own text: TPosF ALScrollingText1 caption"},
    {"From Company", "own text: TChangeCompF GroupBox1 caption"},
    {"From", "own text: TAuditF LabFrom caption"},
    {"Full addres information can be entered here with this format zip/Addres1/Addres2 Please use the / to "
     "after the zip and after the first address line Up to 30 character per line",
     "own text: TPosF wwDBEZip hint"},
    {"Do you want to post this voucher?", "own text: the hotel voucher form's question before posting"},
    {"Generate barcode number", "own text: TAssingBF SBGenerate caption"},
    {"Ini File . Para tener una configuracion diferente para cada terminal en sistemas multiusuarios (mas de una "
     "computadora) debe alterar este archivo en cada terminal. Es importante realizar este procediminto en el "
     "terminal que desea una configuracion diferente. En sistemas multiusuarios cada terminal debe tener una "
     "configuracion diferente en el paramentro WSID. Tiene que salir del programa para activar los cambios.",
     "own text: TEnterSysTF MemoIni hint"},
    {"Inv not Picked", "own text: TEndOfDF SBnotPickup caption"},
    {"Invoice detail and transactions on invoice", "own text: TAuditF SBInvoiceDetail caption"},
    {"Invoice not been pickup by client", "own text: TAuditInvByCF Label1 caption"},
    {"Invoice Number", "own text: TAssingBF Label1 caption"},
    {"Invoices Not reported paid but conveyor location revealed", "own text: TAuditF SBNotReported caption"},
    {"Invoices on stock that client been on store but didn't pick the order", "own text: TAuditF SBOnStock caption"},
    {"Items by Comp x Dep", "own text: TARhEF ItemsbyCompxDep1 caption"},
    {"Last5D", "a field's name, shown as its column's title or in the filter's field list"},
    {"List of changed Invoices", "own text: TAuditF SBChanged caption"},
    {"List of discouts at pickup", "own text: TAuditF SBDiscounts caption"},
    {"List of Invoices older than last payment by client", "own text: the title of a report, on its preview"},
    {"Log of end of day and Cash drawer open", "own text: TAuditF SBDrawerLog caption"},
    {"name", "a field's name, shown as its column's title or in the filter's field list"},
    {"Name", "own text: TARhEF wwDBGrid1 column and others"},
    {"New Bill To", "own text: TChangeCompF Label3 caption"},
    {"Not on Rack", "own text: TByDepF RadioGroup1 item"},
    {"Number", "own text: TEnterOpeF wwDBGrid1 column"},
    {"Only clients with statemets as Hotel, Doble Click to select", "own text: TFindHotelF Label1 caption"},
    {"Only finished one?", "own text: the bill-to list's question"},
    {"Only Finished", "own text: TARhEF wwCheckBox1 caption"},
    {"Open Cash Drawer", "own text: TCountM2F SBOpendrw caption"},
    {"Orderby Invoice Number", "own text: TARhEF CheckBox1 caption"},
    {"Paid", "own text: TARmiF wwDBGrid2 column"},
    {"Payment transaction date not in order with it's transaction number", "own text: TAuditF SBSequence caption"},
    {"Need one operator with rank 5 to be able to return to this screen.Please create a operator with rank 5",
     "own text: the operators' editor's warning when no manager is left"},
    {"PAyT from Trans Tax ...", "the day totals check's own message, its numbers between its parts"},
    {"Pcs x Dep x Day", "own text: the title of a report, on its preview"},
    {"Pieces", "own text: TRepEmplPressF DBChart2.Series and others"},
    {"Pieces1", "a field's name, shown as its column's title or in the filter's field list"},
    {"Pieces2", "a field's name, shown as its column's title or in the filter's field list"},
    {"Press the launch button to display the Report Explorer.", "own text: TRepBuilderF Memo1 item"},
    {"Price", "a field's name, in the filter's field list"},
    {"Print Bag Tag", "own text: TKeybAF BtnBagTag caption"},
    {"Print list of Vouchers", "own text: TARhEF PrintlistofVouchers1 caption"},
    {"Print Preview", "own text: TAssingBF CheckBox1 caption"},
    {"Print Report", "own text: TAuditF BtnPrintReport caption"},
    {"Print tag for selected item", "own text: TAssingBF PrintTag caption"},
    {"Print Voucher", "own text: TARhEF Button1 caption"},
    {"Print", "own text: TAuditInvByCF SpeedButton1 caption and others"},
    {"Report by", "own text: TByDepF RadioGroup2 caption"},
    {"Report x Department on Active Invoices", "own text: TByDepF ByDepF caption and others"},
    {"Report", "own text: TCashOutF SBRep caption"},
    {"Rumero de Record por dia", "own text: TTrasRecnumF Label1 caption"},
    {"Run Report", "own text: TARhEF SBRep caption"},
    {"Sales by Inv Num", "own text: the title of a report, on its preview"},
    {"Samsg 350 and Rongta\tS", "own text: TEnterSysTF CBCashDrawer item"},
    {"Save", "own text: TZipF BtnSave caption"},
    {"Scan the barcode to assing a barcode number to the piece. The scanned barcode must be bigger than 10,000 and "
     "have a # at the beginning of the number.",
     "own text: TAssingBF LabScan caption"},
    {"Search", "own text: TARhEF SpeedButton3 caption and others"},
    {"select * from trans where invnum in(select num from inv)and (date = current_date)",
     "own text: the SQL console's first statement"},
    {"Select", "a field's name, shown as its column's title or in the filter's field list"},
    {"Send Email", "own text: TClientf SpeedButton8 caption and others"},
    {"Send SMS and Email to Clients", "own text: TPosF SendEmailtoClients1 caption"},
    {"Send SMS", "own text: TClientf SpeedButton9 caption"},
    {"Show Price", "own text: TPosF CBShowPrice caption"},
    {"Summary by menu", "own text: the title of a report, on its preview"},
    {"Summaryt of operators checkouts by day", "own text: TAuditF SBCheckouts caption"},
    {"Tax not sent", "own text: TAuditF SBTaxNotSent caption"},
    {"Tax Report Group by Date", "own text: TReportPreviewF ReportPreviewF caption"},
    {"Tax Report", "own text: TReportPreviewF ReportPreviewF caption"},
    {"Taxes By Hitory File", "own text: the title of a report, on its preview"},
    {"The client's route field is used to assing department on Voucher", "own text: TARhEF Depart hint"},
    {"Time", "a field's name, shown as its column's title or in the filter's field list"},
    {"Tm220 Advace Driver best for USB\tA", "own text: TEnterSysTF CBTagSubrutine item"},
    {"To", "own text: TAuditF LabTo caption"},
    {"Token on FIle", "own text: TEnterClF CheckToken caption"},
    {"Total By Company", "own text: TARhEF TotalByCompany1 caption"},
    {"Total By Departments", "own text: TARhEF TotalByDepartments1 caption"},
    {"Warning. This number is also used as a route identifier Avoid route and department duplication",
     "own text: THotelF Label4 caption"},
    {"week", "a table's name, in the designer's table list"},
    {"Yes", "own text: TARstatF RGBillTo item"},
};


// The words of the message of a form that is not in this version.
const std::string kNotHere = "esta forma no esta en esta version";

// Openers that open nothing in this version, each with its reason. A label
// is where the opener sits and its caption ("menu:Clientes/Busca Cliente",
// "shell:System Menu", "panel:Transportador", "form:TEnterSysTF/Codigos").
// Every opener of the installed program reaches its form now: the list is
// empty, and an opener put on it needs its reason.
const std::map<std::string, std::string> kOpensNothing = {};

// Openers that end the run (the main window closes behind their form):
// each is walked on a program of its own.
const std::set<std::string> kEndTheRun = {"menu:Procesos/Repara Archivos", "menu:Procesos/Backups",
                                          "panel:Repara Archivos", "panel:Guardar Data"};

// Questions whose Yes ends the run: a walk answering Yes answers these No.
const std::set<std::string> kEndTheRunOnYes = {"Desea SALIR DEL PROGRAMA?"};

inline std::string OneLine(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '&' || c == '\r') continue;
    out += c == '\n' ? ' ' : c;
  }
  while (out.find("  ") != std::string::npos) out.erase(out.find("  "), 1);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Answers No, Cancel or OK (in that order of preference) and cancels every
// other dialog; keeps what was said.
class WalkDialogs : public ui::Dialogs {
 public:
  ui::DialogAnswer Show(const ui::DialogRequest& r) override {
    said.push_back(r.text);
    asked.push_back(r);
    ui::DialogAnswer a;
    if (r.kind == ui::DialogKind::Message || r.kind == ui::DialogKind::Question) {
      a.result = (r.buttons & ui::mbNo)       ? ui::mrNo
                 : (r.buttons & ui::mbCancel) ? ui::mrCancel
                                              : ui::mrOk;
      if (a.result == ui::mrOk && (r.buttons & ui::mbOK) == 0 && (r.buttons & ui::mbYes)) a.result = ui::mrYes;
      if (((yesToAll && !kEndTheRunOnYes.count(r.text)) || yesTo.count(r.text)) && (r.buttons & ui::mbYes))
        a.result = ui::mrYes;
    } else if (r.kind == ui::DialogKind::Input && typed) {
      a.result = ui::mrOk;
      a.value = *typed;
    } else if (yesToAll && !filesFolder.empty() && r.kind != ui::DialogKind::Input) {
      // A file, a folder or a printer chosen: always inside the walk's own
      // folder, and the walk's printer, which only counts.
      a.result = ui::mrOk;
      const std::string name = fs::path(r.value).filename().string();
      switch (r.kind) {
        case ui::DialogKind::Folder: a.value = filesFolder; break;
        case ui::DialogKind::Print:
        case ui::DialogKind::PrinterSetup: a.value = "Walk"; break;
        default: a.value = filesFolder + "/" + (name.empty() ? std::string("recorrido.txt") : name); break;
      }
    } else {
      a.result = ui::mrCancel;
      a.value = r.value;
    }
    return a;
  }
  std::vector<std::string> said;
  std::vector<ui::DialogRequest> asked;  // each in full: its title and file kinds too
  std::set<std::string> yesTo;  // questions a test answers Yes
  bool yesToAll = false;        // every question answered Yes
  std::string filesFolder;      // with yesToAll: where files are chosen
  std::optional<std::string> typed;  // what is typed into every input box (else it is cancelled)
};

// Runs a modal showing: the walk's own script for a class, or the walker of
// the forms opened by a click (depth 1), then closes the form.
class WalkDriver : public ui::HeadlessDriver {
 public:
  void RunModal(ui::Form& form) override {
    opened.push_back(form.ClassName());
    if (form.TryEndModal()) return;
    RunWalk(form);
  }
  // Headless the walk runs at once; on screen inside the form's own loop.
  virtual void RunWalk(ui::Form& form) { Walk(form); }
  void Walk(ui::Form& form) {
    ++depth;
    try {
      if (everyForm) everyForm(form);
      if (auto it = scripts.find(form.ClassName()); it != scripts.end())
        it->second(form);
      else if (walker && depth == 1)
        walker(form);
      // What a person does last: closes the form by its own means.
      if (closing && form.Visible()) closing(form);
    } catch (...) {
      --depth;
      Close(form);
      throw;
    }
    --depth;
    Close(form);
  }
  void Close(ui::Form& form) {
    for (int r : {ui::mrCancel, ui::mrNo, ui::mrOk, ui::mrAbort}) {
      if (form.TryEndModal()) return;
      form.ModalResult = r;
    }
    if (form.TryEndModal()) return;
    stuck.push_back(form.ClassName());
    form.Visible = false;
  }
  std::map<std::string, std::function<void(ui::Form&)>> scripts;
  std::function<void(ui::Form&)> walker;
  std::function<void(ui::Form&)> everyForm;  // sees each form shown, at any depth
  std::function<void(ui::Form&)> closing;    // closes each form walked, before the walk would
  std::vector<std::string> opened, stuck;
  int depth = 0;
};

// Printing goes nowhere: the walk only counts the jobs.
class CountingSpooler : public devices::Spooler {
 public:
  void SendRaw(const std::string&, std::string_view, const std::string&) override { ++jobs; }
  void PrintFile(const std::string&, const std::string&, int, const std::string&) override { ++jobs; }
  std::string DefaultPrinter() override { return "Walk"; }
  std::vector<std::string> Printers() override { return {"Walk"}; }
  int jobs = 0;
};

// The program started as `kalvo` starts it, headless, on a starter folder
// with one manager "AA" (password "X").
class WalkedProgram {
 public:
  // `fill` adds rows to the data folder before the program starts; a walk
  // on screen gives its own driver and hands.
  struct Hands {
    std::function<void(ui::Control&)> press;                      // a button pressed
    std::function<void(ui::MenuItem&)> choose;                    // a menu item chosen
    std::function<void(ui::Form&, const std::string&)> type;      // keys typed on a form
    std::function<void(ui::PageControl&, ui::TabSheet&)> page;    // a page's tab clicked
  };
  explicit WalkedProgram(const std::function<void(const std::string& folder)>& fill = {},
                         std::unique_ptr<WalkDriver> screenDriver = nullptr, Hands screenHands = {},
                         ui::DateTime start = ui::MakeDateTime(2026, 1, 5, 9, 0))  // a Monday
      : h(start) {
    hands.press = [](ui::Control& c) {
      if (auto* b = dynamic_cast<ui::Button*>(&c)) b->Click();
      if (auto* sb = dynamic_cast<ui::SpeedButton*>(&c)) sb->Click();
    };
    hands.choose = [](ui::MenuItem& m) { m.Click(); };
    hands.type = [](ui::Form& f, const std::string& keys) { f.Type(keys); };
    hands.page = [](ui::PageControl& pc, ui::TabSheet& sheet) { pc.UserSelectPage(sheet); };
    if (screenHands.press) hands.press = screenHands.press;
    if (screenHands.choose) hands.choose = screenHands.choose;
    if (screenHands.type) hands.type = screenHands.type;
    if (screenHands.page) hands.page = screenHands.page;
    data = sys.root + "/data";
    app::MakeStarterDataFolder(data);
    kdb::FinalizeDefaultComponents();
    apptest::WriteFile(sys.ProgramIni(), "[MyDirs]\nDataDir=" + data + "\n");
    {
      kdb::TKDBTable oper(nullptr);
      oper.SetDatabaseName(data);
      oper.SetTableName("Oper");
      oper.Open();
      oper.Append();
      oper.FieldByName("Code").SetAsString("AA");
      oper.FieldByName("Password").SetAsString(app::HashOperPassword("X"));
      oper.FieldByName("Number").SetAsInteger(5);
      oper.Post();
      oper.Close();
    }
    if (fill) fill(data);
    kdb::FinalizeDefaultComponents();
    std::unique_ptr<WalkDriver> d = screenDriver ? std::move(screenDriver) : std::make_unique<WalkDriver>();
    driver = d.get();
    oldDriver_ = ui::App().SetDriver(std::move(d));
    auto s = std::make_unique<WalkDialogs>();
    dialogs = s.get();
    oldDialogs_ = ui::App().SetDialogs(std::move(s));
    auto sp = std::make_unique<CountingSpooler>();
    spooler = sp.get();
    devices::SetSpooler(std::move(sp));
    oldCwd_ = fs::current_path();
    fs::current_path(sys.CurrentFolder());
    driver->scripts["TOperPasswf"] = [this](ui::Form& f) { hands.type(f, "X\r"); };
    app::InstallProgram();
    app::StartupContext ctx{sys, {}, app::QuerySqlDatabase, &out};
    const int code = app::MainBlock(ctx);
    // A run that ended the program (a "Salir" in it) leaves no main window.
    ended = code == 0 && app::PosF == nullptr;
    started = code == 0 && app::PosF != nullptr;
    if (!started) return;
    pos = app::PosF;
    pos->Shell->Launch = [this](const std::string& program, const std::vector<std::string>&) {
      launched.push_back(program);
      return true;
    };
  }
  ~WalkedProgram() {
    app::EndMainBlock();
    kdb::FinalizeDefaultComponents();
    fs::current_path(oldCwd_);
    devices::SetSpooler(nullptr);
    ui::App().SetDialogs(std::move(oldDialogs_));
    ui::App().SetDriver(std::move(oldDriver_));
  }

  // The manager signed in through the operator field, as at the counter.
  bool SignIn() {
    if (pos->Shell->SignedRank() == 5) return true;
    h.clock.Advance(std::chrono::milliseconds(200));
    if (!pos->wwDBEOperator.Enabled() || !pos->wwDBEOperator.CanFocus()) pos->Button3.Click();
    if (!pos->wwDBEOperator.CanFocus()) return false;
    pos->wwDBEOperator.SetFocus();
    pos->wwDBEOperator.Text = "";
    hands.type(*pos, "AA\r");
    h.clock.Advance(std::chrono::milliseconds(200));
    return pos->Shell->SignedRank() == 5;
  }

  // Clicks `what`, labelled `label`: what it said that is not in this
  // version, and what escaped it, go to `faults`.
  void Click(const std::string& label, const std::function<void()>& what) {
    clicked.push_back(label);
    const std::size_t from = dialogs->said.size();
    try {
      what();
    } catch (const std::exception& e) {
      escaped.push_back(label + ": " + e.what());
    }
    // What a click inside this one said belongs to that click alone.
    for (std::size_t i = from; i < dialogs->said.size(); ++i) {
      if (!claimed.insert(i).second) continue;
      if (dialogs->said[i].find(kNotHere) != std::string::npos) notHere.insert(label);
    }
  }

  // Every button of `form` a person can press, on every page of its page
  // controls, except those that only close it; `prefix` labels them.
  void ClickButtonsOf(ui::Form& form, const std::string& prefix) {
    std::vector<ui::Control*> buttons;
    std::vector<ui::PageControl*> pages;
    std::function<void(ui::Component&)> collect = [&](ui::Component& c) {
      for (ui::Component* child : c.Components()) {
        auto* b = dynamic_cast<ui::Button*>(child);
        auto* sb = dynamic_cast<ui::SpeedButton*>(child);
        if ((b && b->ModalResult() == ui::mrNone && !b->Cancel()) || sb) buttons.push_back(static_cast<ui::Control*>(child));
        if (auto* pc = dynamic_cast<ui::PageControl*>(child)) pages.push_back(pc);
        collect(*child);
      }
    };
    collect(form);
    std::set<ui::Control*> done;
    auto pressShowing = [&] {
      for (ui::Control* c : buttons) {
        if (done.count(c) || !c->Showing() || !c->Enabled()) continue;
        done.insert(c);
        std::string caption;
        if (auto* b = dynamic_cast<ui::Button*>(c)) caption = b->Caption();
        if (auto* sb = dynamic_cast<ui::SpeedButton*>(c)) caption = sb->Caption();
        const std::string label = prefix + OneLine(caption.empty() ? c->Name() : caption);
        if (kEndTheRun.count(label)) continue;
        Click(label, [&] { hands.press(*c); });
      }
    };
    pressShowing();
    for (ui::PageControl* pc : pages)
      for (ui::Component* page : pc->Components())
        if (auto* sheet = dynamic_cast<ui::TabSheet*>(page); sheet && sheet->Visible()) {
          try {
            hands.page(*pc, *sheet);
          } catch (const std::exception& e) {
            escaped.push_back(prefix + sheet->Name() + ": " + e.what());
          }
          pressShowing();
        }
  }

  // The walk signs the manager in before nearly every click: the sign-in
  // is walked, not the hash, so its hash is a quick one.
  Hands hands;
  apptest::QuickPasswordHashes quickHashes;
  apptest::FakeSystem sys;
  ui::ScopedHeadless h;
  std::string data;
  std::ostringstream out;
  bool started = false;
  bool ended = false;  // the run ended the program and freed its forms
  app::TPosF* pos = nullptr;
  WalkDriver* driver = nullptr;
  WalkDialogs* dialogs = nullptr;
  CountingSpooler* spooler = nullptr;
  std::vector<std::string> clicked, escaped, launched;
  std::set<std::string> notHere;
  std::set<std::size_t> claimed;  // messages already put down to a click

 private:
  std::unique_ptr<ui::Driver> oldDriver_;
  std::unique_ptr<ui::Dialogs> oldDialogs_;
  fs::path oldCwd_;
};

// ---- rows put in a data folder before the program starts ----

inline void AppendRows(const std::string& folder, const std::string& table, const apptest::Rows& rows) {
  kdb::TKDBTable t(nullptr);
  t.SetDatabaseName(folder);
  t.SetTableName(table);
  t.Open();
  for (const apptest::Row& r : rows) apptest::ShopData::Append(t, r);
  t.Close();
}

// The one row of a one-row table, its fields set.
inline void SetOnlyRow(const std::string& folder, const std::string& table, const apptest::Row& fields) {
  kdb::TKDBTable t(nullptr);
  t.SetDatabaseName(folder);
  t.SetTableName(table);
  t.Open();
  t.First();
  if (t.Eof()) t.Append();
  else t.Edit();
  for (const auto& [f, v] : fields) t.FieldByName(f).SetAsString(v);
  t.Post();
  t.Close();
}

// The leaf items of the main menu, labelled "menu:Top/Item".
inline std::vector<std::pair<std::string, ui::MenuItem*>> MenuLeaves(app::TPosF& pos) {
  std::vector<std::pair<std::string, ui::MenuItem*>> out;
  std::function<void(ui::MenuItem&, const std::string&)> walk = [&](ui::MenuItem& item, const std::string& path) {
    // The language list switches the screen's words; it opens no form.
    if (&item == &pos.Espanol1) return;
    if (item.Count() == 0) {
      if (OneLine(item.Caption()) != "-") out.push_back({"menu:" + path + OneLine(item.Caption()), &item});
      return;
    }
    for (ui::MenuItem* child : item.Items()) walk(*child, path + (item.Parent() == &pos.MainMenu1 ? OneLine(item.Caption()) + "/" : ""));
  };
  for (ui::MenuItem* top : pos.MainMenu1.Items()) walk(*top, "");
  return out;
}

// Every leaf of the main menu and every shell button, signed in as the
// manager before each.
inline void ClickMenusAndShell(WalkedProgram& p) {
  for (auto& [label, item] : MenuLeaves(*p.pos)) {
    if (kEndTheRun.count(label)) continue;
    p.SignIn();
    p.Click(label, [&p, item = item] { p.hands.choose(*item); });
  }
  for (ui::Component* c : p.pos->PanelShell.Components()) {
    auto* b = dynamic_cast<ui::SpeedButton*>(c);
    if (!b || !b->Visible()) continue;
    p.SignIn();
    p.Click("shell:" + OneLine(b->Caption()), [&p, b] { p.hands.press(*b); });
  }
}

// Every opener, the forms they open and the buttons of the forms these
// open, down to the fifth form; `look` sees each form as it comes up and
// again after its buttons were pressed.
inline void WalkDownToTheFifthForm(WalkedProgram& p, const std::function<void(ui::Form&)>& look) {
  std::set<std::string> walkedForms;
  p.driver->everyForm = [&](ui::Form& f) {
    look(f);
    if (p.driver->depth < 2 || p.driver->depth > 5 || p.driver->scripts.count(f.ClassName()) ||
        !walkedForms.insert(f.ClassName()).second)
      return;
    p.ClickButtonsOf(f, "form:" + f.ClassName() + "/");
    look(f);
  };
  p.driver->walker = [&](ui::Form& f) {
    if (!walkedForms.insert(f.ClassName()).second) return;
    p.ClickButtonsOf(f, f.ClassName() == "TMenuF" ? "panel:" : "form:" + f.ClassName() + "/");
    look(f);
  };
  ClickMenusAndShell(p);
  p.driver->everyForm = nullptr;
  p.driver->walker = nullptr;
}

inline void ExpectOnlyListedOpenNothing(const WalkedProgram& p) {
  for (const std::string& label : p.notHere)
    EXPECT_TRUE(kOpensNothing.count(label)) << label << " says its form is not in this version";
  EXPECT_TRUE(p.driver->stuck.empty()) << ::testing::PrintToString(p.driver->stuck);
}

}  // namespace walk
