/*
 * Implements sets of 1-based positions in two forms: a flat array of 32-bit words, and a sparse
 * tree whose nodes each use a 256-position flat map to mark their children or, in a leaf, the
 * positions themselves. TKDBSparseBitmap passes each call to its root node, which turns a position
 * into a child number and a position relative to that child, and recurses. Two rules hold it
 * together: bits above a flat map's count stay clear, and a set bit in an interior map means that
 * the child exists and holds positions. Searches exclude the position they start from.
 */
#include "engine/lib/kdb_bitmap.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace kdb {

namespace {

// For n of 0 or more: RoundUp(33, 32) is (64 / 32) * 32 = 64, and a multiple of step stays as it
// is.
int32_t RoundUp(int32_t n, int32_t step) { return ((n + step - 1) / step) * step; }

// Bits 0..count-1 of a word (count 0..32).
uint32_t LowMask(int32_t count) { return count >= 32 ? ~0u : ((1u << count) - 1u); }

// Needs a word other than 0; for 0 it would give -1.
int32_t HighestBit(uint32_t word) { return 31 - std::countl_zero(word); }
int32_t LowestBit(uint32_t word) { return std::countr_zero(word); }

constexpr int32_t kNodeWidth = 256;  // children per interior node, positions per leaf

}  // namespace

// ---- flat set ------------------------------------------------------------------

void TKDBBitmap::SetBitCount(int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value == FBitCount) return;
  // A count of 100 gives 4 words, a capacity of 8 words and 4 bits used in the last word.
  const int32_t words = (Value + 31) / 32;
  const int32_t capacity = RoundUp(words, 8);
  if (Value < FBitCount) {
    // Drop the words beyond the new count and the bits above it in the last
    // word, so that growing again brings back clear positions only.
    for (int32_t i = words; i < FWordCount; ++i) FBitmap[i] = 0;
    // The remainder test also protects a count of 0, where words - 1 would be -1.
    if (Value % 32 != 0) FBitmap[words - 1] &= LowMask(Value % 32);
  }
  // Storage changes only when the rounded word count does, so small changes of the count do not
  // reallocate. Words added by resize start at 0.
  if (capacity != FCapacity) {
    FBitmap.resize(static_cast<size_t>(capacity), 0u);
    FBitmap.shrink_to_fit();
    FCapacity = capacity;
  }
  FWordCount = words;
  FBitCount = Value;
  FAllocatedBitCount = words * 32;
  FEdgeBitCount = Value % 32;
}

int32_t TKDBBitmap::TotalBitsSet() const {
  int32_t total = 0;
  for (int32_t i = 0; i < FWordCount; ++i) {
    // Whole words can be counted because the bits above the count are kept clear.
    const uint32_t w = FBitmap[i];
    if (w == ~0u)
      total += 32;
    else if (w != 0)
      total += std::popcount(w);
  }
  return total;
}

bool TKDBBitmap::IsEmpty() const {
  for (int32_t i = 0; i < FWordCount; ++i)
    if (FBitmap[i] != 0) return false;
  return true;
}

bool TKDBBitmap::NextBitSetBeyond(int32_t& n) const {
  // Position n has index n - 1, so index n is the first one after it. With n = 33 the search
  // starts in word 1 and LowMask(1) hides position 33 itself.
  const int32_t start = std::max(n, 0);  // 0-based index of the first candidate
  if (start >= FBitCount) return false;
  int32_t w = start / 32;
  uint32_t word = FBitmap[w] & ~LowMask(start % 32);
  for (;;) {
    if (word != 0) {
      n = w * 32 + LowestBit(word) + 1;  // bits above BitCount are clear
      return true;
    }
    if (++w >= FWordCount) return false;
    word = FBitmap[w];
  }
}

bool TKDBBitmap::NextBitClear(int32_t& n) const {
  const int32_t start = std::max(n, 0);
  if (start >= FBitCount) return false;
  int32_t w = start / 32;
  // Inverting the word lets the search for set bits find clear ones.
  uint32_t word = ~FBitmap[w] & ~LowMask(start % 32);
  for (;;) {
    if (word != 0) {
      const int32_t pos = w * 32 + LowestBit(word) + 1;
      // Inversion turns the unused bits above the count into hits. The lowest hit being one of
      // them means that no clear position is left, and n stays unchanged.
      if (pos > FBitCount) return false;
      n = pos;
      return true;
    }
    if (++w >= FWordCount) return false;
    word = ~FBitmap[w];
  }
}

bool TKDBBitmap::PriorBitSet(int32_t& n) const {
  if (n <= 1 || FBitCount == 0) return false;
  // An n above the count is pulled down to count + 1, so the last position can still be found.
  // With n = 40 in a map of 256, hi is 38: word 1 with its 7 lowest bits, positions 33 to 39.
  const int32_t hi = std::min(n, FBitCount + 1) - 2;  // 0-based index of the last candidate
  int32_t w = hi / 32;
  uint32_t word = FBitmap[w] & LowMask(hi % 32 + 1);
  for (;;) {
    if (word != 0) {
      n = w * 32 + HighestBit(word) + 1;
      return true;
    }
    // The test sees w before the decrement, so the walk ends after word 0 without reading below
    // it.
    if (w-- == 0) return false;
    word = FBitmap[w];
  }
}

