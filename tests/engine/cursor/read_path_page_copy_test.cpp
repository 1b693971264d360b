// A cursor's copy of its leaf is not copied again while the leaf is
// unchanged. These tests guard the other half: every change of a page makes
// earlier copies of it stale, so a cursor never walks on from an old copy.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cursor_test_util.h"
#include "engine/cursor/kdb_cursor.h"
#include "engine/storage/kdb_data_file.h"
#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"
#include "tests/engine/storage/page_test_util.h"
#include "engine/storage/kdb_keys.h"

using namespace kdb;

namespace {

// ---- pages ----

constexpr uint16_t kKeySize = 8;

std::vector<uint8_t> KeyOf(int i) {
  std::vector<uint8_t> key(kKeySize, 0);
  key[0] = 1;
  IntegerToKey(i, &key[1]);
  return key;
}

// An internal page (lower-key counts) or a compressed leaf of five keys.
void Fill(TKDBPage& page, bool leaf) {
  page.InitializeSettings(TKDBPageKeySettings{kKeySize, true, leaf ? uint8_t(icFull) : uint8_t(icNone), false});
  page.SetPageType(leaf ? ptExternal : ptInternal);
  for (uint32_t i = 0; i < 5; ++i) {
    uint32_t slot = i;
    page.InsertKey(KeyOf(int(i * 10)).data(), slot);
    page.SetRecordNumber(slot, int32_t(100 + i));
    if (leaf)
      page.UpdateCompression(slot, true, false);
    else
      page.SetLowerKeyCount(slot, 7);
  }
  page.SetNumber(42);
}

TEST(ReadPathPageCopy, EveryChangeOfAPageMakesItsCopiesStale) {
  kdbtest::PageTable owner;
  TKDBIndexFile file(owner);
  struct Change {
    const char* name;
    bool leaf;
    std::function<void(TKDBPage&)> apply;
  };
  std::vector<uint8_t> image(1024);
  const Change changes[] = {
      {"page type", false, [](TKDBPage& p) { p.SetPageType(ptRoot); }},
      {"key count", false, [](TKDBPage& p) { p.SetNumberOfKeys(3); }},
      {"left neighbour", false, [](TKDBPage& p) { p.SetLeftNumber(9); }},
      {"right neighbour", false, [](TKDBPage& p) { p.SetRightNumber(9); }},
      {"record number", true, [](TKDBPage& p) { p.SetRecordNumber(2, 7); }},
      {"child number", false, [](TKDBPage& p) { p.SetRecordNumber(2, 7); }},
      {"insert", true, [](TKDBPage& p) { uint32_t s = 2; p.InsertKey(KeyOf(15).data(), s); }},
      {"update", true, [](TKDBPage& p) { p.UpdateKey(KeyOf(11).data(), 2); }},
      {"delete", true, [](TKDBPage& p) { uint32_t s = 2; p.DeleteKey(s); }},
      {"lower count", false, [](TKDBPage& p) { p.SetLowerKeyCount(2, 1); }},
      {"lower count up", false, [](TKDBPage& p) { p.IncLowerKeyCount(2); }},
      {"lower count down", false, [](TKDBPage& p) { p.DecLowerKeyCount(2); }},
      {"lead byte", true, [](TKDBPage& p) { p.SetLeadCount(2, 1); }},
      {"trail byte", true, [](TKDBPage& p) { p.SetTrailCount(2, 1); }},
      {"compression", true, [](TKDBPage& p) { p.UpdateCompression(2, true, false); }},
      {"packed size", true, [](TKDBPage& p) { p.CalcCompressedSize(); }},
      {"initialize", true, [](TKDBPage& p) { p.Initialize(0); }},
      {"settings", true, [](TKDBPage& p) { p.InitializeSettings(p.KeySettings()); }},
      {"raw buffer", true, [](TKDBPage& p) { p.Buffer()[0] ^= 1; }},
      {"loaded", true, [&](TKDBPage& p) { ASSERT_TRUE(p.LoadPage(image.data())); }},
      {"copied into", true, [&](TKDBPage& p) {
         TKDBPage other(file);
         Fill(other, true);
         p.Copy(other);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    TKDBPage page(file), copy(file), copyOfCopy(file);
    Fill(page, change.leaf);
    ASSERT_TRUE(page.StorePage(image.data()));
    copy.Copy(page);
    copyOfCopy.Copy(copy);
    EXPECT_TRUE(copy.IsUnchangedCopyOf(page));
    EXPECT_TRUE(copyOfCopy.IsUnchangedCopyOf(page));
    change.apply(page);
    EXPECT_FALSE(copy.IsUnchangedCopyOf(page));
    EXPECT_FALSE(copyOfCopy.IsUnchangedCopyOf(page));
    // A change of the copy itself makes it no copy either.
    TKDBPage fresh(file);
    fresh.Copy(page);
    ASSERT_TRUE(fresh.IsUnchangedCopyOf(page));
    change.apply(fresh);
    EXPECT_FALSE(fresh.IsUnchangedCopyOf(page));
  }
}

TEST(ReadPathPageCopy, EqualContentsOrAnotherNumberAreNoCopy) {
  kdbtest::PageTable owner;
  TKDBIndexFile file(owner);
  TKDBPage a(file), b(file), copy(file);
  Fill(a, true);
  Fill(b, true);
  EXPECT_FALSE(a.IsUnchangedCopyOf(b));
  copy.Copy(a);
  copy.SetNumber(43);
  EXPECT_FALSE(copy.IsUnchangedCopyOf(a));
  {
    // A page built later, in a place a dead one had, is not what was copied.
    auto gone = std::make_unique<TKDBPage>(file);
    Fill(*gone, true);
    copy.Copy(*gone);
    gone.reset();
    auto next = std::make_unique<TKDBPage>(file);
    Fill(*next, true);
    EXPECT_FALSE(copy.IsUnchangedCopyOf(*next));
  }
}

// ---- cursors ----

// "names": Name (string 10) with a unique index "ByName", Amount.
struct NamesTable {
  kdbtest::Shop shop;
  TKDBCursor reader{*shop.db}, writer{*shop.db};

  NamesTable() {
    const auto fields = kdbtest::OrderFields();
    auto defs = DefaultIndexDefinitions();
    defs[1].IndexName = "ByName";
    defs[1].KeyUnique = true;
    defs[1].KeyFieldCount = 1;
    defs[1].KeyFields[0] = 1;
    defs[1].KeySize = uint16_t(GetFieldKeySize(fields[0]) + 1);
    auto* tm = shop.db->CreateTable("names", 0, 1, 0, false, "", "", 4096, 512, -1, fields, 1, defs, false,
                                    false, false);
    shop.db->CloseTable(tm, true, false, false, false);
    // The reader opens on the filled table.
    for (TKDBCursor* c : {&writer, &reader}) {
      c->SetTableName("names");
      c->OpenCursor();
      c->SetIndexName("ByName");
      if (c == &writer)
        for (int i = 10; i < 60; i += 2) Append("N" + std::to_string(i));
    }
  }
  ~NamesTable() {
    reader.CloseCursor();
    writer.CloseCursor();
  }
  std::vector<uint8_t> Record(TKDBCursor& c, const std::string& name) {
    std::vector<uint8_t> rec(c.RecordSize());
    c.InitRecord(rec.data());
    c.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>(name.c_str()));
    return rec;
  }
  void Append(const std::string& name) {
    auto rec = Record(writer, name);
    writer.AppendRecord(rec.data());
  }
  // Puts the writer on name for a change.
  std::vector<uint8_t> Edit(const std::string& name) {
    auto rec = Record(writer, name);
    EXPECT_TRUE(writer.Find(false, rec.data(), 0, false, 0, nullptr)) << name;
    writer.LoadRecordForEdit(writer.PhysicalRecordNumber(), true);
    return std::vector<uint8_t>(writer.CurrentRecordBuffer(), writer.CurrentRecordBuffer() + writer.RecordSize());
  }
  std::string Name(const uint8_t* rec) {
    char name[16] = {};
    bool blank = false;
    reader.GetField(1, rec, reinterpret_cast<uint8_t*>(name), blank);
    return name;
  }
  std::string Next() {
    std::vector<uint8_t> rec(reader.RecordSize());
    return reader.GetNextRecord(rec.data()) == 0 ? Name(rec.data()) : "<eof>";
  }
  std::string Prior() {
    std::vector<uint8_t> rec(reader.RecordSize());
    return reader.GetPriorRecord(rec.data()) == 0 ? Name(rec.data()) : "<bof>";
  }
};

TEST(ReadPathPageCopy, ACursorStandingOnALeafSeesChangesOfThatLeafOnItsNextMove) {
  struct Case {
    const char* what;
    std::function<void(NamesTable&)> change;
    std::string next, prior;  // met from N30 after the change
    // Without change detection a cursor keeps its slot number on the leaf,
    // so only changes after its slot leave it on N30.
    bool afterSlot;
  };
  const Case cases[] = {
      {"a key inserted after", [](NamesTable& t) { t.Append("N31"); }, "N31", "N28", true},
      {"a key inserted before", [](NamesTable& t) { t.Append("N29"); }, "N32", "N29", false},
      {"the next key deleted", [](NamesTable& t) {
         auto rec = t.Edit("N32");
         t.writer.DeleteRecord(rec.data());
       }, "N34", "N28", true},
      {"the prior key renamed away", [](NamesTable& t) {
         auto rec = t.Edit("N28");
         t.writer.PutField(1, rec.data(), reinterpret_cast<const uint8_t*>("N99"));
         t.writer.ModifyRecord(rec.data());
       }, "N32", "N26", false},
  };
  for (bool detect : {false, true}) {
    for (const Case& k : cases) {
      if (!detect && !k.afterSlot) continue;
      SCOPED_TRACE(std::string(k.what) + (detect ? ", change detection on" : ", change detection off"));
      NamesTable t;
      t.reader.SetNoCursorChangeDetection(!detect);
      auto at = t.Record(t.reader, "N30");
      ASSERT_TRUE(t.reader.Find(false, at.data(), 0, false, 0, nullptr));
      // Moves to and fro on the unchanged leaf keep its copy.
      EXPECT_EQ(t.Next(), "N32");
      EXPECT_EQ(t.Prior(), "N30");
      k.change(t);
      EXPECT_EQ(t.Next(), k.next);
      EXPECT_EQ(t.Prior(), "N30");
      EXPECT_EQ(t.Prior(), k.prior);
      // A search landing on the same leaf again takes the changed leaf too.
      ASSERT_TRUE(t.reader.Find(false, at.data(), 0, false, 0, nullptr));
      EXPECT_EQ(t.Next(), k.next);
    }
  }
}

}  // namespace
