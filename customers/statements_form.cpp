/*
 * Prints, shows or mails one account statement per client for a date range. Button1Click fills the
 * period's work rows once, walks the clients on a cursor of its own, filters them and hands each
 * one left to Statement. Statement takes the client's sums, fills the captions of a report parsed
 * from kStatement, binds the report to a query over the work rows and sends it to the chosen
 * output. Its false result ends the walk, while a standard exception costs only the client at
 * hand. The work rows must be filled before the first Statement call, and each query stays open
 * until its report has printed.
 */
#include "customers/statements_form.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/error_texts.h"
#include "app/form_helpers.h"
#include "app/form_registry.h"
#include "customers/customer_forms.h"
#include "customers/mail_account.h"
#include "engine/dataset/kdb_query.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace customers {

namespace fs = std::filesystem;
using app::Guarded;
using app::OpenIfClosed;

namespace {

// The statement: A4 portrait, 6.35 mm margins; the period's journal rows
// of the client, with the balances in the title and the totals at the end.
constexpr const char* kStatement = R"({
  "format": 1, "title": "Statements", "author": "Cleaners",
  "page": {"width": 210, "height": 297, "margins": [6.35, 6.35, 6.35, 6.35]},
  "bands": [
   {"kind": "title", "name": "Title", "height": 86, "items": [
    {"kind": "text", "name": "StoreName", "x": 0, "y": 0, "w": 120, "h": 7, "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "Add1", "x": 0, "y": 7, "w": 120, "h": 5},
    {"kind": "text", "name": "Add2", "x": 0, "y": 12, "w": 120, "h": 5},
    {"kind": "text", "name": "Add3", "x": 0, "y": 17, "w": 120, "h": 5},
    {"kind": "text", "name": "PrintDate", "x": 140, "y": 0, "w": 57, "h": 5, "align": "right"},
    {"kind": "image", "name": "Logo", "x": 150, "y": 6, "w": 47, "h": 18, "visible": false},
    {"kind": "text", "name": "TitleText", "x": 0, "y": 25, "w": 197, "h": 8, "text": "Estado de Cliente",
     "align": "center", "font": {"size": 14, "bold": true}},
    {"kind": "text", "name": "ClientNum", "x": 0, "y": 35, "w": 90, "h": 5},
    {"kind": "text", "name": "EmailLabel", "x": 100, "y": 35, "w": 15, "h": 5, "text": "Email"},
    {"kind": "text", "name": "Email", "x": 115, "y": 35, "w": 82, "h": 5},
    {"kind": "text", "name": "ClientName", "x": 0, "y": 41, "w": 120, "h": 5, "font": {"bold": true}},
    {"kind": "text", "name": "Addr1", "x": 0, "y": 46, "w": 120, "h": 5},
    {"kind": "text", "name": "Addr2", "x": 0, "y": 51, "w": 120, "h": 5},
    {"kind": "text", "name": "Id12", "x": 0, "y": 56, "w": 120, "h": 5},
    {"kind": "text", "name": "FromLabel", "x": 0, "y": 63, "w": 15, "h": 5, "text": "Desde"},
    {"kind": "text", "name": "FromDate", "x": 15, "y": 63, "w": 30, "h": 5},
    {"kind": "text", "name": "ToLabel", "x": 50, "y": 63, "w": 15, "h": 5, "text": "Hasta"},
    {"kind": "text", "name": "ToDate", "x": 65, "y": 63, "w": 30, "h": 5},
    {"kind": "text", "name": "OpeningLabel", "x": 100, "y": 63, "w": 40, "h": 5, "text": "Balance Inicial"},
    {"kind": "text", "name": "Opening", "x": 140, "y": 63, "w": 57, "h": 5, "align": "right"},
    {"kind": "text", "name": "EndLabel", "x": 100, "y": 69, "w": 40, "h": 5, "text": "Balance Actual"},
    {"kind": "text", "name": "EndBalance", "x": 140, "y": 69, "w": 57, "h": 5, "align": "right",
     "font": {"bold": true}},
    {"kind": "text", "name": "Counter", "x": 0, "y": 69, "w": 30, "h": 5, "visible": false}
   ]},
   {"kind": "header", "name": "Heads", "height": 7, "items": [
    {"kind": "text", "name": "H1", "x": 0, "y": 1, "w": 20, "h": 5, "text": "Numero", "font": {"bold": true}},
    {"kind": "text", "name": "H2", "x": 22, "y": 1, "w": 25, "h": 5, "text": "Fecha", "font": {"bold": true}},
    {"kind": "text", "name": "H3", "x": 49, "y": 1, "w": 22, "h": 5, "text": "Num Fact", "font": {"bold": true}},
    {"kind": "text", "name": "H4", "x": 73, "y": 1, "w": 28, "h": 5, "text": "Pagos", "align": "right", "font": {"bold": true}},
    {"kind": "text", "name": "H5", "x": 103, "y": 1, "w": 28, "h": 5, "text": "Ajustes", "align": "right", "font": {"bold": true}},
    {"kind": "text", "name": "H6", "x": 133, "y": 1, "w": 28, "h": 5, "text": "Deuda", "align": "right", "font": {"bold": true}},
    {"kind": "text", "name": "H7", "x": 165, "y": 1, "w": 30, "h": 5, "text": "Tipo Ajust", "font": {"bold": true}}
   ]},
   {"kind": "detail", "name": "Detail", "height": 5, "items": [
    {"kind": "field", "name": "DRecNum", "field": "RecNum", "x": 0, "y": 0, "w": 20, "h": 5},
    {"kind": "field", "name": "DDate", "field": "Date", "x": 22, "y": 0, "w": 25, "h": 5},
    {"kind": "field", "name": "DInvNum", "field": "InvNum", "x": 49, "y": 0, "w": 22, "h": 5},
    {"kind": "field", "name": "DPay", "field": "Pay", "format": "#,##0.00", "x": 73, "y": 0, "w": 28, "h": 5, "align": "right"},
    {"kind": "field", "name": "DDisc", "field": "Disc", "format": "#,##0.00", "x": 103, "y": 0, "w": 28, "h": 5, "align": "right"},
    {"kind": "field", "name": "DCredit", "field": "Credit", "format": "#,##0.00", "x": 133, "y": 0, "w": 28, "h": 5, "align": "right"},
    {"kind": "field", "name": "DDiscl", "field": "Discl", "x": 165, "y": 0, "w": 30, "h": 5}
   ]},
   {"kind": "summary", "name": "Summary", "height": 24, "items": [
    {"kind": "line", "x": 73, "y": 0.5, "w": 88, "h": 0, "pen": 0.3},
    {"kind": "sum", "name": "SumPay", "field": "Pay", "format": "#,##0.00", "x": 73, "y": 1, "w": 28, "h": 5, "align": "right"},
    {"kind": "text", "name": "SumDisc", "x": 103, "y": 1, "w": 28, "h": 5, "align": "right"},
    {"kind": "text", "name": "SumCredit", "x": 133, "y": 1, "w": 28, "h": 5, "align": "right"},
    {"kind": "text", "name": "L1", "x": 0, "y": 9, "w": 45, "h": 5, "text": "Paid To Balance", "font": {"bold": true}},
    {"kind": "text", "name": "L2", "x": 50, "y": 9, "w": 45, "h": 5, "text": "Paid From Bal", "font": {"bold": true}},
    {"kind": "text", "name": "L3", "x": 100, "y": 9, "w": 45, "h": 5, "text": "Tot Debt", "font": {"bold": true}},
    {"kind": "text", "name": "L4", "x": 150, "y": 9, "w": 45, "h": 5, "text": "Credit & Disc.", "font": {"bold": true}},
    {"kind": "text", "name": "PaidToBal", "x": 0, "y": 15, "w": 45, "h": 5},
    {"kind": "text", "name": "PaidFromBal", "x": 50, "y": 15, "w": 45, "h": 5},
    {"kind": "text", "name": "TotDebt", "x": 100, "y": 15, "w": 45, "h": 5},
    {"kind": "text", "name": "CreditDisc", "x": 150, "y": 15, "w": 45, "h": 5}
   ]}
  ]
})";

}  // namespace