bool TKDBBitmap::PriorBitClear(int32_t& n) const {
  if (n <= 1 || FBitCount == 0) return false;
  const int32_t hi = std::min(n, FBitCount + 1) - 2;
  int32_t w = hi / 32;
  // Unlike in NextBitClear, no check of the result is needed: hi never lies above the count, so
  // the mask already removes the inverted unused bits.
  uint32_t word = ~FBitmap[w] & LowMask(hi % 32 + 1);
  for (;;) {
    if (word != 0) {
      n = w * 32 + HighestBit(word) + 1;
      return true;
    }
    if (w-- == 0) return false;
    word = ~FBitmap[w];
  }
}

// Adds the set positions after n, up to Limit, to Count until it reaches MaxBits. True means that
// it was reached and n is the position that completed it; on false, n is the last position
// counted, or unchanged if there was none. Count carries over between calls, which lets the tree
// continue one count across many leaves.
bool TKDBBitmap::WalkForward(int32_t& n, int32_t& Count, int32_t MaxBits, int32_t Limit) const {
  const int32_t limit = std::min(Limit, FBitCount);
  const int32_t start = std::max(n, 0);
  if (start >= limit) return false;
  int32_t w = start / 32;
  uint32_t word = FBitmap[w] & ~LowMask(start % 32);
  for (;;) {
    // Cuts the word in which the limit falls: with a limit of 40, word 1 keeps 40 - 32 = 8 bits.
    if ((w + 1) * 32 > limit) word &= LowMask(limit - w * 32);
    const int32_t bits = std::popcount(word);
    if (bits > 0) {
      // The comparison is strict, so a word that completes the count exactly goes to the other
      // branch, where n is placed on the completing bit. The sum is 64-bit to avoid overflow.
      if (static_cast<int64_t>(Count) + bits < MaxBits) {
        // The whole word is passed over.
        Count += bits;
        n = w * 32 + HighestBit(word) + 1;
      } else {
        // word & (word - 1) removes the lowest set bit. With 2 still needed, 10110 becomes 10100
        // and its lowest bit, index 2, is the answer.
        for (int32_t need = MaxBits - Count; need > 1; --need) word &= word - 1;
        n = w * 32 + LowestBit(word) + 1;
        Count = MaxBits;
        return true;
      }
    }
    // As limit is at most the bit count, this also keeps the next read inside the map.
    if (++w * 32 >= limit) return false;
    word = FBitmap[w];
  }
}

// Mirror of WalkForward towards position 1, with n and Count used the same way. It has no limit
// parameter, since a backward walk starts below n and ends at the first word.
bool TKDBBitmap::WalkBackward(int32_t& n, int32_t& Count, int32_t MaxBits) const {
  if (n <= 1 || FBitCount == 0) return false;
  const int32_t hi = std::min(n, FBitCount + 1) - 2;
  int32_t w = hi / 32;
  uint32_t word = FBitmap[w] & LowMask(hi % 32 + 1);
  for (;;) {
    const int32_t bits = std::popcount(word);
    if (bits > 0) {
      if (static_cast<int64_t>(Count) + bits < MaxBits) {
        Count += bits;
        n = w * 32 + LowestBit(word) + 1;
      } else {
        // Removes the highest set bits first, because those are the ones a backward walk meets
        // first.
        for (int32_t need = MaxBits - Count; need > 1; --need) word &= ~(1u << HighestBit(word));
        n = w * 32 + HighestBit(word) + 1;
        Count = MaxBits;
        return true;
      }
    }
    if (w-- == 0) return false;
    word = FBitmap[w];
  }
}

// Also true when fewer than MaxBits were found, as long as this call counted something; the sparse
// set's method of the same name returns true only when MaxBits is reached.
bool TKDBBitmap::NextBitsSet(int32_t& n, int32_t& Count, int32_t MaxBits) const {
  const int32_t before = Count;
  return WalkForward(n, Count, MaxBits, FBitCount) || Count != before;
}

bool TKDBBitmap::PriorBitsSet(int32_t& n, int32_t& Count, int32_t MaxBits) const {
  const int32_t before = Count;
  return WalkBackward(n, Count, MaxBits) || Count != before;
}

void TKDBBitmap::MaskEdge() {
  // An edge of 0 means that the last word is full or that there are no words, so there is nothing
  // to cut and index -1 is not touched.
  if (FEdgeBitCount != 0) FBitmap[FWordCount - 1] &= LowMask(FEdgeBitCount);
}

void TKDBBitmap::AndBits(const TKDBBitmap& Source) {
  // Words the source does not have count as clear. No edge mask is needed, since AND cannot set a
  // bit.
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] &= i < Source.FWordCount ? Source.FBitmap[i] : 0u;
}

