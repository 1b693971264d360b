// A whole day at the counter and its close: two workstations (real
// processes on one data folder) take payments in cash, cheque, cards and on
// account, a prepayment and a paid-out, and one changes its shift; then the
// drawer is counted and the day closed. Every figure is checked against
// the amounts worked out by hand below; the reports are read back from
// their PDFs with pdftotext, and the day mail is received over TLS.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <regex>
#include <string>
#include <unistd.h>

#include "app/shifts.h"
#include "payments/cash_out.h"
#include "payments/count.h"
#include "payments/end_of_day.h"
#include "payments/end_of_day_reports.h"
#include "payments/dayend_templates.h"
#include "payments/posting.h"
#include "payments/recl.h"
#include "tests/app/support/shop_data.h"
#include "tests/payments/support/money_check.h"
#include "tests/payments/support/payment_shop.h"
#include "tests/payments/support/pdf_text.h"
#include "tests/platform/devices/support/script_server.h"
#include "tests/support/kdb_test_support.h"

namespace {

namespace fs = std::filesystem;
using kdb::Currency;
using payments::AmountText;

const char* kRole = "--dayend-workstation";
const double kDayEndToday = 46027;  // Monday 2026-01-05
const double kNoon = 0.5;

Currency M(const std::string& s) { return Currency::FromDouble(std::stod(s)); }

// The child: one workstation on the folder read first, then its number,
// shift and operator ("1 AA"). Commands, each answered "ok" or "error ...":
//   pay N METHOD PAID BALANCE     a full payment at pick-up
//   prepay N METHOD PAID BALANCE  a deposit on an open ticket
//   cashout AMOUNT DESCRIPTION    a paid-out
//   shift N                       the shift change dialog's OK with N
//   payrun FROM TO PAID           cash payments of tickets FROM..TO in turn
//   closerun N                    the day's close posts its figures N times
void RunWorkstation() {
  std::string folder, who;
  std::getline(std::cin, folder);
  std::getline(std::cin, who);
  std::istringstream w(who);
  int wsid = 0;
  std::string oper;
  w >> wsid >> oper;
  apptest::ShopData data(folder);
  kdb::TKDBDatabase& db = data.Database();
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream cmd(line);
    std::string verb;
    cmd >> verb;
    try {
      const int shift = app::WorkstationShift(db, true, wsid);
      if (verb == "pay" || verb == "prepay") {
        payments::PaymentInput in;
        std::string paid, balance;
        cmd >> in.InvNum >> in.PayMethod >> paid >> balance;
        in.Paid = M(paid);
        in.Balance = M(balance);
        in.Oper = oper;
        in.Wsid = wsid;
        in.Shift = shift;
        in.Client = app::ClientKey{5551234, 0};
        in.Today = kDayEndToday;
        in.TimeOfDay = kNoon;
        if (verb == "pay") payments::PostFullPayment(db, in);
        else payments::PostPrepayment(db, in);
      } else if (verb == "cashout") {
        std::string amount, desc;
        cmd >> amount;
        std::getline(cmd >> std::ws, desc);
        payments::PostCashOut(db, {desc, M(amount), "ab", oper, wsid, shift, kDayEndToday, kNoon});
      } else if (verb == "payrun") {
        int from = 0, to = 0;
        std::string paid;
        cmd >> from >> to >> paid;
        for (int n = from; n <= to; ++n) {
          payments::PaymentInput in;
          in.InvNum = n;
          in.PayMethod = payments::kCash;
          in.Paid = in.Balance = M(paid);
          in.Oper = oper;
          in.Wsid = wsid;
          in.Shift = shift;
          in.Client = app::ClientKey{5551234, 0};
          in.Today = kDayEndToday;
          in.TimeOfDay = kNoon;
          payments::PostFullPayment(db, in);
        }
      } else if (verb == "closerun") {
        int times = 0;
        cmd >> times;
        for (int i = 0; i < times; ++i) {
          payments::PostDayFigures(db, kDayEndToday);
          payments::PostPaymentSplit(db, kDayEndToday);
        }
      } else if (verb == "shift") {
        int n = 0;
        cmd >> n;
        payments::SetWorkstationShift(db, true, wsid, n);
      }
      std::cout << "ok" << std::endl;
    } catch (const std::exception& e) {
      std::cout << "error " << e.what() << std::endl;
    }
  }
}

