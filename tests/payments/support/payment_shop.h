#pragma once
// A shop with saved tickets, as the ticket save leaves them, for the tests
// of pick-up and payment (and for a whole-road test after them):
//   - each open ticket is a row of inv with its lines in invl, and a copy of
//     both in hist and histl (the history copy has no pick-up date yet);
//   - the day row of the ticket's date carries its sale and pieces;
//   - the system row, the Shift rows, the discount codes, the clients.
// Every table the main window, the pick-up and the payment forms open is
// made from the schema catalogue, so the real engine runs underneath.
//
//   paytest::Shop shop;                       // folder only
//   shop.tickets = {paytest::Ticket{1001, 5551234, "20.00", "1.40", "0.75"}};
//   shop.Make(data);                          // data: apptest::ShopData
//   paytest::Counter c;                       // headless window, signed in as "AA" rank 5
//   c.Deliver(1001) ...

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/schema.h"
#include "counter/counter_payments.h"
#include "counter/invoice_numbering.h"
#include "counter/pickup.h"
#include "payments/cobro1_form.h"
#include "platform/devices/spooler.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "engine/dataset/kdb_dataset_layer.h"  // kdb::Currency
#include "tests/app/support/shop_data.h"

namespace paytest {

using apptest::Row;
using apptest::Rows;

struct Line {
  int Numi = 1;
  std::string Desc = "Camisa";
  std::string Chrg = "2.00";
  std::string ExtLUpch = "0";
  int MenuNum = 1;
};

struct Ticket {
  int Num = 0;
  std::int64_t Pat = 0;  // the client: a telephone, ten digits do not fit 32 bits
  std::string Total = "0", Tax1 = "0", Tax2 = "0", Deposit = "0";
  int Toti = 1;
  int Toti2 = 0;
  std::string Conv;
  std::string Date = "2026-01-02";   // saved three days before the test's Monday
  std::string Ddate = "2026-01-06";  // due the next day
  int Pat2 = 0;
  std::string PatName = "Rivera, Ana";
  std::string Oper = "AA";
  std::string Route;
  // Its lines; none given, one "Camisa" charged the ticket's Total, so that
  // the lines make the Total as a saved ticket's do.
  std::vector<Line> Lines;
};

// The lines a ticket is stored with.
inline std::vector<Line> LinesOf(const Ticket& t) {
  if (!t.Lines.empty()) return t.Lines;
  Line l;
  l.Chrg = t.Total;
  return {l};
}

struct Client {
  std::int64_t Num = 0;  // the telephone: ten digits do not fit 32 bits
  int Num2 = 0;
  std::string LastNames = "Rivera";
  std::string FirstName = "Ana";
  std::string Balance = "0";
  std::string Statement;
};

inline Row TicketRow(const Ticket& t) {
  Row r = {{"Num", std::to_string(t.Num)}, {"Pat", std::to_string(t.Pat)},   {"Pat2", std::to_string(t.Pat2)},
           {"PatName", t.PatName},         {"Date", t.Date},                 {"Ddate", t.Ddate},
           {"Oper", t.Oper},               {"Total", t.Total},               {"Tax1", t.Tax1},
           {"Tax2", t.Tax2},               {"Deposit", t.Deposit},           {"Toti", std::to_string(t.Toti)},
           {"Toti2", std::to_string(t.Toti2)}, {"TimeIn", "10:00:00"},       {"Timeout", "17:00:00"},
           {"Wsid", "1"},                  {"Shift", "1"}};
  if (!t.Conv.empty()) r.push_back({"Conv", t.Conv});
  if (!t.Route.empty()) r.push_back({"Route", t.Route});
  return r;
}

// A line's stored total is its quantity times its unit charge, as the
// ticket save keeps it.
inline Row LineRow(int num, const Line& l) {
  const kdb::Currency ext = kdb::Currency::FromDouble(std::stod(l.Chrg)) * std::int64_t(l.Numi);
  return {{"Num", std::to_string(num)}, {"Numi", std::to_string(l.Numi)}, {"Desc", l.Desc},
          {"Chrg", l.Chrg},             {"Ext", ext.ToString()},          {"ExtLUpch", l.ExtLUpch},
          {"MenuNum", std::to_string(l.MenuNum)}, {"Taxable", "True"}};
}

struct Shop {
  std::vector<Ticket> tickets;        // open, saved
  std::vector<Ticket> delivered;      // only in the history, with DateP
  std::vector<Client> clients;
  Row system = {{"Name", "Tintoreria Sol"}, {"Add1", "Calle 1"}, {"Add2", "San Juan"}, {"InvoiceLetter", "7"},
                {"CashDrawer", "N"},       {"InvoiceForm", "R"}, {"Tax1", "0.07"},     {"Tax2", "0.0375"},
                {"Inv_Text9", "........................."}, {"Inv_Text6", "........."}};
  std::map<std::string, Rows> extra;  // other rows, by table