TTraStF::TTraStF(app::TPosF& pos) : ui::Form("TTraStF", "TraStF"), pos_(pos) {
  Caption = "Estados de Cuenta";
  SetBounds(200, 120, 620, 430);
  Label1.SetBounds(16, 16, 60, 20);
  wwDBDateTimePicker1.SetBounds(80, 12, 130, 24);
  Label2.SetBounds(230, 16, 60, 20);
  wwDBDateTimePicker2.SetBounds(290, 12, 130, 24);
  CheckBox1.SetBounds(16, 50, 320, 22);
  CheckBox2.SetBounds(16, 76, 320, 22);
  Label3.SetBounds(16, 110, 60, 20);
  Edit1.SetBounds(80, 106, 60, 24);
  Label4.SetBounds(160, 110, 160, 20);
  wwDBEdit1.SetBounds(320, 106, 110, 24);
  RadioGroup1.SetBounds(440, 12, 160, 100);
  // The order of these entries must match the Output enum, because ItemIndex is compared with it
  // directly: 0 is Printer, 1 is Screen, 2 is Email. An entry inserted in the middle would send
  // statements to the wrong output.
  RadioGroup1.Items = std::vector<std::string>{"Impresora", "Pantalla", "Email"};
  Button1.SetBounds(16, 144, 260, 36);
  SpeedButton2.SetBounds(290, 144, 140, 36);
  SpeedButton3.SetBounds(440, 144, 36, 36);
  ListLog.SetBounds(16, 190, 584, 180);
  BitBtn1.SetBounds(500, 380, 100, 32);
  BitBtn1.ModalResult = ui::mrClose;
  // Digits only: the number is compared with the client's as text.
  wwDBEdit1.OnKeyPress = [](ui::Component*, char32_t& k) {
    // Codes under 32 pass, so that backspace (8) still edits; a letter such as 'A' (65) or a minus
    // sign (45) is turned into 0.
    if (k >= 32 && (k < '0' || k > '9')) k = 0;
  };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  Button1.OnClick = [this](ui::Component* s) { Button1Click(s); };
  SpeedButton2.OnClick = [this](ui::Component* s) { SpeedButton2Click(s); };
  SpeedButton3.OnClick = [this](ui::Component* s) { SpeedButton3Click(s); };
}

