#pragma once
// Another workstation holding one row in edit, its record lock taken: a
// child process of the test binary. It reads the data folder on its first
// line, answers "ready", then on "hold TABLE FIELDS VALUES" (fields and
// values joined by ";", whole numbers) or "hold TABLE first" takes that row
// and answers "held", until "release" or the end of its input.
// Used to make the second or a later write of an action fail.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/app/support/shop_data.h"
#include "tests/support/kdb_test_support.h"

namespace apptest {

inline constexpr const char* kRowHolderRole = "--app-row-holder";

struct RowHolderDispatch {
  RowHolderDispatch() {
    if (!kdbtest::StartedAs(kRowHolderRole)) return;
    class Env : public ::testing::Environment {
      void SetUp() override {
        std::string folder;
        std::getline(std::cin, folder);
        {
          ShopData data(folder);
          std::cout << "ready" << std::endl;
          kdb::TKDBTable* held = nullptr;
          for (std::string line; std::getline(std::cin, line);) {
            std::istringstream words(line);
            std::string verb, table, fields, values;
            words >> verb >> table >> fields >> values;
            std::string answer = "held";
            try {
              if (verb == "hold") {
                held = &data.Open(table);
                if (fields == "first") {
                  held->First();
                  if (held->Eof()) throw std::runtime_error("no row");
                } else {
                  std::vector<kdb::TKDBVariant> key;
                  std::istringstream v(values);
                  for (std::string one; std::getline(v, one, ';');) {
                    const long long n = std::stoll(one);
                    key.push_back(n == static_cast<int>(n) ? kdb::TKDBVariant::Integer(static_cast<int>(n))
                                                           : kdb::TKDBVariant::Int64(n));
                  }
                  if (!held->Locate(fields, key, 0)) throw std::runtime_error("no such row");
                }
                held->Edit();
              } else if (verb == "release" && held) {
                held->Cancel();
                held = nullptr;
                answer = "ok";
              }
            } catch (const std::exception& e) {
              answer = std::string("error ") + e.what();
            }
            std::cout << answer << std::endl;
          }
          if (held) held->Cancel();
        }
        std::cout.flush();
        ::_exit(0);
      }
    };
    ::testing::AddGlobalTestEnvironment(new Env);
  }
};
// One dispatch per test binary, whichever files include this.
inline RowHolderDispatch rowHolderDispatch;

// Another workstation on the data folder `folder`, ready for "hold".
inline std::unique_ptr<kdbtest::ScriptedChild> RowHolder(const std::string& folder) {
  auto other = std::make_unique<kdbtest::ScriptedChild>(kRowHolderRole);
  kdbtest::WaitReady(*other, folder);
  return other;
}

}  // namespace apptest
