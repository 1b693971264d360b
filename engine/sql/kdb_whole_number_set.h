#pragma once
// A set of whole numbers asked many times after it is filled: the values of
// a sub-select's column, tested once for each row of the statement around
// it. Filled by Add, then laid out at the first question: as a bitmap over
// its range when the numbers lie close together (a bit test a question, the
// common case of record numbers and keys), else as an open-addressed table
// in one block (a probe or two a question). Either costs at most about as
// much memory as the numbers themselves; a node-based hash set would cost a
// pointer chase or two into scattered memory on every question.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace kdb {

class TKDBWholeNumberSet {
 public:
  void Clear() {
    values_.clear();
    built_ = false;
  }
  void Add(int64_t v) {
    values_.push_back(v);
    built_ = false;
  }
  // The numbers as they were added, repeats included.
  const std::vector<int64_t>& Values() const { return values_; }

  bool Contains(int64_t v) const {
    if (!built_) Build();
    if (values_.empty()) return false;
    if (!bits_.empty()) {
      const uint64_t at = uint64_t(v) - uint64_t(low_);
      return at <= span_ && (bits_[at >> 6] >> (at & 63) & 1) != 0;
    }
    if (v == kEmpty) return hasEmpty_;
    for (size_t at = Home(v);; at = (at + 1) & mask_) {
      const int64_t s = slots_[at];
      if (s == v) return true;
      if (s == kEmpty) return false;
    }
  }

 private:
  // The empty slot's mark; the number itself is kept as a flag.
  static constexpr int64_t kEmpty = std::numeric_limits<int64_t>::min();

  size_t Home(int64_t v) const {
    // Fibonacci hashing: the high bits of the product, so that numbers in a
    // stride (every tenth, every 1,024th) still spread over the table.
    return size_t((uint64_t(v) * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }

  void Build() const {
    built_ = true;
    bits_.clear();
    slots_.clear();
    hasEmpty_ = false;
    if (values_.empty()) return;
    int64_t low = values_[0], high = values_[0];
    for (const int64_t v : values_) {
      low = v < low ? v : low;
      high = v > high ? v : high;
    }
    // The span as unsigned: it cannot overflow, whatever the two ends.
    const uint64_t span = uint64_t(high) - uint64_t(low);
    const uint64_t words = span / 64 + 1;
    if (span < std::numeric_limits<uint64_t>::max() / 2 && words <= std::max<uint64_t>(values_.size(), 64)) {
      low_ = low;
      span_ = span;
      bits_.assign(size_t(words), 0);
      for (const int64_t v : values_) {
        const uint64_t at = uint64_t(v) - uint64_t(low);
        bits_[at >> 6] |= uint64_t(1) << (at & 63);
      }
      return;
    }
    size_t room = 16;
    int bits = 4;
    while (room < values_.size() * 2) {
      room *= 2;
      ++bits;
    }
    mask_ = room - 1;
    shift_ = 64 - bits;
    slots_.assign(room, kEmpty);
    for (const int64_t v : values_) {
      if (v == kEmpty) {
        hasEmpty_ = true;
        continue;
      }
      size_t at = Home(v);
      while (slots_[at] != kEmpty && slots_[at] != v) at = (at + 1) & mask_;
      slots_[at] = v;
    }
  }

  std::vector<int64_t> values_;
  mutable bool built_ = false;
  // Dense: bit i stands for low_ + i, up to low_ + span_.
  mutable std::vector<uint64_t> bits_;
  mutable int64_t low_ = 0;
  mutable uint64_t span_ = 0;
  // Sparse: a power of two of slots, kEmpty where none.
  mutable std::vector<int64_t> slots_;
  mutable size_t mask_ = 0;
  mutable int shift_ = 60;
  mutable bool hasEmpty_ = false;
};

}  // namespace kdb
