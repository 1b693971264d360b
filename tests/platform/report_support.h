#pragma once
// Reports in tests: a data folder with a ReportFile table and a table of
// ticket lines, templates written into it, and the real tools that read
// what was printed back (pdftotext, pdfinfo, pdftoppm, zbarimg).

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/dataset/kdb_table.h"
#include "platform/report/report.h"
#include "platform/report/store.h"
#include "tests/engine/dataset/data_module_fixture.h"
#include "tests/support/kdb_test_support.h"

namespace rpttest {

// Runs a command line (arguments quoted by the caller) and answers its
// standard output; the exit status goes to `status`.
inline std::string Run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string PdfText(const std::string& pdf) { return Run("pdftotext -layout " + Quote(pdf) + " -"); }
inline std::string PdfInfo(const std::string& pdf) { return Run("pdfinfo " + Quote(pdf)); }
// The value of one pdfinfo line ("Pages", "Title", "Author", "Page size").
inline std::string InfoValue(const std::string& info, const std::string& key) {
  std::istringstream in(info);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) {
      std::string v = line.substr(key.size() + 1);
      v.erase(0, v.find_first_not_of(' '));
      return v;
    }
  return {};
}
// Page size in millimetres, from pdfinfo's points.
inline std::pair<double, double> PageSizeMm(const std::string& info) {
  double w = 0, h = 0;
  std::sscanf(InfoValue(info, "Page size").c_str(), "%lf x %lf", &w, &h);
  return {w * 25.4 / 72, h * 25.4 / 72};
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A data folder open through the data module's components, with the
// program's ReportFile table and a lines table.
class ReportFolderTest : public kdb::DataModuleTest {
 protected:
  void SetUp() override {
    rpt::ClearRecordedJobs();
    MakeDataModule(dir.Path());
  }
  void TearDown() override {
    rpt::ClearRecordedJobs();
    rpt::SetPrinterSubmit({});
    kdb::DataModuleTest::TearDown();
  }
  kdb::TKDBTable* Table(const std::string& name) {
    auto* t = new kdb::TKDBTable(module);
    t->SetDatabaseName("vovovovav");
    t->SetTableName(name);
    return t;
  }
  // ReportFile as the shop's catalogue has it (RepName widened to 20).
  kdb::TKDBTable& Reports(int repNameWidth = 20) {
    if (reports_) return *reports_;
    reports_ = Table("ReportFile");
    reports_->FieldDefs().Add("RepName", kdb::ftString, repNameWidth);
    reports_->FieldDefs().Add("Report", kdb::ftBlob);
    reports_->FieldDefs().Add("Description", kdb::ftString, 20);
    reports_->CreateTable();
    reports_->Open();
    return *reports_;
  }
  // Lines: Num, Dept, Desc, Chrg, Photo (picture bytes).
  kdb::TKDBTable& Lines(int count, int perDept = 0) {
    kdb::TKDBTable* t = Table("invl");
    t->FieldDefs().Add("Num", kdb::ftInteger);
    t->FieldDefs().Add("Dept", kdb::ftInteger);
    t->FieldDefs().Add("Desc", kdb::ftString, 30);
    t->FieldDefs().Add("Chrg", kdb::ftCurrency);
    t->FieldDefs().Add("Photo", kdb::ftBlob);
    t->CreateTable();
    t->Open();
    for (int i = 1; i <= count; ++i) {
      t->Append();
      t->FieldByName("Num").SetAsInteger(i);
      t->FieldByName("Dept").SetAsInteger(perDept ? 1 + (i - 1) / perDept : 1);
      t->FieldByName("Desc").SetAsString("Item " + std::to_string(i));
      t->FieldByName("Chrg").SetAsFloat(i * 1.5);
      t->Post();
    }
    t->First();
    return *t;
  }

  kdbtest::TempDir dir;

 private:
  kdb::TKDBTable* reports_ = nullptr;
};

}  // namespace rpttest