  void Make(apptest::ShopData& data) const {
    std::map<std::string, Rows> rows = extra;
    rows["system"] = {system};
    if (!rows.count("Oper")) rows["Oper"] = {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}};
    if (!rows.count("Shift"))
      for (int i = 1; i <= 10; ++i) rows["Shift"].push_back({{"Number", std::to_string(i == 1 ? 3 : i)}});
    if (!rows.count("Discount"))
      rows["Discount"] = {{{"Desc", "Empleado"}}, {{"Desc", "Sin Tax"}}, {{"Desc", "Promo"}}};
    if (!rows.count("SysINum")) rows["SysINum"] = {{{"InvNum", "5000"}}};
    if (!rows.count("SysNum")) rows["SysNum"] = {{{"ClientNum", "7000"}}};
    if (!rows.count("InvNumF6")) rows["InvNumF6"] = {{{"Num", "500"}}};
    std::map<std::string, int> dayPieces;
    std::map<std::string, std::string> daySale;
    for (const Ticket& t : tickets) {
      rows["inv"].push_back(TicketRow(t));
      rows["hist"].push_back(TicketRow(t));
      for (const Line& l : LinesOf(t)) {
        rows["invl"].push_back(LineRow(t.Num, l));
        rows["histl"].push_back(LineRow(t.Num, l));
      }
    }
    for (const Ticket& t : delivered) {
      Row r = TicketRow(t);
      r.push_back({"DateP", t.Date});
      rows["hist"].push_back(r);
    }
    for (const Client& c : clients)
      rows["pat"].push_back({{"Num", std::to_string(c.Num)},
                             {"Num2", std::to_string(c.Num2)},
                             {"LastNames", c.LastNames},
                             {"FirstName", c.FirstName},
                             {"Balance", c.Balance},
                             {"Statement", c.Statement},
                             {"DollarToDate", "0"},
                             {"DollarQuarter", "0"},
                             {"ActivityCount", "0"}});
    for (const char* name :
         {"inv", "invl", "pat", "hist", "histl", "system", "day", "PriceT", "PriceL", "ReportFile", "pcProduc",
          "LotNum", "RouteDeliv", "Birthday", "trans", "TransNI", "ARLi", "Attend", "EmailCli", "Oper",
          "Department", "Loyalty", "countpc", "SysINum", "SysNum", "InvNumF6", "Shift", "Discount", "Tag"}) {
      const app::TableSpec& t = app::TableOf(name);
      auto it = rows.find(t.name);
      data.With(t.name, it == rows.end() ? Rows{} : it->second);
    }
  }
};

// A saved ticket of client 5551234.
inline Ticket MakeTicket(int num, const std::string& total, const std::string& tax1,
                         const std::string& deposit = "0") {
  Ticket t;
  t.Num = num;
  t.Pat = 5551234;
  t.Total = total;
  t.Tax1 = tax1;
  t.Deposit = deposit;
  return t;
}

// A shop of client 5551234 and these tickets.
inline Shop ShopOf(std::vector<Ticket> tickets, const std::string& balance = "0", const std::string& statement = "") {
  Shop shop;
  shop.tickets = std::move(tickets);
  Client c;
  c.Num = 5551234;
  c.Balance = balance;
  c.Statement = statement;
  shop.clients = {c};
  return shop;
}

