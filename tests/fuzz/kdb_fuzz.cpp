// kdb_fuzz TARGET SECONDS
//
// Feeds mutated bytes to one entry point of outside bytes for SECONDS
// seconds: each round takes one of the target's sound inputs, changes it a
// few times (bits flipped, bytes set to edge values, runs cut, copied or
// repeated) and hands it over. An engine error or any other C++ exception is
// a proper answer; a crash, a sanitizer report or a hang is a fault. The
// rounds follow KDB_TEST_SEED (1 when unset), so a failing run repeats with
// the same seed; the input of the round under way is kept in the work folder
// as "last-input" until the run ends well.
//
// Targets: sql, filter, import, stream, backup, tables (the data, index and
// BLOB files of a table), lockfile, ini, and all (each in turn).

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "engine/dataset/kdb_engine_component.h"
#include "engine/dataset/kdb_query.h"
#include "engine/dataset/kdb_session_component.h"
#include "engine/dataset/kdb_table.h"
#include "platform/cfg/ini_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace kdb;

// A file that cannot be opened gives empty bytes and no error.
Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncation matters here, since a shorter input must not keep the tail of the one written before
// it.
void WriteAll(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string ToText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// One to eight changes of the kinds that find the faults of file readers.
void Mutate(Bytes& b, std::mt19937& rng) {
  // Values at the signed and unsigned limits of 8, 16 and 32 bits, where lengths, counts and
  // offsets tend to wrap or change sign.
  static const uint32_t edges[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF,
                                   0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  const int changes = 1 + int(rng() % 8);
  for (int c = 0; c < changes; ++c) {
    // The size is taken afresh for each change, as the one before may have cut or grown the bytes.
    // Once the input is empty it stays empty, because every case below needs at least one byte.
    const size_t n = b.size();
    switch (rng() % 7) {
      case 0:
        if (n) b[rng() % n] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:
        if (n) b[rng() % n] = uint8_t(rng());
        break;
      case 2:
        if (n >= 4) {
          // The last start is n - 4, so all four bytes fit: with n = 4 the remainder by 1 leaves
          // only position 0.
          const size_t at = rng() % (n - 3);
          const uint32_t v = edges[rng() % std::size(edges)];
          // Stored low byte first, so 0x8000 goes in as 00 80 00 00.
          for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
        }
        break;
      case 3:
        if (n) b.resize(rng() % n);  // cut short
        // The new size is between 0 and n - 1, so this always shortens and may leave nothing.
        break;
      case 4:
        if (n) {  // a run copied over another place
          const size_t from = rng() % n, to = rng() % n;
          const size_t len = std::min<size_t>(rng() % 64 + 1, std::min(n - from, n - to));
          std::copy(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + len),
                    b.begin() + std::ptrdiff_t(to));
        }
        break;
      case 5:
        // Inputs of 1 MiB or more are not grown further.
        if (n && n < (1u << 20)) {  // a run repeated
          const size_t from = rng() % n;
          const size_t len = std::min<size_t>(rng() % 32 + 1, n - from);
          // The run is copied out first, because insert may move or reallocate the bytes it would
          // otherwise be reading from.
          Bytes run(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + len));
          b.insert(b.begin() + std::ptrdiff_t(rng() % n), run.begin(), run.end());
        }
        break;
      default:
        if (n) b.erase(b.begin() + std::ptrdiff_t(rng() % n));
        break;
    }
  }
}

