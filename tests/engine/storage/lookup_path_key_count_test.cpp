// An internal index page remembers the running sums of its lower-key counts
// between searches; every change of the page must show in the next answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/kdb_index_file.h"
#include "engine/storage/kdb_index_page.h"
#include "tests/engine/storage/page_test_util.h"

using namespace kdb;

namespace {

constexpr uint32_t kPageSize = 1024;
constexpr uint16_t kKeySize = 9;

struct PageFile {
  kdbtest::PageTable table;
  TKDBIndexFile file{table};
};

std::vector<uint8_t> KeyOf(int i) {
  std::vector<uint8_t> key(kKeySize, 0);
  key[0] = 1;
  key[kKeySize - 2] = uint8_t(i >> 8);
  key[kKeySize - 1] = uint8_t(i);
  return key;
}

// An internal page of `count` slots whose slot i counts i * 3 keys below it.
void FillInternal(TKDBPage& page, int count, int factor = 3) {
  page.InitializeSettings(TKDBPageKeySettings{kKeySize, true, icNone, false});
  page.SetPageType(ptInternal);
  uint32_t counter = 0;
  for (int i = 1; i <= count; ++i) {
    page.InsertKey(KeyOf(i * 2).data(), counter);
    page.SetRecordNumber(counter, 100 + i);
    page.SetLowerKeyCount(counter, i * factor);
  }
}

// Every answer, from each slot, against a plain sum.
void ExpectSumsMatch(const TKDBPage& page, const std::string& after) {
  int64_t sum = 0;
  for (uint32_t slot = 1; slot <= page.NumberOfKeys() + 1u; ++slot) {
    ASSERT_EQ(page.GetPageKeyCount(slot), sum) << after << ", slot " << slot;
    if (slot <= page.NumberOfKeys()) sum += page.GetLowerKeyCount(slot);
  }
  // Far past the end: the whole page.
  ASSERT_EQ(page.GetPageKeyCount(page.NumberOfKeys() + 50u), sum) << after;
}

TEST(LookupPathKeyCount, RunningSumsFollowEveryChangeOfThePage) {
  PageFile pf;
  TKDBPage other(pf.file);
  FillInternal(other, 30, 7);
  std::vector<uint8_t> stored(kPageSize, 0);
  ASSERT_TRUE(other.StorePage(stored.data()));

  struct Case {
    const char* what;
    std::function<void(TKDBPage&)> change;
  };
  const Case cases[] = {
      {"set a count", [](TKDBPage& p) { p.SetLowerKeyCount(5, 1000); }},
      {"raise a count", [](TKDBPage& p) { p.IncLowerKeyCount(2); }},
      {"lower a count", [](TKDBPage& p) { p.DecLowerKeyCount(40); }},
      {"insert a slot",
       [](TKDBPage& p) {
         uint32_t at = 3;
         p.InsertKey(KeyOf(7).data(), at);
         p.SetLowerKeyCount(at, 500);
       }},
      {"delete a slot",
       [](TKDBPage& p) {
         uint32_t at = 4;
         p.DeleteKey(at);
       }},
      {"load other bytes", [&](TKDBPage& p) { ASSERT_TRUE(p.LoadPage(stored.data())); }},
      {"copy another page", [&](TKDBPage& p) { p.Copy(other); }},
      {"start afresh", [](TKDBPage& p) { FillInternal(p, 12, 11); }},
  };
  for (const Case& c : cases) {
    TKDBPage page(pf.file);
    FillInternal(page, 45);
    // Partly and wholly summed before the change.
    page.GetPageKeyCount(10);
    ExpectSumsMatch(page, std::string("before ") + c.what);
    c.change(page);
    ExpectSumsMatch(page, c.what);
  }
}

}  // namespace
