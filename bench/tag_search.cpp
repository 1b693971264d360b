// The tag list's search over a year of tags: a busy shop tags about 500
// garments a day, so a year is some 180,000 rows of "Tag". Each key typed in
// the search box puts the list on the first tag number at or after what is
// typed so far. Two ways of getting there, on the same open table, the same
// cache and the same index order (TagNum), reading the same column:
//   walk   from the first row through the index until a tag number is at
//          least the wanted one (what the list did before)
//   index  one nearest-key look-up on the TagNum index (what it does now)
// Each run types 20 four- to six-digit tag numbers key by key; the medians
// per key of 5 runs are printed, with the machine's load.
//
//   tag_search [tags]     default 180000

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

namespace {

using Clock = std::chrono::steady_clock;

void Fill(bench::DataModule& dm, int tags) {
  kdb::TKDBTable& tag = *dm.NewTable("Tag");
  app::CreateTableFrom(app::TableOf("Tag"), tag);
  tag.Open();
  std::mt19937 rng(11);
  const int batch = 5000;
  for (int n = 0; n < tags; ++n) {
    if (n % batch == 0) dm.db->StartTransaction({"Tag"});
    tag.Append();
    tag.FieldByName("InvNum").SetAsInteger(100000 + n / 5);
    // Tag numbers as shops write them: the piece digit before a 3-digit
    // tag, so numbers repeat and run up to 9999 and beyond for lots.
    tag.FieldByName("TagNum").SetAsInteger(static_cast<int32_t>(rng() % 200000));
    tag.FieldByName("NumP").SetAsInteger(1 + n % 5);
    tag.FieldByName("Date").SetAsDateTime(46000 + n / 500);
    tag.Post();
    if (n % batch == batch - 1 || n == tags - 1) dm.db->Commit();
  }
  tag.Close();
}

bool Walk(kdb::TKDBTable& t, long long wanted) {
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("TagNum").AsInteger() >= wanted) return true;
  t.Last();
  return false;
}

bool Index(kdb::TKDBTable& t, long long wanted) {
  t.FindNearest({kdb::TKDBVariant::Integer(static_cast<int32_t>(wanted))});
  if (t.Eof()) {
    t.Last();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int tags = argc > 1 ? std::atoi(argv[1]) : 180000;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tag_search_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  int rc = 0;
  {
    bench::DataModule dm(dir);
    const auto t0 = Clock::now();
    Fill(dm, tags);
    std::printf("folder: %d tags, built in %.1f s; load average %s\n", tags,
                std::chrono::duration<double>(Clock::now() - t0).count(), bench::LoadAverage().c_str());
    kdb::TKDBTable& t = *dm.NewTable("Tag");
    t.SetIndexName("TagNum");
    t.Open();
    std::mt19937 rng(5);
    const int runs = 5, typed = 20;
    std::vector<double> walks, looks;
    for (int r = 0; r < runs; ++r) {
      std::vector<double> w, l;
      for (int i = 0; i < typed; ++i) {
        const std::string number = std::to_string(1000 + rng() % 199000);
        for (size_t k = 1; k <= number.size(); ++k) {
          const long long wanted = std::stoll(number.substr(0, k));
          auto a = Clock::now();
          const bool byWalk = Walk(t, wanted);
          const int walkAt = t.FieldByName("TagNum").AsInteger();
          auto b = Clock::now();
          const bool byIndex = Index(t, wanted);
          const int indexAt = t.FieldByName("TagNum").AsInteger();
          auto c = Clock::now();
          if (byWalk != byIndex || walkAt != indexAt) {
            std::printf("the two ways disagree for %lld: %d and %d\n", wanted, walkAt, indexAt);
            rc = 1;
          }
          w.push_back(std::chrono::duration<double, std::milli>(b - a).count());
          l.push_back(std::chrono::duration<double, std::milli>(c - b).count());
        }
      }
      walks.push_back(bench::Median(w));
      looks.push_back(bench::Median(l));
      std::printf("run %d: walk %.3f ms, index %.4f ms per key (medians of %zu keys)\n", r + 1, walks.back(),
                  looks.back(), w.size());
    }
    std::printf("median of %d runs per key: walk %.3f ms (spread %.0f%%), index %.4f ms (spread %.0f%%)\n", runs,
                bench::Median(walks), bench::Spread(walks), bench::Median(looks), bench::Spread(looks));
  }
  std::filesystem::remove_all(dir);
  return rc;
}
