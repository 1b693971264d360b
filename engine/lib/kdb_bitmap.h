#pragma once
// Sets of positive integer positions (1-based).
//
// TKDBBitmap is a flat bit set of a small, fixed number of positions: the used
// handles of a handle table and the map inside every node of the sparse set.
//
// TKDBSparseBitmap holds record numbers that may run into the hundreds of
// millions while few are set: a 256-way tree in which only the paths to set
// positions exist (record locks, filter and range results, verification sets).
//
// Neither set synchronises itself; its owner serialises access.

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/lib/kdb_objects.h"

namespace kdb {

class TKDBSparseBitmapNode;

// Position n lives in word (n - 1) div 32, bit (n - 1) mod 32, least
// significant bit first. Invariant: every bit above BitCount is clear.
// Positions passed to BitSet/SetBit/ClearBit must be 1..BitCount (not checked).
class TKDBBitmap : public TKDBBaseObject {
 public:
  TKDBBitmap() = default;
  ~TKDBBitmap() override = default;
  TKDBBitmap(const TKDBBitmap&) = delete;
  TKDBBitmap& operator=(const TKDBBitmap&) = delete;

  int32_t BitCount() const { return FBitCount; }
  // Resizes, keeping positions 1..min(old, new); positions added are clear.
  void SetBitCount(int32_t Value);

  bool BitSet(int32_t n) const { return (FBitmap[(n - 1) >> 5] >> ((n - 1) & 31)) & 1u; }
  void SetBit(int32_t n) { FBitmap[(n - 1) >> 5] |= 1u << ((n - 1) & 31); }
  void ClearBit(int32_t n) { FBitmap[(n - 1) >> 5] &= ~(1u << ((n - 1) & 31)); }

  int32_t TotalBitsSet() const;
  bool IsEmpty() const;

  // First set / clear position in n + 1..BitCount: true and n updated, or
  // false and n unchanged. Never answers a position above BitCount.
  bool NextBitSet(int32_t& n) const {
    // A pass over a dense set mostly finds the next position in the same
    // word: that stays inline.
    const int32_t start = n < 0 ? 0 : n;
    if (start < FBitCount) {
      const uint32_t word = FBitmap[size_t(start >> 5)] & (~0u << (start & 31));
      if (word != 0) {
        n = (start & ~31) + std::countr_zero(word) + 1;  // bits above BitCount are clear
        return true;
      }
    }
    return NextBitSetBeyond(n);
  }
  bool NextBitClear(int32_t& n) const;
  // Last set / clear position in 1..n - 1 (n from 2 to BitCount + 1; n <= 1
  // gives false).
  bool PriorBitSet(int32_t& n) const;
  bool PriorBitClear(int32_t& n) const;

  // Counting walks: visit the set positions after (before) n in ascending
  // (descending) order, setting n to each and adding 1 to Count; true as soon
  // as Count reaches MaxBits. Running out of positions answers true when this
  // call visited at least one position.
  bool NextBitsSet(int32_t& n, int32_t& Count, int32_t MaxBits) const;
  bool PriorBitsSet(int32_t& n, int32_t& Count, int32_t MaxBits) const;

  // Combine word by word with a set of the same BitCount (Source unchanged).
  void AndBits(const TKDBBitmap& Source);
  void OrBits(const TKDBBitmap& Source);
  void XorBits(const TKDBBitmap& Source);
  // Invert / clear / set positions 1..BitCount.
  void NotBits();
  void ClearBits();
  void SetBits();
  // Take Source's BitCount and words.
  void Assign(const TKDBBitmap& Source);

 private:
  friend class TKDBSparseBitmapNode;
  // Walks that answer only "MaxBits reached"; the forward one stops at Limit.
  bool WalkForward(int32_t& n, int32_t& Count, int32_t MaxBits, int32_t Limit) const;
  bool WalkBackward(int32_t& n, int32_t& Count, int32_t MaxBits) const;
  void MaskEdge();
  // NextBitSet past the word of position n + 1.
  bool NextBitSetBeyond(int32_t& n) const;

  std::vector<uint32_t> FBitmap;  // FCapacity words; those past FWordCount are zero
  int32_t FWordCount = 0;         // BitCount rounded up to whole words
  int32_t FCapacity = 0;          // word count rounded up to a multiple of 8
  int32_t FBitCount = 0;          // number of positions
  int32_t FAllocatedBitCount = 0; // BitCount rounded up to a multiple of 32
  int32_t FEdgeBitCount = 0;      // positions used in the last word (0: full)
};

// One node of the sparse tree. Levels 0, 1 and 2 are interior (a child covers
// 16,777,216 / 65,536 / 256 positions); level 3 and above is a leaf whose map
// holds the positions themselves. At an interior node map bit c is set exactly
// when child c holds at least one position. Positions here are relative to the
// node (1..256 x span); 0 is "before the first".
class TKDBSparseBitmapNode : public TKDBBaseObject {
 public:
  TKDBSparseBitmapNode(TKDBSparseBitmapNode* UpperNode, bool OwnsObjects, bool Minimal, int32_t Level);
  ~TKDBSparseBitmapNode() override;
  TKDBSparseBitmapNode(const TKDBSparseBitmapNode&) = delete;
  TKDBSparseBitmapNode& operator=(const TKDBSparseBitmapNode&) = delete;

  int32_t Level() const { return FLevel; }
  bool IsLeaf() const { return FLevel >= 3; }
  // Positions covered by one child (1 at a leaf).
  int64_t Span() const;
  const TKDBBitmap& Map() const { return FBitmap; }
  TKDBSparseBitmapNode* UpperNode() const { return FUpperNode; }
  // Child c (1..256) when allocated (it may be an emptied, kept child), else nil.
  TKDBSparseBitmapNode* Node(int32_t c) const;
  bool IsEmpty() const { return FBitmap.IsEmpty(); }

