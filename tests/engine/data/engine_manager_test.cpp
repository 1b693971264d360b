/*
 * Exercises the engine manager through its life: the settings it has on construction, what
 * Initialize computes and loads, what Reset drops or keeps, and what destroying one engine leaves
 * alone in another. Tests that need locales, sessions or files call Initialize first, because the
 * locale list is empty until then. Signatures, format versions, default locale settings and error
 * reporting are tested without that call. Tests build their own managers, so no engine state
 * carries over from one to the next.
 */
#include "engine/data/kdb_engine_manager.h"

#include <gtest/gtest.h>

#include "engine/data/kdb_session_manager.h"
#include "engine/lib/kdb_md5.h"
#include "engine/storage/kdb_file_registry.h"
#include "lock_file_child.h"

namespace kdb {

namespace {

TEST(EngineManager, DefaultsBeforeStart) {
  TKDBEngineManager m;
  EXPECT_FALSE(m.Initialized());
  EXPECT_TRUE(m.LocaleList().empty());
  EXPECT_EQ(m.DataExtension, ".dat");
  EXPECT_EQ(m.BlobBackupExtension, ".bbk");
  EXPECT_EQ(m.IndexUpgradeExtension, ".iup");
  EXPECT_EQ(m.MaxIndexBufferSize, 65536);
  EXPECT_EQ(m.FilterIndexThreshhold, 1);
  EXPECT_EQ(m.WriteLockTimeout, 90);
  EXPECT_EQ(m.MaxReadLockCount, 100);
  EXPECT_EQ(m.Signature(), "KDB-ENGINE");
  EXPECT_EQ(m.Signature().size(), 10u);
  // The digest must equal the MD5 of the signature text itself, so changing either the text or the
  // way it is hashed fails here.
  EXPECT_TRUE(DigestsEqual(m.SignatureDigest(), CalcStringDigest("KDB-ENGINE")));
  EXPECT_TRUE(DigestsEqual(m.SignatureDigest(), TKDBEngineManager::DefaultSignatureDigest()));
}

TEST(EngineManager, InitializeComputesLimitsAndLockBytes) {
  TKDBEngineManager m;
  m.Initialize("kdb.lck");
  EXPECT_TRUE(m.Initialized());
  EXPECT_EQ(m.LockFileName(), "kdb.lck");
  EXPECT_EQ(m.MaximumFileSize(), 128000000000LL);
  EXPECT_EQ(m.MaximumNumRecords(), 1000000000);
  // The lock bytes count down from the largest signed 64-bit offset, far above the
  // 128000000000-byte file limit, so locking them cannot collide with table data.
  EXPECT_EQ(m.FileLockByte(), 0x7FFFFFFFFFFFFFFFLL);
  EXPECT_EQ(m.TransLockByte(), 0x7FFFFFFFFFFF0000LL);
  // This sits 4096 bytes below the transaction lock byte: 0x7FFFFFFFFFFF0000 - 0x1000 =
  // 0x7FFFFFFFFFFEF000. The two write lock bytes below share this offset.
  EXPECT_EQ(m.ReadLockByte(), 0x7FFFFFFFFFFEF000LL);
  EXPECT_EQ(m.WriteLockByte(), m.ReadLockByte());
  EXPECT_EQ(m.TransWriteLockByte(), m.ReadLockByte());
  // Equals the file lock byte less the record lock range: 0x7FFFFFFFFFFFFFFF - 1000000000 =
  // 0x7FFFFFFFC46535FF.
  EXPECT_EQ(m.SemaphoreLockByte(), 0x7FFFFFFFC46535FFLL);
  EXPECT_EQ(m.TransWriteLockRange(), 268431360);
  EXPECT_EQ(m.RecordLockRange(), 1000000000);
  // The argument is an exclusive upper bound, so 10 itself must not come back.
  EXPECT_LT(m.Random(10), 10u);
}

TEST(EngineManager, LocaleListStartsWithAnsiStandardThenSortedByName) {
  TKDBEngineManager m;
  m.Initialize();
  const auto& list = m.LocaleList();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0]->ID, 0);
  EXPECT_EQ(list[0]->Name, "ANSI Standard");
  EXPECT_EQ(list[0]->ShortName, "ANSI");
  // Starts at 2 because entry 0 is pinned to the front and takes no part in the name order. The
  // strict comparison also rules out two locales with the same name.
  for (std::size_t i = 2; i < list.size(); ++i) EXPECT_LT(list[i - 1]->Name, list[i]->Name);

