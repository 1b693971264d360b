// Pick-up with a full cash payment on a large shop: find the ticket by its
// number, post the payment and deliver it (journal, history copy with its
// pick-up date, lines deleted, client, day row, ticket out of the open
// tickets: one transaction), on a folder of 100,000 open tickets (each with
// its history copy and 3 lines) and 1,000,000 history lines. Goal: under
// 25 ms per pick-up (median).
//
// Both measures run in one process on the same folder, one after the
// other: "find" is the look-up alone (the part every pick-up pays whatever
// it posts), "pickup" the whole of it. Each run takes 40 tickets spread
// over the folder; the medians of 5 runs are printed.
//
//   ticket_pickup [tickets] [historyLines]     defaults 100000 1000000

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/schema.h"
#include "bench/bench_data_module.h"
#include "bench/bench_stats.h"
#include "payments/posting.h"

namespace {

using Clock = std::chrono::steady_clock;

kdb::TKDBTable& Table(bench::DataModule& dm, const char* name) {
  auto* t = new kdb::TKDBTable(dm.module.get());
  t->SetDatabaseName("vovovovav");
  t->SetTableName(name);
  return *t;
}

void Fill(bench::DataModule& dm, int tickets, int historyLines) {
  for (const char* name : {"inv", "invl", "hist", "histl", "trans", "TransNI", "ARLi", "pat", "day", "Shift"})
    app::CreateTableFrom(app::TableOf(name), Table(dm, name));
  kdb::TKDBTable& pat = Table(dm, "pat");
  pat.Open();
  for (int c = 0; c < 1000; ++c) {
    pat.Append();
    pat.FieldByName("Num").SetAsInteger(5550000 + c);
    pat.FieldByName("LastNames").SetAsString("Cliente " + std::to_string(c));
    pat.FieldByName("Balance").SetAsCurrency(kdb::Currency());
    pat.Post();
  }
  kdb::TKDBTable& inv = Table(dm, "inv");
  kdb::TKDBTable& hist = Table(dm, "hist");
  kdb::TKDBTable& invl = Table(dm, "invl");
  kdb::TKDBTable& histl = Table(dm, "histl");
  for (kdb::TKDBTable* t : {&inv, &hist, &invl, &histl}) t->Open();
  const int batch = 5000;
  int lines = 0;
  for (int n = 1; n <= tickets; ++n) {
    if (n % batch == 1) dm.db->StartTransaction({"inv", "hist", "invl", "histl"});
    for (kdb::TKDBTable* t : {&inv, &hist}) {
      t->Append();
      t->FieldByName("Num").SetAsInteger(100000 + n);
      t->FieldByName("Pat").SetAsInteger(5550000 + n % 1000);
      t->FieldByName("Date").SetAsDateTime(46020);
      t->FieldByName("Total").SetAsCurrency(kdb::Currency::FromInt(20));
      t->FieldByName("Tax1").SetAsCurrency(kdb::Currency::FromRaw(14000));
      t->FieldByName("Toti").SetAsInteger(3);
      t->Post();
    }
    for (int l = 0; l < 3; ++l) {
      invl.Append();
      invl.FieldByName("Num").SetAsInteger(100000 + n);
      invl.FieldByName("Numi").SetAsInteger(1);
      invl.FieldByName("Desc").SetAsString("Camisa");
      invl.FieldByName("Chrg").SetAsCurrency(kdb::Currency::FromRaw(66667));
      invl.Post();
    }
    for (; lines < static_cast<long long>(historyLines) * n / tickets; ++lines) {
      histl.Append();
      histl.FieldByName("Num").SetAsInteger(100000 + n);
      histl.FieldByName("Numi").SetAsInteger(1);
      histl.FieldByName("Desc").SetAsString("Pantalon");
      histl.Post();
    }
    if (n % batch == 0 || n == tickets) dm.db->Commit();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int tickets = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int historyLines = argc > 2 ? std::atoi(argv[2]) : 1000000;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ticket_pickup_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  double findMedian = 0, pickupMedian = 0;
  {
    bench::DataModule dm(dir);
    const auto t0 = Clock::now();
    Fill(dm, tickets, historyLines);
    std::printf("folder: %d open tickets (3 lines each, history copies), %d history lines, built in %.1f s\n",
                tickets, historyLines, std::chrono::duration<double>(Clock::now() - t0).count());

    kdb::TKDBTable& finder = Table(dm, "inv");
    finder.Open();
    std::mt19937 rng(7);
    std::vector<int> order;
    for (int n = 1; n <= tickets; ++n) order.push_back(100000 + n);
    std::shuffle(order.begin(), order.end(), rng);
    const int runs = 5, per = std::min(40, tickets / runs);
    std::vector<double> finds, pickups;
    size_t next = 0;
    for (int r = 0; r < runs; ++r) {
      std::vector<double> f, p;
      for (int i = 0; i < per; ++i) {
        const int num = order[next++];
        auto a = Clock::now();
        const bool found = finder.Locate("Num", kdb::TKDBVariant::Integer(num), 0);
        auto b = Clock::now();
        if (!found) return 1;
        payments::PaymentInput in;
        in.InvNum = num;
        in.Paid = in.Balance = kdb::Currency::FromRaw(214000);
        in.Oper = "AA";
        in.Client = {5550000 + (num - 100000) % 1000, 0};
        in.Today = 46027;
        payments::PostFullPayment(*dm.db, in);
        auto c = Clock::now();
        f.push_back(std::chrono::duration<double, std::milli>(b - a).count());
        p.push_back(std::chrono::duration<double, std::milli>(c - a).count());
      }
      finds.push_back(bench::Median(f));
      pickups.push_back(bench::Median(p));
      std::printf("run %d: find %.3f ms, pickup %.3f ms (medians of %d)\n", r + 1, finds.back(), pickups.back(), per);
    }
    findMedian = bench::Median(finds);
    pickupMedian = bench::Median(pickups);
    std::printf("median of %d runs: find %.3f ms (spread %.0f%%), pickup %.3f ms (spread %.0f%%); goal < 25 ms: %s\n",
                runs, findMedian, bench::Spread(finds), pickupMedian, bench::Spread(pickups),
                pickupMedian < 25 ? "met" : "NOT met");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
