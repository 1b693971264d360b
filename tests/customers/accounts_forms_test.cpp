// The statement form and the AR invoice form on the counter's window over
// a data folder built from the catalogue, driven through their controls:
// statements mailed to a local SMTP server over TLS (the PDF attached byte
// for byte, the page size and text read back with pdfinfo and pdftotext),
// the AR invoice numbered once, printed, and billed.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/main_window.h"
#include "customers/accounts.h"
#include "customers/ar_billing_form.h"
#include "customers/client_panel.h"
#include "customers/mail_account.h"
#include "customers/statements_form.h"
#include "platform/qt/qt_bridge.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"
#include "tests/customers/customers_support.h"
#include "tests/payments/support/money_check.h"
#include "tests/platform/devices/support/script_server.h"

namespace {

namespace fs = std::filesystem;
using apptest::Rows;
using custtest::kSmtp;
using custtest::kUnpack;
using custtest::ReadFile;
using custtest::Shell;

// A money field as the table gives it back ("" for none).
kdb::Currency Cur(const std::string& text) { return text.empty() ? kdb::Currency() : kdb::Currency::FromDouble(std::stod(text)); }

class AccountForms : public ::testing::Test {
 protected:
  AccountForms() : h(ui::MakeDateTime(2026, 2, 10, 9, 0)) {}
  void Open(std::map<std::string, Rows> rows) {
    rows["system"] = {{{"Name", "Tintoreria Sol"}, {"Add1", "Calle 1"}, {"Inv_Text6", "."}, {"AreaCode", "7"}}};
    // The counter's save leaves a history copy of every open ticket.
    if (rows.count("inv") && !rows.count("hist")) rows["hist"] = rows["inv"];
    pos = &custtest::OpenCounter(data, rows);
    pos->OperatorHolder_ = "AA";  // signed in
  }
  void TearDown() override {
    ui::App().FreeForms();
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  void MakeDir() {
    dir = (fs::temp_directory_path() / "kalvo-accounts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  }
  std::vector<std::string> Column(const char* table, const char* field) {
    kdb::TKDBTable& t = data.Open(table);
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field).AsString());
    t.Close();
    std::sort(out.begin(), out.end());
    return out;
  }
  ui::ScopedHeadless h;
  apptest::ShopData data;
  app::TPosF* pos = nullptr;
  std::string dir;
};

Rows StatementClients() {
  return {{{"Num", "100"}, {"FirstName", "ANA "}, {"LastNames", "GARCIA "}, {"Statement", "S"}, {"Balance", "140"},
           {"Addr1", "Calle Luna 5"}},
          {{"Num", "200"}, {"FirstName", "LUIS"}, {"LastNames", "PEREZ"}, {"Statement", "S"}, {"Balance", "30"}},
          {{"Num", "300"}, {"FirstName", "EVA"}, {"LastNames", "RUIZ"}, {"Statement", "S"}, {"Balance", "0.50"}},
          {{"Num", "400"}, {"FirstName", "JUAN"}, {"LastNames", "SOTO"}, {"Statement", "N"}, {"Balance", "90"}}};
}

Rows StatementJournal() {
  auto row = [](const char* date, const char* credit, const char* pay, const char* disc, const char* tax1,
                const char* type) {
    return apptest::Row{{"Date", date}, {"Credit", credit}, {"Pay", pay}, {"Disc", disc}, {"Tax1", tax1},
                        {"Type", type}, {"Pat", "100"}, {"InvNum", "7"}};
  };
  return {row("2026-01-05", "60", "10", "0", "4", ""),  row("2026-01-10", "0", "30", "0", "0", "Ba"),
          row("2026-01-12", "-15", "0", "0", "0", "PP"), row("2026-01-15", "20", "0", "5", "0", ""),
          row("2026-02-03", "40", "0", "3", "0", ""),   row("2026-02-05", "0", "25", "0", "0", "Ba")};
}

TEST_F(AccountForms, StatementsGoByMailOverTlsWithThePdfAttached) {
  MakeDir();
  const std::string cert = devtest::MakeCertificate(dir, "IP:127.0.0.1");
  const fs::path out = fs::path(dir) / "out";
  fs::create_directory(out);
  devtest::ScriptServer smtp(kSmtp, {cert, dir + "/cert-key.pem", out.string()});
  Open({{"pat", StatementClients()},
        {"trans", StatementJournal()},
        {"EmailCli", {{{"Num", "100"}, {"Email", "abc@d.example"}},
                      {{"Num", "200"}, {"Email", "ab@c.d"}},  // "@" too early: no statement
                      {{"Num", "300"}, {"Email", "eva@d.example"}}}},
        {"EmailConf", {{{"Host", "127.0.0.1"}, {"FillerN", std::to_string(smtp.Port())},
                        {"UserName", "tienda@example.com"}, {"From", "tienda@example.com"},
                        {"Password", "secret"}}}}});
  auto form = ui::CreateForm<customers::TTraStF>(*pos);
  form->WorkFolder = dir;
  form->MailCaFile = cert;
  h.driver.OnModal("TTraStF", [&](ui::Form&) {
    form->wwDBDateTimePicker1.UserSetDateTime(ui::MakeDateTime(2026, 1, 1));
    form->wwDBDateTimePicker2.UserSetDateTime(ui::MakeDateTime(2026, 1, 31));
    form->RadioGroup1.UserSelect(2);
    form->Button1.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  EXPECT_EQ(form->Sent, 1);
  std::vector<std::string> mails;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().extension() == ".eml") mails.push_back(e.path().string());
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(ReadFile(out / "msg0.rcpt"), "abc@d.example|tienda@example.com");
  const fs::path parts = fs::path(dir) / "parts";
  fs::create_directory(parts);
  std::ofstream(fs::path(dir) / "unpack.py") << kUnpack;
  const std::string text = Shell("python3 " + dir + "/unpack.py " + mails[0] + " " + parts.string());
  EXPECT_NE(text.find("SUBJECT=Statements Cleaners"), std::string::npos) << text;
  EXPECT_NE(text.find("Hello ANA GARCIA <abc@d.example>\nStatment Information\nStatments"), std::string::npos) << text;
  ASSERT_TRUE(fs::exists(parts / "stf.pdf"));
  EXPECT_EQ(ReadFile(parts / "stf.pdf"), ReadFile(fs::path(dir) / "stf.pdf")) << "the attachment is the statement";

  const std::string info = Shell("pdfinfo " + (fs::path(dir) / "stf.pdf").string());
  EXPECT_NE(info.find("Title:           Statements"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Cleaners"), std::string::npos) << info;
  const size_t at = info.find("Page size:");
  ASSERT_NE(at, std::string::npos) << info;
  double w = 0, hgt = 0;
  ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &hgt), 2) << info;
  EXPECT_NEAR(w * 25.4 / 72, 210, 0.5);  // A4, in millimetres
  EXPECT_NEAR(hgt * 25.4 / 72, 297, 0.5);
  const std::string pdf = Shell("pdftotext -layout " + (fs::path(dir) / "stf.pdf").string() + " -");
  for (const char* s : {"Estado de Cliente", "ANA GARCIA", "Balance Inicial", "$60.00", "Balance Actual", "$125.00",
                        "Paid To Balance", "$30.00", "($15.00)", "$80.00", "Desde", "01/01/2026", "31/01/2026"})
    EXPECT_NE(pdf.find(s), std::string::npos) << s << "\n" << pdf;
}

TEST_F(AccountForms, AServerThatCannotBeTrustedGetsNothingAndTheOperatorIsTold) {
  MakeDir();
  const std::string cert = devtest::MakeCertificate(dir, "IP:127.0.0.1");
  const fs::path out = fs::path(dir) / "out";
  fs::create_directory(out);
  devtest::ScriptServer smtp(kSmtp, {cert, dir + "/cert-key.pem", out.string()});
  Open({{"pat", StatementClients()},
        {"trans", StatementJournal()},
        {"EmailCli", {{{"Num", "100"}, {"Email", "abc@d.example"}}}},
        {"EmailConf", {{{"Host", "127.0.0.1"}, {"FillerN", std::to_string(smtp.Port())},
                        {"UserName", "tienda@example.com"}, {"Password", "secret"}}}}});
  auto form = ui::CreateForm<customers::TTraStF>(*pos);
  form->WorkFolder = dir;  // no trusted certificate given: the self-made one is refused
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TTraStF", [&](ui::Form&) {
    form->RadioGroup1.UserSelect(2);
    form->Button1.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  EXPECT_EQ(form->Sent, 0);
  EXPECT_TRUE(fs::is_empty(out));
  bool told = false;
  for (const std::string& t : h.dialogs.Texts()) told |= t.find("100") != std::string::npos;
  EXPECT_TRUE(told);
  bool logged = false;
  for (int i = 0; i < form->ListLog.Items.Count(); ++i) {
    EXPECT_EQ(form->ListLog.Items[i].find("secret"), std::string::npos) << "the password is never logged";
    logged |= form->ListLog.Items[i].rfind("100: ", 0) == 0;
  }
  EXPECT_TRUE(logged);
}

TEST_F(AccountForms, ScreenStatementsAskToGoOnUnlessOneClientIsTyped) {
  Open({{"pat", StatementClients()}, {"trans", StatementJournal()}});
  rpt::ClearRecordedJobs();
  auto form = ui::CreateForm<customers::TTraStF>(*pos);
  h.dialogs.Answer(ui::mrNo);  // after the first statement: stop
  h.driver.OnModal("TTraStF", [&](ui::Form&) {
    form->wwDBDateTimePicker1.UserSetDateTime(ui::MakeDateTime(2026, 1, 1));
    form->wwDBDateTimePicker2.UserSetDateTime(ui::MakeDateTime(2026, 1, 31));
    form->Button1.UserClick();
    form->wwDBEdit1.UserClick();
    form->Type("200");
    form->Button1.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  const auto& jobs = rpt::RecordedJobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_NE(jobs[0].AllText().find("ANA GARCIA"), std::string::npos);
  EXPECT_NE(jobs[0].AllText().find("$60.00"), std::string::npos);
  EXPECT_EQ(jobs[0].Device, "Screen");
  // Client 200 alone, no question after it; 300 (0.50) and 400 (no account) never.
  EXPECT_NE(jobs[1].AllText().find("LUIS PEREZ"), std::string::npos);
  std::vector<std::string> questions;
  for (const std::string& t : h.dialogs.Texts()) questions.push_back(t);
  EXPECT_EQ(questions, std::vector<std::string>{"Continuar?"});
}

// A statement's figures worked out again from the journal alone, whatever
// was charged, paid and taken back: the opening balance is the balance less
// every row since the period began, the end balance the balance less every
// row after it. Reversals ("R") carry the charge negated on the charge's day.
struct StatementJournalRow {
  const char* date;
  const char* inv;
  const char* credit;
  const char* pay;
  const char* disc;
  const char* type;
};
struct StatementCase {
  const char* num;
  const char* name;
  const char* balance;
  std::vector<StatementJournalRow> rows;
};

TEST_F(AccountForms, StatementFiguresFollowTheJournalWithChargesTakenBack) {
  const std::vector<StatementCase> cases = {
      // Two charges, both taken back: nothing owed, the balance as it was.
      {"300", "HOTEL SOL", "10",
       {{"2026-01-08", "501", "127", "0", "0", "A"}, {"2026-01-09", "502", "107", "0", "0", "A"},
        {"2026-01-08", "501", "-127", "0", "0", "R"}, {"2026-01-09", "502", "-107", "0", "0", "R"}}},
      // Charged, taken back, charged again; a payment with a discount; more after the period.
      {"310", "HOTEL LUNA", "40",
       {{"2025-12-20", "499", "30", "0", "0", "A"}, {"2026-01-10", "503", "50", "0", "0", "A"},
        {"2026-01-10", "503", "-50", "0", "0", "R"}, {"2026-01-15", "503", "50", "0", "0", "A"},
        {"2026-01-20", "0", "0", "20", "5", "Ba"}, {"2026-02-03", "504", "15", "0", "0", "A"},
        {"2026-02-05", "0", "0", "10", "0", "Ba"}}},
      // A small charge, a pick-up left on account with a counter discount,
      // and a charge taken back after the period.
      {"320", "ANA GARCIA", "55.75",
       {{"2026-01-05", "601", "0.75", "0", "0", ""}, {"2026-01-06", "602", "30", "10", "4", ""},
        {"2026-02-04", "603", "12", "0", "0", "A"}, {"2026-02-04", "603", "-12", "0", "0", "R"}}},
      // A client's credit spent on deposits (the balance rises by it), one
      // of them taken back after the period.
      {"330", "LUIS PEREZ", "-5",
       {{"2026-01-12", "701", "-20", "10", "0", "PP"}, {"2026-01-14", "702", "-15", "0", "0", "PP"},
        {"2026-02-02", "702", "15", "0", "0", "PP"}}},
  };
  Rows pat, trans;
  for (const StatementCase& c : cases) {
    pat.push_back({{"Num", c.num}, {"FirstName", c.name}, {"Statement", "S"}, {"Balance", c.balance}});
    for (const StatementJournalRow& r : c.rows)
      trans.push_back({{"Date", r.date}, {"InvNum", r.inv}, {"Credit", r.credit}, {"Pay", r.pay}, {"Disc", r.disc},
                       {"Type", r.type}, {"Pat", c.num}, {"Pat2", "0"}});
  }
  Open({{"pat", pat}, {"trans", trans}});
  rpt::ClearRecordedJobs();
  auto form = ui::CreateForm<customers::TTraStF>(*pos);
  h.driver.OnModal("TTraStF", [&](ui::Form&) {
    form->wwDBDateTimePicker1.UserSetDateTime(ui::MakeDateTime(2026, 1, 1));
    form->wwDBDateTimePicker2.UserSetDateTime(ui::MakeDateTime(2026, 1, 31));
    for (const StatementCase& c : cases) {
      form->wwDBEdit1.UserClick();
      form->wwDBEdit1.SelectAll();
      form->Type(c.num);
      form->Button1.UserClick();
    }
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  const auto& jobs = rpt::RecordedJobs();
  ASSERT_EQ(jobs.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const StatementCase& c = cases[k];
    // The journal's own account of the client.
    kdb::Currency since, after, debt, paid, disc, fromBalance;
    for (const StatementJournalRow& r : c.rows) {
      const bool payment = std::string(r.type) == "Ba", prepaid = std::string(r.type) == "PP";
      const kdb::Currency moved = payment ? -(Cur(r.pay) + Cur(r.disc)) : prepaid ? -Cur(r.credit) : Cur(r.credit);
      const std::string date = r.date;
      if (date > "2026-01-31") after += moved;
      if (date >= "2026-01-01") since += moved;
      if (date < "2026-01-01" || date > "2026-01-31") continue;
      if (payment) {
        paid += Cur(r.pay);
        disc += Cur(r.disc);
      } else if (prepaid) {
        fromBalance += Cur(r.credit);
      } else {
        debt += Cur(r.credit);
      }
    }
    const std::vector<std::string> texts = jobs[k].Pages.at(0);
    auto after_label = [&](const std::string& label, std::size_t step) {
      for (std::size_t i = 0; i + step < texts.size(); ++i)
        if (texts[i] == label) return texts[i + step];
      return std::string("(no " + label + ")");
    };
    SCOPED_TRACE(c.name);
    ASSERT_NE(jobs[k].AllText().find(c.name), std::string::npos);
    EXPECT_EQ(after_label("Balance Inicial", 1), customers::MoneyText(Cur(c.balance) - since));
    EXPECT_EQ(after_label("Balance Actual", 1), customers::MoneyText(Cur(c.balance) - after));
    // "Paid To Balance", "Paid From Bal", "Tot Debt", "Credit & Disc." and their figures.
    EXPECT_EQ(after_label("Credit & Disc.", 1), customers::MoneyText(paid));
    EXPECT_EQ(after_label("Credit & Disc.", 2), customers::MoneyText(fromBalance));
    EXPECT_EQ(after_label("Credit & Disc.", 3), customers::MoneyText(debt));
    EXPECT_EQ(after_label("Credit & Disc.", 4), customers::MoneyText(disc));
  }
}

// ---- AR invoice ----

Rows ArTickets() {
  auto inv = [](const char* n, const char* date, const char* total, const char* deposit) {
    return apptest::Row{{"Num", n}, {"Pat", "300"}, {"PatName", "HOTEL SOL"}, {"Date", date}, {"Total", total},
                        {"Deposit", deposit}, {"Tax1", "1"}};
  };
  return {inv("501", "2026-01-10", "120", "20"), inv("502", "2026-02-01", "100", "0"),
          inv("503", "2026-03-05", "80", "0")};
}

TEST_F(AccountForms, ArInvoiceIsNumberedOnceAndBillsTheMarkedTickets) {
  auto mark = [](const char* n, const char* dept) {
    return apptest::Row{{"ARClient", "300"}, {"InvNum", n}, {"Department", dept}, {"Select", "No"}};
  };
  Open({{"pat", {{{"Num", "300"}, {"LastNames", "HOTEL SOL"}, {"Addr1", "Playa 1"}}}},
        {"inv", ArTickets()},
        {"invl", {{{"Num", "501"}, {"Numi", "1"}, {"Desc", "Sabana"}, {"Chrg", "120"}, {"Ext", "120"}},
                  {{"Num", "502"}, {"Numi", "1"}, {"Desc", "Toalla"}, {"Chrg", "100"}, {"Ext", "100"}}}},
        {"ArInvNum", {mark("501", "G"), mark("502", "G"), mark("503", "A")}},
        {"ARnum", {{{"Invnum", "40"}}}}});
  std::vector<std::string> printed;
  rpt::SetPrinterSubmit([&](const std::string&, const std::string& pdf, const std::string&, int) {
    printed.push_back(pdf);
  });
  rpt::ClearRecordedJobs();
  auto form = ui::CreateForm<customers::TARmiF>(*pos);
  pos->OperRank = 4;
  // The manager is signed in; the counter's operator box was emptied
  // between tickets (as it is after the history form).
  pos->OperatorHolder_ = "MG";
  pos->wwDBEOperator.Text = std::string();
  h.dialogs.AnswerPrinter("", 1).AnswerPrinter("", 1).Answer(ui::mrYes);
  h.driver.OnModal("TARmiF", [&](ui::Form& f) {
    EXPECT_EQ(form->EdOperador.Text(), "MG");
    form->EdNumCliente.UserClick();
    f.Type("300\t");
    EXPECT_EQ(form->LabTotal.Caption(), "$283.00");  // 101 + 101 + 81: taxes on, deposits off
    EXPECT_EQ(form->EdNombre.Text(), "HOTEL SOL");
    form->EdDept.UserClick();
    f.Type("G");
    form->EdFechaHasta.UserClick();  // leaving the department: only "G"
    EXPECT_EQ(form->LabTotal.Caption(), "$202.00");
    form->EdFechaHasta.UserSetDateTime(ui::MakeDateTime(2026, 1, 31));
    form->EdAtencionA.UserClick();  // leaving the date: "G" up to 31 January
    EXPECT_EQ(form->LabTotal.Caption(), "$101.00");
    form->EdDept.UserClick();        // entering the department clears the filters
    form->EdDept.Text = std::string("G");
    form->EdPorcDesc.UserClick();
    form->BtnSelectAll.UserClick();
    EXPECT_EQ(form->LabTotal.Caption(), "$202.00");
    form->EdPorcDesc.UserClick();
    f.Type("10");
    form->EdTitulo.UserClick();
    EXPECT_EQ(form->LabDiscount.Caption(), "$20.20");
    EXPECT_EQ(form->LabNet.Caption(), "$181.80");
    form->BtnImprime.UserClick();
    EXPECT_EQ(form->NumFact, 41);
    form->BtnImprime.UserClick();  // printed again: the same number
    EXPECT_EQ(form->NumFact, 41);
    EXPECT_TRUE(form->BtnGuardar.Visible());
    form->BtnGuardar.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  rpt::SetPrinterSubmit({});
  ASSERT_EQ(printed.size(), 2u);
  const auto& jobs = rpt::RecordedJobs();
  ASSERT_FALSE(jobs.empty());
  const std::string text = jobs.back().AllText();
  for (const char* s : {"Factura", "41", "501", "502", "$20.20", "$181.80"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  EXPECT_EQ(text.find("503"), std::string::npos) << text;
  EXPECT_EQ(Column("ARnum", "Invnum"), std::vector<std::string>{"41"});
  EXPECT_EQ(Column("Arinv", "NumFact"), std::vector<std::string>{"41"});
  EXPECT_EQ(Column("inv", "Num"), std::vector<std::string>{"503"});
  EXPECT_EQ(Column("hist", "Num"), (std::vector<std::string>{"501", "502", "503"})) << "503 keeps its copy, still open";
  EXPECT_EQ(Column("ArInvNum", "InvNum"), std::vector<std::string>{"503"});
  // The printed net is what the books took: the issued invoice, the
  // journal's charges and the client's balance.
  const auto arinv = custtest::RowsOf(data, "Arinv");
  ASSERT_EQ(arinv.size(), 1u);
  EXPECT_EQ(Cur(arinv[0].at("Total")) - Cur(arinv[0].at("Discount")), Cur("181.80"));
  EXPECT_EQ(arinv[0].at("Operador"), "MG") << "the operator signed in";
  kdb::Currency charged;
  for (const auto& r : custtest::RowsOf(data, "trans")) {
    charged += Cur(r.at("Credit"));
    EXPECT_EQ(r.at("Oper"), "MG");
  }
  EXPECT_EQ(charged, Cur("181.80"));
  EXPECT_EQ(Cur(custtest::RowsOf(data, "pat").at(0).at("Balance")), Cur("181.80"));
  moneycheck::ExpectMoneyAddsUp(data);
}

// Two tickets of 120.00 and 100.00 with 7.00 of tax each, saved as the
// counter saves them (the total before taxes, the taxes beside it, a
// history copy and the lines): the invoice bills 234.00, and the printed
// invoice, the issued invoice's row, the journal, the day and the client's
// balance all say so.
TEST_F(AccountForms, ArInvoiceBillsTheTicketsTaxesAndTheBooksAgree) {
  auto ticket = [](const char* n, const char* total) {
    return apptest::Row{{"Num", n},       {"Pat", "7875551234"}, {"PatName", "HOTEL MAR"}, {"Date", "2026-02-02"},
                        {"Total", total}, {"Tax1", "7.00"},      {"Tax2", "0"},            {"Deposit", "0"},
                        {"Toti", "2"}};
  };
  auto mark = [](const char* n) {
    return apptest::Row{{"ARClient", "7875551234"}, {"InvNum", n}, {"Department", "G"}, {"Select", "No"}};
  };
  Open({{"pat", {{{"Num", "7875551234"}, {"LastNames", "HOTEL MAR"}, {"Balance", "10.00"}}}},
        {"inv", {ticket("701", "120.00"), ticket("702", "100.00")}},
        {"hist", {ticket("701", "120.00"), ticket("702", "100.00")}},
        {"invl", {{{"Num", "701"}, {"Numi", "1"}, {"Desc", "Sabana"}, {"Chrg", "120"}, {"Ext", "120"}},
                  {{"Num", "702"}, {"Numi", "1"}, {"Desc", "Toalla"}, {"Chrg", "100"}, {"Ext", "100"}}}},
        {"ArInvNum", {mark("701"), mark("702")}},
        {"ARnum", {{{"Invnum", "9"}}}}});
  const moneycheck::MoneyBaseline owed = moneycheck::TakeMoneyBaseline(data);  // the client owed 10.00
  rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
  rpt::ClearRecordedJobs();
  auto form = ui::CreateForm<customers::TARmiF>(*pos);
  pos->OperRank = 4;
  h.dialogs.AnswerPrinter("", 1).Answer(ui::mrYes);
  h.driver.OnModal("TARmiF", [&](ui::Form& f) {
    form->EdNumCliente.UserClick();
    f.Type("7875551234\t");
    EXPECT_EQ(form->LabTotal.Caption(), "$234.00");
    form->BtnSelectAll.UserClick();
    EXPECT_EQ(form->LabTotal.Caption(), "$234.00");
    form->BtnImprime.UserClick();
    form->BtnGuardar.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  rpt::SetPrinterSubmit({});
  const auto& jobs = rpt::RecordedJobs();
  ASSERT_FALSE(jobs.empty());
  const std::string text = jobs.back().AllText();
  for (const char* s : {"127.00", "107.00", "$234.00"}) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  // The issued invoice.
  const auto arinv = custtest::RowsOf(data, "Arinv");
  ASSERT_EQ(arinv.size(), 1u);
  EXPECT_EQ(arinv[0].at("NumFact"), "10");
  EXPECT_EQ(arinv[0].at("NumCliente"), "7875551234");
  EXPECT_EQ(Cur(arinv[0].at("Total")), Cur("234"));
  EXPECT_EQ(Cur(arinv[0].at("Tax1")), Cur("14"));
  EXPECT_EQ(Cur(arinv[0].at("Discount")), kdb::Currency());
  // The money checks: the journal's charges, the balance's growth and the
  // day's credit are the invoice's net; the day's taxes the tickets' taxes.
  kdb::Currency charged, taxes;
  for (const auto& r : custtest::RowsOf(data, "trans")) {
    EXPECT_EQ(r.at("Type"), "A");
    EXPECT_EQ(r.at("Pat"), "7875551234");
    charged += Cur(r.at("Credit"));
    taxes += Cur(r.at("Tax1"));
  }
  EXPECT_EQ(charged, Cur("234"));
  EXPECT_EQ(taxes, Cur("14"));
  const auto pat = custtest::RowsOf(data, "pat");
  ASSERT_EQ(pat.size(), 1u);
  EXPECT_EQ(Cur(pat[0].at("Balance")), Cur("244"));
  const auto day = custtest::RowsOf(data, "day");
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(Cur(day[0].at("Credit")), charged);
  EXPECT_EQ(Cur(day[0].at("Tax1")), taxes);
  EXPECT_EQ(day[0].at("CliOut"), "2");
  EXPECT_EQ(Column("inv", "Num"), std::vector<std::string>{});
  EXPECT_EQ(Column("hist", "Num"), (std::vector<std::string>{"701", "702"}));
  moneycheck::ExpectMoneyAddsUp(data, owed);
}

// A ten-digit account (a telephone with its area code) is typed whole in the
// AR picker and in the AR invoice, and both find it.
TEST_F(AccountForms, ArPickerAndInvoiceTakeTenDigitClients) {
  Open({{"pat", {{{"Num", "7875550000"}, {"FirstName", "CASA "}, {"LastNames", "MAR"}}}},
        {"inv", {{{"Num", "601"}, {"Pat", "7875550000"}, {"Date", "2026-01-10"}, {"Total", "50"}}}},
        {"ArInvNum", {{{"ARClient", "7875550000"}, {"InvNum", "601"}, {"Department", "G"}, {"Select", "No"}}}}});
  pos->OperRank = 4;
  auto picker = ui::CreateForm<customers::TARF>(*pos);
  h.driver.OnModal("TARF", [&](ui::Form& f) {
    f.Type("7875550000\r");
    EXPECT_EQ(picker->LabName.Caption(), "CASAMAR");
    picker->BitBtn1.UserClick();
  });
  picker->ShowModal();
  EXPECT_EQ(picker->ClientAr, "7875550000");
  auto form = ui::CreateForm<customers::TARmiF>(*pos);
  h.driver.OnModal("TARmiF", [&](ui::Form& f) {
    form->EdNumCliente.UserClick();
    f.Type("7875550000\t");
    EXPECT_EQ(form->EdNombre.Text(), "MAR");
    EXPECT_EQ(form->EdNumCliente.Color(), ui::clWindow);
    EXPECT_EQ(form->LabTotal.Caption(), "$50.00");
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
}

// Another workstation posts an invoice between this one's print and its
// "Guardar": the printed number is gone, so nothing is billed and the
// operator is told; the next print shows the next number, which posts.
TEST_F(AccountForms, APrintedNumberTakenElsewhereIsNotPostedTwice) {
  Open({{"pat", {{{"Num", "300"}, {"LastNames", "HOTEL SOL"}}}},
        {"inv", ArTickets()},
        {"ArInvNum", {{{"ARClient", "300"}, {"InvNum", "501"}, {"Select", "No"}}}},
        {"ARnum", {{{"Invnum", "40"}}}}});
  const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);  // 501's deposit
  rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
  auto form = ui::CreateForm<customers::TARmiF>(*pos);
  pos->OperRank = 4;
  h.dialogs.AnswerPrinter("", 1).Answer(ui::mrYes);
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TARmiF", [&](ui::Form& f) {
    form->EdNumCliente.UserClick();
    f.Type("300\t");
    form->BtnSelectAll.UserClick();
    form->BtnImprime.UserClick();
    EXPECT_EQ(form->NumFact, 41);
    EXPECT_EQ(Column("ARnum", "Invnum"), std::vector<std::string>{"40"}) << "a print uses no number";
    {
      kdb::TKDBTable& other = data.Open("ARnum");  // the other workstation's posting
      EXPECT_EQ(customers::TakeArInvoiceNumber(other), 41);
      other.Close();
    }
    form->BtnGuardar.UserClick();
    EXPECT_NE(h.dialogs.Texts().back().find("41 ya fue usada"), std::string::npos) << h.dialogs.Texts().back();
    EXPECT_FALSE(form->BtnGuardar.Visible());
    EXPECT_EQ(Column("inv", "Num"), (std::vector<std::string>{"501", "502", "503"}));
    EXPECT_EQ(Column("Arinv", "NumFact"), std::vector<std::string>{});
    moneycheck::ExpectMoneyAddsUp(data, before);  // nothing billed, nothing moved
    h.dialogs.AnswerPrinter("", 1).Answer(ui::mrYes);
    form->BtnImprime.UserClick();
    EXPECT_EQ(form->NumFact, 42);
    form->BtnGuardar.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  rpt::SetPrinterSubmit({});
  EXPECT_EQ(Column("ARnum", "Invnum"), std::vector<std::string>{"42"});
  EXPECT_EQ(Column("Arinv", "NumFact"), std::vector<std::string>{"42"});
  EXPECT_EQ(Column("inv", "Num"), (std::vector<std::string>{"502", "503"}));
  moneycheck::ExpectMoneyAddsUp(data, before);
}

TEST_F(AccountForms, BillingNeedsRankFour) {
  Open({{"pat", {{{"Num", "300"}, {"LastNames", "HOTEL SOL"}}}},
        {"inv", ArTickets()},
        {"ArInvNum", {{{"ARClient", "300"}, {"InvNum", "501"}, {"Select", "No"}}}}});
  rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
  auto form = ui::CreateForm<customers::TARmiF>(*pos);
  pos->OperRank = 3;
  h.dialogs.AnswerPrinter("", 1);
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TARmiF", [&](ui::Form& f) {
    form->EdNumCliente.UserClick();
    f.Type("300\t");
    form->BtnSelectAll.UserClick();
    form->BtnImprime.UserClick();
    form->BtnGuardar.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  rpt::SetPrinterSubmit({});
  EXPECT_EQ(Column("inv", "Num"), (std::vector<std::string>{"501", "502", "503"}));
  EXPECT_EQ(Column("Arinv", "NumFact"), std::vector<std::string>{});
}

// Client 300's ticket 502 (100.00 and 7.00 tax) listed, then the number
// changed to 400 (HOTEL LUNA), whose ticket 601 is 50.00: the list holds
// 400's ticket alone (the reload left 502 behind while the grid showed the
// list, and "Guardar" charged 400 for it), and the invoice bills 400 for
// 601 only; 502 stays open on 300's account. The grid is on the screen,
// where the fault showed.
TEST_F(AccountForms, ChangingTheClientListsAndBillsOnlyTheNewClientsTickets) {
  auto ticket = [](const char* n, const char* pat, const char* total, const char* tax) {
    return apptest::Row{{"Num", n}, {"Pat", pat}, {"Date", "2026-02-02"}, {"Total", total}, {"Tax1", tax}, {"Toti", "1"}};
  };
  Open({{"pat", {{{"Num", "300"}, {"LastNames", "HOTEL SOL"}}, {{"Num", "400"}, {"LastNames", "HOTEL LUNA"}}}},
        {"inv", {ticket("502", "300", "100", "7"), ticket("601", "400", "50", "0")}},
        {"ArInvNum", {{{"ARClient", "300"}, {"InvNum", "502"}, {"Department", "G"}, {"Select", "No"}},
                      {{"ARClient", "400"}, {"InvNum", "601"}, {"Department", "G"}, {"Select", "No"}}}},
        {"ARnum", {{{"Invnum", "40"}}}}});
  rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
  rpt::ClearRecordedJobs();
  auto form = ui::CreateForm<customers::TARmiF>(*pos);
  pos->OperRank = 4;
  h.dialogs.AnswerPrinter("", 1).Answer(ui::mrYes);
  ui::qt::EnsureApplication();
  h.driver.OnModal("TARmiF", [&](ui::Form& f) {
    ui::qt::WindowOf(f);  // the grid on the screen, reading the list as it changes
    form->EdNumCliente.UserClick();
    f.Type("300\t");
    EXPECT_EQ(form->LabTotal.Caption(), "$107.00");
    form->EdNumCliente.UserClick();
    form->EdNumCliente.SelectAll();
    f.Type("400\t");
    EXPECT_EQ(form->EdNombre.Text(), "HOTEL LUNA");
    EXPECT_EQ(form->LabTotal.Caption(), "$50.00") << "400's ticket alone";
    form->BtnSelectAll.UserClick();
    EXPECT_EQ(form->LabTotal.Caption(), "$50.00");
    form->BtnImprime.UserClick();
    form->BtnGuardar.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  rpt::SetPrinterSubmit({});
  ASSERT_FALSE(rpt::RecordedJobs().empty());
  EXPECT_EQ(rpt::RecordedJobs().back().AllText().find("502"), std::string::npos);
  EXPECT_EQ(Column("inv", "Num"), std::vector<std::string>{"502"});
  EXPECT_EQ(Column("ArInvNum", "InvNum"), std::vector<std::string>{"502"});
  for (const auto& r : custtest::RowsOf(data, "pat"))
    EXPECT_EQ(Cur(r.at("Balance")), Cur(r.at("Num") == "400" ? "50" : "0")) << r.at("Num");
  moneycheck::ExpectMoneyAddsUp(data);
}

// A number that is no client (its tickets still listed under it) after a
// client was shown: no paper leaves with the client shown before, and
// nothing is billed; the client's own invoice then prints as before.
TEST_F(AccountForms, AnInvoiceForNoClientIsNeverPrinted) {
  auto ticket = [](const char* n, const char* pat) {
    return apptest::Row{{"Num", n}, {"Pat", pat}, {"Date", "2026-02-02"}, {"Total", "50"}, {"Toti", "1"}};
  };
  Open({{"pat", {{{"Num", "300"}, {"LastNames", "HOTEL SOL"}, {"Addr1", "Playa 1"}}}},
        {"inv", {ticket("502", "300"), ticket("601", "999")}},
        {"ArInvNum", {{{"ARClient", "300"}, {"InvNum", "502"}, {"Department", "G"}, {"Select", "No"}},
                      {{"ARClient", "999"}, {"InvNum", "601"}, {"Department", "G"}, {"Select", "No"}}}},
        {"ARnum", {{{"Invnum", "40"}}}}});
  int printed = 0;
  rpt::SetPrinterSubmit([&](const std::string&, const std::string&, const std::string&, int) { ++printed; });
  rpt::ClearRecordedJobs();
  auto form = ui::CreateForm<customers::TARmiF>(*pos);
  pos->OperRank = 4;
  h.dialogs.AcknowledgeMessages().AnswerPrinter("", 1);
  h.driver.OnModal("TARmiF", [&](ui::Form& f) {
    form->EdNumCliente.UserClick();
    f.Type("300\t");
    EXPECT_EQ(form->EdNombre.Text(), "HOTEL SOL");
    form->EdNumCliente.UserClick();
    form->EdNumCliente.SelectAll();
    f.Type("999\t");
    EXPECT_EQ(form->EdNombre.Text(), "") << "HOTEL SOL's name goes with its number";
    EXPECT_EQ(form->EdDir1.Text(), "");
    form->BtnSelectAll.UserClick();
    form->BtnImprime.UserClick();
    EXPECT_EQ(printed, 0);
    EXPECT_FALSE(form->BtnGuardar.Visible());
    ASSERT_FALSE(h.dialogs.Texts().empty());
    EXPECT_EQ(h.dialogs.Texts().back(), "El cliente 999 no existe; no se imprimio la factura");
    form->EdNumCliente.UserClick();
    form->EdNumCliente.SelectAll();
    f.Type("300\t");
    form->BtnSelectAll.UserClick();
    form->BtnImprime.UserClick();
    EXPECT_EQ(printed, 1);
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  rpt::SetPrinterSubmit({});
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  EXPECT_NE(rpt::RecordedJobs()[0].AllText().find("HOTEL SOL"), std::string::npos);
  EXPECT_EQ(rpt::RecordedJobs()[0].AllText().find("601"), std::string::npos);
  EXPECT_EQ(Column("inv", "Num"), (std::vector<std::string>{"502", "601"})) << "nothing billed";
  EXPECT_TRUE(custtest::RowsOf(data, "Arinv").empty());
}

// What is printed is what is billed. Three tickets marked, the department
// "G" shown: the paper lists 501 and 502, and "Guardar" bills those two,
// not 503. A department that shows nothing prints nothing and offers no
// "Guardar" (it printed 0.00 and billed every marked ticket). After the
// billing the billed tickets are gone from the list: a second print finds
// nothing, and no empty invoice takes the next number.
TEST_F(AccountForms, TheInvoiceBillsTheRowsItPrintedOnce) {
  auto mark = [](const char* n, const char* dept) {
    return apptest::Row{{"ARClient", "300"}, {"InvNum", n}, {"Department", dept}, {"Select", "No"}};
  };
  Open({{"pat", {{{"Num", "300"}, {"LastNames", "HOTEL SOL"}}}},
        {"inv", ArTickets()},
        {"ArInvNum", {mark("501", "G"), mark("502", "G"), mark("503", "A")}},
        {"ARnum", {{{"Invnum", "40"}}}}});
  const moneycheck::MoneyBaseline before = moneycheck::TakeMoneyBaseline(data);  // 501's deposit
  rpt::SetPrinterSubmit([](const std::string&, const std::string&, const std::string&, int) {});
  rpt::ClearRecordedJobs();
  auto form = ui::CreateForm<customers::TARmiF>(*pos);
  pos->OperRank = 4;
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TARmiF", [&](ui::Form& f) {
    form->EdNumCliente.UserClick();
    f.Type("300\t");
    form->BtnSelectAll.UserClick();  // leaving the date: the tickets up to today
    EXPECT_EQ(form->LabTotal.Caption(), "$202.00");
    // A department with no tickets: nothing to print, nothing to bill.
    form->EdDept.UserClick();
    f.Type("X");
    form->EdAtencionA.UserClick();
    EXPECT_EQ(form->LabTotal.Caption(), "$0.00");
    form->BtnImprime.UserClick();
    EXPECT_NE(h.dialogs.Texts().back().find("No hay ordenes marcadas"), std::string::npos) << h.dialogs.Texts().back();
    EXPECT_FALSE(form->BtnGuardar.Visible());
    EXPECT_TRUE(rpt::RecordedJobs().empty()) << "nothing printed";
    // Department "G": 501 and 502 printed and billed. The attention line
    // runs past its field with an accented letter at the cut.
    form->EdDept.UserClick();
    form->EdDept.SelectAll();
    f.Type("G");
    form->EdAtencionA.UserClick();
    f.Type("Sra. Ana Mar\xc3\xad" "a de la Pe\xc3\xb1" "a Castro de Ram\xc3\xb3" "n, Gerente");
    h.dialogs.AnswerPrinter("", 1).Answer(ui::mrYes);
    form->BtnImprime.UserClick();
    EXPECT_EQ(form->NumFact, 41);
    form->BtnGuardar.UserClick();
    EXPECT_EQ(form->LabTotal.Caption(), "$81.00") << "503 alone is left";
    // Once more: 503 is not marked, so nothing is printed or billed.
    form->BtnImprime.UserClick();
    EXPECT_NE(h.dialogs.Texts().back().find("No hay ordenes marcadas"), std::string::npos) << h.dialogs.Texts().back();
    form->BtnGuardar.UserClick();
    form->BitBtn1.UserClick();
  });
  form->ShowModal();
  rpt::SetPrinterSubmit({});
  ASSERT_EQ(rpt::RecordedJobs().size(), 1u);
  const std::string text = rpt::RecordedJobs()[0].AllText();
  EXPECT_NE(text.find("501"), std::string::npos) << text;
  EXPECT_EQ(text.find("503"), std::string::npos) << text;
  EXPECT_EQ(Column("inv", "Num"), std::vector<std::string>{"503"});
  EXPECT_EQ(Column("Arinv", "NumFact"), std::vector<std::string>{"41"});
  EXPECT_EQ(Column("ARnum", "Invnum"), std::vector<std::string>{"41"});
  const auto arinv = custtest::RowsOf(data, "Arinv");
  ASSERT_EQ(arinv.size(), 1u);
  EXPECT_EQ(Cur(arinv[0].at("Total")), Cur("202")) << "101 + 101, as printed";
  EXPECT_EQ(custtest::RowsOf(data, "ARmde").at(0).at("AtencionA"),
            "Sra. Ana Mar\xc3\xad" "a de la Pe\xc3\xb1" "a Castro de Ram\xc3\xb3")
      << "cut at forty letters, the last one whole";
  moneycheck::ExpectMoneyAddsUp(data, before);
}

}  // namespace