  EXPECT_EQ(m.ConvertLocaleConstantToID("ansi standard"), 0);
  EXPECT_TRUE(m.IsValidLocaleConstant("ansi standard"));
  // An unknown name gives 0, which is also the ID of "ANSI Standard". A caller that must tell the
  // two apart has to ask IsValidLocaleConstant.
  EXPECT_EQ(m.ConvertLocaleConstantToID("nope"), 0);
  EXPECT_FALSE(m.IsValidLocaleConstant("nope"));
  EXPECT_EQ(m.ConvertLocaleConstantToID("English (USA)"), 1033);
  EXPECT_EQ(m.ConvertIDToLocaleConstant(1033), "English (USA)");
  EXPECT_EQ(m.ConvertIDToLocaleConstant(999), "");
  EXPECT_TRUE(m.IsValidLocale(0));
  EXPECT_TRUE(m.IsValidLocale(1033));
  EXPECT_FALSE(m.IsValidLocale(999));
  const auto names = m.GetLocaleNames();
  ASSERT_EQ(names.size(), list.size());
  EXPECT_EQ(names[0], (std::pair<std::string, std::int32_t>{"ANSI Standard", 0}));
}

TEST(EngineManager, CharMapsRunFromLowestToHighestCharacter) {
  TKDBEngineManager m;
  m.Initialize();
  const auto& ansi = m.GetLocaleCharMap(0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ansi[static_cast<std::size_t>(i)], i);
  // Compares addresses, not contents: the fallback returns a reference to the very same map.
  EXPECT_EQ(&m.GetLocaleCharMap(4242), &ansi);  // unknown IDs give the "ANSI Standard" map

  // A map lists character codes in sort order, so the index is the rank and the element is the
  // character. Control characters keep ranks 0 to 31.
  const auto& english = m.GetLocaleCharMap(1033);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(english[static_cast<std::size_t>(i)], i);
  std::array<bool, 256> seen{};
  for (std::uint8_t c : english) seen[c] = true;
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; })) << "a permutation";
  // Letters sort after digits in the locale.
  auto position = [&](char c) { return std::find(english.begin(), english.end(), static_cast<std::uint8_t>(c)) - english.begin(); };
  EXPECT_LT(position('9'), position('a'));
  EXPECT_LT(position('a'), position('b'));
}

TEST(EngineManager, ResetClearsLocalesSessionsAndFunctionsButKeepsSettings) {
  TKDBEngineManager m;
  m.DataExtension = ".tbl";
  m.MaxDataBufferSize = 98304;
  // Initialize calls this slot, which is why it is set beforehand; the one definition shows up as
  // FunctionCount() == 1 below.
  m.OnGetCustomFunctions = [](std::vector<TKDBFunctionDefinition>& defs) {
    defs.resize(1);
    defs[0].FunctionName = "F";
  };
  m.Initialize();
  EXPECT_EQ(&m.FileRegistry().Hooks(), static_cast<const TKDBEngineHooks*>(&m))
      << "compressed copies use the started engine's hooks";
  TKDBFile* memoryFile = nullptr;
  ASSERT_GT(m.FileRegistry().CreateFile("Memory\\reset-test.dat", true, memoryFile, false, false), 0);
  ASSERT_EQ(m.FileRegistry().Count(true), 1);
  TKDBSessionManager* s1 = m.StartSession();
  // The other overload takes a session made by the caller; both kinds count alike.
  m.StartSession(std::make_shared<TKDBSessionManager>(m));
  EXPECT_EQ(m.SessionCount(), 2u);
  EXPECT_EQ(m.FunctionCount(), 1);
  m.CloseSession(s1);
  EXPECT_EQ(m.SessionCount(), 1u);

  // One session, one function and one in-memory file are still present here, so the zeros below
  // are the work of Reset and not of earlier cleanup.
  m.Reset();
  EXPECT_FALSE(m.Initialized());
  EXPECT_EQ(m.SessionCount(), 0u);
  EXPECT_EQ(m.FileRegistry().Count(true), 0) << "in-memory files are gone";
  // The registry must let go of this engine's hooks, otherwise it would go on calling into an
  // engine that has been reset.
  EXPECT_NE(&m.FileRegistry().Hooks(), static_cast<const TKDBEngineHooks*>(&m));
  EXPECT_EQ(m.FunctionCount(), 0);
  EXPECT_TRUE(m.LocaleList().empty());
  EXPECT_EQ(m.DataExtension, ".tbl");
  EXPECT_EQ(m.MaxDataBufferSize, 98304);
  // A reset engine can be started again, and the locale list is rebuilt from nothing.
  m.Initialize();
  EXPECT_EQ(m.LocaleList()[0]->Name, "ANSI Standard");
}

