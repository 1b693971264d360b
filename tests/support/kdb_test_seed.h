#pragma once
// The seed of a randomised test. Each such test has its own fixed seed, so a
// plain run is repeatable; the environment variable KDB_TEST_SEED replaces
// it, so a longer run can try many seeds:
//
//   for s in $(seq 200); do KDB_TEST_SEED=$s build/tests/engine_storage_tests --gtest_brief=1; done
//
// While the seed object lives, every failure in the test names the seed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <source_location>
#include <string>

namespace kdbtest {

class TestSeed {
 public:
  explicit TestSeed(uint32_t fixed,
                    std::source_location where = std::source_location::current())
      : FOverridden(FromEnvironment(FValue)),
        FTrace(where.file_name(), int(where.line()),
               "KDB_TEST_SEED=" + std::to_string(FOverridden ? FValue : fixed) +
                   (FOverridden ? "" : " (the test's fixed seed)")) {
    if (!FOverridden) FValue = fixed;
  }
  TestSeed(const TestSeed&) = delete;
  TestSeed& operator=(const TestSeed&) = delete;

  uint32_t Value() const { return FValue; }
  operator uint32_t() const { return FValue; }

  // A further seed for a second stream of the same test: `fixed` itself
  // when the test runs with its fixed seed, else a mix of both.
  uint32_t Derived(uint32_t fixed) const {
    if (!FOverridden) return fixed;
    uint32_t h = FValue * 0x9E3779B9u ^ (fixed + 0x7F4A7C15u);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
  }

 private:
  static bool FromEnvironment(uint32_t& value) {
    const char* text = std::getenv("KDB_TEST_SEED");
    if (text == nullptr || *text == 0) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (end == text || *end != 0) return false;
    value = uint32_t(v);
    return true;
  }

  uint32_t FValue = 0;     // the seed in use
  bool FOverridden;        // taken from KDB_TEST_SEED
  ::testing::ScopedTrace FTrace;  // names the seed in every failure
};

}  // namespace kdbtest
