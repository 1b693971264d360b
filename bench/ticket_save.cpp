// Saving a ticket through the main window (headless) into a shared data
// folder, on a small history and on a large one: the save must not cost
// more as the shop's history grows.
//
//   ticket_save [--small] [--runs N] [--keep DIR]
//
// Set-ups compared (alike but for their history): a data folder built from
// the catalogue, opened shared (as every workstation opens it), with
//   small: 1,000 saved tickets and 10,000 history lines
//   large: 100,000 saved tickets and 1,000,000 history lines
// (--small: 100 / 1,000 and 1,000 / 10,000, to check that it runs). Each run
// puts a ten-line ticket in hand as the pads leave it and presses "&Guardar
// F10" with "OK sin Tags" answered; the time is the press, from the click
// to the next blank ticket (transaction, invoice, journal, day row, history
// copy, promised pieces). Medians of N runs per set-up, after one warm-up.
// Goal: the large set-up's median under 25 ms and no more than 1.5 times
// the small one's.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/schema.h"
#include "bench/bench_stats.h"
#include "counter/save_ticket.h"
#include "payments/save_dialog.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"
#include "tests/app/support/shop_data.h"

namespace {

struct Sizes {
  int tickets, lines;
};

// The history: `tickets` saved tickets of lines/tickets lines each, written
// through exclusive table components (the fill is not what is measured).
void FillHistory(apptest::ShopData& data, const Sizes& s) {
  const int perTicket = s.lines / s.tickets;
  for (const char* name : {"hist", "histl"}) {
    kdb::TKDBTable& t = data.Table(name);
    t.SetExclusive(true);
    t.Open();
    if (std::string(name) == "hist") {
      for (int n = 1; n <= s.tickets; ++n) {
        t.Append();
        t.FieldByName("Num").SetAsInteger(n);
        t.FieldByName("Pat").SetAsInteger(7870000 + n % 5000);
        t.FieldByName("Date").SetAsString("2025-06-01");
        t.FieldByName("Ddate").SetAsString("2025-06-03");
        t.FieldByName("Total").SetAsString("25.50");
        t.FieldByName("DateP").SetAsString("2025-06-04");
        t.Post();
      }
    } else {
      for (int n = 1; n <= s.tickets; ++n)
        for (int i = 0; i < perTicket; ++i) {
          t.Append();
          t.FieldByName("Num").SetAsInteger(n);
          t.FieldByName("Numi").SetAsInteger(1);
          t.FieldByName("Desc").SetAsString("Camisa");
          t.FieldByName("Chrg").SetAsString("2.55");
          t.FieldByName("ExtLUpch").SetAsString("2.55");
          t.FieldByName("MenuNum").SetAsInteger(1);
          t.FieldByName("Dist").SetAsInteger(2);
          t.FieldByName("Totpc1").SetAsInteger(1);
          t.Post();
        }
    }
    t.Close();
    t.SetExclusive(false);
  }
}

void MakeFolder(apptest::ShopData& data, const Sizes& s) {
  data.With("system", {{{"Name", "Tintoreria"}, {"TagSubrutine", "P"}, {"Tax1", "0.07"}, {"Inv_Text9", "."}}})
      .With("pat", {{{"Num", "7871234"}, {"LastNames", "Rivera"}}})
      .With("Oper", {{{"Code", "AA"}, {"Password", "X"}, {"Number", "5"}}})
      .With("Shift", {{{"Number", "1"}}});
  for (const char* name : {"inv", "invl", "hist", "histl", "day", "PriceT", "PriceL", "ReportFile", "pcProduc", "LotNum",
                           "RouteDeliv", "Birthday", "trans", "Attend", "EmailCli", "Department", "Loyalty", "countpc",
                           "RouteCl"})
    data.With(app::TableOf(name).name);
  FillHistory(data, s);
}

double SaveOnce(app::TPosF& pos, ui::ScopedHeadless& h, int num) {
  pos.OperatorHolder_ = "AA";
  pos.wwDBEOperator.Text = "AA";
  pos.wwTBLPat->First();
  kdb::TKDBTable& inv = *pos.wwTBLInv;
  if (inv.State() != kdb::dsInsert) inv.Append();
  inv.FieldByName("Num").SetAsInteger(num);
  pos.wwDBECliNum.Text = "7871234";
  kdb::TKDBTable& invl = *pos.wwTblInvL;
  for (int i = 0; i < 10; ++i) {
    invl.Append();
    invl.FieldByName("Num").SetAsInteger(num);
    invl.FieldByName("Numi").SetAsInteger(1 + i % 3);
    invl.FieldByName("Desc").SetAsString("Pantalon");
    invl.FieldByName("Chrg").SetAsString("4.25");
    invl.FieldByName("ExtLUpch").SetAsString("4.00");
    invl.FieldByName("MenuNum").SetAsInteger(3);
    invl.FieldByName("Dist").SetAsInteger(i % 4);
    invl.FieldByName("Totpc1").SetAsInteger(1);
    invl.Post();
  }
  pos.wwDbdatet.DateTime = ui::MakeDateTime(2026, 1, 7);
  pos.Button2.Enabled = true;
  h.driver.OnModal("TSaveInvF", [](ui::Form& f) { static_cast<payments::TSaveInvF&>(f).BitBtn4.UserClick(); });
  const auto start = std::chrono::steady_clock::now();
  pos.Button2.UserClick();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (pos.Label19.Caption() != "ll") {
    std::cerr << "the save stopped at \"" << pos.Label19.Caption() << "\"\n";
    std::exit(1);
  }
  return ms;
}

double Measure(const Sizes& s, int runs, const std::string& keep) {
  ui::ScopedHeadless h;
  h.dialogs.AcknowledgeMessages();
  const auto t0 = std::chrono::steady_clock::now();
  apptest::ShopData data;
  MakeFolder(data, s);
  const double fillS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  auto& pos = ui::App().CreateForm<app::TPosF>();
  pos.Show();
  SaveOnce(pos, h, s.tickets + 1);  // warm-up
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) times.push_back(SaveOnce(pos, h, s.tickets + 2 + r));
  ui::App().FreeForms();
  const double median = bench::Median(times);
  std::printf("%-6d tickets %-8d history lines   save %7.2f ms  spread %3.0f%%   (folder filled in %.1f s)\n",
              s.tickets, s.lines, median, bench::Spread(times), fillS);
  if (!keep.empty()) std::filesystem::copy(data.Folder(), keep + "/" + std::to_string(s.lines),
                                           std::filesystem::copy_options::recursive);
  return median;
}

}  // namespace

int main(int argc, char** argv) {
  bool small = false;
  int runs = 15;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--small") small = true;
    else if (a == "--runs" && i + 1 < argc) runs = std::stoi(argv[++i]);
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
  }
  counter::TSaveTicket::Install();
  const Sizes few = small ? Sizes{100, 1000} : Sizes{1000, 10000};
  const Sizes many = small ? Sizes{1000, 10000} : Sizes{100000, 1000000};
  std::printf("a ten-line ticket saved through the main window, headless, median of %d runs\n", runs);
  std::printf("set-up: data folder opened shared, built from the catalogue, differing only in its history\n");
  const double a = Measure(few, runs, keep);
  const double b = Measure(many, runs, keep);
  std::printf("ratio large/small %.2f   goal: large under 25 ms: %s, ratio at most 1.5: %s\n", b / a,
              b < 25 ? "met" : "NOT met", b / a <= 1.5 ? "met" : "NOT met");
  return 0;
}