// A program may run two engines. Tearing one down closes its own files and
// empties its own in-memory database; the other engine's tables, on disk
// and in memory, stay open and keep working.
TEST(EngineManager, TearingDownOneEngineLeavesAnotherEnginesOpenTablesWorking) {
  kdbtest::DataDir dir;
  auto first = std::make_unique<kdbtest::TestEngine>();
  kdbtest::TestEngine second;
  auto open = [](TKDBDatabaseManager& db, const char* name) {
    return db.OpenTable(name, "", false, false, false, false, false, true);
  };

  // Both engines open the same folder as "shop", so "orders" is one set of files seen twice,
  // whereas "Memory" is separate for each engine.
  TKDBDatabaseManager* firstShop = first->session->OpenDatabase("shop", dir.Path(), false);
  TKDBDatabaseManager* firstMemory = first->session->OpenDatabase("Memory", "", false);
  kdbtest::CreateTestTable(*firstShop, "orders");
  kdbtest::CreateTestTable(*firstMemory, "scratch");
  kdbtest::AppendRecord(*open(*firstShop, "orders"), 1);
  kdbtest::AppendRecord(*open(*firstMemory, "scratch"), 1);

  TKDBDatabaseManager* secondShop = second.session->OpenDatabase("shop", dir.Path(), false);
  TKDBDatabaseManager* secondMemory = second.session->OpenDatabase("Memory", "", false);
  kdbtest::CreateTestTable(*secondMemory, "notes");
  TKDBTableManager* orders = open(*secondShop, "orders");
  TKDBTableManager* notes = open(*secondMemory, "notes");
  kdbtest::AppendRecord(*notes, 7);

  // Destroys the first engine while its "orders" and "scratch" are still open, and while the
  // second engine has the same "orders" files open.
  first.reset();

  kdbtest::AppendRecord(*orders, 2);
  kdbtest::AppendRecord(*notes, 8);
  // One record came from each engine: value 1 before the teardown and value 2 after it.
  EXPECT_EQ(kdbtest::CommittedCount(*orders), 2);
  EXPECT_EQ(kdbtest::CommittedCount(*notes), 2);
  secondShop->CloseTable(orders, false, false, false, false);
  secondMemory->CloseTable(notes, false, false, false, false);
  // Reads the header straight from the file, so the count does not rest on what the second engine
  // holds in memory.
  EXPECT_EQ(kdbtest::RecordCountOnDisk(dir.File("orders.dat")), 2);
  notes = open(*secondMemory, "notes");
  EXPECT_EQ(kdbtest::CommittedCount(*notes), 2) << "the in-memory table kept its records";
  secondMemory->CloseTable(notes, false, false, false, false);
}

TEST(EngineManager, SessionsStartOwnedAndCallbacksMarkThemInsideTheEngine) {
  TKDBEngineManager m;
  m.Initialize();
  TKDBSessionManager* session = m.StartSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(&session->EngineManager(), &m);
  bool insideDuringTrigger = false;
  // The mark is sampled during the callback because it is cleared again by the time
  // TransactionTrigger returns.
  m.OnTransactionTrigger = [&](std::uint8_t, TKDBSessionManager* s, TKDBDatabaseManager*,
                               const std::vector<std::string>*) { insideDuringTrigger = s->InsideEngine(); };
  m.TransactionTrigger(kTriggerCommit, session, nullptr, nullptr);
  EXPECT_TRUE(insideDuringTrigger);
  EXPECT_FALSE(session->InsideEngine());
  m.CloseSession(session);
  EXPECT_EQ(m.SessionCount(), 0u);
}

