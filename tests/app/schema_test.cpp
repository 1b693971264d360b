// The schema catalogue through the real engine: every table is created in a
// fresh data folder (or in "Memory"), reopened, and found with the fields
// and indexes the catalogue lists, whole by the engine's own check; the
// tables that rows are copied between by position agree column by column;
// and a ticket with its lines copies with every value arriving.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/schema.h"
#include "engine/lib/kdb_errors.h"
#include "tests/app/support/shop_data.h"
#include "tests/support/kdb_table_check.h"

namespace {

using apptest::ShopData;
using app::Store;

int SchemaEngineCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const kdb::EKDBEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

std::string Where(const app::TableSpec& t) {
  return (t.store == Store::Memory ? "Memory\\" : "") + t.name;
}

// What the engine reports of a reopened table against the catalogue.
void ExpectLayout(const app::TableSpec& spec, kdb::TKDBTable& t) {
  SCOPED_TRACE(Where(spec));
  kdb::TKDBFieldDefs& fd = t.FieldDefs();
  fd.Update();
  ASSERT_EQ(fd.Count(), int(spec.fields.size()));
  for (int i = 0; i < fd.Count(); ++i) {
    const app::FieldSpec& f = spec.fields[size_t(i)];
    const kdb::TKDBFieldDef& d = *fd.FieldDefs(i);
    EXPECT_EQ(d.Name(), f.name) << "position " << i + 1;
    EXPECT_EQ(d.DataType(), f.type) << f.name;
    if (f.size > 0) {
      EXPECT_EQ(d.Size(), f.size) << f.name;
    }
    EXPECT_EQ(d.DefaultValue(), f.def) << f.name;
    EXPECT_EQ(d.Required(), f.required) << f.name;
  }
  kdb::TKDBIndexDefs& id = t.IndexDefs();
  id.Update();
  for (const app::IndexSpec& i : spec.indexes) {
    SCOPED_TRACE("index '" + i.name + "' on " + i.fields);
    kdb::TKDBIndexDef* d = nullptr;
    for (int k = 0; k < id.Count(); ++k) {
      kdb::TKDBIndexDef* c = id.IndexDefs(k);
      if (i.primary ? kdb::InSet(c->Options(), kdb::ixPrimary) : c->Name() == i.name) d = c;
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Fields(), i.fields);
    EXPECT_EQ(kdb::InSet(d->Options(), kdb::ixPrimary), i.primary);
    EXPECT_EQ(kdb::InSet(d->Options(), kdb::ixUnique) || i.primary, i.unique || i.primary);
    EXPECT_EQ(kdb::InSet(d->Options(), kdb::ixCaseInsensitive), i.noCase);
    EXPECT_EQ(d->Compression() != kdb::icNone, i.compressed);
  }
  const int expected = int(spec.indexes.size()) + (spec.Primary() ? 0 : 1);  // the engine's own record-ID key
  EXPECT_EQ(id.Count(), expected);
}

TEST(Catalogue, EveryTableIsCreatedReopenedAndReadBackAsListed) {
  ShopData data;
  for (const app::TableSpec& spec : app::Catalogue()) {
    SCOPED_TRACE(Where(spec));
    if (spec.store == Store::Memory)
      data.WithMemory(spec.name, {{}});  // one row of defaults
    else
      data.With(spec.name, {{}});
    kdb::TKDBTable& t = data.Open(spec.name, spec.store);
    ExpectLayout(spec, t);
    EXPECT_EQ(t.RecordCount(), 1);
    const kdbtest::TTableCheck check = kdbtest::CheckTable(*t.Handle());
    EXPECT_TRUE(check.Whole()) << check.Report();
    t.Close();
    // And as the engine itself sees it: verify finds nothing to mend.
    std::vector<std::string> findings;
    t.OnVerifyLog = [&](kdb::TKDBTable&, const std::string& line) { findings.push_back(line); };
    EXPECT_TRUE(t.VerifyTable()) << (findings.empty() ? "" : findings.back());
  }
}

TEST(Catalogue, NamesAreFoundWithoutRegardToCaseAndUnknownNamesAreRefused) {
  EXPECT_EQ(&app::TableOf("INV"), &app::TableOf("inv"));
  EXPECT_EQ(app::TableOf("Hist2").name, "Hist2");
  EXPECT_NE(&app::TableOf("inv", Store::Memory), &app::TableOf("inv"));
  EXPECT_THROW(app::TableOf("ChageiInv"), std::out_of_range);
  EXPECT_THROW(app::TableOf("pat", Store::Memory), std::out_of_range);
  for (const app::TableSpec& t : app::Catalogue()) {
    int primaries = 0;
    for (const app::IndexSpec& i : t.indexes) primaries += i.primary ? 1 : 0;
    EXPECT_LE(primaries, 1) << t.name;
    if (primaries == 1) {
      EXPECT_TRUE(t.indexes.front().primary) << t.name;
    }
  }
}

// Pairs whose rows are copied by position: the second has the first's
// columns, in order and type, for the first `count` columns (-1: all, and
// no more).
struct Pair {
  const char* from;
  Store fromStore;
  const char* to;
  Store toStore;
  int count;
};

TEST(Catalogue, TablesCopiedByPositionAgreeColumnByColumnAsTheEngineReportsThem) {
  const Pair pairs[] = {
      {"inv", Store::Data, "hist", Store::Data, -1},       {"invl", Store::Data, "histl", Store::Data, -1},
      {"inv", Store::Data, "inv", Store::Memory, -1},      {"invl", Store::Data, "invlmem2", Store::Memory, -1},
      {"invl", Store::Data, "invl", Store::Memory, -1},    {"inv", Store::Data, "inv2", Store::Data, 31},
      {"hist", Store::Data, "Hist2", Store::Data, 31},     {"invl", Store::Data, "invl2", Store::Data, 15},
      {"histl", Store::Data, "histl2", Store::Data, 15},   {"pat", Store::Data, "pat2", Store::Data, 37},
      {"trans", Store::Data, "Trans2", Store::Data, 19},   {"trans", Store::Data, "TransNI", Store::Data, 19},
      {"day", Store::Data, "day2", Store::Data, -1},       {"day", Store::Data, "week", Store::Data, -1},
      {"PriceT", Store::Data, "PriceT2", Store::Data, -1}, {"PriceL", Store::Data, "PriceL2", Store::Data, -1},
  };
  ShopData data;
  for (const Pair& p : pairs) {
    for (auto [name, store] : {std::pair{p.from, p.fromStore}, std::pair{p.to, p.toStore}}) {
      const app::TableSpec& spec = app::TableOf(name, store);
      kdb::TKDBTable& probe = data.Table(spec.name, store);
      if (!probe.Exists()) {
        if (store == Store::Memory)
          data.WithMemory(name);
        else
          data.With(name);
      }
    }
    SCOPED_TRACE(std::string(p.from) + " -> " + p.to);
    kdb::TKDBTable& a = data.Table(p.from, p.fromStore);
    kdb::TKDBTable& b = data.Table(p.to, p.toStore);
    a.FieldDefs().Update();
    b.FieldDefs().Update();
    const int n = p.count < 0 ? a.FieldDefs().Count() : p.count;
    if (p.count < 0)
      EXPECT_EQ(b.FieldDefs().Count(), n);
    else
      EXPECT_EQ(b.FieldDefs().Count(), n) << "the scratch copy ends where its table's DCWA begins";
    ASSERT_LE(n, a.FieldDefs().Count());
    ASSERT_LE(n, b.FieldDefs().Count());
    for (int i = 0; i < n; ++i) {
      const kdb::TKDBFieldDef& x = *a.FieldDefs().FieldDefs(i);
      const kdb::TKDBFieldDef& y = *b.FieldDefs().FieldDefs(i);
      EXPECT_EQ(x.DataType(), y.DataType()) << "column " << i + 1 << " " << x.Name() << "/" << y.Name();
      EXPECT_EQ(x.Size(), y.Size()) << "column " << i + 1 << " " << x.Name();
      if (i != 30) {
        EXPECT_EQ(x.Name(), y.Name()) << "column " << i + 1;
      }
    }
  }
  // Column 31 is the tailoring amount under two names.
  EXPECT_EQ(app::TableOf("inv").fields[30].name, "TailoDollar");
  EXPECT_EQ(app::TableOf("hist").fields[30].name, "TailorDollar");
}

// A value for every column of inv, none of them its default.
const apptest::Row kTicket = {
    {"Num", "1001"},        {"Pat", "787555123"}, {"Pat2", "2"},          {"PatName", "Rivera Ana"},
    {"Date", "2026-01-05"}, {"Ddate", "2026-01-08"}, {"Oper", "07"},       {"Wsid", "3"},
    {"Shift", "2"},         {"DateP", "2026-01-09"}, {"WhoP", "555"},      {"WhoP2", "1"},
    {"Post", "True"},       {"Tailor", "True"},    {"Color", "4"},         {"Total", "12.3456"},
    {"TotalHL", "1.5"},     {"Tax2", "0.25"},      {"Deposit", "5"},       {"Tax1", "0.75"},
    {"TimeIn", "09:30:00"}, {"Timeout", "17:45:10"}, {"Cat", "AB"},        {"Route", "R12"},
    {"Conv", "A-0042"},     {"Toti", "7"},         {"Toti2", "3"},         {"TotTailor", "1"},
    {"Credit", "9"},        {"Selected", "SI"},    {"TailoDollar", "4.4"}, {"DCWA", "x"},
};

std::vector<std::string> Values(kdb::TKDBTable& t) {
  std::vector<std::string> v;
  for (int i = 0; i < t.FieldCount(); ++i) v.push_back(t.Fields()[i]->AsString());
  return v;
}

TEST(PositionalCopy, ATicketGoesToTheHistoryAndBackWithEveryValue) {
  ShopData data;
  data.With("inv", {kTicket}).With("hist");
  ASSERT_EQ(kTicket.size(), app::TableOf("inv").fields.size());
  kdb::TKDBTable& inv = data.Open("inv");
  kdb::TKDBTable& hist = data.Open("hist");
  const std::vector<std::string> before = Values(inv);
  for (const auto& [field, value] : kTicket) EXPECT_FALSE(inv.FieldByName(field).IsNull()) << field;

  app::CopyRowByPosition(inv, hist);  // "insert into hist select * from inv where num = 1001"
  ASSERT_TRUE(hist.Locate("Num", kdb::TKDBVariant::Integer(1001), 0));
  EXPECT_EQ(Values(hist), before);
  EXPECT_EQ(hist.FieldByName("TailorDollar").AsString(), "4.4");

  // Reinstated: the row leaves the history for inv again, whole.
  inv.Delete();
  app::CopyRowByPosition(hist, inv);
  ASSERT_TRUE(inv.Locate("Num", kdb::TKDBVariant::Integer(1001), 0));
  EXPECT_EQ(Values(inv), before);
}

TEST(PositionalCopy, LinesKeepTheirRecNumAndASecondCopyOfOneTicketsLinesIsRefused) {
  ShopData data;
  data.With("invl",
            {{{"Num", "1001"}, {"Numi", "2"}, {"Desc", "Pantalon ,,"}, {"Totpc1", "1"}, {"Totpc2", "1"}, {"Dist", "3"},
              {"Ext", "9"}, {"ExtLUpch", "4"}, {"MenuNum", "1"}, {"MenuOpt", "5"}, {"DifRate", "1.25"},
              {"Chrg", "4.5"}, {"Taxable", "True"}, {"UpchMenu", "50"}, {"DCWA", "z"}},
             {{"Num", "1001"}, {"Numi", "1"}, {"Desc", "Camisa"}},
             {{"Num", "1002"}, {"Numi", "1"}, {"Desc", "Saco"}}})
      .With("histl");
  kdb::TKDBTable& invl = data.Open("invl");
  kdb::TKDBTable& histl = data.Open("histl");
  // "insert into histL select * from InvL where Num = 1001"
  auto saveLines = [&](int num) {
    for (invl.First(); !invl.Eof(); invl.Next())
      if (invl.FieldByName("Num").AsInteger() == num) app::CopyRowByPosition(invl, histl);
  };
  saveLines(1001);
  ASSERT_EQ(histl.RecordCount(), 2);
  for (invl.First(); !invl.Eof(); invl.Next()) {
    if (invl.FieldByName("Num").AsInteger() != 1001) continue;
    const std::vector<kdb::TKDBVariant> key = {kdb::TKDBVariant::Integer(invl.FieldByName("RecNum").AsInteger()),
                                               kdb::TKDBVariant::Integer(1001)};
    ASSERT_TRUE(histl.Locate("RecNum;Num", key, 0)) << "the line keeps its RecNum";
    EXPECT_EQ(Values(histl), Values(invl));
  }

  // The same ticket saved twice: its first line hits the key.
  invl.First();
  EXPECT_EQ(SchemaEngineCode([&] { app::CopyRowByPosition(invl, histl); }), kdb::kErrKeyViolation);
  EXPECT_EQ(histl.RecordCount(), 2);
  // Another ticket's lines go in beside them.
  saveLines(1002);
  EXPECT_EQ(histl.RecordCount(), 3);
}

TEST(PositionalCopy, HistoryLinesOfDifferentTicketsNeverCollideOnALineNumber) {
  // After invl is rebuilt its counter starts again; the next ticket's line
  // has the RecNum of a line already in the history, for another ticket.
  ShopData data;
  data.With("histl", {{{"RecNum", "1"}, {"Num", "500"}, {"Desc", "Old"}}})
      .With("invl", {{{"Num", "501"}, {"Desc", "New"}}});
  kdb::TKDBTable& invl = data.Open("invl");
  kdb::TKDBTable& histl = data.Open("histl");
  invl.First();
  ASSERT_EQ(invl.FieldByName("RecNum").AsInteger(), 1);
  EXPECT_NO_THROW(app::CopyRowByPosition(invl, histl));
  EXPECT_EQ(histl.RecordCount(), 2);
}

TEST(PositionalCopy, TablesOfDifferentLayoutsAreRefusedBeforeAnyRowIsWritten) {
  ShopData data;
  data.With("inv", {kTicket}).With("inv2").With("pat");
  kdb::TKDBTable& inv = data.Open("inv");
  kdb::TKDBTable& inv2 = data.Open("inv2");
  kdb::TKDBTable& pat = data.Open("pat");
  EXPECT_THROW(app::CopyRowByPosition(inv, inv2), std::invalid_argument);
  EXPECT_THROW(app::CopyRowByPosition(inv, pat), std::invalid_argument);
  EXPECT_EQ(inv2.RecordCount(), 0);
  EXPECT_EQ(pat.RecordCount(), 0);
}

}  // namespace
