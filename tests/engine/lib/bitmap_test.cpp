/*
 * Checks two bit sets with positions counted from 1, one flat and one a sparse tree, against
 * hand-picked cases and a std::set put through the same changes. Searches take a position by
 * reference, start strictly beyond it and move it to the hit, so the walk helpers just repeat the
 * call until it answers false. The sparse tests run twice, with emptied nodes freed or kept. For
 * random data, RandomSet draws members, Fill stores them and ExpectSame compares the set with its
 * reference, which must already have seen the same change.
 */
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "engine/lib/kdb_bitmap.h"
#include "tests/support/kdb_test_seed.h"

using kdb::TKDBBitmap;
using kdb::TKDBSparseBitmap;
using kdb::TKDBSparseBitmapNode;

namespace {

using Ref = std::set<int32_t>;

// The start itself is not reported, so the default of 0 is what lets position 1 appear in the
// result.
std::vector<int32_t> WalkForward(const TKDBSparseBitmap& set, int32_t from = 0) {
  std::vector<int32_t> seen;
  for (int32_t n = from; set.NextBitSet(n);) seen.push_back(n);
  return seen;
}

// Also excludes its start: to see the last position of a set, pass one more than it, as with
// 20000001 for a BitCount of 20000000.
std::vector<int32_t> WalkBackward(const TKDBSparseBitmap& set, int32_t from) {
  std::vector<int32_t> seen;
  for (int32_t n = from; set.PriorBitSet(n);) seen.push_back(n);
  return seen;
}

// upper_bound makes hi inclusive: for {3, 8, 9} and hi 8 the result is 3, 8.
std::vector<int32_t> Within(const Ref& ref, int32_t hi) {
  return std::vector<int32_t>(ref.begin(), ref.upper_bound(hi));
}

// Counts the nodes below (not including) a node.
int CountNodes(const TKDBSparseBitmapNode& node) {
  int total = 0;
  // Child slots are numbered 1 to 256, not from 0, and an unused slot gives a null pointer, which
  // ends the recursion there.
  for (int32_t c = 1; c <= 256; ++c)
    if (const TKDBSparseBitmapNode* child = node.Node(c)) total += 1 + CountNodes(*child);
  return total;
}

// ---- flat set ------------------------------------------------------------------

TEST(FlatBitmap, FullSetHasNoClearPositionAndShrinkingClearsTheEdge) {
  TKDBBitmap bits;
  bits.SetBitCount(40);
  bits.SetBits();
  int32_t n = 0;
  EXPECT_FALSE(bits.NextBitClear(n));  // never 41
  // A failed search must leave n where it was, because callers may go on using it.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(bits.TotalBitsSet(), 40);

  // Shrinking and growing back must not revive old bits: 36 to 40 were set before the cut to 35
  // and have to read as clear afterwards, which makes 36 the first clear position.
  bits.SetBitCount(35);
  bits.SetBitCount(40);
  EXPECT_EQ(bits.TotalBitsSet(), 35);
  for (int32_t p = 36; p <= 40; ++p) EXPECT_FALSE(bits.BitSet(p)) << p;
  n = 0;
  ASSERT_TRUE(bits.NextBitClear(n));
  EXPECT_EQ(n, 36);
}

TEST(FlatBitmap, BackwardSearchBoundaries) {
  TKDBBitmap bits;
  bits.SetBitCount(40);
  bits.SetBit(1);
  bits.SetBit(40);
  int32_t n = 1;
  EXPECT_FALSE(bits.PriorBitSet(n));
  // One past BitCount is a legal start for a backward search and the only one that can report
  // position 40.
  n = 41;
  ASSERT_TRUE(bits.PriorBitSet(n));
  EXPECT_EQ(n, 40);
  n = 40;
  ASSERT_TRUE(bits.PriorBitSet(n));
  EXPECT_EQ(n, 1);
  // Position 40 is set, so the search for a clear one steps over it to 39.
  n = 41;
  ASSERT_TRUE(bits.PriorBitClear(n));
  EXPECT_EQ(n, 39);
}

TEST(FlatBitmap, NotAndSetTouchOnlyPositionsUpToBitCount) {
  TKDBBitmap bits;
  bits.SetBitCount(70);
  // Inverting an empty set of 70 gives exactly 70 members; bits turned on beyond 70 would show up
  // as extra members once BitCount grows to 96.
  bits.NotBits();
  EXPECT_EQ(bits.TotalBitsSet(), 70);
  bits.SetBitCount(96);  // growing inside the same words must bring clear positions
  EXPECT_EQ(bits.TotalBitsSet(), 70);
  // ClearBits drops the members but leaves BitCount at 96, so SetBits fills all 96 positions.
  bits.ClearBits();
  bits.SetBits();
  EXPECT_EQ(bits.TotalBitsSet(), 96);
}

// The walk moves n over up to maxBits members and counts them. From 0 with maxBits 10 it visits
// all five, ends on 99 with count 5 and still answers true; from 99 it visits none, answers false
// and leaves n alone. The sparse set answers differently: there, true means that maxBits was
// reached.
TEST(FlatBitmap, CountingWalksAnswerTrueWhenAnyPositionWasVisited) {
  TKDBBitmap bits;
  bits.SetBitCount(100);
  for (int32_t p : {5, 9, 64, 65, 99}) bits.SetBit(p);
  struct Case {
    bool forward;
    int32_t from, maxBits;
    bool result;
    int32_t n, count;
  } cases[] = {
      {true, 0, 3, true, 64, 3},   {true, 0, 10, true, 99, 5},  {true, 99, 1, false, 99, 0},
      {true, 9, 2, true, 65, 2},   {false, 101, 2, true, 65, 2}, {false, 101, 10, true, 5, 5},
      {false, 5, 1, false, 5, 0},  {false, 65, 1, true, 64, 1},
  };
  for (const Case& c : cases) {
    int32_t n = c.from, count = 0;
    const bool result = c.forward ? bits.NextBitsSet(n, count, c.maxBits) : bits.PriorBitsSet(n, count, c.maxBits);
    EXPECT_EQ(result, c.result) << c.forward << " " << c.from << " " << c.maxBits;
    EXPECT_EQ(n, c.n) << c.forward << " " << c.from << " " << c.maxBits;
    EXPECT_EQ(count, c.count) << c.forward << " " << c.from << " " << c.maxBits;
  }
}

TEST(FlatBitmap, SearchesAndCombinationsMatchAReferenceSet) {
  const kdbtest::TestSeed seed(4711);
  std::mt19937 rng(seed);
  for (int round = 0; round < 40; ++round) {
    const int32_t bitCount = 1 + static_cast<int32_t>(rng() % 300);
    TKDBBitmap a, b;
    a.SetBitCount(bitCount);
    b.SetBitCount(bitCount);
    Ref ra, rb;
    // Each position is a member with a chance of density/4, so 0 gives two empty sets and 3 fills
    // about three quarters.
    const unsigned density = rng() % 4;  // 0: sparse .. 3: nearly full
    for (int32_t p = 1; p <= bitCount; ++p) {
      if (rng() % 4 < density) a.SetBit(p), ra.insert(p);
      if (rng() % 4 < density) b.SetBit(p), rb.insert(p);
    }
    ASSERT_EQ(a.TotalBitsSet(), static_cast<int32_t>(ra.size()));
    // Both ends are included on purpose: 0 lies before the first position and bitCount + 1 past
    // the last, the outermost starts for the two directions.
    for (int32_t from = 0; from <= bitCount + 1; ++from) {
      // Next set / clear.
      int32_t n = from;
      // upper_bound skips from itself, matching a search that starts strictly after it; the
      // backward check uses lower_bound for the same reason.
      auto it = ra.upper_bound(from);
      EXPECT_EQ(a.NextBitSet(n), it != ra.end() && from < bitCount);
      if (it != ra.end() && from < bitCount) {
        EXPECT_EQ(n, *it);
      }
      int32_t clear = from + 1;
      while (clear <= bitCount && ra.count(clear)) ++clear;
      n = from;
      EXPECT_EQ(a.NextBitClear(n), clear <= bitCount && from < bitCount);
      if (clear <= bitCount && from < bitCount) {
        EXPECT_EQ(n, clear);
      }
      // Prior set / clear.
      n = from;
      auto below = ra.lower_bound(std::min(from, bitCount + 1));
      const bool hasBelow = below != ra.begin();
      EXPECT_EQ(a.PriorBitSet(n), hasBelow);
      if (hasBelow) {
        EXPECT_EQ(n, *std::prev(below));
      }
      int32_t priorClear = std::min(from, bitCount + 1) - 1;
      while (priorClear >= 1 && ra.count(priorClear)) --priorClear;
      n = from;
      EXPECT_EQ(a.PriorBitClear(n), priorClear >= 1);
      if (priorClear >= 1) {
        EXPECT_EQ(n, priorClear);
      }
    }
    TKDBBitmap c;
    // The operations change their left operand in place, so c is copied from a again before each
    // one.
    c.Assign(a);
    c.AndBits(b);
    Ref expected;
    for (int32_t p : ra)
      if (rb.count(p)) expected.insert(p);
    for (int32_t p = 1; p <= bitCount; ++p) ASSERT_EQ(c.BitSet(p), expected.count(p) == 1);
    c.Assign(a);
    c.OrBits(b);
    for (int32_t p = 1; p <= bitCount; ++p) ASSERT_EQ(c.BitSet(p), ra.count(p) + rb.count(p) > 0);
    c.Assign(a);
    c.XorBits(b);
    for (int32_t p = 1; p <= bitCount; ++p) ASSERT_EQ(c.BitSet(p), ra.count(p) != rb.count(p));
    c.Assign(a);
    c.NotBits();
    EXPECT_EQ(c.TotalBitsSet(), bitCount - static_cast<int32_t>(ra.size()));
  }
}

// ---- sparse set ------------------------------------------------------------------

class SparseBitmap : public ::testing::TestWithParam<bool> {
 protected:
  // True makes the set free nodes that become empty, false makes it keep them for reuse; results
  // must be equal either way, and only node counts may differ.
  TKDBSparseBitmap set{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(MinimalAndReusing, SparseBitmap, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Minimal" : "KeepsNodes"; });

TEST_P(SparseBitmap, SearchesCrossEveryLevelOfTheTree) {
  // Pairs on either side of a border: 256 ends the first leaf and 257 starts the second, 65536 and
  // 65537 part at the next level, and 16777217 is 2^24 + 1, the first position under the root's
  // second child.
  const std::vector<int32_t> positions = {1, 256, 257, 65536, 65537, 16777217};
  // Forward searches stop at BitCount, so it has to cover 16777217 before the walk can find it.
  set.SetBitCount(20000000);
  for (int32_t p : positions) set.SetBit(p);
  EXPECT_EQ(WalkForward(set), positions);
  EXPECT_EQ(WalkBackward(set, 20000001), std::vector<int32_t>(positions.rbegin(), positions.rend()));
  EXPECT_EQ(set.TotalBitsSet(), 6);
}

TEST_P(SparseBitmap, CountingWalksStopAtMaxBitsOrWhenTheSetRunsOut) {
  for (int32_t p : {5, 9, 300, 70000}) set.SetBit(p);
  set.SetBitCount(100000);
  int32_t n = 0, count = 0;
  // Visits 5, 9 and 300, which makes up the three asked for.
  EXPECT_TRUE(set.NextBitsSet(n, count, 3));
  EXPECT_EQ(n, 300);
  EXPECT_EQ(count, 3);
  n = 0, count = 0;
  // Only four members exist, so the answer is false, yet n and count still tell how far the walk
  // came: 70000 and 4.
  EXPECT_FALSE(set.NextBitsSet(n, count, 10));
  EXPECT_EQ(n, 70000);
  EXPECT_EQ(count, 4);
  n = 70001, count = 0;
  EXPECT_TRUE(set.PriorBitsSet(n, count, 2));
  EXPECT_EQ(n, 300);
  EXPECT_EQ(count, 2);
  n = 70001, count = 0;
  EXPECT_FALSE(set.PriorBitsSet(n, count, 10));
  EXPECT_EQ(n, 5);
  EXPECT_EQ(count, 4);
}

TEST_P(SparseBitmap, ForwardSearchesStayWithinBitCount) {
  set.SetBit(10);
  set.SetBit(50);
  // Lowering BitCount does not remove position 50 here; it only hides it from forward searches,
  // which is why the backward search from 51 below still finds it.
  set.SetBitCount(10);
  int32_t n = 10;
  EXPECT_FALSE(set.NextBitSet(n));  // n equal to BitCount: no search at all
  EXPECT_EQ(n, 10);
  n = 10;
  EXPECT_FALSE(set.NextBitClear(n));
  for (int32_t p = 1; p <= 10; ++p) set.SetBit(p);
  n = 0;
  EXPECT_FALSE(set.NextBitClear(n));  // 1..10 all set; 11 lies beyond the set's end
  n = 0;
  int32_t count = 0;
  // The walk ends at 10 with count 10 and must not go on to the stored position 50.
  EXPECT_FALSE(set.NextBitsSet(n, count, 100));
  EXPECT_EQ(count, 10);
  EXPECT_EQ(n, 10);
  n = 51;
  EXPECT_TRUE(set.PriorBitSet(n));  // backward searches start wherever the caller says
  EXPECT_EQ(n, 50);
  n = 0;
  EXPECT_FALSE(set.PriorBitSet(n));
}

TEST_P(SparseBitmap, ClearingTheLastPositionEmptiesTheTree) {
  set.SetBitCount(20000000);
  set.SetBit(16777300);
  // 16777300 is 2^24 + 84, so its path from the root runs through one node on each of three lower
  // levels, the last being the leaf.
  EXPECT_EQ(CountNodes(set.RootNode()), 3);
  set.ClearBit(16777300);
  // Emptiness is about members, not nodes: it holds as well when the three nodes are kept, and the
  // search further down must pass through them without a hit.
  EXPECT_TRUE(set.RootNode().IsEmpty());
  EXPECT_EQ(set.TotalBitsSet(), 0);
  EXPECT_EQ(CountNodes(set.RootNode()), GetParam() ? 0 : 3);
  int32_t n = 0;
  EXPECT_FALSE(set.NextBitSet(n));
  set.SetBit(16777300);  // a kept node is reused, a freed one created again
  EXPECT_EQ(CountNodes(set.RootNode()), 3);
  EXPECT_TRUE(set.BitSet(16777300));
}

TEST_P(SparseBitmap, WholeSetOperationsOnSmallSets) {
  TKDBSparseBitmap other(GetParam());
  set.SetBitCount(20);
  other.SetBitCount(20);
  for (int32_t p = 1; p <= 10; ++p) set.SetBit(p);
  for (int32_t p = 5; p <= 20; ++p) other.SetBit(p);
  // 1..10 and 5..20 share 5..10.
  set.AndBits(other);
  EXPECT_EQ(WalkForward(set), (std::vector<int32_t>{5, 6, 7, 8, 9, 10}));

  set.ClearBits();
  other.ClearBits();
  set.SetBitCount(1000);
  other.SetBitCount(1000);
  set.SetBit(3);
  // 300 lies in another leaf than 3, so the union has to add a leaf that the left operand lacks.
  other.SetBit(300);
  set.OrBits(other);
  EXPECT_EQ(WalkForward(set), (std::vector<int32_t>{3, 300}));

  set.ClearBits();
  set.SetBit(2);
  set.SetBit(7);  // above BitCount: the inversion drops it
  // With BitCount 5 and member 2 inside it, the inversion yields 1, 3, 4 and 5. The walk starts
  // from 1000 so that a leftover 7 would be seen.
  set.SetBitCount(5);
  set.NotBits();
  EXPECT_EQ(WalkBackward(set, 1000), (std::vector<int32_t>{5, 4, 3, 1}));

  set.ClearBits();
  // 300 positions fill one leaf of 256 and 44 positions of the next, so both a full and a partly
  // filled leaf are covered.
  set.SetBitCount(300);
  set.SetBits();
  EXPECT_EQ(set.TotalBitsSet(), 300);
  EXPECT_TRUE(set.BitSet(300));
  EXPECT_FALSE(set.BitSet(301));
}

TEST_P(SparseBitmap, PositionsNearTheTopOfTheRecordNumberRange) {
  // With the largest int32_t as BitCount, one more than the last position cannot be represented,
  // so a search that steps past the end in 32 bits would overflow.
  set.SetBitCount(INT32_MAX);
  set.SetBit(INT32_MAX);
  set.SetBit(INT32_MAX - 1);
  set.SetBit(1);
  EXPECT_TRUE(set.BitSet(INT32_MAX));
  int32_t n = INT32_MAX - 2;
  ASSERT_TRUE(set.NextBitSet(n));
  EXPECT_EQ(n, INT32_MAX - 1);
  ASSERT_TRUE(set.NextBitSet(n));
  EXPECT_EQ(n, INT32_MAX);
  EXPECT_FALSE(set.NextBitSet(n));
  // The start is excluded, so INT32_MAX itself is not reported; the second step then crosses the
  // whole empty range down to 1.
  n = INT32_MAX;
  ASSERT_TRUE(set.PriorBitSet(n));
  EXPECT_EQ(n, INT32_MAX - 1);
  ASSERT_TRUE(set.PriorBitSet(n));
  EXPECT_EQ(n, 1);
  n = INT32_MAX;
  ASSERT_TRUE(set.PriorBitClear(n));
  EXPECT_EQ(n, INT32_MAX - 2);
  n = 0;
  int32_t count = 0;
  EXPECT_TRUE(set.NextBitsSet(n, count, 3));
  EXPECT_EQ(n, INT32_MAX);
  EXPECT_EQ(set.TotalBitsSet(), 3);
  // Writing position 0 throws, while asking about 0 or a negative position simply answers false.
  EXPECT_THROW(set.SetBit(0), std::out_of_range);
  EXPECT_FALSE(set.BitSet(0));
  EXPECT_FALSE(set.BitSet(-5));
}

TEST_P(SparseBitmap, StoredObjectsAreReplacedAndFreedWithTheirPositions) {
  struct Tracked : kdb::TKDBBaseObject {
    int* freed;
    explicit Tracked(int* f) : freed(f) {}
    // The counter is reached through a pointer, so it must outlive the set; that is why freed is
    // declared outside the inner block.
    ~Tracked() override { ++*freed; }
  };
  int freed = 0;
  {
    // With the last argument true the set owns the objects given to SetBit and deletes them, so
    // the test never deletes one itself.
    TKDBSparseBitmap owning(GetParam(), 0, true);
    auto* first = new Tracked(&freed);
    owning.SetBit(70000, first);
    kdb::TKDBBaseObject* found = nullptr;
    ASSERT_TRUE(owning.BitSet(70000, found));
    EXPECT_EQ(found, first);
    owning.SetBit(70000, new Tracked(&freed));  // the first one is freed
    EXPECT_EQ(freed, 1);
    owning.ClearBit(70000, true);
    EXPECT_EQ(freed, 2);
    // A miss must reset found to null, since it still points to the first object, freed by now.
    EXPECT_FALSE(owning.BitSet(70000, found));
    EXPECT_EQ(found, nullptr);
    owning.SetBit(5, new Tracked(&freed));
  }
  EXPECT_EQ(freed, 3);  // the set frees what it still holds
}

// Random sets spread over the whole record-number range, clustered so that
// leaves hold several positions and runs cross leaf and node borders.
Ref RandomSet(std::mt19937& rng, int32_t lo, int32_t hi, int clusters) {
  Ref ref;
  for (int k = 0; k < clusters; ++k) {
    // The remainder is taken unsigned because rng() fills all 32 bits and a signed value could
    // come out negative.
    const int32_t start = lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1));
    const int32_t length = 1 + static_cast<int32_t>(rng() % 600);
    const unsigned density = 1 + rng() % 4;
    // hi must stay below INT32_MAX: p is raised once more after reaching hi, and that step would
    // overflow.
    for (int32_t p = start; p <= hi && p - start < length; ++p)
      if (rng() % 4 < density) ref.insert(p);
  }
  return ref;
}

void Fill(TKDBSparseBitmap& set, const Ref& ref) {
  for (int32_t p : ref) set.SetBit(p);
}

// clears, when given, lists the clear positions of 1..BitCount (for nearly
// full sets, where stepping over members would be slow).
void ExpectSame(const TKDBSparseBitmap& set, const Ref& ref, std::mt19937& rng, const Ref* clears = nullptr) {
  // The reference must hold exactly what the set stores, as its full size is compared with
  // TotalBitsSet. The ASSERT macros leave only this function on failure; the calling test goes on.
  const int32_t bitCount = set.BitCount();
  ASSERT_EQ(WalkForward(set), Within(ref, bitCount));
  std::vector<int32_t> backward = WalkBackward(set, bitCount);  // positions below BitCount
  std::vector<int32_t> expected = Within(ref, bitCount - 1);
  ASSERT_EQ(backward, std::vector<int32_t>(expected.rbegin(), expected.rend()));
  // The backward walk began at BitCount and so left it out; it is checked here by itself.
  ASSERT_EQ(set.BitSet(bitCount), ref.count(bitCount) == 1);
  ASSERT_EQ(set.TotalBitsSet(), static_cast<int32_t>(ref.size()));

  // Probes near members (where the interesting borders are) and anywhere.
  std::vector<int32_t> probes = {0, 1, bitCount - 1};
  const std::vector<int32_t> members(ref.begin(), ref.end());
  for (int k = 0; k < 300 && !members.empty(); ++k) {
    // Starting up to two positions around a member hits the starts and ends of runs, which purely
    // random probes would rarely meet in so wide a range.
    const int32_t member = members[rng() % members.size()];
    const int32_t delta = static_cast<int32_t>(rng() % 5) - 2;
    // The sum is formed in 64 bits so that a member near INT32_MAX cannot overflow, and then
    // clamped to 0..BitCount-1.
    probes.push_back(static_cast<int32_t>(std::clamp<int64_t>(int64_t{member} + delta, 0, bitCount - 1)));
  }
  for (int k = 0; k < 100; ++k) probes.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(bitCount)));

