/*
 * Tests the engine's hooks: compression, word splitting for full-text indexes, triggers, custom
 * functions and block encryption. Each area has built-in behaviour or a harmless default, and a
 * slot that the program can fill to replace or extend it. The tests therefore run calls with the
 * slot empty, with it filled, and with it raising. What happens to an exception depends on the
 * area: compression turns it into an engine error, the text filters carry on without the filter,
 * and the cipher and the transaction trigger let it through after restoring their state.
 */
#include "engine/data/kdb_engine_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace kdb {
namespace {

// Builds the same bytes on every run, because the generator has a fixed seed. In each stretch of
// 251 bytes the first 200 cycle through 'a' to 'g' and the other 51 are random, so the data packs
// well without being trivial.
std::vector<std::uint8_t> SampleData(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < size; ++i)
    data[i] = static_cast<std::uint8_t>(i % 251 < 200 ? 'a' + (i % 7) : rng() & 0xFF);
  return data;
}

TEST(EngineCompression, RoundTripsAtEveryLevel) {
  TKDBEngineHooks hooks;
  const std::vector<std::uint8_t> data = SampleData(1 << 20);
  for (std::uint8_t level : {0, 1, 6, 9}) {
    const std::vector<std::uint8_t> packed = hooks.Compress(data.data(), static_cast<std::uint32_t>(data.size()), level);
    ASSERT_GE(packed.size(), 2u);
    // The low four bits of a zlib stream's first byte name the method, and 8 is deflate.
    EXPECT_EQ(packed[0] & 0x0F, 8) << "a zlib stream with deflate";
    // The first two bytes, read as a big-endian number, must divide by 31. For example 0x78 0x9C
    // is 30876 = 31 * 996.
    EXPECT_EQ(((packed[0] << 8) | packed[1]) % 31, 0) << "zlib header check";
    // Level 0 stores the data without packing it, so the size check leaves it out.
    if (level > 0) {
      EXPECT_LT(packed.size(), data.size() / 2);
    }
    // The level is cast to int because a uint8_t would be printed as a character.
    EXPECT_EQ(hooks.Decompress(packed.data(), static_cast<std::uint32_t>(packed.size())), data) << int(level);
  }
  // No data at all must also survive the round trip and come back as no data.
  const std::vector<std::uint8_t> empty = hooks.Compress("", 0, 6);
  EXPECT_TRUE(hooks.Decompress(empty.data(), static_cast<std::uint32_t>(empty.size())).empty());
}

TEST(EngineCompression, DamagedInputRaisesTheUncompressError) {
  TKDBEngineHooks hooks;
  // These bytes begin with 'a' (0x61), whose low four bits are 1 and not 8, so they already fail
  // as a zlib header.
  const std::vector<std::uint8_t> noise = SampleData(4096);
  try {
    hooks.Decompress(noise.data(), 4096);
    FAIL();
  } catch (const EKDBEngineError& e) {
    EXPECT_STREQ(e.what(), "KDB Engine Error # 15002 Error uncompressing data");
  }
  // A stream cut short is not silently accepted.
  const std::vector<std::uint8_t> data = SampleData(10000);
  std::vector<std::uint8_t> packed = hooks.Compress(data.data(), 10000, 6);
  // A zlib stream ends in a four-byte checksum, so cutting five bytes removes all of it and the
  // last byte of the packed data too.
  EXPECT_THROW(hooks.Decompress(packed.data(), static_cast<std::uint32_t>(packed.size() - 5)), EKDBEngineError);
  // A bad level fails as a compression error.
  try {
    // zlib levels end at 9, so 42 is refused whatever the data is.
    hooks.Compress(data.data(), 10000, 42);
    FAIL();
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrCompress);
  }
}