struct Dispatch {
  Dispatch() {
    if (kdbtest::StartedAs(kRole)) {
      class Env : public ::testing::Environment {
        void SetUp() override {
          RunWorkstation();
          std::cout.flush();
          ::_exit(0);
        }
      };
      ::testing::AddGlobalTestEnvironment(new Env);
    }
  }
} dispatch;

std::string Pdftotext(const std::string& pdf) { return paytest::PdfText(pdf); }


// Tickets of today, each `total` + `tax1`, of operator AA or BB.
paytest::Shop FixtureShop() {
  paytest::Shop shop;
  struct T {
    int num;
    const char *total, *tax, *oper;
  } tickets[] = {{1001, "20.00", "1.40", "AA"}, {1002, "10.00", "0.70", "AA"}, {1003, "30.00", "2.10", "BB"},
                 {1004, "10.00", "0.70", "BB"}, {1005, "15.00", "1.05", "AA"}, {1006, "5.00", "0.35", "BB"},
                 {1007, "8.00", "0.56", "AA"},  {1008, "4.00", "0.28", "BB"}};
  for (const T& t : tickets) {
    paytest::Ticket k = paytest::MakeTicket(t.num, t.total, t.tax);
    k.Date = "2026-01-05";
    k.Oper = t.oper;
    shop.tickets.push_back(k);
  }
  paytest::Client c;
  c.Num = 5551234;
  c.Statement = "S";  // an account client: the unpaid rest goes on account
  shop.clients = {c};
  shop.system.push_back({"PrintInvOnTop", "Y"});
  shop.system.push_back({"Inv_Text8", "gerente@example.com; dueno@example.com"});
  return shop;
}

class DayEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    FixtureShop().Make(data);
    data.With("Log").With("CashOut").With("CountCC");
  }
  kdb::TKDBDatabase& db() { return data.Database(); }
  apptest::ShopData data;
};

// The day as the two workstations leave it. Hand-computed:
//   cash     21.40 (1001) + 5.00 (1005, deposit) + 8.56 (1007)   = 34.96
//   cheque   10.70 (1002)
//   Visa     32.10 (1003); card present 4.28 (1008)               = 36.38 in cards
//   debit     5.35 (1006)
//   account   0.00 paid, 10.70 credit (1004)
//   journal  87.39 in all; tax1 1.40+0.70+1.05+2.10+0.70+0.35+0.56+0.28 = 7.14
//   paid-out 12.50 by workstation 1
void RunFixtureDay(apptest::ShopData& data) {
  kdbtest::ScriptedChild a(kRole), b(kRole);
  kdbtest::WaitReady(a, data.Folder() + "\n1 AA");
  kdbtest::WaitReady(b, data.Folder() + "\n2 BB");
  const std::pair<kdbtest::ScriptedChild*, const char*> steps[] = {
      {&a, "pay 1001 0 21.40 21.40"},  {&b, "pay 1003 4 32.10 32.10"}, {&a, "pay 1002 5 10.70 10.70"},
      {&b, "pay 1004 0 0 10.70"},      {&a, "prepay 1005 0 5.00 16.05"}, {&b, "pay 1006 1 5.35 5.35"},
      {&a, "cashout 12.50 gas station"}, {&a, "shift 4"},                {&a, "pay 1007 0 8.56 8.56"},
      {&b, "pay 1008 6 4.28 4.28"}};
  for (const auto& [child, command] : steps) ASSERT_EQ(child->Command(command), "ok") << command;
}

// The day's close posts its figures while another workstation takes
// payments: each posting reads the journal inside the transaction that
// writes the day row, so a payment committed meanwhile is never written
// over. Once both are done the day row holds every payment.
TEST(DayEndWorkstations, TheClosePostsWhilePaymentsComeInAndLosesNone) {
  apptest::ShopData data;
  paytest::Shop shop;
  for (int n = 2001; n <= 2160; ++n) {
    paytest::Ticket t = paytest::MakeTicket(n, "1.00", "0");
    t.Date = "2026-01-05";
    shop.tickets.push_back(t);
  }
  paytest::Client c;
  c.Num = 5551234;
  shop.clients = {c};
  shop.system.push_back({"PrintInvOnTop", "Y"});
  shop.Make(data);
  kdbtest::ScriptedChild counter(kRole), office(kRole);
  kdbtest::WaitReady(counter, data.Folder() + "\n1 AA");
  kdbtest::WaitReady(office, data.Folder() + "\n2 GG");
  // Four rounds of 40 payments, the close posting 20 times meanwhile; after
  // each round the day row holds every payment made so far.
  for (int round = 0; round < 4; ++round) {
    const int from = 2001 + 40 * round;
    counter.Send("payrun " + std::to_string(from) + " " + std::to_string(from + 39) + " 1.00");
    office.Send("closerun 20");
    ASSERT_EQ(office.Receive(), "ok");
    ASSERT_EQ(counter.Receive(), "ok");
    const std::string paid = AmountText(M(std::to_string(40 * (round + 1))));
    const payments::TenderSplit journal = payments::SplitOf(payments::JournalOf(data.Database(), kDayEndToday));
    ASSERT_EQ(AmountText(journal.Total), paid);
    const auto row = payments::DayRowOf(data.Database(), kDayEndToday);
    std::map<std::string, std::string> day(row.begin(), row.end());
    EXPECT_EQ(AmountText(M(day["TotDollarIn"])), paid) << "round " << round;
    EXPECT_EQ(AmountText(M(day["Cash"])), paid) << "round " << round;
    EXPECT_EQ(day["CliOut"], std::to_string(40 * (round + 1)));
    moneycheck::ExpectMoneyAddsUp(data);
  }
}