  for (int32_t from : probes) {
    int32_t n = from;
    int32_t clear = from + 1;
    int32_t priorClear = from - 1;
    // bitCount + 1 stands for no clear position ahead and 0 for none behind, the same values at
    // which the two stepping loops stop.
    if (clears) {
      auto next = clears->upper_bound(from);
      clear = next == clears->end() ? bitCount + 1 : *next;
      auto prior = clears->lower_bound(from);
      priorClear = prior == clears->begin() ? 0 : *std::prev(prior);
    } else {
      while (clear <= bitCount && ref.count(clear)) ++clear;
      while (priorClear >= 1 && ref.count(priorClear)) --priorClear;
    }
    ASSERT_EQ(set.NextBitClear(n), clear <= bitCount) << from;
    if (clear <= bitCount) {
      ASSERT_EQ(n, clear) << from;
    }
    n = from;
    ASSERT_EQ(set.PriorBitClear(n), priorClear >= 1) << from;
    if (priorClear >= 1) {
      ASSERT_EQ(n, priorClear) << from;
    }

    // Skip MaxBits records forward and backward.
    const int32_t maxBits = 1 + static_cast<int32_t>(rng() % 700);
    std::vector<int32_t> ahead;
    // Collects what the walk should visit, at most maxBits members and none above BitCount.
    for (auto it = ref.upper_bound(from); it != ref.end() && *it <= bitCount && ahead.size() < size_t(maxBits); ++it)
      ahead.push_back(*it);
    n = from;
    int32_t count = 0;
    const bool reached = set.NextBitsSet(n, count, maxBits);
    // The sparse walk answers true only on the full number: with maxBits 5 and three members
    // ahead, it gives false, count 3 and n on the third.
    ASSERT_EQ(reached, ahead.size() == size_t(maxBits)) << from << " " << maxBits;
    ASSERT_EQ(count, static_cast<int32_t>(ahead.size())) << from;
    ASSERT_EQ(n, ahead.empty() ? from : ahead.back()) << from;

    std::vector<int32_t> behind;
    // The iterator is lowered before it is read, so the first entry is the nearest member below
    // from.
    for (auto it = ref.lower_bound(from); it != ref.begin() && behind.size() < size_t(maxBits);) behind.push_back(*--it);
    n = from;
    count = 0;
    const bool reachedBack = set.PriorBitsSet(n, count, maxBits);
    ASSERT_EQ(reachedBack, from > 0 && behind.size() == size_t(maxBits)) << from;
    ASSERT_EQ(count, from > 0 ? static_cast<int32_t>(behind.size()) : 0) << from;
    // For a start of 0 only the false answer and the count of 0 are checked, not what is left in
    // n.
    if (from > 0) {
      ASSERT_EQ(n, behind.empty() ? from : behind.back()) << from;
    }
  }
}

