// The clock and the timers. Forms read the time through App().clock() and
// own Timer components; which clock is installed decides when timers fire:
// - ManualClock (tests): time stands still until the test advances it, and
//   every timer due on the way fires, in time order;
// - the Qt bridge's clock: system time, timers driven by the event loop.
#pragma once

#include <chrono>
#include <utility>
#include <vector>

#include "platform/ui/component.h"

namespace ui {

class Timer;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() const = 0;
  // A timer was made, enabled, disabled or given a new interval: it starts
  // counting its interval again from now (or stops).
  virtual void TimerChanged(Timer&) {}
  virtual void TimerGone(Timer&) {}
};

// The system's local time; timers never fire (no event loop). Used when no
// clock was installed and no window is shown.
class SystemClock : public Clock {
 public:
  DateTime Now() const override;
};

class ManualClock : public Clock {
 public:
  explicit ManualClock(DateTime start);
  DateTime Now() const override { return now_; }
  // Moves the time forward, firing each timer every time its interval
  // elapses on the way, earliest first.
  void Advance(std::chrono::milliseconds d);
  // Moves to t (not backwards), firing timers on the way.
  void AdvanceTo(DateTime t);
  // Jumps to t without firing anything; running timers count from t.
  void Set(DateTime t);
  int TimersRunning() const { return int(due_.size()); }

  void TimerChanged(Timer& t) override;
  void TimerGone(Timer& t) override;

 private:
  DateTime now_;                  // the time the forms see
  // Running timers and their next tick, in the order they were started
  // (timers due at the same moment fire in that order).
  std::vector<std::pair<Timer*, DateTime>> due_;
};

// Fires OnTimer every Interval milliseconds while Enabled and Interval > 0.
class Timer : public Component {
 public:
  Timer(Component* parent, std::string name, int intervalMs = 1000, bool enabled = true);
  ~Timer() override;
  Property<int> Interval;
  Property<bool> Enabled;
  NotifyEvent OnTimer;
  bool Running() const { return Enabled() && Interval() > 0; }
  void Fire() {
    if (OnTimer) OnTimer(this);
  }

 protected:
  void Changed(Prop id) override;
};

}  // namespace ui