TEST_F(DayEnd, AWholeDayCountsClosesAndReportsToTheCent) {
  RunFixtureDay(data);
  moneycheck::ExpectMoneyAddsUp(data);
  // What the journal took, by tender.
  const payments::TenderSplit split = payments::SplitOf(payments::JournalOf(db(), kDayEndToday));
  EXPECT_EQ(AmountText(split.Cash), "34.96");
  EXPECT_EQ(AmountText(split.Check), "10.70");
  EXPECT_EQ(AmountText(split.CreditCard()), "36.38");
  EXPECT_EQ(AmountText(split.Debit), "5.35");
  EXPECT_EQ(AmountText(split.Prepaid), "5.00");
  EXPECT_EQ(AmountText(split.Total), "87.39");
  EXPECT_EQ(AmountText(split.Tax1), "7.14");
  // The screen figures.
  const payments::DayFigures fig = payments::RecalculateDay(db(), kDayEndToday);
  EXPECT_EQ(AmountText(fig.Cobrado), "82.39");
  EXPECT_EQ(AmountText(fig.Prepagado), "5.00");
  EXPECT_EQ(AmountText(fig.TotPagado), "87.39");
  EXPECT_EQ(AmountText(fig.NoCobrado), "10.70");
  // The workstation's shift moved; the other's did not.
  EXPECT_EQ(app::WorkstationShift(db(), true, 1), 4);
  EXPECT_EQ(app::WorkstationShift(db(), true, 2), 2);

  // The drawer count, all operators, every shift and terminal. The drawer
  // started with 50.00 and holds 50.00 + 34.96 - 12.50 = 72.46 in cash.
  std::array<long long, 13> counts{};
  counts[4] = 3;   // 3 x 20
  counts[5] = 1;   // 1 x 10
  counts[7] = 2;   // 2 x 1
  counts[9] = 1;   // 0.25
  counts[10] = 2;  // 0.20
  counts[12] = 1;  // 0.01
  const Currency I = M("50"), R = M("12.50");
  const payments::CountTotals k = payments::ComputeCount(counts, I, R, Currency());
  EXPECT_EQ(AmountText(k.Bills), "72.00");
  EXPECT_EQ(AmountText(k.Coins), "0.46");
  EXPECT_EQ(AmountText(k.Neto), "34.96");
  for (const auto& [amount, type] : std::vector<std::pair<const char*, const char*>>{
           {"10.70", "1"}, {"32.10", "4"}, {"4.28", "4"}, {"5.35", "5"}})
    apptest::ShopData::Append(data.Open("CountCC"), {{"TotalP", amount}, {"PayW", type}});
  const payments::VoucherSums v = payments::SumVouchers(payments::VouchersOf(db()));
  EXPECT_EQ(AmountText(v.S), "52.43");
  EXPECT_EQ(AmountText(v.Sq), "10.70");
  payments::CountScope all;
  all.OperatorPrint = false;
  const payments::JournalSums j = payments::CountJournal(db(), kDayEndToday, all);
  EXPECT_EQ(AmountText(j.W), "12.50");
  const payments::CountReportFigures cells = payments::CountCells(j, k, I, R, Currency(), v, false);
  const char* expected[][3] = {{"Retiro", "12.50", "12.50"},
                               {"Efectivo", "22.46", "22.46"},
                               {"Tarjeta", "41.73", "41.73"},
                               {"Cheques", "10.70", "10.70"},
                               {"Totals", "87.39", "87.39"}};
  ASSERT_EQ(cells.Lines.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cells.Lines[i].Name, expected[i][0]);
    EXPECT_EQ(AmountText(cells.Lines[i].Computer), expected[i][1]) << expected[i][0];
    EXPECT_EQ(AmountText(cells.Lines[i].Drawer), expected[i][2]) << expected[i][0];
    EXPECT_EQ(AmountText(cells.Lines[i].Difference), "0.00") << expected[i][0];
  }
  EXPECT_EQ(AmountText(cells.OverShort), "0.00");
  // The operator print of AA on workstation 1: AA's own rows only.
  payments::CountScope aa;
  aa.Oper = "AA";
  const payments::JournalSums ja = payments::CountJournal(db(), kDayEndToday, aa);
  EXPECT_EQ(AmountText(ja.Jc), "34.96");
  EXPECT_EQ(AmountText(ja.Jq), "10.70");
  EXPECT_EQ(AmountText(ja.Jt), "45.66");
  EXPECT_EQ(AmountText(ja.T), "45.66");
  EXPECT_EQ(payments::RecordCountPrint(db(), kDayEndToday, "AA", 1, 4, kNoon), 1);
  EXPECT_EQ(payments::RecordCountPrint(db(), kDayEndToday, "AA", 1, 4, kNoon), 2);

  // The end of day: the reports post the split into the day row first.
  kdbtest::TempDir out;
  payments::DayReportOptions o;
  o.Date = kDayEndToday;
  o.PrintDate = kDayEndToday;
  o.Folder = out.Path();
  const std::vector<std::string> files = payments::RunDayReports(db(), o);
  ASSERT_EQ(files.size(), 7u);
  kdb::TKDBTable& day = data.Open("day");
  ASSERT_TRUE(day.Locate("Date", kdb::TKDBVariant::DateTime(kDayEndToday), 0));
  const std::pair<const char*, const char*> dayRow[] = {{"Cash", "45.66"},       {"ATM", "5.35"},
                                                        {"CreditCard", "36.38"}, {"Prepaid", "5.00"},
                                                        {"Tax1", "7.14"},        {"TotDollarIn", "82.39"},
                                                        {"Credit", "10.70"}};
  for (const auto& [f, value] : dayRow) EXPECT_EQ(AmountText(day.FieldByName(f).AsCurrency()), value) << f;
  // The tender fields add up to what the journal took.
  EXPECT_EQ(AmountText(day.FieldByName("Cash").AsCurrency() + day.FieldByName("ATM").AsCurrency() +
                      day.FieldByName("CreditCard").AsCurrency()),
            "87.39");
  day.Close();

  const std::string summary = Pdftotext(files[0]);
  EXPECT_NE(summary.find("Resumen De Dia"), std::string::npos) << summary;
  EXPECT_NE(summary.find("45.66"), std::string::npos) << summary;
  EXPECT_NE(summary.find("36.38"), std::string::npos) << summary;
  EXPECT_NE(summary.find("TOTAL 87.39"), std::string::npos) << summary;
  const std::string detail = Pdftotext(files[1]);
  EXPECT_NE(detail.find("Efectivo 34.96 Cheques 10.70 Targeta 36.38 ATM 5.35"), std::string::npos) << detail;
  EXPECT_NE(detail.find("Pay 87.39"), std::string::npos) << detail;
  const std::string byOper = Pdftotext(files[2]);
  EXPECT_NE(byOper.find("45.66"), std::string::npos) << byOper;  // AA
  EXPECT_NE(byOper.find("41.73"), std::string::npos) << byOper;  // BB
  const std::string sales = Pdftotext(files[3]);
  EXPECT_NE(sales.find("Total 102.00"), std::string::npos) << sales;
  const std::string journal = Pdftotext(files[4]);
  EXPECT_NE(journal.find("Visa"), std::string::npos) << journal;
  EXPECT_NE(journal.find("Pay 87.39"), std::string::npos) << journal;
  // Each column reads on its own: the credit is never run into the operator.
  const std::regex runTogether("[0-9]\\.[0-9][0-9][A-Za-z]");
  EXPECT_FALSE(std::regex_search(journal, runTogether)) << journal;
  EXPECT_NE(journal.find(" 0.00 AA "), std::string::npos) << journal;
  const std::string reduced = Pdftotext(files[5]);
  EXPECT_FALSE(std::regex_search(reduced, runTogether)) << reduced;
  const std::string shifts = Pdftotext(files[6]);
  EXPECT_NE(shifts.find("Total $87.39"), std::string::npos) << shifts;

  // A manager corrects the cheque of 1002 to Visa: the journal gains rows,
  // loses none, and still adds up.
  int cheque = 0;
  for (const payments::JournalRow& r : payments::JournalOf(db(), kDayEndToday))
    if (r.InvNum == 1002) cheque = r.RecNum;
  ASSERT_NE(cheque, 0);
  const int before = paytest::CountRows(data, "trans");
  EXPECT_THROW(payments::CorrectPaymentType(db(), {cheque, payments::kTypeVisa, 3, kNoon}), payments::ERankTooLow);
  EXPECT_EQ(paytest::CountRows(data, "trans"), before);
  EXPECT_TRUE(payments::CorrectPaymentType(db(), {cheque, payments::kTypeVisa, 4, kNoon}));
  EXPECT_EQ(paytest::CountRows(data, "trans"), before + 2);
  const auto rows = payments::JournalOf(db(), kDayEndToday);
  Currency pay, tender;
  for (const payments::JournalRow& r : rows) {
    pay += r.Pay;
    tender += r.Cash + r.Card;
    EXPECT_EQ(r.Cash + r.Card, r.Pay) << r.InvNum;
    EXPECT_EQ(r.CardType == 0 ? r.Card : r.Cash, Currency()) << r.InvNum;
  }
  EXPECT_EQ(AmountText(pay), "87.39");
  EXPECT_EQ(AmountText(tender), "87.39");
  const payments::TenderSplit after = payments::PostPaymentSplit(db(), kDayEndToday);
  EXPECT_EQ(AmountText(after.DrawerCash()), "34.96");
  EXPECT_EQ(AmountText(after.CreditCard()), "47.08");
  EXPECT_EQ(AmountText(after.Total), "87.39");
  EXPECT_EQ(AmountText(payments::RecalculateDay(db(), kDayEndToday).Prepagado), "5.00");
  moneycheck::ExpectMoneyAddsUp(data);

  // "Cuadre = 1": every workstation back to shift 1, the journal's shift row.
  EXPECT_EQ(payments::ResetShifts(db(), true, 1, "AA", kDayEndToday, kNoon), 4);
  for (int ws = 1; ws <= 10; ++ws) EXPECT_EQ(app::WorkstationShift(db(), true, ws), 1) << ws;
  bool shiftRow = false;
  for (const payments::JournalRow& r : payments::JournalOf(db(), kDayEndToday))
    if (r.InvNum == 9999999) shiftRow = r.Type == "S" && r.Shift == 4 && r.Wsid == 1 && r.Pay == Currency();
  EXPECT_TRUE(shiftRow);
  moneycheck::ExpectMoneyAddsUp(data);
}

}  // namespace

