// Headless doubles for tests of forms: scripted dialogs, a hand-stepped
// clock and the headless driver, installed together by ScopedHeadless.
//
//   ui::ScopedHeadless h;                    // before any form is made
//   h.dialogs.Answer(ui::mrNo);              // the next question: "No"
//   h.dialogs.AnswerText("123");             // the next input box: OK, "123"
//   h.driver.OnModal("TPassF", [](ui::Form& f) { ...; f.ModalResult = ui::mrOk; });
//   h.clock.Advance(std::chrono::milliseconds(100));   // timers fire
//   EXPECT_TRUE(h.Problems().empty()) << ...;            // nothing unexpected
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/clock.h"
#include "platform/ui/dialogs.h"

namespace ui {

// Raised when a dialog is shown that the test did not script.
class UnexpectedDialog : public UiError {
 public:
  using UiError::UiError;
};

class ScriptedDialogs : public Dialogs {
 public:
  // The next message or question is answered with this button.
  ScriptedDialogs& Answer(int modalResult);
  // The next input box: OK with this text.
  ScriptedDialogs& AnswerText(std::string text);
  // The next open, save or folder dialog: this path.
  ScriptedDialogs& AnswerFile(std::string path);
  // The next print or printer-setup dialog: OK with this printer.
  ScriptedDialogs& AnswerPrinter(std::string printer, int copies = 1);
  // The next dialog of any kind is cancelled (closed without a choice).
  ScriptedDialogs& Cancel();
  // Messages with only an OK button need no answer when this is on.
  ScriptedDialogs& AcknowledgeMessages(bool on = true);

  // Every dialog shown, in order.
  const std::vector<DialogRequest>& Shown() const { return shown_; }
  std::vector<std::string> Texts() const;
  std::size_t Pending() const { return answers_.size(); }
  // Dialogs nobody scripted, answers that did not fit, answers left over.
  std::vector<std::string> Problems() const;

  DialogAnswer Show(const DialogRequest& r) override;

 private:
  enum class Fits { Button, Text, File, Printer, Cancel };
  struct Queued {
    Fits fits;
    DialogAnswer answer;
  };
  void Fail(const std::string& what);

  std::deque<Queued> answers_;           // next answers, in order
  std::vector<DialogRequest> shown_;     // what was shown
  std::vector<std::string> problems_;    // what went wrong
  bool ackMessages_ = false;             // plain messages answer themselves
};

// Installs a HeadlessDriver, ScriptedDialogs and a ManualClock (at 2026-01-05
// 09:00, a Monday, unless told) for its lifetime, and the native language;
// puts the previous services back at the end and frees the forms the
// application made meanwhile.
class ScopedHeadless {
 public:
  explicit ScopedHeadless(DateTime start = MakeDateTime(2026, 1, 5, 9, 0));
  ~ScopedHeadless();
  ScopedHeadless(const ScopedHeadless&) = delete;
  ScopedHeadless& operator=(const ScopedHeadless&) = delete;

  HeadlessDriver& driver;
  ScriptedDialogs& dialogs;
  ManualClock& clock;

  // Problems of the driver and the dialogs together.
  std::vector<std::string> Problems() const;

 private:
  ScopedHeadless(DateTime start, std::unique_ptr<HeadlessDriver> d,
                 std::unique_ptr<ScriptedDialogs> s, std::unique_ptr<ManualClock> c);
  std::unique_ptr<Driver> oldDriver_;
  std::unique_ptr<Dialogs> oldDialogs_;
  std::unique_ptr<Clock> oldClock_;
};

}  // namespace ui
