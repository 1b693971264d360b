/*
 * Checks how "?" markers travel from SQL text to bound values. Parsing gathers a pointer to the
 * token of each marker, and BindStatementParameters then writes the packed values into such tokens
 * by position. Packed builds the input for the second half, so the binding tests use bare tokens
 * and need no parsed statement or database.
 */
#include <gtest/gtest.h>

#include <array>

#include "engine/sql/kdb_query_manager.h"
#include "engine/sql/kdb_statement_params.h"

namespace kdb {
namespace {

// The engine form of a few parameter values: 768-byte definitions and one
// buffer, each value at its offset behind a null byte.
struct Packed {
  std::vector<std::array<uint8_t, 768>> defs;
  std::vector<uint8_t> buffer;
  std::vector<std::string> blobs;

  // The offset is taken before the null byte is pushed, so it points at that byte and the value
  // starts one further on. With two 4-byte integers the offsets are 0 and 5. It is stored with
  // PutI16, so the buffer has to stay small.
  void Add(uint8_t type, uint8_t subType, uint16_t size, bool isNull, const std::vector<uint8_t>& value,
           uint8_t decimals = 0) {
    std::array<uint8_t, 768> d{};
    d[164] = type;
    d[165] = subType;
    PutI16(d.data() + 169, size);
    d[171] = decimals;
    PutI16(d.data() + 172, int32_t(buffer.size()));
    defs.push_back(d);
    buffer.push_back(isNull ? 0 : 1);
    std::vector<uint8_t> v = value;
    // Also cuts a value longer than size, so the next offset stays right.
    v.resize(size, 0xAB);  // junk where the value does not reach
    buffer.insert(buffer.end(), v.begin(), v.end());
  }
  // The 8-byte value holds the length, then the index of the bytes in blobs, read before they are
  // pushed. length may differ from the size of bytes, which lets a test show which one counts.
  void AddBlob(uint8_t subType, int32_t length, const std::string& bytes) {
    std::vector<uint8_t> v(8);
    PutI32(v.data(), length);
    PutI32(v.data() + 4, int64_t(blobs.size()));
    blobs.push_back(bytes);
    Add(kDataBlob, subType, 8, false, v);
  }
  // The pointers go into defs, so call this after the last Add, which may move the definitions.
  std::vector<const uint8_t*> Pointers() const {
    std::vector<const uint8_t*> p;
    for (auto& d : defs) p.push_back(d.data());
    return p;
  }
};

std::vector<uint8_t> Int32(int32_t v) {
  std::vector<uint8_t> b(4);
  PutI32(b.data(), v);
  return b;
}

TEST(StatementParams, MarkersAreCollectedInOrderAcrossSubSelects) {
  TKDBExprParser parser;
  TKDBExprVerifier verifier;
  TKDBQueryManager q(parser, verifier);
  std::vector<TKDBExprToken*> params{nullptr};  // cleared before parsing
  q.ParseStatement("SELECT a FROM t JOIN u ON u.k = ? WHERE a = ? AND b IN (SELECT c FROM v WHERE c > ?)", 1, 1,
                   "db", &params);
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0], q.FJoinExpressions[0]->FJoinTokens->FRightExpToken.get());
  EXPECT_EQ(params[1], q.FWhereExpressionTokens->FLeftExpToken->FRightExpToken.get());
  EXPECT_EQ(params[2], q.FSubQueries[0]->FWhereExpressionTokens->FRightExpToken.get());
  for (auto* p : params) EXPECT_TRUE(p->FIsParameter);

  // A failed parse leaves no pointers into freed trees.
  TKDBQueryManager bad(parser, verifier);
  // The marker is met before the missing operand after AND fails the parse, so params must be
  // emptied again.
  EXPECT_ANY_THROW(bad.ParseStatement("SELECT a FROM t WHERE a = ? AND", 1, 1, "db", &params));
  EXPECT_TRUE(params.empty());
}

TEST(StatementParams, ValuesBindIntoTheMarkersTokens) {
  TKDBExprToken a, b, c, d;
  std::vector<TKDBExprToken*> constants{&a, &b, &c, &d};
  Packed p;
  p.Add(kDataInteger, 0, 4, false, Int32(42));
  p.Add(kDataInteger, 0, 4, true, Int32(7));       // NULL whatever the bytes say
  p.AddBlob(kSubMemo, 0, "");                       // an empty memo
  p.AddBlob(0, 3, "xyz-more");                      // a BLOB takes its length only
  auto ptrs = p.Pointers();
  EXPECT_EQ(BindStatementParameters(constants, 4, ptrs.data(), p.buffer.data(), &p.blobs), 0);
  EXPECT_EQ(a.FDataType, kDataInteger);
  EXPECT_FALSE(a.FIsNull);
  EXPECT_EQ(a.FDataSize, 4);
  EXPECT_EQ(GetI32(a.Data()), 42);
  EXPECT_TRUE(b.FIsNull);
  EXPECT_EQ(c.FDataType, kDataBlob);
  // Length 0 plus the closing zero gives 1.
  EXPECT_EQ(c.FDataSize, 1);
  EXPECT_EQ(c.Data()[0], 0);
  EXPECT_EQ(d.FDataSize, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.Data()), 3), "xyz");

  // A memo keeps a closing zero.
  Packed m;
  m.AddBlob(kSubMemo, 4, "memo");
  auto mp = m.Pointers();
  // A count of 1 rebinds a alone, turning its integer into a memo of 4 + 1 bytes.
  BindStatementParameters(constants, 1, mp.data(), m.buffer.data(), &m.blobs);
  EXPECT_EQ(a.FDataSize, 5);
  EXPECT_EQ(a.StringValue(), "memo");
}

TEST(StatementParams, CountsThatDifferFromTheStatementsBindWhatBothHave) {
  TKDBExprToken a, b;
  std::vector<TKDBExprToken*> constants{&a, &b};
  Packed three;
  for (int v : {1, 2, 3}) three.Add(kDataInteger, 0, 4, false, Int32(v));
  auto p3 = three.Pointers();
  BindStatementParameters(constants, 3, p3.data(), three.buffer.data());
  EXPECT_EQ(GetI32(a.Data()), 1);
  EXPECT_EQ(GetI32(b.Data()), 2);

  Packed one;
  // Low byte first, so these two bytes read as 9.
  one.Add(kDataSmallInt, 0, 2, false, {9, 0});
  auto p1 = one.Pointers();
  BindStatementParameters(constants, 1, p1.data(), one.buffer.data());
  EXPECT_EQ(a.FDataType, kDataSmallInt);
  EXPECT_EQ(a.FDataSize, 2);
  EXPECT_EQ(GetI16(a.Data()), 9);
  EXPECT_EQ(b.FDataType, kDataInteger);  // the second keeps its value
  EXPECT_EQ(GetI32(b.Data()), 2);
}

}  // namespace
}  // namespace kdb