TEST(EngineCompression, HookFailuresBecomeCompressionErrors) {
  TKDBEngineHooks hooks;
  hooks.OnCompress = [](const std::uint8_t*, std::uint32_t, std::uint8_t, std::vector<std::uint8_t>&) {
    throw std::runtime_error("disk on fire");
  };
  hooks.OnDecompress = [](const std::uint8_t* in, std::uint32_t n, std::vector<std::uint8_t>& out) {
    out.assign(in, in + n);
  };
  // The caller sees an engine error and not the hook's own runtime_error, so code that uses
  // compression has one type to catch.
  EXPECT_THROW(hooks.Compress("abc", 3, 6), EKDBEngineError);
  // "abc" is no zlib stream; getting it back unchanged shows that the hook ran in place of the
  // built-in routine.
  EXPECT_EQ(hooks.Decompress("abc", 3), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

// Pairs each word with the number stored beside it. That number is a text position or an
// occurrence count, depending on the flag given to BuildWordList before the partial-word flag.
std::vector<std::pair<std::string, std::uint32_t>> Words(const TKDBLocaleStringList& list) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (std::size_t i = 0; i < list.Count(); ++i)
    out.emplace_back(list.Strings(i), static_cast<std::uint32_t>(list.Objects(i)));
  return out;
}

// A list for tests of positions. Sorting is switched off because a sorted list would reorder the
// words and drop repeated ones.
TKDBLocaleStringList PositionList() {
  TKDBLocaleStringList list;
  list.SetSorted(false);
  return list;
}

TEST(FullTextWords, DefaultSplitKeepsPositionsAndDropsUnlistedCharacters) {
  TKDBEngineHooks hooks;
  const TKDBCharSet space = TKDBEngineHooks::GetDefaultTextIndexSpaceChars();
  const TKDBCharSet include = TKDBEngineHooks::GetDefaultTextIndexIncludeChars();
  struct Case {
    std::string text;
    bool partial;
    std::vector<std::pair<std::string, std::uint32_t>> words;
  };
  // Positions are offsets into the original text, with dropped characters counted. In "don't" the
  // apostrophe vanishes without splitting the word, while '-' separates, so "dont" starts at 12.
  // In "'quoted'" the word starts at 7, the first character kept, and not at the quote at 6. An
  // asterisk stays in the word when partial words are allowed and splits it otherwise.
  const Case cases[] = {
      {"Hello-world don't", false, {{"Hello", 0}, {"world", 6}, {"dont", 12}}},
      {"  (x) 'quoted'  ", false, {{"x", 3}, {"quoted", 7}}},
      {"ab*c d", true, {{"ab*c", 0}, {"d", 5}}},
      {"ab*c d", false, {{"ab", 0}, {"c", 3}, {"d", 5}}},
      {"caf\xE9 na\xEFve", false, {{"caf\xE9", 0}, {"na\xEFve", 5}}},
      {"a\\b`c;d", false, {{"a", 0}, {"b", 2}, {"c", 4}, {"d", 6}}},
      {"!!! ???", false, {}},
  };
  for (const Case& c : cases) {
    TKDBLocaleStringList list = PositionList();
    hooks.BuildWordList("t", "f", c.text.data(), c.text.size(), list, space, include, false, c.partial);
    EXPECT_EQ(Words(list), c.words) << c.text;
  }

  TKDBLocaleStringList list = PositionList();
  const std::string longRun(70, 'q');
  hooks.BuildWordList("t", "f", longRun.data(), longRun.size(), list, space, include, false, false);
  ASSERT_EQ(list.Count(), 1u);
  // A word is cut at 61 characters, and the remaining nine do not start a second word.
  EXPECT_EQ(list.Strings(0), std::string(61, 'q'));
}

TEST(FullTextWords, OccurrencesCountEqualWordsInAListWithoutDuplicates) {
  TKDBEngineHooks hooks;
  TKDBLocaleStringList list;  // sorted: duplicates ignored
  const std::string text = "x y X, x";
  hooks.BuildWordList("t", "f", text.data(), text.size(), list, TKDBEngineHooks::GetDefaultTextIndexSpaceChars(),
                      TKDBEngineHooks::GetDefaultTextIndexIncludeChars(), true, false);
  // The three forms x, X and x count as one word, because the list ignores case, and the first
  // spelling is kept.
  EXPECT_EQ(Words(list), (std::vector<std::pair<std::string, std::uint32_t>>{{"x", 3}, {"y", 1}}));
}

TEST(FullTextWords, TokenFilterDecidesAndARaisingFilterIncludes) {
  TKDBEngineHooks hooks;
  // The flag arrives as true: "cat" is indexed although the filter never touches it. A filter
  // therefore has to act just on the words it wants left out.
  hooks.OnTextIndexTokenFilter = [](const std::string&, const std::string&, const std::string& token, bool& include) {
    if (token == "the") include = false;
    if (token == "boom") throw std::runtime_error("filter failed");
  };
  TKDBLocaleStringList list = PositionList();
  const std::string text = "the cat boom the";
  hooks.BuildWordList("t", "f", text.data(), text.size(), list, TKDBEngineHooks::GetDefaultTextIndexSpaceChars(),
                      TKDBEngineHooks::GetDefaultTextIndexIncludeChars(), false, false);
  // Both uses of "the" are gone, and the other words keep their positions from the unfiltered
  // text.
  EXPECT_EQ(Words(list), (std::vector<std::pair<std::string, std::uint32_t>>{{"cat", 4}, {"boom", 8}}));

  hooks.OnTextIndexFilter = [](const std::string&, const std::string&, std::string& text) {
    if (text == "bad") throw std::runtime_error("no");
    text = "[" + text + "]";
  };
  // This filter rewrites the whole text before it is split. If it raises, the text is used as it
  // was.
  EXPECT_EQ(hooks.TextIndexFilter("t", "f", "abc", 3), "[abc]");
  EXPECT_EQ(hooks.TextIndexFilter("t", "f", "bad", 3), "bad");
}

TEST(FullTextWords, DefaultParamsAppendTheStopWords) {
  TKDBLocaleStringList stop;
  // Unsorted, so the caller's word stays first and the defaults follow in their own order.
  stop.SetSorted(false);
  stop.Add("KEEP");
  TKDBCharSet space, include;
  TKDBEngineHooks::GetDefaultTextIndexParams(stop, space, include);
  // The caller's own word plus 22 defaults. Existing entries are kept, so calling this twice on
  // one list would not start afresh.
  ASSERT_EQ(stop.Count(), 23u);
  EXPECT_EQ(stop.Strings(0), "KEEP");
  EXPECT_EQ(stop.Strings(1), "A");
  EXPECT_EQ(stop.Strings(22), "WILL");
  EXPECT_EQ(space.count(), 32u + 13u);
  EXPECT_TRUE(space.test('\\'));
  EXPECT_FALSE(space.test(0));
  EXPECT_FALSE(include.test(255));
  // The apostrophe is left out here and does not separate either, which is why "don't" is indexed
  // as "dont".
  EXPECT_FALSE(include.test('\''));
  EXPECT_TRUE(include.test(128));
}

TEST(EngineHooks, StatementKindsTranslateToStatementTypes) {
  EXPECT_EQ(SQLStatementTypeFromCode(16), TSQLStatementType::stCreateIndex);
  EXPECT_EQ(SQLStatementTypeFromCode(6), TSQLStatementType::stAlterTable);
  EXPECT_EQ(SQLStatementTypeFromCode(14), TSQLStatementType::stDropTable);
  EXPECT_EQ(SQLStatementTypeFromCode(22), TSQLStatementType::stRestore);
  // Codes without a statement type, such as 0 and 23, give stUnknown and do not raise.
  EXPECT_EQ(SQLStatementTypeFromCode(0), TSQLStatementType::stUnknown);
  EXPECT_EQ(SQLStatementTypeFromCode(23), TSQLStatementType::stUnknown);
}

TEST(EngineHooks, TriggersRunOnlyWithASlotAndMarkTheSessionInsideTheEngine) {
  TKDBEngineHooks hooks;
  hooks.Trigger(kTriggerBeforeInsert, nullptr, nullptr, nullptr, -1, nullptr, nullptr);  // nothing happens

  // A made-up address with no session behind it. The hooks may hand it on to the slots but must
  // not read through it.
  auto* session = reinterpret_cast<TKDBSessionManager*>(0x1000);
  bool inside = false;
  std::vector<bool> marks;
  // Returns the former mark, so the caller can put that back after the call instead of simply
  // clearing it.
  hooks.MarkInsideEngine = [&](TKDBSessionManager*, bool now) {
    const bool was = inside;
    inside = now;
    marks.push_back(now);
    return was;
  };
  bool insideDuringCall = false;
  hooks.OnSQLTrigger = [&](TKDBSessionManager*, TKDBDatabaseManager*, std::uint8_t type, const std::string& sql,
                           double, std::int32_t rows) {
    insideDuringCall = inside;
    EXPECT_EQ(type, 2);
    EXPECT_EQ(sql, "INSERT");
    EXPECT_EQ(rows, 4);
  };
  hooks.SQLTrigger(session, nullptr, 2, "INSERT", 0.5, 4);
  EXPECT_TRUE(insideDuringCall);
  EXPECT_FALSE(inside);

  // Already inside: the mark stays after the call, also when the hook raises.
  inside = true;
  hooks.OnTransactionTrigger = [](std::uint8_t, TKDBSessionManager*, TKDBDatabaseManager*,
                                  const std::vector<std::string>*) { throw std::runtime_error("no"); };
  // The exception leaves this call as a plain runtime_error; turning it into an engine error is
  // the work of CallTriggerEvent.
  EXPECT_THROW(hooks.TransactionTrigger(kTriggerCommit, session, nullptr, nullptr), std::runtime_error);
  EXPECT_TRUE(inside);
}

TEST(EngineHooks, TriggerEventFailuresBecomeTriggerErrors) {
  try {
    CallTriggerEvent([] { throw std::runtime_error("total must be positive"); }, kErrTriggerError, "inv", "");
    FAIL();
  } catch (const EKDBEngineError& e) {
    // The message of the event is added after the engine's own text for the error number and the
    // table.
    EXPECT_EQ(e.Message(),
              "KDB Engine Error # 11314 An error occurred during a trigger on the table 'inv' - total must be positive");
  }
  try {
    CallTriggerEvent([] { throw EDatabaseError("no"); }, kErrTransactionTriggerError, "", "vovovovav");
    FAIL();
  } catch (const EKDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrTransactionTriggerError);
    EXPECT_EQ(e.ErrorDatabaseName(), "vovovovav");
  }
  try {
    CallTriggerEvent([] { throw std::runtime_error("bad statement"); }, kErrSQLTriggerError, "", "db");
    FAIL();
  } catch (const EKDBEngineError& e) {
    // For this number the raised text does not appear in Message(); it has to be read from
    // ErrorMessage().
    EXPECT_EQ(e.Message(), "KDB Engine Error # 11316 An unknown error occurred");
    EXPECT_EQ(e.ErrorMessage(), "bad statement");
  }
  // Engine errors and other throwables pass unchanged.
  EXPECT_THROW(CallTriggerEvent([] { RaiseTableError(kErrRecordLocked, "t"); }, kErrTriggerError, "t", ""),
               EKDBEngineError);
  // An int is no std::exception, so there is no message to take over and it passes through as it
  // is.
  EXPECT_THROW(CallTriggerEvent([] { throw 3; }, kErrTriggerError, "t", ""), int);
  try {
    CallTriggerEvent([] { RaiseTableError(kErrRecordLocked, "t"); }, kErrTriggerError, "t", "");
  } catch (const EKDBEngineError& e) {
    // The code must still be that of the record lock and not the trigger error passed to
    // CallTriggerEvent, or callers could not recognise a lock conflict.
    EXPECT_EQ(e.ErrorCode(), kErrRecordLocked);
  }
}

