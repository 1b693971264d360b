// A counter step whose failure does not stop the counter still leaves a
// word in the program's log, naming what failed.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "counter/counter_log.h"
#include "app/shop_date.h"

namespace {

TEST(CounterGuarded, AFailureIsLoggedAndTheCounterGoesOn) {
  struct Case {
    bool fails;
    const char* logged;
  } cases[] = {{false, ""}, {true, "kalvo: counter: table 'day' is held\n"}};
  for (const Case& c : cases) {
    bool after = false;
    testing::internal::CaptureStderr();
    counter::Guarded([&] {
      if (c.fails) throw std::runtime_error("table 'day' is held");
    });
    after = true;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.logged);
    EXPECT_TRUE(after);
  }
}

TEST(CounterDates, TheShopWritesTheDayFirst) {
  struct Case {
    double day;
    const char* text;
  } cases[] = {
      {46027.0, "05/01/2026"},   // a Monday in January: never 01/05/2026
      {46027.75, "05/01/2026"},  // the time of day is dropped
      {46387.0, "31/12/2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::ShopDateText(c.day), c.text) << c.day;
}

}  // namespace