TEST_P(SparseBitmap, RandomSetsNearTheTopOfTheRangeMatchAReferenceSet) {
  const kdbtest::TestSeed seed(20261214);
  std::mt19937 rng(seed);
  // One below INT32_MAX leaves room for the helpers to step one past the end without overflow.
  const int32_t top = INT32_MAX - 1;
  for (int round = 0; round < 6; ++round) {
    TKDBSparseBitmap a(GetParam()), b(GetParam());
    a.SetBitCount(top);
    b.SetBitCount(top);
    // Half of the clusters in the last 2^20 positions, the rest anywhere.
    Ref ra = RandomSet(rng, top - (1 << 20), top, 40);
    Ref rb = RandomSet(rng, top - (1 << 20), top, 40);
    // merge moves the new members over and leaves duplicates behind, so overlapping clusters do no
    // harm.
    ra.merge(RandomSet(rng, 1, top, 20));
    rb.merge(RandomSet(rng, 1, top, 20));
    Fill(a, ra);
    Fill(b, rb);
    ExpectSame(a, ra, rng);

    // Clearing a random half keeps the tree consistent.
    std::vector<int32_t> members(ra.begin(), ra.end());
    // Works on a copy of the members because ra shrinks inside the loop; each removal is made on
    // both sides.
    for (size_t k = 0; k < members.size(); k += 2) {
      a.ClearBit(members[k]);
      ra.erase(members[k]);
    }
    ExpectSame(a, ra, rng);

    TKDBSparseBitmap both(GetParam());
    // Assign brings BitCount along too, which ExpectSame relies on for its limits.
    both.Assign(a);
    both.AndBits(b);
    Ref rboth;
    for (int32_t p : ra)
      if (rb.count(p)) rboth.insert(p);
    ExpectSame(both, rboth, rng);

    TKDBSparseBitmap either(GetParam());
    either.Assign(a);
    either.OrBits(b);
    Ref reither = ra;
    reither.insert(rb.begin(), rb.end());
    ExpectSame(either, reither, rng);

    // A lower BitCount cuts what lies above it.
    const int32_t cut = *std::next(reither.begin(), static_cast<long>(reither.size() / 2));
    // The union runs under the lowered BitCount, and members above cut must go, both those already
    // held and those of b.
    either.SetBitCount(cut);
    either.OrBits(b);
    Ref below(reither.begin(), reither.upper_bound(cut));
    ExpectSame(either, below, rng);
    // Raising BitCount again shows that the members above cut are really gone and not just hidden.
    either.SetBitCount(top);
    ExpectSame(either, below, rng);
  }
}