TEST(CustomFunctions, DefinitionsAreFoundByPositionAndByNameWithoutCase) {
  TKDBEngineHooks hooks;
  hooks.LoadCustomFunctions();
  // Without a slot, loading is allowed and gives an empty set.
  EXPECT_EQ(hooks.FunctionCount(), 0);
  hooks.OnGetCustomFunctions = [](std::vector<TKDBFunctionDefinition>& defs) {
    TKDBFunctions functions;
    functions.CreateFunction(ftInteger, "DaysBetween").Params().CreateFunctionParam(ftDate);
    functions.CreateFunction(ftString, "Initials");
    defs = functions.BuildFunctionDefinitions();
  };
  // Filling the slot does not load anything by itself; the definitions are there after this call.
  hooks.LoadCustomFunctions();
  ASSERT_EQ(hooks.FunctionCount(), 2);
  // Positions start at 1, so with two functions both 0 and 3 are out of range and give a null
  // pointer.
  EXPECT_EQ(hooks.GetFunctionDefinitionByPos(0), nullptr);
  EXPECT_EQ(hooks.GetFunctionDefinitionByPos(2)->FunctionName, "Initials");
  EXPECT_EQ(hooks.GetFunctionDefinitionByPos(3), nullptr);
  const TKDBFunctionDefinition* d = hooks.GetFunctionDefinitionByName("daysbetween");
  ASSERT_NE(d, nullptr);
  // The definition stores the engine's own type numbers: ftInteger has become 6, and the ftDate
  // parameter has become 2.
  EXPECT_EQ(d->ResultType, 6);
  EXPECT_EQ(d->ParamCount(), 1);
  EXPECT_EQ(d->ParamTypes[0], 2);
  EXPECT_EQ(hooks.GetFunctionDefinitionByName("nope"), nullptr);
  hooks.FreeCustomFunctions();
  EXPECT_EQ(hooks.FunctionCount(), 0);
}