// A data folder with the database component open on it.
struct Folder {
  fs::path Dir;
  std::unique_ptr<TKDBDatabase> Database;
  explicit Folder(const fs::path& dir) : Dir(dir) {
    fs::create_directories(dir);
    Open();
  }
  ~Folder() { Close(); }
  // Exec and Table find this component through the name "fuzz", not through a pointer. Call Close
  // first when a database is open, or two components with that name exist until the old one is
  // replaced.
  void Open() {
    Database = std::make_unique<TKDBDatabase>(nullptr);
    Database->SetDatabaseName("fuzz");
    Database->SetDirectory(Dir.string());
    Database->Open();
  }
  // Errors are swallowed because this also runs from the destructor, where an escaping exception
  // would end the program, and on files damaged on purpose. The component is dropped even when its
  // Close throws, so Open can start with a new one.
  void Close() {
    if (!Database) return;
    try {
      Database->Close();
    } catch (const std::exception&) {
    }
    Database.reset();
  }
  void Exec(const std::string& sql) {
    TKDBQuery q(nullptr);
    q.SetDatabaseName("fuzz");
    q.SetParamCheck(false);
    q.SetSQLText(sql);
    q.ExecSQL();  // a SELECT leaves a result open
    // Fetching every field as text makes the engine decode each row and value of the result, not
    // just prepare it.
    if (q.Active()) {
      for (q.First(); !q.Eof(); q.Next()) {
        for (int i = 0; i < q.FieldCount(); ++i) (void)q.Fields()[i]->AsString();
      }
      q.Close();
    }
  }
  std::unique_ptr<TKDBTable> Table(const std::string& name) {
    auto t = std::make_unique<TKDBTable>(nullptr);
    t->SetDatabaseName("fuzz");
    t->SetTableName(name);
    return t;
  }
};

// The table every target works on: keys, an index, a memo, several rows.
void MakeItems(Folder& f, const std::string& name = "items") {
  // Dropping first lets a seed function build the table again under the same name.
  f.Exec("DROP TABLE IF EXISTS \"" + name + "\"");
  f.Exec("CREATE TABLE \"" + name +
         "\" (\"Num\" INTEGER, \"Name\" VARCHAR(20), \"Amount\" MONEY, \"Day\" DATE, "
         "\"Note\" MEMO, PRIMARY KEY (\"Num\"))");
  f.Exec("CREATE INDEX \"ByName\" ON \"" + name + "\" (\"Name\")");
  // Row 3, for example, is 'Name 8' (21 % 13), 9.25, 2026-04-13 and a note of 111 times 'd'. Names
  // repeat every 13 rows, which gives the index duplicates and GROUP BY real groups. Months stay
  // within 1 to 9 and days within 10 to 19, so each date is valid.
  for (int i = 1; i <= 40; ++i) {
    std::string note(size_t(i * 37 % 700), char('a' + i % 26));
    f.Exec("INSERT INTO \"" + name + "\" VALUES (" + std::to_string(i) + ", 'Name " +
           std::to_string(i * 7 % 13) + "', " + std::to_string(i * 3) + ".25, '2026-0" +
           std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "', '" + note + "')");
  }
}

// Reads every row of a table and checks it; answers quietly on any error.
void ReadAndCheck(Folder& f, const std::string& name) {
  auto t = f.Table(name);
  try {
    t->Open();
    for (t->First(); !t->Eof(); t->Next())
      for (int i = 0; i < t->FieldCount(); ++i) (void)t->Fields()[i]->AsString();
    t->Close();
  } catch (const std::exception&) {
  }
  // A separate try, so that verify and repair still run when reading the rows failed. That failure
  // may have left the table open, hence the close before exclusive use is set. An exception in any
  // step skips the ones after it.
  try {
    if (t->Active()) t->Close();
    t->SetExclusive(true);
    t->VerifyTable();
    t->RepairTable(false);
    t->VerifyTable();
  } catch (const std::exception&) {
  }
}

// RunTarget calls Seeds once and then Run for each round on the same folder, so what one round
// changes is there for the next unless Run puts it back. Seeds must return at least one input. An
// exception that leaves either function ends the whole run in main with status 2.
struct Target {
  const char* Name;
  std::function<std::vector<Bytes>(Folder&)> Seeds;  // also prepares the folder
  std::function<void(Folder&, const Bytes&)> Run;
};