void TKDBBitmap::OrBits(const TKDBBitmap& Source) {
  const int32_t words = std::min(FWordCount, Source.FWordCount);
  for (int32_t i = 0; i < words; ++i) FBitmap[i] |= Source.FBitmap[i];
  // A longer source may have set bits above this map's count in the last shared word.
  MaskEdge();
}

void TKDBBitmap::XorBits(const TKDBBitmap& Source) {
  const int32_t words = std::min(FWordCount, Source.FWordCount);
  for (int32_t i = 0; i < words; ++i) FBitmap[i] ^= Source.FBitmap[i];
  MaskEdge();
}

void TKDBBitmap::NotBits() {
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] = ~FBitmap[i];
  MaskEdge();
}

void TKDBBitmap::ClearBits() { std::fill(FBitmap.begin(), FBitmap.end(), 0u); }

void TKDBBitmap::SetBits() {
  // Fills only the words in use. The spare words up to the capacity must stay 0, because
  // SetBitCount takes them into use without clearing them.
  std::fill(FBitmap.begin(), FBitmap.begin() + FWordCount, ~0u);
  MaskEdge();
}

void TKDBBitmap::Assign(const TKDBBitmap& Source) {
  if (&Source == this) return;
  // Sizing comes first: it sets FWordCount, which then bounds the copy, and makes room for it.
  SetBitCount(Source.FBitCount);
  std::copy(Source.FBitmap.begin(), Source.FBitmap.begin() + FWordCount, FBitmap.begin());
}

// ---- sparse tree node ------------------------------------------------------------

// Addressing inside an interior node: a forward search after relative
// position p starts in child p div span + 1 after offset p mod span; a
// backward search before p looks first at the highest candidate p - 1, in
// child (p - 2) div span + 1. Results are mapped back by adding span x (c - 1).

TKDBSparseBitmapNode::TKDBSparseBitmapNode(TKDBSparseBitmapNode* UpperNode, bool OwnsObjects, bool Minimal,
                                           int32_t Level)
    : FLevel(Level), FUpperNode(UpperNode), FMinimal(Minimal), FOwnsObjects(OwnsObjects) {
  FBitmap.SetBitCount(kNodeWidth);
}

TKDBSparseBitmapNode::~TKDBSparseBitmapNode() { ForgetObjects(); }

// Number of positions under one child. A level 2 node covers 256 x 256 = 65536 positions. At level
// 0 the product is 4294967296, more than 32 bits hold, so positions inside the tree are 64-bit.
int64_t TKDBSparseBitmapNode::Span() const {
  switch (FLevel) {
    case 0: return 16777216;
    case 1: return 65536;
    case 2: return 256;
    default: return 1;
  }
}

TKDBSparseBitmapNode* TKDBSparseBitmapNode::Node(int32_t c) const {
  // Gives null both for a number outside the table and for a child that was never created or was
  // freed. Slot 0 stays unused, as children count from 1.
  return c >= 1 && c < FNumNodes ? FNodes[c].get() : nullptr;
}

// Creates the child if needed but does not mark it in FBitmap; the caller sets that bit, or calls
// DropNode if the child stays empty.
TKDBSparseBitmapNode* TKDBSparseBitmapNode::EnsureNode(int32_t c) {
  if (c >= FNumNodes) {
    if (c + 1 > FNodeCapacity) {
      // The table grows in steps of 32 slots: child 40 needs 41 slots and gets 64.
      FNodeCapacity = RoundUp(c + 1, 32);
      FNodes.resize(static_cast<size_t>(FNodeCapacity));
    }
    FNumNodes = c + 1;
  }
  if (!FNodes[c]) FNodes[c] = std::make_unique<TKDBSparseBitmapNode>(this, FOwnsObjects, FMinimal, FLevel + 1);
  return FNodes[c].get();
}

void TKDBSparseBitmapNode::DropNode(int32_t c) {
  // A minimal tree frees the child; otherwise it is emptied and kept for reuse. An existing child
  // therefore proves nothing: only the bit in FBitmap tells whether it holds positions.
  FBitmap.ClearBit(c);
  if (c >= FNumNodes || !FNodes[c]) return;
  if (FMinimal)
    FNodes[c].reset();
  else
    FNodes[c]->ClearBits();
}

void TKDBSparseBitmapNode::ForgetObject(int32_t Position, bool FreeIt) {
  if (Position >= FNumObjects) return;
  TKDBBaseObject* obj = FObjects[Position];
  // With FreeIt false the reference is dropped and the object lives on, even in a set that owns
  // its objects.
  FObjects[Position] = nullptr;
  if (FreeIt && FOwnsObjects) delete obj;
}

void TKDBSparseBitmapNode::ForgetObjects() {
  for (int32_t i = FNumObjects - 1; i >= 1; --i) ForgetObject(i, true);
}

