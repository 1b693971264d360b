// Work posted from another thread runs on the UI thread: headless when the
// clock moves, on screen when Qt's event loop turns.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/testing.h"

namespace {

// Posts 100 items from another thread and waits until it is done.
void PostFromAnotherThread(std::vector<int>& ran, std::vector<std::thread::id>& on) {
  std::thread t([&] {
    for (int i = 0; i < 100; ++i)
      ui::App().Post([&, i] {
        ran.push_back(i);
        on.push_back(std::this_thread::get_id());
      });
  });
  t.join();
}

std::vector<int> ZeroTo100() {
  std::vector<int> v;
  for (int i = 0; i < 100; ++i) v.push_back(i);
  return v;
}

TEST(Posting, HeadlessTheClockRunsWhatWasPostedInOrder) {
  ui::ScopedHeadless h;
  std::vector<int> ran;
  std::vector<std::thread::id> on;
  PostFromAnotherThread(ran, on);
  EXPECT_TRUE(ran.empty()) << "nothing runs by itself headless";
  h.clock.Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(ran, ZeroTo100());
  for (auto id : on) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(Posting, OnScreenTheEventLoopRunsIt) {
  ui::ScopedHeadless h;
  ui::qt::EnsureApplication();
  auto headless = ui::App().SetDriver(ui::qt::MakeDriver());
  std::vector<int> ran;
  std::vector<std::thread::id> on;
  PostFromAnotherThread(ran, on);
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, ZeroTo100());
  for (auto id : on) EXPECT_EQ(id, std::this_thread::get_id());
  ui::App().SetDriver(std::move(headless));
}

}  // namespace