// The order here is the order in which "all" runs the targets.
std::vector<Target> Targets() {
  return {
      {"sql",
       [](Folder& f) {
         MakeItems(f);
         return std::vector<Bytes>{
             FromText("SELECT Num, Name, Amount * 2 AS Twice FROM items WHERE Name LIKE 'Name 1%' "
                      "ORDER BY Name DESC"),
             FromText("SELECT COUNT(*), SUM(Amount), MIN(Day) FROM items GROUP BY Name HAVING "
                      "COUNT(*) > 1"),
             FromText("UPDATE items SET Amount = Amount + 1, Note = 'x' || Note WHERE Num "
                      "BETWEEN 3 AND 9"),
             FromText("SELECT a.Num, b.Name FROM items a INNER JOIN items b ON a.Num = b.Num + 1 "
                      "WHERE a.Day > '2026-03-01' AND b.Amount IN (3.25, 6.25, NULL)"),
             FromText("INSERT INTO items (Num, Name) VALUES (1000, UPPER(SUBSTRING('abcdef' FROM "
                      "2 FOR 3)))"),
             FromText("DELETE FROM items WHERE Num > 1000; SELECT * FROM items WHERE Note "
                      "CONTAINS 'aa' /* comment */"),
         };
       },
       [](Folder& f, const Bytes& b) {
         try {
           // The table is not rebuilt between rounds, so a mutated statement that deletes rows or
           // drops the table affects the rounds that follow.
           f.Exec(ToText(b));
         } catch (const std::exception&) {
         }
       }},
      {"filter",
       [](Folder& f) {
         MakeItems(f);
         return std::vector<Bytes>{
             FromText("Num > 3 AND Name = 'Name 2'"),
             FromText("(Amount >= 10.5) OR (Day < '2026-05-01') AND NOT (Name LIKE 'N%')"),
             FromText("UPPER(Name) = 'NAME 3' OR Num IN (1, 2, 3)"),
             FromText("Name IS NULL OR Note IS NOT NULL AND Num <> 4"),
         };
       },
       [](Folder& f, const Bytes& b) {
         // A new table component each round, so no filter or open state carries over from the last
         // one.
         auto t = f.Table("items");
         try {
           t->SetFilter(ToText(b));
           t->SetFiltered(true);
           t->Open();
           for (t->First(); !t->Eof(); t->Next()) (void)t->Fields()[0]->AsString();
           t->Close();
         } catch (const std::exception&) {
         }
       }},
      {"import",
       [](Folder& f) {
         MakeItems(f);
         return std::vector<Bytes>{
             FromText("Num,Name,Amount,Day\r\n2001,\"Ann \"\"A\"\"\",12.50,2026-01-02\r\n2002,'Bo',"
                      "0,2026-12-31\r\n"),
             FromText("3001;Cid;1.5;2025-02-28\n3002;\"D;e\";-7;2024-02-29\n"),
         };
       },
       [](Folder& f, const Bytes& b) {
         const fs::path file = f.Dir / "import.txt";
         WriteAll(file, b);
         auto t = f.Table("items");
         // The two passes match the two seeds: commas with a header line, then semicolons without
         // one. Each input goes through both, and an error in the first does not skip the second.
         for (const bool headers : {true, false}) {
           try {
             t->ImportTable(file.string(), headers ? ',' : ';', headers, {}, "yyyy-mm-dd", "hh:nn",
                            '.');
           } catch (const std::exception&) {
           }
         }
       }},
      {"stream",
       [](Folder& f) {
         MakeItems(f);
         // A second table of the same layout receives the mutated images, so loading them does not
         // touch the table the image came from.
         MakeItems(f, "into");
         auto t = f.Table("items");
         t->Open();
         Bytes image;
         t->SaveToStream(image);
         t->Close();
         return std::vector<Bytes>{image};
       },
       [](Folder& f, const Bytes& b) {
         auto t = f.Table("into");
         try {
           t->Open();
           t->LoadFromStream(b);
           t->Close();
         } catch (const std::exception&) {
         }
       }},
      {"backup",
       [](Folder& f) {
         MakeItems(f);
         const fs::path file = f.Dir / "seed.bkp";
         f.Database->Backup(file.string(), "fuzz", 0, {"items"});
         const fs::path packed = f.Dir / "packed.bkp";
         // The same table again with a different third argument, so both forms of the backup serve
         // as seeds.
         f.Database->Backup(packed.string(), "fuzz", 6, {"items"});
         return std::vector<Bytes>{ReadAll(file), ReadAll(packed)};
       },
       [](Folder& f, const Bytes& b) {
         const fs::path file = f.Dir / "fuzz.bkp";
         WriteAll(file, b);
         try {
           std::string description;
           double when = 0;
           std::vector<std::string> tables;
           f.Database->BackupInfo(file.string(), description, when, tables);
           f.Database->Restore(file.string(), {"items"});
         } catch (const std::exception&) {
         }
         // Outside the try on purpose: the table is read and checked also when the restore broke
         // off with an error.
         ReadAndCheck(f, "items");
       }},
      {"tables",
       [](Folder& f) {
         MakeItems(f);
         // The database is closed while its files are read and copied, and opened again before the
         // rounds start.
         f.Close();
         std::vector<Bytes> seeds;
         for (const char* ext : {".dat", ".idx", ".blb"}) {
           Bytes b = ReadAll(f.Dir / (std::string("items") + ext));
           // The tag is the first letter of the extension: 'd', 'i' or 'b'. Run takes it off again
           // before writing the file.
           b.insert(b.begin(), uint8_t(ext[1]));  // which file the bytes are
           seeds.push_back(b);
           // These copies under the name "sound" are the unmutated set that each round starts
           // from.
           fs::copy_file(f.Dir / (std::string("items") + ext), f.Dir / (std::string("sound") + ext),
                         fs::copy_options::overwrite_existing);
         }
         f.Open();
         return seeds;
       },
       [](Folder& f, const Bytes& b) {
         // Without a first byte there is no tag to choose the file by.
         if (b.empty()) return;
         f.Close();
         // All three files are put back, not only the one about to be replaced, since the repair
         // in the last round may have rewritten any of them.
         for (const char* ext : {".dat", ".idx", ".blb"})
           fs::copy_file(f.Dir / (std::string("sound") + ext), f.Dir / (std::string("items") + ext),
                         fs::copy_options::overwrite_existing);
         // The tag is open to mutation like the other bytes, and any value but 'd' or 'i' means
         // the BLOB file. A 'd' with its lowest bit flipped is 'e', so data file bytes then land
         // in items.blb.
         const char* ext = b[0] == 'd' ? ".dat" : b[0] == 'i' ? ".idx" : ".blb";
         WriteAll(f.Dir / (std::string("items") + ext), Bytes(b.begin() + 1, b.end()));
         f.Open();
         ReadAndCheck(f, "items");
       }},
      {"lockfile",
       [](Folder& f) {
         MakeItems(f);
         auto t = f.Table("items");
         t->Open();
         std::vector<Bytes> seeds;
         // Lock files are collected while the table is open, so the seeds show them in use.
         for (const auto& entry : fs::directory_iterator(f.Dir))
           if (entry.path().extension() == ".lck") seeds.push_back(ReadAll(entry.path()));
         t->Close();
         f.Close();
         // RunTarget picks a seed by remainder of the list's size, so an empty list would divide
         // by zero.
         if (seeds.empty()) seeds.push_back(Bytes(64, 0));
         f.Open();
         return seeds;
       },
       [](Folder& f, const Bytes& b) {
         f.Close();
         // Only lock files already in the folder are overwritten, each with the same bytes.
         for (const auto& entry : fs::directory_iterator(f.Dir))
           if (entry.path().extension() == ".lck") WriteAll(entry.path(), b);
         try {
           f.Open();
           auto t = f.Table("items");
           t->Open();
           t->Append();
           // Key 5000 lies outside the 1 to 40 that MakeItems inserts, so the post does not clash
           // with a row. The delete then takes the new row out again for the next round.
           t->Fields()[0]->SetAsInteger(5000);
           t->Post();
           t->Delete();
           t->Close();
         } catch (const std::exception&) {
         }
         // Clears away the mutated lock files whatever happened above, so that the next round does
         // not begin with this round's damage.
         try {
           f.Close();
           fs::remove(f.Dir / "kdb.lck");
           for (const auto& entry : fs::directory_iterator(f.Dir))
             if (entry.path().extension() == ".lck") fs::remove(entry.path());
           f.Open();
         } catch (const std::exception&) {
         }
       }},
      {"ini",
       [](Folder&) {
         return std::vector<Bytes>{
             FromText("[Shop]\r\nName=Kalvo\r\nCounters=3\r\n\r\n[Printer]\r\nPort=COM1\r\n"
                      "Raw=1\r\n"),
             FromText("; comment\n[a]\nk=v\n[b]\n=\n[]\nx\n"),
         };
       },
       [](Folder& f, const Bytes& b) {
         const fs::path file = f.Dir / "fuzz.ini";
         WriteAll(file, b);
         try {
           cfg::IniFile ini(file.string());
           // Sections and keys come from the file itself, so odd names made by mutation are looked
           // up too. Each value is read both as text and as a number, which sends values like COM1
           // through the integer path.
           for (const std::string& section : ini.ReadSections())
             for (const std::string& key : ini.ReadSection(section)) {
               (void)ini.ReadString(section, key, "");
               (void)ini.ReadInteger(section, key, 0);
             }
           // Changes follow the reads, so writing, deleting and reloading work on whatever the
           // parser made of the input.
           ini.WriteString("Shop", "Name", "Kalvo 2");
           ini.DeleteKey("Printer", "Raw");
           ini.Reload();
         } catch (const std::exception&) {
         }
       }},
  };
}