TEST_P(SparseBitmap, RandomInversionsMatchAReferenceSet) {
  const kdbtest::TestSeed seed(99);
  std::mt19937 rng(seed);
  for (int round = 0; round < 4; ++round) {
    const int32_t bitCount = 100000 + static_cast<int32_t>(rng() % 500000);
    TKDBSparseBitmap a(GetParam());
    a.SetBitCount(bitCount);
    Ref ra = RandomSet(rng, 1, bitCount + 5000, 60);  // some members above BitCount
    Fill(a, ra);
    // The inversion works within 1..BitCount and drops members stored above it, so the second one
    // returns the original without them.
    a.NotBits();
    Ref inverted;
    for (int32_t p = 1; p <= bitCount; ++p)
      if (!ra.count(p)) inverted.insert(p);
    const Ref original(ra.begin(), ra.upper_bound(bitCount));
    ASSERT_EQ(a.TotalBitsSet(), static_cast<int32_t>(inverted.size()));
    // The clear positions of the inverted set are just the original members, and the other way
    // round after the second inversion.
    ExpectSame(a, inverted, rng, &original);
    a.NotBits();
    ExpectSame(a, original, rng, &inverted);
  }
}

TEST_P(SparseBitmap, AssignCopiesTheSetAndItsBitCount) {
  const kdbtest::TestSeed seed(7);
  std::mt19937 rng(seed);
  set.SetBitCount(50000000);
  Ref ref = RandomSet(rng, 1, 50000000, 30);
  Fill(set, ref);
  TKDBSparseBitmap copy(GetParam());
  // The target starts with its own BitCount and a member of its own, so a copy that merged instead
  // of replacing would give a wrong total.
  copy.SetBitCount(10);
  copy.SetBit(49999999);  // replaced by the copy
  copy.Assign(set);
  EXPECT_EQ(copy.BitCount(), 50000000);
  ExpectSame(copy, ref, rng);
  set.ClearBits();  // the copy is independent of its source
  EXPECT_EQ(set.TotalBitsSet(), 0);
  EXPECT_EQ(copy.TotalBitsSet(), static_cast<int32_t>(ref.size()));
}

}  // namespace