TEST(EngineManager, SignatureChangeChangesDigestAndDefaultStaysAccepted) {
  TKDBEngineManager m;
  // Kept as a copy, since SetSignature below changes what SignatureDigest() returns.
  const TMD5Digest defaultDigest = m.SignatureDigest();
  m.SetSignature("OtherSig10");
  EXPECT_FALSE(DigestsEqual(m.SignatureDigest(), defaultDigest));
  EXPECT_TRUE(m.IsKnownSignatureDigest(m.SignatureDigest()));
  // The default digest stays known after the change, but a third signature that is neither current
  // nor default is refused.
  EXPECT_TRUE(m.IsKnownSignatureDigest(defaultDigest));
  EXPECT_FALSE(m.IsKnownSignatureDigest(SignatureDigestOf("ThirdSig10")));
}

TEST(EngineManager, TableFormatVersions) {
  const char* expected[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (std::uint8_t v = 0; v < 7; ++v) {
    EXPECT_EQ(TKDBEngineManager::VersionToStr(v), expected[v]);
    EXPECT_TRUE(TKDBEngineManager::ValidVersion(v));
  }
  // Version codes run from 0 to 6; the first one past the end gives an empty string instead of
  // raising.
  EXPECT_EQ(TKDBEngineManager::VersionToStr(7), "");
  EXPECT_FALSE(TKDBEngineManager::ValidVersion(7));
}

TEST(EngineManager, DefaultLocaleSettingsAndTheirInstallation) {
  TKDBEngineManager m;
  TKDBLocaleSettings ansi;
  m.GetDefaultLocaleSettings(0, ansi);
  EXPECT_EQ(ansi.CurrencyString, "");
  EXPECT_EQ(ansi.DateSeparator, '-');
  EXPECT_EQ(ansi.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(ansi.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(ansi.LongTimeFormat, "hh:mm:ss");
  // Month and day arrays count from zero, so index 4 is May and day 0 is Sunday.
  EXPECT_EQ(ansi.ShortMonthNames[4], "May");
  EXPECT_EQ(ansi.LongMonthNames[4], "May");
  EXPECT_EQ(ansi.LongDayNames[0], "Sunday");

  TKDBLocaleSettings english;
  m.GetDefaultLocaleSettings(1033, english);
  EXPECT_EQ(english.CurrencyString, "$");
  EXPECT_EQ(english.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(english.ShortTimeFormat, "h:mm AMPM");

  // Unlike the character map, an unknown ID does not fall back to the ANSI settings here: the
  // separator is '/' where ANSI has '-', and the time uses AMPM.
  TKDBLocaleSettings unknown;
  m.GetDefaultLocaleSettings(4242, unknown);
  EXPECT_EQ(unknown.DateSeparator, '/');
  EXPECT_EQ(unknown.LongTimeFormat, "h:mm:ss AMPM");

  // Save, install, restore under the locale section.
  m.LockLocaleSettings();
  TKDBLocaleSettings saved;
  m.GetLocaleSettings(saved);
  m.SetLocaleSettings(ansi);
  TKDBLocaleSettings now;
  m.GetLocaleSettings(now);
  EXPECT_EQ(now.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(now.CurrencyString, "");
  // The saved settings go back before the section is released, so the ANSI ones are in force just
  // between the lock and the unlock.
  m.SetLocaleSettings(saved);
  m.UnlockLocaleSettings();
  m.GetLocaleSettings(now);
  EXPECT_EQ(now.ShortDateFormat, saved.ShortDateFormat);
}

TEST(EngineManager, RaiseErrorFillsTheLastErrorProperties) {
  TKDBEngineManager m;
  try {
    m.RaiseError(kErrKeyViolation, "", "", "db", "inv", "", "Primary", "", "", "", 0, 0, 0);
    FAIL();
  } catch (const EKDBEngineError& e) {
    EXPECT_STREQ(e.what(), "KDB Engine Error # 9729 Duplicate key found in the index 'Primary' of the table 'inv'");
  }
  EXPECT_EQ(m.LastErrorNumber(), 9729);
  EXPECT_EQ(m.LastErrorTableName(), "inv");
  EXPECT_EQ(m.LastErrorIndexName(), "Primary");
  EXPECT_EQ(m.LastErrorDatabaseName(), "db");
  // Only the number is passed in, so the index and table names in the text come from the last
  // error recorded by RaiseError.
  EXPECT_EQ(m.GetErrorString(kErrKeyViolation), "Duplicate key found in the index 'Primary' of the table 'inv'");
  m.Reset();
  EXPECT_EQ(m.LastErrorNumber(), 9729) << "the last error survives a reset";
}

}  // namespace
}  // namespace kdb