namespace {

// aiosmtpd on loopback with implicit TLS and a certificate made for the
// run; each message is kept with its recipients, sender, subject and the
// attachments under their names.
const char* kSmtp = R"PY(
import sys, os, ssl, socket, signal, email, email.policy
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult
cert, key, out = sys.argv[1:4]
class Handler:
    async def handle_DATA(self, server, session, envelope):
        n = len([f for f in os.listdir(out) if f.endswith('.rcpt')])
        msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
        d = os.path.join(out, 'msg%d' % n); os.mkdir(d)
        for part in msg.iter_attachments():
            with open(os.path.join(d, os.path.basename(part.get_filename())), 'wb') as f:
                f.write(part.get_content())
        with open(os.path.join(out, 'msg%d.subject' % n), 'w') as f:
            f.write(str(msg['subject']) + '|' + str(msg['from']) + '|' + msg.get_body(('plain',)).get_content())
        with open(os.path.join(out, 'msg%d.rcpt' % n), 'w') as f:
            f.write(','.join(envelope.rcpt_tos) + '|' + envelope.mail_from)
        return '250 OK'
def auth(server, session, envelope, mechanism, data):
    return AuthResult(success=(data.login == b'tienda@example.com' and data.password == b'secret'))
s = socket.socket(); s.bind(('127.0.0.1', 0)); port = s.getsockname()[1]; s.close()
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(cert, key)
c = Controller(Handler(), hostname='127.0.0.1', port=port, authenticator=auth, ssl_context=ctx,
               auth_require_tls=False)
c.start()
print(port, flush=True)
signal.pause()
)PY";

