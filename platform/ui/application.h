// The application: the list of live forms, the main form, and the services
// every form reaches through App(): the driver that shows forms (headless
// or the Qt bridge), the dialog service, the clock and the language switch.
// Tests replace the driver, dialogs and clock with ScopedHeadless
// (testing.h); the program installs the Qt bridge (qt/qt_bridge.h).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/form.h"

namespace ui {

class Dialogs;
class Clock;
class Localizer;
class PopupMenu;

// What shows forms. The headless driver shows nothing and runs modal forms
// by the scripts a test queued; the Qt driver opens real windows.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual void FormShown(Form&) {}
  virtual void FormHidden(Form&) {}
  virtual void FocusMoved(Form&, Control*) {}
  // A modal form was given a modal result (the loop should look at it).
  virtual void ModalResultSet(Form&) {}
  // Returns once form.TryEndModal() has closed the form.
  virtual void RunModal(Form& form) = 0;
  virtual void ProcessMessages() {}
  // Something was posted (Application::Post), from any thread: the driver
  // has the UI thread run Application::RunPosted soon. Headless nothing
  // runs by itself: the manual clock and ProcessMessages drain the queue.
  virtual void Posted() {}
  // Forms were released: free them once the current handler is over.
  virtual void ReleasePending() {}
  virtual void Popup(PopupMenu&, int /*x*/, int /*y*/) {}
  // The program's message loop: returns when the main form closes.
  virtual int Run(Form& mainForm) = 0;
  virtual void Terminate() {}
  virtual void StyleChanged(const std::string&) {}
  // The screen language changed (and once at start): the toolkit's own
  // dialogs and buttons follow it.
  virtual void LanguageChanged(bool /*english*/) {}
  virtual void CursorChanged(Cursor) {}
};

// Runs each modal showing by the next script queued for the form's class
// or name (or for any form); a modal form with no script left open is a
// failure (UiError), since nothing could ever close it.
class HeadlessDriver : public Driver {
 public:
  using ModalScript = std::function<void(Form&)>;
  // Queues what the user does on the next modal showing of a form whose
  // class or name is `form` ("" = whichever form is shown next).
  void OnModal(std::string form, ModalScript script);
  // The forms shown modally, by class name, in order.
  const std::vector<std::string>& ModalLog() const { return log_; }
  std::vector<std::string> Problems() const;
  void ClearProblems() { problems_.clear(); }

  void RunModal(Form& form) override;
  int Run(Form& mainForm) override;

 private:
  struct Entry {
    std::string form;
    ModalScript script;
  };
  std::vector<Entry> scripts_;          // queued, in order
  std::vector<std::string> log_;        // forms shown modally
  std::vector<std::string> problems_;   // forms nobody closed
};

class Application {
 public:
  Application();
  ~Application();

  Driver& driver() { return *driver_; }
  Dialogs& dialogs();
  Clock& clock();
  Localizer& localizer() { return *localizer_; }
  // Installs a service; returns the one it replaces (so it can be put back).
  std::unique_ptr<Driver> SetDriver(std::unique_ptr<Driver> d);
  std::unique_ptr<Dialogs> SetDialogs(std::unique_ptr<Dialogs> d);
  std::unique_ptr<Clock> SetClock(std::unique_ptr<Clock> c);

  // Every live form, in the order made.
  const std::vector<Form*>& Forms() const { return forms_; }
  Form* FindForm(const std::string& classOrName) const;
  Form* MainForm = nullptr;
  std::string Title;

  // Makes a form the application owns until it ends (or the form closes
  // with caFree); OnCreate fires; the first one made becomes MainForm.
  template <class F, class... A>
  F& CreateForm(A&&... args) {
    auto f = std::make_unique<F>(std::forward<A>(args)...);
    F& ref = *f;
    owned_.push_back(std::move(f));
    if (!MainForm) MainForm = &ref;
    ref.DoCreate();
    return ref;
  }
  // Frees an application-owned form once the running handler is over: at
  // the next ProcessMessages headless, on the next turn of the event loop
  // on screen (forms may release themselves from their own handlers).
  void Release(Form& f);
  void ProcessMessages();
  void FreeReleased();

  // Runs `fn` later on the UI thread; callable from any thread (a device's
  // reader thread hands its deliveries to the forms this way). On screen
  // the event loop runs it; headless, the manual clock's Advance and
  // ProcessMessages do.
  void Post(std::function<void()> fn);
  // Runs everything posted so far, in order (on the UI thread).
  void RunPosted();

  // An error that reached the event loop from a handler: OnException when
  // set, else its text is shown as a message (as the program's unguarded
  // failures are). Headless nothing calls it: errors reach the test.
  std::function<void(const std::exception&)> OnException;
  void HandleException(const std::exception& e);
  // Frees every application-owned form (the newest first).
  void FreeForms();

  // Runs the main form until it closes, then frees the application's forms
  // (headless, where nothing runs, the main form is only shown).
  int Run();
  void Terminate();

  // The mouse pointer over the whole program (the screen's cursor).
  Cursor ScreenCursor() const { return cursor_; }
  void SetScreenCursor(Cursor c);
  // How long a hint stays on screen once it shows, in milliseconds; on
  // screen each tool tip takes it as it comes up.
  int HintPause = 500;
  // The keyboard's Num Lock as last known (on at start; the Num Lock key
  // turns it over).
  bool NumLock = true;

  // The visual style: "Aqua Light Slate" is ours; any other name is the
  // plain platform look.
  const std::string& StyleName() const { return style_; }
  void SetStyle(const std::string& name);

  // How many messages, questions, dialogs and modal forms came up so far:
  // one that comes up while a click moves the focus takes that click.
  unsigned long ModalsShown() const { return modalsShown_; }
  void ModalShowing() { ++modalsShown_; }

  // Used by Form.
  void FormMade(Form* f);
  void FormGone(Form* f);

 private:
  std::unique_ptr<Driver> driver_;
  std::mutex postLock_;                          // guards posted_ and the driver's Posted()
  std::vector<std::function<void()>> posted_;    // waiting for the UI thread
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Localizer> localizer_;
  std::vector<Form*> forms_;                     // every live form
  std::vector<std::unique_ptr<Form>> owned_;     // forms made by CreateForm
  std::vector<Form*> releasing_;                 // to be freed
  std::string style_;                            // visual style name
  Cursor cursor_ = Cursor::Default;              // the screen's cursor
  unsigned long modalsShown_ = 0;                // see ModalsShown
};

Application& App();

// Makes a form owned by the caller; OnCreate fires.
template <class F, class... A>
std::unique_ptr<F> CreateForm(A&&... args) {
  auto f = std::make_unique<F>(std::forward<A>(args)...);
  f->DoCreate();
  return f;
}

inline constexpr const char* kAquaLightSlate = "Aqua Light Slate";

}  // namespace ui