TEST(CustomFunctions, ResultsAreMarshalledToTheDeclaredType) {
  // An integer for an integer result.
  TKDBFunctionResult r = MarshalCustomFunctionResult(TKDBVariant::Integer(5), 6, 0);
  ASSERT_FALSE(r.IsNull());
  EXPECT_EQ(r.Size, 4u);
  // The integer is stored with its low byte first, so 5 is found in byte 0.
  EXPECT_EQ(r.Buffer[0], 5);
  // A text for a string result: zero-terminated in a 513-byte buffer.
  r = MarshalCustomFunctionResult(TKDBVariant::String("abc"), 1, 0);
  ASSERT_FALSE(r.IsNull());
  EXPECT_STREQ(reinterpret_cast<const char*>(r.Buffer.data()), "abc");
  // Empty and null results are NULL.
  EXPECT_TRUE(MarshalCustomFunctionResult(TKDBVariant(), 6, 0).IsNull());
  EXPECT_TRUE(MarshalCustomFunctionResult(TKDBVariant::Null(), 6, 0).IsNull());
  // A memo result carries the text with its terminator.
  r = MarshalCustomFunctionResult(TKDBVariant::String("memo"), 3, 22);
  // Four characters and the zero terminator make 5. Subtype 22 is what selects the memo form; type
  // 3 with subtype 0 below has no terminator.
  EXPECT_EQ(r.Size, 5u);
  // A binary BLOB result carries the bytes alone; a number cannot be a BLOB.
  r = MarshalCustomFunctionResult(TKDBVariant::String("raw"), 3, 0);
  EXPECT_EQ(r.Size, 3u);
  EXPECT_TRUE(MarshalCustomFunctionResult(TKDBVariant::Integer(1), 3, 0).IsNull());
  // Results of another kind convert to the declared type; what does not convert is NULL.
  r = MarshalCustomFunctionResult(TKDBVariant::Integer(5), 7, 0);
  ASSERT_FALSE(r.IsNull());
  EXPECT_EQ(r.Size, 8u);
  double d;
  // Copied out bytewise, because a byte buffer may not be read in place as a double.
  std::memcpy(&d, r.Buffer.data(), 8);
  EXPECT_EQ(d, 5.0);
  // Type 6 wants an integer: "abc" has none and gives NULL, while "42" below converts.
  EXPECT_TRUE(MarshalCustomFunctionResult(TKDBVariant::String("abc"), 6, 0).IsNull());
  r = MarshalCustomFunctionResult(TKDBVariant::String("42"), 6, 0);
  ASSERT_FALSE(r.IsNull());
  EXPECT_EQ(r.Buffer[0], 42);
  // A boolean is the engine's 16-bit 1.
  r = MarshalCustomFunctionResult(TKDBVariant::Boolean(true), 4, 0);
  EXPECT_EQ(r.Size, 2u);
  EXPECT_EQ(r.Buffer[0], 1);
}