bool TKDBSparseBitmapNode::BitSet(int64_t p, TKDBBaseObject** Obj) const {
  // Cleared first, so the caller gets null when the bit is not set and also when it is set without
  // a stored object.
  if (Obj) *Obj = nullptr;
  if (p < 1) return false;
  if (IsLeaf()) {
    if (p > kNodeWidth) return false;
    const int32_t pos = static_cast<int32_t>(p);
    if (!FBitmap.BitSet(pos)) return false;
    if (Obj && pos < FNumObjects) *Obj = FObjects[pos];
    return true;
  }
  const int64_t span = Span();
  // Subtracting 1 keeps the last position of a child in that child. With a span of 256, position
  // 256 is child 1, relative 256, and position 300 is child 2, relative 44.
  const int64_t c64 = (p - 1) / span + 1;
  if (c64 > kNodeWidth) return false;
  const int32_t c = static_cast<int32_t>(c64);
  if (!FBitmap.BitSet(c)) return false;
  // The set bit guarantees that the child exists, so the pointer is not tested.
  return FNodes[c]->BitSet(p - span * (c - 1), Obj);
}

void TKDBSparseBitmapNode::SetBit(int64_t p, TKDBBaseObject* Obj, bool StoreObject) {
  // The range is checked before anything changes, so a refused position leaves the node as it was.
  if (p < 1 || p > Span() * kNodeWidth) throw std::out_of_range("Bit position outside the sparse set");
  if (IsLeaf()) {
    const int32_t pos = static_cast<int32_t>(p);
    FBitmap.SetBit(pos);
    // Without StoreObject the slot is not touched. With it, a null Obj is stored too and replaces
    // the previous object.
    if (StoreObject) {
      if (pos >= FNumObjects) {
        if (pos + 1 > FObjectCapacity) {
          FObjectCapacity = RoundUp(pos + 1, 32);
          FObjects.resize(static_cast<size_t>(FObjectCapacity), nullptr);
        }
        FNumObjects = pos + 1;
      }
      // Storing the same object again must not delete it. A different one is replaced, and the
      // previous one is freed if the set owns its objects.
      if (FObjects[pos] != Obj) {
        TKDBBaseObject* previous = FObjects[pos];
        FObjects[pos] = Obj;
        if (FOwnsObjects) delete previous;
      }
    }
    return;
  }
  const int64_t span = Span();
  const int32_t c = static_cast<int32_t>((p - 1) / span) + 1;
  FBitmap.SetBit(c);
  EnsureNode(c)->SetBit(p - span * (c - 1), Obj, StoreObject);
}

// Returns whether this node is now empty, so that the level above can drop it and keep its map in
// step. Positions out of range or not set change no bit.
bool TKDBSparseBitmapNode::ClearBit(int64_t p, bool FreeStoredObject) {
  if (p < 1) return IsEmpty();
  if (IsLeaf()) {
    if (p > kNodeWidth) return IsEmpty();
    const int32_t pos = static_cast<int32_t>(p);
    FBitmap.ClearBit(pos);
    ForgetObject(pos, FreeStoredObject);
    return IsEmpty();
  }
  const int64_t span = Span();
  const int64_t c64 = (p - 1) / span + 1;
  if (c64 > kNodeWidth) return IsEmpty();
  const int32_t c = static_cast<int32_t>(c64);
  if (!FBitmap.BitSet(c)) return IsEmpty();
  // Emptiness travels upwards: clearing the last position of a leaf drops the leaf, which may in
  // turn empty this node.
  if (FNodes[c]->ClearBit(p - span * (c - 1), FreeStoredObject)) DropNode(c);
  return IsEmpty();
}

int64_t TKDBSparseBitmapNode::TotalBitsSet() const {
  if (IsLeaf()) return FBitmap.TotalBitsSet();
  int64_t total = 0;
  int32_t c = 0;
  while (FBitmap.NextBitSet(c)) total += FNodes[c]->TotalBitsSet();
  return total;
}

bool TKDBSparseBitmapNode::NextBitSet(int64_t& p) const {
  if (IsLeaf()) {
    int32_t pos = static_cast<int32_t>(std::max<int64_t>(p, 0));
    if (!FBitmap.NextBitSet(pos)) return false;
    p = pos;
    return true;
  }
  const int64_t span = Span();
  if (p < 0) p = 0;
  // The first candidate is p + 1, so p is divided without subtracting 1: with a span of 256, p =
  // 256 starts in child 2 at offset 0.
  int32_t c = static_cast<int32_t>(p / span) + 1;
  if (c > kNodeWidth) return false;
  int64_t q = p - span * (c - 1);
  if (!FBitmap.BitSet(c)) {
    // The starting child holds nothing, so the next marked one is searched from its beginning.
    if (!FBitmap.NextBitSet(c)) return false;
    q = 0;
  }
  for (;;) {
    int64_t r = q;
    if (FNodes[c]->NextBitSet(r)) {
      p = span * (c - 1) + r;
      return true;
    }
    // Reached when the starting child has positions, but none after q.
    if (!FBitmap.NextBitSet(c)) return false;
    q = 0;
  }
}

