/*
 * Answers dialogs from a queue and swaps the application's services for test doubles. The
 * scripting methods append entries tagged with the sort of dialog they suit; Show() takes them in
 * order and throws UnexpectedDialog when the next one does not suit or none is left. What went
 * wrong is also kept, so Problems() can report it later together with the answers left over.
 * ScopedHeadless installs the doubles in its constructor and puts the former services back in its
 * destructor.
 */
#include "platform/ui/testing.h"

#include "platform/ui/localizer.h"

namespace ui {

namespace {
const char* KindName(DialogKind k) {
  switch (k) {
    case DialogKind::Message: return "message";
    case DialogKind::Question: return "question";
    case DialogKind::Input: return "input box";
    case DialogKind::OpenFile: return "open dialog";
    case DialogKind::SaveFile: return "save dialog";
    case DialogKind::Folder: return "folder dialog";
    case DialogKind::Print: return "print dialog";
    case DialogKind::PrinterSetup: return "printer setup";
  }
  return "dialog";
}

// True when the dialog's button mask holds the button that gives this result; a result not listed
// here fits no dialog.
bool ButtonOffered(MsgButtons buttons, int result) {
  switch (result) {
    case mrYes: return buttons & mbYes;
    case mrNo: return buttons & mbNo;
    case mrOk: return buttons & mbOK;
    case mrCancel: return buttons & mbCancel;
    case mrAbort: return buttons & mbAbort;
    case mrRetry: return buttons & mbRetry;
    case mrIgnore: return buttons & mbIgnore;
    default: return false;
  }
}
}  // namespace

ScriptedDialogs& ScriptedDialogs::Answer(int modalResult) {
  answers_.push_back({Fits::Button, DialogAnswer{modalResult, {}, 1}});
  return *this;
}
ScriptedDialogs& ScriptedDialogs::AnswerText(std::string text) {
  answers_.push_back({Fits::Text, DialogAnswer{mrOk, std::move(text), 1}});
  return *this;
}
ScriptedDialogs& ScriptedDialogs::AnswerFile(std::string path) {
  answers_.push_back({Fits::File, DialogAnswer{mrOk, std::move(path), 1}});
  return *this;
}
ScriptedDialogs& ScriptedDialogs::AnswerPrinter(std::string printer, int copies) {
  answers_.push_back({Fits::Printer, DialogAnswer{mrOk, std::move(printer), copies}});
  return *this;
}
ScriptedDialogs& ScriptedDialogs::Cancel() {
  answers_.push_back({Fits::Cancel, DialogAnswer{mrCancel, {}, 1}});
  return *this;
}
ScriptedDialogs& ScriptedDialogs::AcknowledgeMessages(bool on) {
  ackMessages_ = on;
  return *this;
}

std::vector<std::string> ScriptedDialogs::Texts() const {
  std::vector<std::string> out;
  for (auto& r : shown_) out.push_back(r.text);
  return out;
}

std::vector<std::string> ScriptedDialogs::Problems() const {
  std::vector<std::string> out = problems_;
  if (!answers_.empty())
    out.push_back(std::to_string(answers_.size()) + " scripted dialog answer(s) never used");
  return out;
}

void ScriptedDialogs::Fail(const std::string& what) {
  // Recorded before the throw, so the problem still reaches Problems() when the code under test
  // catches the exception.
  problems_.push_back(what);
  throw UnexpectedDialog(what);
}

DialogAnswer ScriptedDialogs::Show(const DialogRequest& r) {
  shown_.push_back(r);
  const std::string shown = std::string(KindName(r.kind)) + " \"" + r.text + "\"";
  const bool plainMessage = r.kind == DialogKind::Message;
  // Acknowledged messages return before the queue is looked at, so an answer queued for a later
  // question stays in place.
  if (plainMessage && ackMessages_) return DialogAnswer{};
  if (answers_.empty()) Fail("unexpected " + shown);
  // Fail() throws, so the queue has an entry here. It is removed only once it fits; a misfit stays
  // queued and Problems() counts it as unused too.
  const Queued q = answers_.front();
  bool fits = false;
  switch (q.fits) {
    case Fits::Button:
      fits = (r.kind == DialogKind::Message || r.kind == DialogKind::Question) &&
             ButtonOffered(r.buttons, q.answer.result);
      break;
    case Fits::Text: fits = r.kind == DialogKind::Input; break;
    case Fits::File:
      fits = r.kind == DialogKind::OpenFile || r.kind == DialogKind::SaveFile ||
             r.kind == DialogKind::Folder;
      break;
    case Fits::Printer: fits = r.kind == DialogKind::Print || r.kind == DialogKind::PrinterSetup; break;
    // A message can be cancelled only when it offers Cancel; for the other kinds cancelling always
    // fits.
    case Fits::Cancel: fits = r.kind != DialogKind::Message || (r.buttons & mbCancel); break;
  }
  if (!fits) Fail("the next scripted answer does not fit the " + shown);
  answers_.pop_front();
  return q.answer;
}

ScopedHeadless::ScopedHeadless(DateTime start)
    : ScopedHeadless(start, std::make_unique<HeadlessDriver>(), std::make_unique<ScriptedDialogs>(),
                     std::make_unique<ManualClock>(start)) {}

// The references bind to the doubles before the pointers are moved into the application. This
// relies on driver, dialogs and clock being declared ahead of the old services, as members are
// initialised in that order.
ScopedHeadless::ScopedHeadless(DateTime, std::unique_ptr<HeadlessDriver> d,
                               std::unique_ptr<ScriptedDialogs> s, std::unique_ptr<ManualClock> c)
    : driver(*d), dialogs(*s), clock(*c), oldDriver_(App().SetDriver(std::move(d))),
      oldDialogs_(App().SetDialogs(std::move(s))), oldClock_(App().SetClock(std::move(c))) {
  App().localizer().InitReg();
}

ScopedHeadless::~ScopedHeadless() {
  // Forms go first, while the doubles are still installed.
  App().FreeForms();
  App().localizer().InitReg();
  App().SetDriver(std::move(oldDriver_));
  App().SetDialogs(std::move(oldDialogs_));
  App().SetClock(std::move(oldClock_));
}

std::vector<std::string> ScopedHeadless::Problems() const {
  std::vector<std::string> out = driver.Problems();
  for (auto& p : dialogs.Problems()) out.push_back(p);
  return out;
}

}  // namespace ui
