#pragma once
// Another workstation holding an open ticket in edit: a child process of
// the test binary (kdbtest::ScriptedChild with kTicketHolderRole) that
// reads the data folder on its first line, answers "ready", then holds
// ticket N on "hold N", or the row of TABLE whose FIELD is N on
// "hold-in TABLE FIELD N" (answering "held"), until its input ends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "tests/app/support/shop_data.h"
#include "tests/support/kdb_test_support.h"

namespace garmtest {

inline constexpr const char* kTicketHolderRole = "--garments-ticket-holder";

struct TicketHolderDispatch {
  TicketHolderDispatch() {
    if (!kdbtest::StartedAs(kTicketHolderRole)) return;
    class Env : public ::testing::Environment {
      void SetUp() override {
        std::string folder;
        std::getline(std::cin, folder);
        {
          apptest::ShopData data(folder);
          kdb::TKDBTable& inv = data.Open("inv");
          std::cout << "ready" << std::endl;
          for (std::string line; std::getline(std::cin, line);) {
            try {
              // "hold N": open ticket N; "hold-in TABLE FIELD N": the row of
              // TABLE whose FIELD is N.
              std::istringstream words(line);
              std::string verb, table = "inv", field = "Num";
              int n = 0;
              words >> verb;
              if (verb == "hold-in") words >> table >> field;
              words >> n;
              kdb::TKDBTable& t = table == "inv" ? inv : data.Open(table);
              if (!t.Locate(field, kdb::TKDBVariant::Integer(n), 0)) throw std::runtime_error("no such row");
              t.Edit();
              std::cout << "held" << std::endl;
            } catch (const std::exception& e) {
              std::cout << "error " << e.what() << std::endl;
            }
          }
          inv.Cancel();
        }
        std::cout.flush();
        ::_exit(0);
      }
    };
    ::testing::AddGlobalTestEnvironment(new Env);
  }
};
// One dispatch per test binary, whichever files include this.
inline TicketHolderDispatch ticketHolderDispatch;

// Another workstation holding the row of `table` whose `field` is `n` in
// the data folder `folder`, until the returned child is released.
inline std::unique_ptr<kdbtest::ScriptedChild> HoldRowElsewhere(const std::string& folder, const std::string& table,
                                                                const std::string& field, int n) {
  auto other = std::make_unique<kdbtest::ScriptedChild>(kTicketHolderRole);
  kdbtest::WaitReady(*other, folder);
  EXPECT_EQ(other->Command("hold-in " + table + " " + field + " " + std::to_string(n)), "held");
  return other;
}

}  // namespace garmtest