bool TKDBSparseBitmapNode::PriorBitSet(int64_t& p) const {
  if (IsLeaf()) {
    if (p <= 1) return false;
    int32_t pos = static_cast<int32_t>(std::min<int64_t>(p, kNodeWidth + 1));
    if (!FBitmap.PriorBitSet(pos)) return false;
    p = pos;
    return true;
  }
  const int64_t span = Span();
  const int64_t hi = std::min<int64_t>(p - 1, span * kNodeWidth);  // highest candidate
  if (hi <= 0) return false;
  int32_t c = static_cast<int32_t>((hi - 1) / span) + 1;
  int64_t q = hi - span * (c - 1);
  if (!FBitmap.BitSet(c)) {
    if (!FBitmap.PriorBitSet(c)) return false;
    q = span;
  }
  for (;;) {
    // q is the highest candidate itself, while the child's search excludes its argument, hence q +
    // 1. For p = 513 and a span of 256, hi is 512, c is 2, q is 256 and the child gets 257.
    int64_t r = q + 1;
    if (FNodes[c]->PriorBitSet(r)) {
      p = span * (c - 1) + r;
      return true;
    }
    if (!FBitmap.PriorBitSet(c)) return false;
    q = span;
  }
}

bool TKDBSparseBitmapNode::NextBitClear(int64_t& p) const {
  if (IsLeaf()) {
    int32_t pos = static_cast<int32_t>(std::max<int64_t>(p, 0));
    if (!FBitmap.NextBitClear(pos)) return false;
    p = pos;
    return true;
  }
  const int64_t span = Span();
  if (p < 0) p = 0;
  int32_t c = static_cast<int32_t>(p / span) + 1;
  int64_t q = p - span * (c - 1);
  // Walks child by child, since unmarked children matter here as well; a child that is full from q
  // on passes the search to the next one.
  for (; c <= kNodeWidth; ++c, q = 0) {
    if (!FBitmap.BitSet(c)) {
      // A child without positions is clear throughout.
      p = span * (c - 1) + q + 1;
      return true;
    }
    int64_t r = q;
    if (FNodes[c]->NextBitClear(r)) {
      p = span * (c - 1) + r;
      return true;
    }
  }
  return false;
}

bool TKDBSparseBitmapNode::PriorBitClear(int64_t& p) const {
  if (IsLeaf()) {
    if (p <= 1) return false;
    int32_t pos = static_cast<int32_t>(std::min<int64_t>(p, kNodeWidth + 1));
    if (!FBitmap.PriorBitClear(pos)) return false;
    p = pos;
    return true;
  }
  const int64_t span = Span();
  const int64_t hi = std::min<int64_t>(p - 1, span * kNodeWidth);
  if (hi <= 0) return false;
  int32_t c = static_cast<int32_t>((hi - 1) / span) + 1;
  int64_t q = hi - span * (c - 1);
  for (; c >= 1; --c, q = span) {
    if (!FBitmap.BitSet(c)) {
      // q is itself a candidate and the child is clear throughout, so q is the answer without the
      // + 1 used in the forward search.
      p = span * (c - 1) + q;
      return true;
    }
    int64_t r = q + 1;
    if (FNodes[c]->PriorBitClear(r)) {
      p = span * (c - 1) + r;
      return true;
    }
  }
  return false;
}

// Tree version of WalkForward: Count runs on from child to child, and p is left on the last
// position counted. Limit is relative to this node.
bool TKDBSparseBitmapNode::NextBitsSet(int64_t& p, int32_t& Count, int32_t MaxBits, int64_t Limit) const {
  if (IsLeaf()) {
    int32_t pos = static_cast<int32_t>(std::max<int64_t>(p, 0));
    const int32_t limit = static_cast<int32_t>(std::min<int64_t>(Limit, kNodeWidth));
    const bool reached = FBitmap.WalkForward(pos, Count, MaxBits, limit);
    p = pos;
    return reached;
  }
  const int64_t span = Span();
  if (p < 0) p = 0;
  int32_t c = static_cast<int32_t>(p / span) + 1;
  if (c > kNodeWidth) return false;
  int64_t q = p - span * (c - 1);
  if (!FBitmap.BitSet(c)) {
    if (!FBitmap.NextBitSet(c)) return false;
    q = 0;
  }
  for (;;) {
    const int64_t base = span * (c - 1);
    if (base >= Limit) return false;
    int64_t r = q;
    // The child gets the part of Limit that falls inside it: for Limit 600 and a span of 256,
    // child 3 has base 512 and gets 88.
    const bool reached = FNodes[c]->NextBitsSet(r, Count, MaxBits, std::min(span, Limit - base));
    if (r != q) p = base + r;  // something was visited in this child
    if (reached) return true;
    if (!FBitmap.NextBitSet(c)) return false;
    q = 0;
  }
}