void TTraStF::FormShow(ui::Component*) {
  // Flooring to days drops the time of day, so both ends of the range are midnights. On 31 March
  // the range starts at 1 March.
  const auto today = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
  wwDBDateTimePicker1.DateTime = ui::DateTime(today - std::chrono::days(30));
  wwDBDateTimePicker2.DateTime = ui::DateTime(today);
  CheckBox1.Checked = true;
  CheckBox2.Checked = true;
  Edit1.Text = std::string();
  RadioGroup1.ItemIndex = Screen;
}

void TTraStF::SpeedButton2Click(ui::Component*) {
  app::FormContext c;
  c.pos = &pos_;
  app::ShowForm("TEnterClF", "Cambia Informacion Cliente", c);
}

// Nothing in this class sets the flag back, so the counter appears on later statements for as long
// as the form exists.
void TTraStF::SpeedButton3Click(ui::Component*) { showCounter_ = true; }

void TTraStF::Button1Click(ui::Component*) {
  ListLog.Items.Clear();
  Sent = 0;
  kdb::TKDBTable& pat = *pos_.wwTBLPat;
  OpenIfClosed(pat);
  kdb::TKDBDatabase* db = pat.Database();
  if (!db) return;
  // One filling serves the whole run: Statement later selects each client's rows from the work
  // table. The pickers' date-times are turned into day numbers first.
  FillStatementWork(*db, DayNumberOf(wwDBDateTimePicker1.DateTime()), DayNumberOf(wwDBDateTimePicker2.DateTime()),
                    app::TodayNumber());

  // The clients on a cursor of the run's own, in key order, so that the
  // window's client row never moves.
  kdb::TKDBTable clients(nullptr);
  clients.SetSessionName(pat.SessionName());
  clients.SetDatabaseName(pat.DatabaseName());
  clients.SetTableName("pat");
  clients.Open();
  kdb::TKDBTable mail(nullptr);
  mail.SetSessionName(pat.SessionName());
  mail.SetDatabaseName(pat.DatabaseName());
  mail.SetTableName("EmailCli");
  // Paper and screen can do without addresses, so this opening is guarded and the loop tests
  // Active() before each lookup. The client table above is not guarded, because without it there
  // is no run.
  Guarded([&] { mail.Open(); });

  // Both filters are optional, and blank after trimming means no restriction. The client number is
  // compared with the field's own text, so "7" finds client 7 while "007" finds none.
  const std::string route = Trim(Edit1.Text());
  const std::string only = Trim(wwDBEdit1.Text());
  std::vector<std::string> failed;
  int position = 0;
  // The position counts rows of the table, not statements made, because `continue` still runs the
  // increment. If rows 0 and 1 are filtered out, the third client arrives as position 2. Statement
  // prints that number as the counter and tests it for 0 in the printer case.
  for (clients.First(); !clients.Eof(); clients.Next(), ++position) {
    if (CheckBox2.Checked() && Trim(clients.FieldByName("Statement").AsString()) != "S") continue;
    if (CheckBox1.Checked() && !PendingBalance(clients.FieldByName("Balance").AsCurrency())) continue;
    if (!route.empty() && Trim(clients.FieldByName("Rute").AsString()) != route) continue;
    if (!only.empty() && clients.FieldByName("Num").AsString() != only) continue;
    // Declared inside the loop, so that a client without a mail row gets an empty address and not
    // the one of the client before.
    std::string email;
    if (mail.Active() && mail.Locate("Num;Num2",
                                     {kdb::TKDBVariant::Int64(clients.FieldByName("Num").AsLargeInt()),
                                      kdb::TKDBVariant::Integer(clients.FieldByName("Num2").AsInteger())},
                                     0))
      email = Trim(mail.FieldByName("Email").AsString());
    // In mail mode a client without a usable address is passed over before any sums or report are
    // made. On paper and screen the address is only printed text and may stay empty.
    if (RadioGroup1.ItemIndex() == Email && StatementAddress(email).empty()) continue;
    try {
      // False comes from a No to "Continuar?". The break still leads to the closing steps below
      // the loop, so the tables do not stay open.
      if (!Statement(clients, position, email)) break;
    } catch (const std::exception& e) {
      // One client's failure is told and the run goes on with the next.
      const std::string who = clients.FieldByName("Num").AsString();
      ListLog.Items.Add(who + ": " + app::ScreenErrorText(e));
      failed.push_back(who);
    }
  }
  clients.Close();
  Guarded([&] { mail.Close(); });
  // A paper or screen run tells its failures in the log alone; a mail run also gathers them in one
  // message, where failures of clients 12 and 15 read "12, 15".
  if (RadioGroup1.ItemIndex() == Email) {
    ListLog.Items.Add("Enviados: " + std::to_string(Sent));
    if (!failed.empty()) {
      std::string list;
      for (const std::string& f : failed) list += (list.empty() ? "" : ", ") + f;
      ui::ShowMessage("No se enviaron los estados de: " + list);
    }
  }
}