std::string ReadBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST_F(DayEnd, TheDayMailCarriesEveryReportOverTls) {
  RunFixtureDay(data);
  kdbtest::TempDir certs, inbox, out;
  const std::string cert = devtest::MakeCertificate(certs.Path(), "IP:127.0.0.1");
  devtest::ScriptServer smtp(kSmtp, {cert, certs.File("cert-key.pem"), inbox.Path()});
  payments::DayReportOptions o;
  o.Date = kDayEndToday;
  o.PrintDate = kDayEndToday;
  o.Folder = out.Path();
  // The day's reports on the screen first, from the stored layouts: what
  // the mail carries must show the same texts.
  {
    kdb::TKDBTable& rf = data.Open("ReportFile");
    payments::StoreDayEndReportTemplates(rf);
    rf.Close();
  }
  rpt::SetPreviewShow(nullptr);  // no screen here: shown reports are recorded
  rpt::ClearRecordedJobs();
  payments::ShowDayReports(db(), o);
  {  // the journal list and the shift totals have their own buttons
    const auto rf = payments::OpenReportFile(db());
    payments::ShowListReport(db(), payments::JournalListReport(db(), kDayEndToday, o.Filter, false), rf.get());
    payments::ShowListReport(db(), payments::DayShiftTotalsReport(db(), kDayEndToday, o.Workstation), rf.get());
  }
  // On the screen: EODRep1 .. 4, 6, then 5 and 7.
  const std::vector<rpt::RecordedJob> screen = rpt::RecordedJobs();
  ASSERT_EQ(screen.size(), 7u);
  std::vector<rpt::RecordedJob> shown;
  for (int i : {0, 1, 2, 3, 5, 4, 6}) shown.push_back(screen[std::size_t(i)]);
  const std::vector<std::string> files = payments::RunDayReports(db(), o);
  payments::DayMail mail;
  mail.Server.Host = "127.0.0.1";
  mail.Server.Port = smtp.Port();
  mail.Server.Mode = devices::MailServer::ImplicitTls;
  mail.Server.UserName = "tienda@example.com";
  mail.Server.Password = "secret";
  mail.Server.CaFile = cert;
  mail.Server.TotalTimeoutMs = 15000;
  mail.FromAddress = "tienda@example.com";
  mail.ShopName = "Tintoreria Sol";
  mail.Add1 = "Calle 1";
  mail.Recipients = "gerente@example.com; dueno@example.com";
  payments::SendDayMail(mail, kDayEndToday, files);
  const fs::path in(inbox.Path());
  EXPECT_EQ(ReadBytes(in / "msg0.rcpt"), "gerente@example.com,dueno@example.com|tienda@example.com");
  EXPECT_EQ(ReadBytes(in / "msg0.subject"),
            "Manager Report 05/01/2026|Tintoreria Sol <tienda@example.com>|Manager Report Calle 1\n");
  ASSERT_EQ(files.size(), 7u);
  for (const std::string& f : files) {
    const fs::path got = in / "msg0" / fs::path(f).filename();
    ASSERT_TRUE(fs::exists(got)) << got;
    EXPECT_EQ(ReadBytes(got), ReadBytes(f)) << got;
  }
  EXPECT_NE(Pdftotext((in / "msg0" / "EODRep1.pdf").string()).find("TOTAL 87.39"), std::string::npos);
  ASSERT_EQ(shown.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(shown[i].Device, "Screen");
    const std::string mailed = Pdftotext((in / "msg0" / fs::path(files[i]).filename()).string());
    ASSERT_FALSE(mailed.empty()) << files[i];
    int texts = 0;
    for (const auto& page : shown[i].Pages)
      for (const std::string& text : page) {
        std::string one;  // blanks made one, as the PDF's text reads
        for (char c : text)
          if (!(c == ' ' && !one.empty() && one.back() == ' ')) one += c;
        if (one.empty()) continue;
        ++texts;
        EXPECT_NE(mailed.find(one), std::string::npos) << files[i] << ": \"" << one << "\" not in\n" << mailed;
      }
    EXPECT_GT(texts, 3) << files[i];
  }

  // A server whose certificate is not trusted gets nothing, and says so.
  payments::DayMail untrusted = mail;
  untrusted.Server.CaFile.clear();
  EXPECT_THROW(payments::SendDayMail(untrusted, kDayEndToday, files), devices::MailError);
  EXPECT_FALSE(fs::exists(in / "msg1.rcpt"));
}

}  // namespace