bool TKDBSparseBitmapNode::PriorBitsSet(int64_t& p, int32_t& Count, int32_t MaxBits) const {
  if (IsLeaf()) {
    if (p <= 1) return false;
    int32_t pos = static_cast<int32_t>(std::min<int64_t>(p, kNodeWidth + 1));
    const int32_t start = pos;
    const bool reached = FBitmap.WalkBackward(pos, Count, MaxBits);
    // Compared with the clamped start, so that a p above 257 is not pulled down when nothing was
    // counted.
    if (pos != start) p = pos;
    return reached;
  }
  const int64_t span = Span();
  const int64_t hi = std::min<int64_t>(p - 1, span * kNodeWidth);
  if (hi <= 0) return false;
  int32_t c = static_cast<int32_t>((hi - 1) / span) + 1;
  int64_t q = hi - span * (c - 1);
  if (!FBitmap.BitSet(c)) {
    if (!FBitmap.PriorBitSet(c)) return false;
    q = span;
  }
  for (;;) {
    const int64_t start = q + 1;
    int64_t r = start;
    const bool reached = FNodes[c]->PriorBitsSet(r, Count, MaxBits);
    // p moves only if this child counted something, so after an empty stretch it still names the
    // last position counted.
    if (r != start) p = span * (c - 1) + r;
    if (reached) return true;
    if (!FBitmap.PriorBitSet(c)) return false;
    q = span;
  }
}

// The whole-set operations split Limit into the child c that holds it and the
// offset q inside that child: children below c are processed whole, child c
// up to q, children above c are dropped. A leaf cuts its map to q positions,
// applies the operation and restores the map to 256 positions, which leaves
// everything above q clear.

bool TKDBSparseBitmapNode::AndBits(const TKDBSparseBitmapNode* Source, int64_t Limit) {
  if (IsLeaf()) {
    FBitmap.SetBitCount(static_cast<int32_t>(std::clamp<int64_t>(Limit, 0, kNodeWidth)));
    if (Source)
      FBitmap.AndBits(Source->FBitmap);
    else
      FBitmap.ClearBits();
    FBitmap.SetBitCount(kNodeWidth);
    return !FBitmap.IsEmpty();
  }
  const int64_t span = Span();
  // For Limit 600 and a span of 256, c is 599 / 256 + 1 = 3 and q is 600 - 512 = 88. A Limit of 0
  // or less gives c = 0, so every child counts as above the limit. If Limit exceeds what the node
  // covers, q exceeds span, hence the min(q, span) below.
  const int32_t c = Limit <= 0 ? 0 : static_cast<int32_t>((std::min(Limit, span * kNodeWidth) - 1) / span) + 1;
  const int64_t q = Limit - span * (c - 1);
  int32_t i = 0;
  while (FBitmap.NextBitSet(i)) {
    const TKDBSparseBitmapNode* source =
        (i <= c && Source && Source->FBitmap.BitSet(i)) ? Source->FNodes[i].get() : nullptr;
    // Dropping child i during the walk is harmless, as the search goes on after i. A child whose
    // intersection is empty is dropped too, so no marked child is left without positions.
    if (!source || !FNodes[i]->AndBits(source, i < c ? span : std::min(q, span))) DropNode(i);
  }
  return !FBitmap.IsEmpty();
}

// A null Source adds nothing and only cuts the set to Limit. The recursion uses this for children
// the source lacks, and the sparse set for combining with itself.
bool TKDBSparseBitmapNode::OrBits(const TKDBSparseBitmapNode* Source, int64_t Limit) {
  if (IsLeaf()) {
    FBitmap.SetBitCount(static_cast<int32_t>(std::clamp<int64_t>(Limit, 0, kNodeWidth)));
    if (Source) FBitmap.OrBits(Source->FBitmap);
    FBitmap.SetBitCount(kNodeWidth);
    return !FBitmap.IsEmpty();
  }
  const int64_t span = Span();
  const int32_t c = Limit <= 0 ? 0 : static_cast<int32_t>((std::min(Limit, span * kNodeWidth) - 1) / span) + 1;
  const int64_t q = Limit - span * (c - 1);
  for (int32_t i = 1; i <= kNodeWidth; ++i) {
    const bool sourceHas = i <= c && Source && Source->FBitmap.BitSet(i);
    const bool ownHas = FBitmap.BitSet(i);
    if (!sourceHas && !ownHas) continue;
    if (i > c) {
      DropNode(i);
      continue;
    }
    const int64_t limit = i < c ? span : std::min(q, span);
    if (!sourceHas && limit == span) continue;  // nothing to add, nothing to cut
    TKDBSparseBitmapNode* child = EnsureNode(i);
    // The source child may hold positions only above the limit; the result is then empty and the
    // child just created is dropped again.
    if (child->OrBits(sourceHas ? Source->FNodes[i].get() : nullptr, limit))
      FBitmap.SetBit(i);
    else
      DropNode(i);
  }
  return !FBitmap.IsEmpty();
}