int RunTarget(const Target& target, double seconds, uint32_t seed, const fs::path& root) {
  const fs::path dir = root / target.Name;
  // A failed run keeps its folder, and a later process may be given the same process id.
  fs::remove_all(dir);
  Folder folder(dir);
  const std::vector<Bytes> seeds = target.Seeds(folder);
  // The generator starts anew for each target, so a target gets the same sequence of choices alone
  // as it does under "all".
  std::mt19937 rng(seed);
  // The clock starts after the seeds are made, so a slow set-up does not use up the rounds' time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long rounds = 0;
  const fs::path last = root / (std::string(target.Name) + "-last-input");
  while (std::chrono::steady_clock::now() < until) {
    Bytes input = seeds[rng() % seeds.size()];
    Mutate(input, rng);
    // Saved after mutation and before the call, because a crash inside Run leaves no chance to do
    // it later.
    WriteAll(last, input);
    target.Run(folder, input);
    ++rounds;
  }
  fs::remove(last);
  std::cout << "kdb_fuzz: " << target.Name << ": " << rounds << " rounds, no fault (KDB_TEST_SEED="
            << seed << ")\n";
  // Ending the loop is the success itself: a crash or a sanitizer abort would have ended the
  // process before this point.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kdb_fuzz TARGET SECONDS\n";
    return 2;
  }
  const std::string name = argv[1];
  // Text that is not a number gives 0, so the target is set up but no round is run.
  const double seconds = std::atof(argv[2]);
  const char* fromEnv = std::getenv("KDB_TEST_SEED");
  // Only an unset variable gives 1; a value that does not start with a number gives 0.
  const uint32_t seed = fromEnv != nullptr ? uint32_t(std::strtoul(fromEnv, nullptr, 10)) : 1u;
  // The flush by endl gets the seed out before the rounds start, so it is not lost in a crash.
  std::cout << "kdb_fuzz: " << name << " for " << seconds << " s, KDB_TEST_SEED=" << seed
            << std::endl;
  const fs::path root = fs::temp_directory_path() / ("kdb_fuzz." + std::to_string(::getpid()));
  // Stays 2 when no target matches, the same status as for wrong usage or a failed set-up.
  int status = 2;
  try {
    bool known = false;
    for (const Target& t : Targets()) {
      // With "all" every target gets the full time: 10 seconds for eight targets is 80 seconds
      // plus set-up.
      if (name != "all" && name != t.Name) continue;
      known = true;
      status = RunTarget(t, seconds, seed, root);
      if (status != 0) break;
    }
    if (!known) std::cerr << "kdb_fuzz: no target " << name << '\n';
  } catch (const std::exception& e) {
    std::cerr << "kdb_fuzz: the set-up failed: " << e.what() << '\n';
    status = 2;
  }
  kdb::FinalizeDefaultComponents();
  // After a failure the work folder stays, with the last input and the files it was run on.
  if (status == 0) fs::remove_all(root);
  return status;
}