bool TTraStF::Statement(kdb::TKDBTable& pat, int position, const std::string& email) {
  const std::int64_t num = pat.FieldByName("Num").AsLargeInt();
  const int num2 = pat.FieldByName("Num2").AsInteger();
  kdb::TKDBDatabase& db = *pat.Database();
  const StatementSums s = StatementOf(db, num, num2, pat.FieldByName("Balance").AsCurrency());

  // Parsing the template anew for each client starts from its defaults, such as the hidden logo
  // and counter, so nothing of the previous client can stay on the page. The lines below address
  // items by name: a name changed in kStatement has to change here too.
  rpt::Report rep(rpt::ParseTemplate(kStatement, "ppStatement"));
  FillStoreHeader(rep, *pos_.wwTblSys);
  const fs::path folder = WorkFolder.empty() ? fs::current_path() : fs::path(WorkFolder);
  if (fs::exists(folder / "Logo.jpg")) {
    rep.Component("Logo").File = (folder / "Logo.jpg").string();
    rep.Component("Logo").Visible = true;
  }
  const ui::DateTime now = ui::App().clock().Now();
  const auto tod = std::chrono::hh_mm_ss(now - std::chrono::floor<std::chrono::days>(now));
  char clock[16];
  std::snprintf(clock, sizeof clock, " %02d:%02d", int(tod.hours().count()), int(tod.minutes().count()));
  rep.Component("PrintDate").Caption = DateText(now) + clock;
  const std::int64_t passports = pat.FieldByName("Passports").AsLargeInt();
  // A nonzero Passports value is printed in place of Num, and 0 falls back to Num. This touches
  // the caption only; the rows are still selected by Num and Num2.
  rep.Component("ClientNum").Caption = std::to_string(passports != 0 ? passports : num);
  rep.Component("Email").Caption = email;
  rep.Component("ClientName").Caption =
      Trim(pat.FieldByName("FirstName").AsString()) + " " + Trim(pat.FieldByName("LastNames").AsString());
  rep.Component("Addr1").Caption = pat.FieldByName("Addr1").AsString();
  rep.Component("Addr2").Caption = pat.FieldByName("Addr2").AsString();
  rep.Component("Id12").Caption = pat.FieldByName("Id1").AsString() + " " + pat.FieldByName("Id2").AsString();
  rep.Component("FromDate").Caption = DateText(wwDBDateTimePicker1.DateTime());
  rep.Component("ToDate").Caption = DateText(wwDBDateTimePicker2.DateTime());
  rep.Component("Opening").Caption = MoneyText(s.Opening);
  rep.Component("EndBalance").Caption = MoneyText(s.End);
  rep.Component("Counter").Caption = std::to_string(position);
  rep.Component("Counter").Visible = showCounter_;
  // The report itself adds up the Pay column from the printed rows, while these totals come ready
  // from the sums.
  rep.Component("SumDisc").Caption = MoneyText(s.Discounts);
  // Stands under the Deuda column and adds what was paid from the balance to the charges, while
  // TotDebt shows the charges alone. With charges of 100.00 and 20.00 from the balance, this reads
  // 120.00 and TotDebt 100.00.
  rep.Component("SumCredit").Caption = MoneyText(s.Charges + s.FromBalance);
  rep.Component("PaidToBal").Caption = MoneyText(s.Paid);
  rep.Component("PaidFromBal").Caption = MoneyText(s.FromBalance);
  rep.Component("TotDebt").Caption = MoneyText(s.Charges);
  rep.Component("CreditDisc").Caption = MoneyText(s.Discounts);

  kdb::TKDBQuery lines(nullptr);
  lines.SetSessionName(db.SessionName());
  lines.SetDatabaseName(db.DatabaseName());
  // The client's key goes in as parameters; only the table name is joined into the text. Ordering
  // by RecNum after Date gives rows of the same day a fixed order.
  lines.SetSQL({"select * from " + StatementWorkTable(), "where Pat = :Clientv and Pat2 = :Clientv2", "order by Date, RecNum"});
  lines.ParamByName("Clientv").SetAsLargeInt(num);
  lines.ParamByName("Clientv2").SetAsInteger(num2);
  lines.Open();
  // The report reads its rows through this pointer while printing, so each branch below calls
  // Print before it closes the query.
  rep.SetDataSet(&lines);

  switch (RadioGroup1.ItemIndex()) {
    case Email: {
      const std::string to = StatementAddress(email);
      // Each client's PDF takes the same name and replaces the one before, so the message has to
      // go out before the next statement is written.
      const std::string pdf = (folder / "stf.pdf").string();
      rep.DeviceType = rpt::Device::File;
      rep.FileName = pdf;
      rep.Title = "Statements";
      rep.Author = "Cleaners";
      rep.Print();
      lines.Close();
      // The account is read for each message, and its table is closed before the mail exchange
      // starts, so it is not held open while the network is busy.
      kdb::TKDBTable conf(nullptr);
      conf.SetSessionName(db.SessionName());
      conf.SetDatabaseName(db.DatabaseName());
      conf.SetTableName("EmailConf");
      const ShopMail account = ShopMailOf(conf, MailCaFile, VerifyMailCertificate(pos_));
      conf.Close();
      devices::MailMessage m;
      m.From = account.From;
      m.FromName = account.Server.UserName;
      m.To = {to};
      m.Subject = "Statements Cleaners";
      m.Body = " \nHello " + Trim(pat.FieldByName("FirstName").AsString()) + " " +
               Trim(pat.FieldByName("LastNames").AsString()) + " <" + to + ">\nStatment Information\nStatments\n";
      // The statement itself goes with the message.
      m.Attachments.push_back({pdf, "stf.pdf", "application/pdf"});
      devices::SendMail(account.Server, m);
      // Counted only once SendMail has returned. An exception skips this line and the log entry
      // below it, and Button1Click then lists the client as failed.
      ++Sent;
      ListLog.Items.Add("Done " + to);
      return true;
    }
    case Printer: {
      // The first client of the table opens on screen, where the operator
      // prints it; the rest go without a dialog to the printer last used.
      if (position == 0 && !printerChosen_) {
        // The branch also needs a printer not yet chosen, so once one is picked in the dialog,
        // later runs of the same form skip the preview.
        rep.DeviceType = rpt::Device::Screen;
        rep.Print();
        lines.Close();
        std::string printer;
        int copies = 1;
        if (ui::PrintDialog(printer, copies)) {
          lastPrinter_ = printer;
          printerChosen_ = true;
          // The preview has already run through the rows, so the query is opened again for the
          // printed copy to start at the first one. Cancelling the dialog skips the copy, and the
          // walk still goes on.
          lines.Open();
          rep.DeviceType = rpt::Device::Printer;
          rep.PrinterName = printer;
          rep.Copies = copies;
          rep.Print();
          lines.Close();
        }
        return true;
      }
      rep.DeviceType = rpt::Device::Printer;
      rep.PrinterName = lastPrinter_;
      rep.Print();
      lines.Close();
      return true;
    }
    default: {
      rep.DeviceType = rpt::Device::Screen;
      rep.Print();
      lines.Close();
      // With a client number typed there is nothing to ask, since the filter drops the other
      // clients anyway. Otherwise a No returns false and Button1Click stops.
      if (!Trim(wwDBEdit1.Text()).empty()) return true;
      return ui::MessageDlg("Continuar?", ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes;
    }
  }
}

}  // namespace customers
