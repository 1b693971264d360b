#pragma once
// A disk that fails: while a FailingWrite lives, the K-th write of the
// engine to any file throws, as a full or failing disk makes it (0: none
// fails); Writes() counts the writes seen. One at a time per process.

#include <stdexcept>
#include <string>

#include "engine/storage/kdb_file.h"

namespace apptest {

class FailingWrite {
 public:
  explicit FailingWrite(int failAt) {
    Count() = 0;
    FailAt() = failAt;
    kdb::SetDiskWriteHook(&Hook);
  }
  ~FailingWrite() { kdb::SetDiskWriteHook(nullptr); }
  FailingWrite(const FailingWrite&) = delete;
  FailingWrite& operator=(const FailingWrite&) = delete;
  int Writes() const { return Count(); }

 private:
  static int& Count() {
    static int n = 0;
    return n;
  }
  static int& FailAt() {
    static int k = 0;
    return k;
  }
  static void Hook(const std::string& file) {
    if (++Count() == FailAt()) throw std::runtime_error("disk write failed: " + file);
  }
};

}  // namespace apptest