  bool BitSet(int64_t p, TKDBBaseObject** Obj) const;
  void SetBit(int64_t p, TKDBBaseObject* Obj, bool StoreObject);
  // Answers whether this node became empty.
  bool ClearBit(int64_t p, bool FreeStoredObject);
  int64_t TotalBitsSet() const;

  // First position above p / last below p; p updated when found.
  bool NextBitSet(int64_t& p) const;
  bool PriorBitSet(int64_t& p) const;
  bool NextBitClear(int64_t& p) const;
  bool PriorBitClear(int64_t& p) const;
  // Counting walks; p ends at the last position visited. The forward walk
  // visits nothing above Limit. True only when Count reached MaxBits.
  bool NextBitsSet(int64_t& p, int32_t& Count, int32_t MaxBits, int64_t Limit) const;
  bool PriorBitsSet(int64_t& p, int32_t& Count, int32_t MaxBits) const;

  // Whole-set operations over positions 1..Limit; positions above Limit end up
  // clear. Each answers whether the node holds any position afterwards.
  // Source nil stands for an empty source.
  bool AndBits(const TKDBSparseBitmapNode* Source, int64_t Limit);
  bool OrBits(const TKDBSparseBitmapNode* Source, int64_t Limit);
  bool NotBits(int64_t Limit);
  bool SetBits(int64_t Limit);
  void ClearBits();
  void Assign(const TKDBSparseBitmapNode& Source);

 private:
  TKDBSparseBitmapNode* EnsureNode(int32_t c);
  // Child c no longer holds positions: freed (minimal) or emptied and kept.
  void DropNode(int32_t c);
  void ForgetObjects();
  void ForgetObject(int32_t Position, bool FreeIt);

  int32_t FLevel;                                        // 0..2 interior, 3+ leaf
  TKDBBitmap FBitmap;                                    // 256 positions
  TKDBSparseBitmapNode* FUpperNode;                      // parent, nil at the root
  bool FMinimal;                                         // free emptied children
  bool FOwnsObjects;                                     // leaf frees stored objects
  std::vector<std::unique_ptr<TKDBSparseBitmapNode>> FNodes;  // by child number; entry 0 unused
  int32_t FNumNodes = 0;                                 // one past the highest child allocated
  int32_t FNodeCapacity = 0;                             // multiple of 32
  std::vector<TKDBBaseObject*> FObjects;                 // leaf: object per position 1..256
  int32_t FNumObjects = 0;
  int32_t FObjectCapacity = 0;                           // multiple of 32
};

// A set of record numbers. BitCount is the upper end that forward searches
// and whole-set operations cover; the owner keeps it current. BitSet, SetBit,
// ClearBit and TotalBitsSet do not look at it.
class TKDBSparseBitmap : public TKDBBaseObject {
 public:
  // Minimal: nodes that become empty are freed rather than kept for reuse.
  // The engine passes InitialLevel 0 (positions up to 2^32) and OwnsObjects true.
  explicit TKDBSparseBitmap(bool Minimal = true, int32_t InitialLevel = 0, bool OwnsObjects = true);
  ~TKDBSparseBitmap() override;
  TKDBSparseBitmap(const TKDBSparseBitmap&) = delete;
  TKDBSparseBitmap& operator=(const TKDBSparseBitmap&) = delete;

  int32_t BitCount() const { return FBitCount; }
  void SetBitCount(int32_t Value) { FBitCount = Value; }
  const TKDBSparseBitmapNode& RootNode() const { return *FRootNode; }

  bool BitSet(int32_t n) const;
  // Also answers the object stored with n (nil when none).
  bool BitSet(int32_t n, TKDBBaseObject*& Obj) const;
  // Requires: n >= 1 (std::out_of_range otherwise).
  void SetBit(int32_t n);
  // Also stores Obj with n, replacing (and, when the set owns its objects,
  // freeing) the previous one.
  void SetBit(int32_t n, TKDBBaseObject* Obj);
  // Nodes that become empty are dropped, up to (not including) the root.
  void ClearBit(int32_t n, bool FreeStoredObject = true);
  int32_t TotalBitsSet() const;

  // false at once when n >= BitCount; else the first set position after n
  // (within BitCount).
  bool NextBitSet(int32_t& n) const;
  // false at once when n <= 0; else the last set position before n.
  bool PriorBitSet(int32_t& n) const;
  // Nearest clear position after (within BitCount) / before n, same start checks.
  bool NextBitClear(int32_t& n) const;
  bool PriorBitClear(int32_t& n) const;
  // Counting walks (skip Count records): true only when Count reached MaxBits;
  // false when the set ran out first, with n at the last position visited and
  // Count the number visited. Same start checks as the single searches.
  bool NextBitsSet(int32_t& n, int32_t& Count, int32_t MaxBits) const;
  bool PriorBitsSet(int32_t& n, int32_t& Count, int32_t MaxBits) const;

  // In place over 1..BitCount; positions above BitCount end up clear.
  void AndBits(const TKDBSparseBitmap& Source);
  void OrBits(const TKDBSparseBitmap& Source);
  void NotBits();
  void ClearBits();
  void SetBits();
  // Become a copy of Source (BitCount and tree).
  void Assign(const TKDBSparseBitmap& Source);

 private:
  int32_t FBitCount = 0;
  std::unique_ptr<TKDBSparseBitmapNode> FRootNode;
};

}  // namespace kdb