// Tickets from..to of client 5551234, each `total` + `tax1`.
inline Shop OpenTickets(int from, int to, const std::string& total = "10.00", const std::string& tax1 = "0.70") {
  std::vector<Ticket> tickets;
  for (int n = from; n <= to; ++n) tickets.push_back(MakeTicket(n, total, tax1));
  return ShopOf(tickets);
}

// Installs the counter's controllers and the payment forms once per process.
inline void InstallCounter() {
  static bool done = false;
  if (done) return;
  done = true;
  counter::TInvoiceNumbering::Install();
  counter::TPickup::Install();
  counter::TCounterPayments::Install();
  payments::RegisterPaymentForms();
}

template <class T>
T* ControllerOf(app::TPosF& pos) {
  for (const auto& c : pos.Controllers)
    if (auto* p = dynamic_cast<T*>(c.get())) return p;
  return nullptr;
}

// The main window, headless, with an operator signed in (the sign-in form
// belongs to the log-in work; the window's fields are set as it leaves them).
inline app::TPosF& OpenCounter(const std::string& oper = "AA", int rank = 5) {
  InstallCounter();
  auto& pos = ui::App().CreateForm<app::TPosF>();
  pos.Show();
  pos.OperatorHolder_ = oper;
  pos.OperRank = rank;
  pos.Label8.Caption = std::to_string(rank);
  pos.wwTBLInv->Cancel();
  pos.wwTBLInv->Append();
  return pos;
}

// Types a ticket number into the invoice field and leaves it (Tab), as the
// clerk does.
inline void TypeTicketNumber(app::TPosF& pos, int num) {
  pos.wwDBEInvNum.SetFocus();
  pos.Type(std::to_string(num));
  pos.PressKey(ui::vk::Tab);
}

// One row of a table, or none: the fields asked for, as text.
inline std::map<std::string, std::string> RowOf(apptest::ShopData& data, const std::string& table,
                                                const std::string& keyField, int key,
                                                const std::vector<std::string>& fields) {
  kdb::TKDBTable& t = data.Open(table);
  std::map<std::string, std::string> out;
  if (t.Locate(keyField, kdb::TKDBVariant::Integer(key), 0))
    for (const std::string& f : fields) out[f] = t.FieldByName(f).AsString();
  t.Close();
  return out;
}

inline int CountRows(apptest::ShopData& data, const std::string& table) {
  kdb::TKDBTable& t = data.Open(table);
  const int n = t.RecordCount();
  t.Close();
  return n;
}

// A test with a headless window on a data folder; a case of a table of
// cases takes a fresh folder (one at a time in a process: the forms on the
// old one are freed first).
class CounterTest : public ::testing::Test {
 protected:
  apptest::ShopData& Fresh() {
    ui::App().FreeForms();
    owned.reset();
    owned = std::make_unique<apptest::ShopData>();
    return *owned;
  }
  // Makes the shop in the current folder and opens the window on it.
  app::TPosF& Open(const Shop& shop, const std::string& oper = "AA", int rank = 5) {
    shop.Make(*owned);
    pos = &OpenCounter(oper, rank);
    return *pos;
  }
  // The shop's printers take every job (a printer port that swallows it),
  // for tests whose forms print on the way but look at something else.
  void PrintersTakeEverything() {
    devices::SetSpooler(std::make_unique<devices::DeviceSpooler>("/dev/null"));
    spooler_ = true;
  }
  void TearDown() override {
    ui::App().FreeForms();
    if (spooler_) devices::SetSpooler(nullptr);
    for (const auto& p : h.Problems()) ADD_FAILURE() << p;
  }
  ui::ScopedHeadless h;
  std::unique_ptr<apptest::ShopData> owned;
  apptest::ShopData& data = Fresh();
  app::TPosF* pos = nullptr;

 private:
  bool spooler_ = false;
};

}  // namespace paytest