bool TKDBSparseBitmapNode::NotBits(int64_t Limit) {
  if (IsLeaf()) {
    FBitmap.SetBitCount(static_cast<int32_t>(std::clamp<int64_t>(Limit, 0, kNodeWidth)));
    FBitmap.NotBits();
    FBitmap.SetBitCount(kNodeWidth);
    return !FBitmap.IsEmpty();
  }
  const int64_t span = Span();
  const int32_t c = Limit <= 0 ? 0 : static_cast<int32_t>((std::min(Limit, span * kNodeWidth) - 1) / span) + 1;
  const int64_t q = Limit - span * (c - 1);
  for (int32_t i = 1; i <= kNodeWidth; ++i) {
    if (i > c) {
      if (FBitmap.BitSet(i)) DropNode(i);
      continue;
    }
    // A child without positions inverts to a full one; make sure an emptied,
    // kept child really is empty before inverting it.
    TKDBSparseBitmapNode* child = EnsureNode(i);
    if (!FBitmap.BitSet(i)) child->ClearBits();
    // A child that was full up to its limit inverts to an empty one and is dropped. The others are
    // marked, including those that had no positions before.
    if (child->NotBits(i < c ? span : std::min(q, span)))
      FBitmap.SetBit(i);
    else
      DropNode(i);
  }
  return !FBitmap.IsEmpty();
}

bool TKDBSparseBitmapNode::SetBits(int64_t Limit) {
  if (IsLeaf()) {
    FBitmap.SetBitCount(static_cast<int32_t>(std::clamp<int64_t>(Limit, 0, kNodeWidth)));
    FBitmap.SetBits();
    FBitmap.SetBitCount(kNodeWidth);
    return !FBitmap.IsEmpty();
  }
  const int64_t span = Span();
  const int32_t c = Limit <= 0 ? 0 : static_cast<int32_t>((std::min(Limit, span * kNodeWidth) - 1) / span) + 1;
  const int64_t q = Limit - span * (c - 1);
  for (int32_t i = 1; i <= kNodeWidth; ++i) {
    if (i > c) {
      if (FBitmap.BitSet(i)) DropNode(i);
      continue;
    }
    EnsureNode(i)->SetBits(i < c ? span : std::min(q, span));
    // Marked without a test: i is at most c, so the child's limit is at least 1 and it holds a
    // position.
    FBitmap.SetBit(i);
  }
  return !FBitmap.IsEmpty();
}

// Frees stored objects too if the set owns them. In a tree that is not minimal, the nodes
// themselves stay for reuse.
void TKDBSparseBitmapNode::ClearBits() {
  if (IsLeaf()) {
    FBitmap.ClearBits();
    ForgetObjects();
    return;
  }
  int32_t i = 0;
  while (FBitmap.NextBitSet(i)) DropNode(i);
  FBitmap.ClearBits();
}

void TKDBSparseBitmapNode::Assign(const TKDBSparseBitmapNode& Source) {
  if (&Source == this) return;
  if (FLevel != Source.FLevel) {
    // Children of the old shape cannot be reused.
    ClearBits();
    FNodes.clear();
    FNumNodes = 0;
    FNodeCapacity = 0;
    FLevel = Source.FLevel;
  }
  // The copy keeps this node's own FMinimal and FOwnsObjects; level, positions and, where allowed,
  // object references come from the source.
  FBitmap.Assign(Source.FBitmap);
  if (IsLeaf()) {
    ForgetObjects();
    // Stored objects are shared references: a set that owns its objects would
    // free them a second time, so only a non-owning copy takes them over.
    if (!FOwnsObjects && Source.FNumObjects > 0) {
      FObjectCapacity = Source.FObjectCapacity;
      FObjects.assign(Source.FObjects.begin(), Source.FObjects.end());
      FNumObjects = Source.FNumObjects;
    }
    return;
  }
  // Children past the end of the source's table have no counterpart there, so they are freed or
  // emptied.
  for (int32_t i = Source.FNumNodes; i < FNumNodes; ++i) {
    if (!FNodes[i]) continue;
    if (FMinimal)
      FNodes[i].reset();
    else
      FNodes[i]->ClearBits();
  }
  for (int32_t i = 1; i < Source.FNumNodes; ++i) {
    const TKDBSparseBitmapNode* source = Source.FNodes[i].get();
    // The bit is tested as well, because the source may keep emptied children that its map no
    // longer marks.
    if (source && Source.FBitmap.BitSet(i)) {
      EnsureNode(i)->Assign(*source);
    } else if (i < FNumNodes && FNodes[i]) {
      if (FMinimal)
        FNodes[i].reset();
      else
        FNodes[i]->ClearBits();
    }
  }
}

// ---- sparse set -------------------------------------------------------------------

TKDBSparseBitmap::TKDBSparseBitmap(bool Minimal, int32_t InitialLevel, bool OwnsObjects)
    : FRootNode(std::make_unique<TKDBSparseBitmapNode>(nullptr, OwnsObjects, Minimal, InitialLevel)) {}

