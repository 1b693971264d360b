/*
 * Supplies local system time, a clock that tests move by hand, and timers that report to whichever
 * clock App() holds. A Timer registers when made and again when Interval or Enabled changes, and
 * withdraws when destroyed. ManualClock keeps the running timers with their due times, and
 * AdvanceTo steps now_ from tick to tick, calling Fire at each.
 */
#include "platform/ui/clock.h"

#include <ctime>
#include <vector>

#include "platform/ui/application.h"

namespace ui {

DateTime SystemClock::Now() const {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()) % 1000;
  return MakeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec) +
         ms;
}

ManualClock::ManualClock(DateTime start) : now_(start) {}

void ManualClock::TimerGone(Timer& t) {
  std::erase_if(due_, [&](const auto& e) { return e.first == &t; });
}

void ManualClock::TimerChanged(Timer& t) {
  // Removed and added again, so the interval restarts from now_ and the timer goes behind others
  // due at the same moment.
  TimerGone(t);
  if (t.Running()) due_.emplace_back(&t, now_ + std::chrono::milliseconds(t.Interval()));
}

void ManualClock::Advance(std::chrono::milliseconds d) {
  if (d.count() < 0) throw UiError("the clock does not go backwards");
  AdvanceTo(now_ + d);
}

void ManualClock::AdvanceTo(DateTime target) {
  if (target < now_) throw UiError("the clock does not go backwards");
  // What other threads posted has arrived by now.
  App().RunPosted();
  for (;;) {
    // The earliest timer due by the target; handlers may start, stop or
    // free timers, so the map is searched again after each tick.
    std::size_t next = due_.size();
    DateTime when = target;
    for (std::size_t i = 0; i < due_.size(); ++i)
      if (due_[i].second <= when && (next == due_.size() || due_[i].second < when))
        next = i, when = due_[i].second;
    if (next == due_.size()) break;
    now_ = when;
    Timer* t = due_[next].first;
    // Set before Fire, whose handler may change due_ and make this index stale. A 1000 ms timer
    // advanced by 2500 ms fires at 1000 and 2000 and is left due at 3000.
    due_[next].second = when + std::chrono::milliseconds(t->Interval());
    t->Fire();
  }
  now_ = target;
}

void ManualClock::Set(DateTime t) {
  const auto shift = t - now_;
  now_ = t;
  // A timer with 300 ms left before the jump still has 300 ms left after it.
  for (auto& [timer, due] : due_) due += shift;
}

Timer::Timer(Component* parent, std::string name, int intervalMs, bool enabled)
    : Component(parent, std::move(name)), Interval(this, Prop::Interval, intervalMs),
      Enabled(this, Prop::Enabled, enabled) {
  App().clock().TimerChanged(*this);
}

Timer::~Timer() { App().clock().TimerGone(*this); }

void Timer::Changed(Prop id) {
  if (id == Prop::Interval || id == Prop::Enabled) App().clock().TimerChanged(*this);
}

}  // namespace ui
