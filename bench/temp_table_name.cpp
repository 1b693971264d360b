// Naming a temporary result table in a private folder that holds the files
// of killed processes. A name is free only when no data, index, BLOB or
// journal file of it is there; this times that choice on an empty folder and
// on one holding 10,000 leftover files of other threads' names (and three
// of this thread's own, so that the choice passes over some names).
//
// Usage: temp_table_name [leftovers] [runs]   (defaults 10000 and 15)
// Prints, per folder, the median time of one naming over the runs, with the
// set-up and the machine's load.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "engine/data/kdb_database_manager.h"
#include "engine/data/kdb_engine_manager.h"
#include "engine/data/kdb_session_manager.h"
#include "engine/lib/kdb_os.h"

namespace fs = std::filesystem;

namespace {

// Leftovers as killed processes leave them: other threads' identifiers,
// each with a data, an index, a BLOB or a journal file.
void FillWithLeftovers(const fs::path& dir, int count, const std::string& ownPrefix) {
  const char* kinds[] = {".dat", ".idx", ".blb", ".dat.jnl"};
  for (int i = 0; i < count; ++i) {
    std::string name = std::to_string(900000 + i) + "0" + kinds[i % 4];
    std::ofstream(dir / name) << "left by a killed process";
  }
  // Three of this thread's own names, as a reused identifier meets them.
  for (const char* left : {"0.idx", "1.dat.jnl", "2.BLB"})
    std::ofstream(dir / (ownPrefix + left)) << "left by a killed process";
}

double TimeNaming(const fs::path& dir, int runs, std::string& picked) {
  kdb::TKDBEngineManager engine;
  engine.Initialize("kdb.lck");
  auto session = std::make_unique<kdb::TKDBSessionManager>(engine);
  auto* db = session->OpenDatabase("private", dir.string(), false);
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    bench::Stopwatch sw;
    picked = db->GetTempTableName();
    times.push_back(sw.Read().wall);
  }
  return bench::Median(times);
}

}  // namespace

int main(int argc, char** argv) {
  const int leftovers = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  const fs::path root = fs::temp_directory_path() / ("kdb-tempname-" + std::to_string(::getpid()));
  const std::string prefix = std::to_string(kdb::CurrentThreadIdentifier());
  std::printf("Temporary table naming: median of %d namings, one engine, a local folder under %s\n",
              runs, fs::temp_directory_path().c_str());
  std::printf("load %s\n", bench::LoadAverage().c_str());
  std::printf("%-40s %12s  %s\n", "folder", "ms/naming", "name picked");
  for (int count : {0, leftovers}) {
    const fs::path dir = root / std::to_string(count);
    fs::create_directories(dir);
    if (count > 0) FillWithLeftovers(dir, count, prefix);
    std::string picked;
    const double t = TimeNaming(dir, runs, picked);
    const std::string what = count == 0 ? std::string("empty")
                                        : std::to_string(count + 3) + " leftover files";
    std::printf("%-40s %12.3f  %s\n", what.c_str(), t * 1000, picked.c_str());
  }
  fs::remove_all(root);
  return 0;
}