TEST(CustomFunctions, CallReachesTheSlotAndAnEmptyAnswerIsNull) {
  TKDBEngineHooks hooks;
  // With no slot filled a call gives NULL and does not fail.
  EXPECT_TRUE(hooks.CustomFunction("F", 0, nullptr, nullptr, 6, 0).IsNull());
  hooks.OnCustomFunction = [](const std::string& name, std::uint16_t, const TKDBParamDefinition*,
                              const std::uint8_t*, std::uint8_t type, std::uint8_t sub, TKDBFunctionResult& result) {
    if (name == "F") result = MarshalCustomFunctionResult(TKDBVariant::Integer(9), type, sub);
  };
  TKDBFunctionResult r = hooks.CustomFunction("F", 0, nullptr, nullptr, 6, 0);
  ASSERT_FALSE(r.IsNull());
  EXPECT_EQ(r.Buffer[0], 9);
  // The slot runs but leaves the result alone for "G", so the result must start out as NULL.
  EXPECT_TRUE(hooks.CustomFunction("G", 0, nullptr, nullptr, 6, 0).IsNull());
}

}  // namespace
}  // namespace kdb

namespace kdb {
namespace {

TEST(EngineCipher, BuffersAreEncipheredInWholeBlocksWithTheChainReset) {
  TKDBEngineHooks hooks;
  const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  TKDBCryptoData state = hooks.CryptoInit(key, 16);
  EXPECT_EQ(state.size(), 4184u);

  // Twenty bytes make two whole 8-byte blocks and a rest of four.
  std::vector<std::uint8_t> plain(20);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> buffer = plain;
  hooks.Encrypt(state.data(), buffer.data(), buffer.size());
  EXPECT_NE(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 8),
            std::vector<std::uint8_t>(plain.begin(), plain.begin() + 8));
  EXPECT_NE(std::vector<std::uint8_t>(buffer.begin() + 8, buffer.begin() + 16),
            std::vector<std::uint8_t>(plain.begin() + 8, plain.begin() + 16));
  // The rest of four bytes stays as it was, since the cipher works in whole blocks. The buffer
  // keeps its length and no padding is added.
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 16, buffer.end()),
            std::vector<std::uint8_t>(plain.begin() + 16, plain.end()));

  // The chain starts afresh for every buffer: the same input gives the same output.
  std::vector<std::uint8_t> again = plain;
  hooks.Encrypt(state.data(), again.data(), again.size());
  EXPECT_EQ(again, buffer);

  // Uses the same state straight after two encryptions, which works because the chain is reset for
  // each buffer.
  hooks.Decrypt(state.data(), buffer.data(), buffer.size());
  EXPECT_EQ(buffer, plain);

  // Five bytes hold no whole block, so nothing is changed.
  std::vector<std::uint8_t> tiny = {1, 2, 3, 4, 5};
  hooks.Encrypt(state.data(), tiny.data(), tiny.size());
  EXPECT_EQ(tiny, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

TEST(EngineCipher, HooksReplaceTheBuiltInAndTheChainIsResetAfterAFailure) {
  TKDBEngineHooks hooks;
  int resets = 0, blocks = 0;
  // The size of the state is up to the hook: 4 bytes here, where the built-in cipher uses 4184.
  hooks.OnCryptoInit = [](const void*, std::int32_t, TKDBCryptoData& out) { out.assign(4, 0); };
  hooks.OnEncryptBlock = [&](void*, std::uint8_t* block) {
    if (++blocks == 2) throw std::runtime_error("bad block");
    for (int i = 0; i < 8; ++i) block[i] ^= 0xFF;
  };
  hooks.OnCryptoReset = [&](void*) { ++resets; };
  TKDBCryptoData state = hooks.CryptoInit("k", 1);
  EXPECT_EQ(state.size(), 4u);
  std::vector<std::uint8_t> buffer(24, 0);
  // The buffer has three blocks and the hook raises on the second, so the third is not reached.
  EXPECT_THROW(hooks.Encrypt(state.data(), buffer.data(), buffer.size()), std::runtime_error);
  // The reset must happen although the call raised, or the next buffer would start from a
  // half-finished chain.
  EXPECT_EQ(resets, 1);
  // The first block was already changed in place (0 ^ 0xFF = 0xFF) and is not rolled back, so a
  // failed buffer is part old and part new.
  EXPECT_EQ(buffer[0], 0xFF);
}

}  // namespace
}  // namespace kdb