// Freeing the root frees the whole tree, and each node's destructor deletes the objects it owns.
TKDBSparseBitmap::~TKDBSparseBitmap() = default;

bool TKDBSparseBitmap::BitSet(int32_t n) const { return FRootNode->BitSet(n, nullptr); }

bool TKDBSparseBitmap::BitSet(int32_t n, TKDBBaseObject*& Obj) const { return FRootNode->BitSet(n, &Obj); }

void TKDBSparseBitmap::SetBit(int32_t n) {
  // Only the lower bound is checked here; the root checks the upper one, which depends on its
  // level.
  if (n < 1) throw std::out_of_range("Bit position must be 1 or more");
  FRootNode->SetBit(n, nullptr, false);
}

void TKDBSparseBitmap::SetBit(int32_t n, TKDBBaseObject* Obj) {
  if (n < 1) throw std::out_of_range("Bit position must be 1 or more");
  FRootNode->SetBit(n, Obj, true);
}

void TKDBSparseBitmap::ClearBit(int32_t n, bool FreeStoredObject) { FRootNode->ClearBit(n, FreeStoredObject); }

int32_t TKDBSparseBitmap::TotalBitsSet() const { return static_cast<int32_t>(FRootNode->TotalBitsSet()); }

bool TKDBSparseBitmap::NextBitSet(int32_t& n) const {
  if (n >= FBitCount) return false;
  int64_t p = n;
  // The tree can cover more positions than FBitCount, so a hit beyond it counts as none. n is
  // written only on success.
  if (!FRootNode->NextBitSet(p) || p > FBitCount) return false;
  n = static_cast<int32_t>(p);
  return true;
}

bool TKDBSparseBitmap::PriorBitSet(int32_t& n) const {
  if (n <= 0) return false;
  int64_t p = n;
  if (!FRootNode->PriorBitSet(p)) return false;
  n = static_cast<int32_t>(p);
  return true;
}

bool TKDBSparseBitmap::NextBitClear(int32_t& n) const {
  if (n >= FBitCount) return false;
  int64_t p = n;
  // Without the check against FBitCount, clear positions that the tree covers past the end would
  // be reported.
  if (!FRootNode->NextBitClear(p) || p > FBitCount) return false;
  n = static_cast<int32_t>(p);
  return true;
}

bool TKDBSparseBitmap::PriorBitClear(int32_t& n) const {
  if (n <= 0) return false;
  int64_t p = n;
  if (!FRootNode->PriorBitClear(p)) return false;
  n = static_cast<int32_t>(p);
  return true;
}

bool TKDBSparseBitmap::NextBitsSet(int32_t& n, int32_t& Count, int32_t MaxBits) const {
  if (n >= FBitCount) return false;
  int64_t p = n;
  const bool reached = FRootNode->NextBitsSet(p, Count, MaxBits, FBitCount);
  // Written back on false as well: together with Count, n tells how far the walk came before it
  // ran out of positions.
  n = static_cast<int32_t>(p);
  return reached;
}

bool TKDBSparseBitmap::PriorBitsSet(int32_t& n, int32_t& Count, int32_t MaxBits) const {
  if (n <= 0) return false;
  int64_t p = n;
  const bool reached = FRootNode->PriorBitsSet(p, Count, MaxBits);
  n = static_cast<int32_t>(p);
  return reached;
}

void TKDBSparseBitmap::AndBits(const TKDBSparseBitmap& Source) {
  if (&Source == this) {
    FRootNode->OrBits(nullptr, FBitCount);  // x AND x = x, cut to BitCount
    return;
  }
  // Children are paired by number, which only works when both roots have the same span per child.
  if (Source.FRootNode->Level() != FRootNode->Level())
    throw std::invalid_argument("Sparse bit sets of different levels cannot be combined");
  FRootNode->AndBits(Source.FRootNode.get(), FBitCount);
}

void TKDBSparseBitmap::OrBits(const TKDBSparseBitmap& Source) {
  if (&Source == this) {
    FRootNode->OrBits(nullptr, FBitCount);
    return;
  }
  if (Source.FRootNode->Level() != FRootNode->Level())
    throw std::invalid_argument("Sparse bit sets of different levels cannot be combined");
  FRootNode->OrBits(Source.FRootNode.get(), FBitCount);
}

void TKDBSparseBitmap::NotBits() { FRootNode->NotBits(FBitCount); }

void TKDBSparseBitmap::ClearBits() { FRootNode->ClearBits(); }

void TKDBSparseBitmap::SetBits() { FRootNode->SetBits(FBitCount); }

// Unlike AndBits and OrBits, this accepts a source of another level: the root takes over the
// source's level along with its positions.
void TKDBSparseBitmap::Assign(const TKDBSparseBitmap& Source) {
  if (&Source == this) return;
  FBitCount = Source.FBitCount;
  FRootNode->Assign(*Source.FRootNode);
}

}  // namespace kdb
