/*
 * Keeps the program's one Application, which ties the live forms to a driver, dialogs, a clock and
 * a localizer, and implements the headless driver it starts with. Work from other threads enters
 * through Post, waits in a locked queue and runs when RunPosted is called. Release only queues a
 * form and FreeReleased destroys it later, so a handler can release the form it runs on.
 * HeadlessDriver answers modal showings with queued scripts and throws when nothing closes the
 * form.
 */
#include "platform/ui/application.h"

#include <algorithm>

#include <cstdio>

#include "platform/ui/clock.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/localizer.h"

namespace ui {

namespace {
// Until a dialog service is installed, a dialog is an error: nobody could
// answer it.
class NoDialogs : public Dialogs {
 public:
  DialogAnswer Show(const DialogRequest& r) override {
    throw UiError("a dialog was shown with no dialog service installed: \"" + r.text + "\"");
  }
};
}  // namespace

Application& App() {
  static Application app;
  return app;
}

Application::Application()
    : driver_(std::make_unique<HeadlessDriver>()), dialogs_(std::make_unique<NoDialogs>()),
      clock_(std::make_unique<SystemClock>()), localizer_(std::make_unique<Localizer>()) {}

Application::~Application() = default;

Dialogs& Application::dialogs() { return *dialogs_; }
Clock& Application::clock() { return *clock_; }

std::unique_ptr<Driver> Application::SetDriver(std::unique_ptr<Driver> d) {
  {
    // Post reads driver_ under this lock from other threads. LanguageChanged is called after the
    // lock is let go, so a driver may post from there without deadlocking.
    std::lock_guard<std::mutex> g(postLock_);
    std::swap(d, driver_);
  }
  // A driver put in place speaks the screen's language from the start.
  if (driver_ && localizer_) driver_->LanguageChanged(localizer_->English());
  return d;
}

void Application::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(postLock_);
  posted_.push_back(std::move(fn));
  // Called with postLock_ held, and the mutex is not recursive: a driver's Posted() must arrange
  // for a later RunPosted, since calling that or Post directly would deadlock.
  if (driver_) driver_->Posted();
}

void Application::RunPosted() {
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> g(postLock_);
      // Taking the whole queue lets the functions run without the lock and post more. If A and B
      // are queued and A posts C, A and B run first, C runs in the next batch, and the empty third
      // ends the loop.
      batch.swap(posted_);
    }
    if (batch.empty()) return;
    for (auto& fn : batch) fn();
  }
}
std::unique_ptr<Dialogs> Application::SetDialogs(std::unique_ptr<Dialogs> d) {
  std::swap(d, dialogs_);
  return d;
}
std::unique_ptr<Clock> Application::SetClock(std::unique_ptr<Clock> c) {
  std::swap(c, clock_);
  return c;
}

void Application::FormMade(Form* f) { forms_.push_back(f); }

void Application::FormGone(Form* f) {
  std::erase(forms_, f);
  std::erase(releasing_, f);
  if (MainForm == f) MainForm = nullptr;
}

Form* Application::FindForm(const std::string& classOrName) const {
  for (Form* f : forms_)
    if (f->ClassName() == classOrName || f->Name() == classOrName) return f;
  return nullptr;
}

void Application::Release(Form& f) {
  if (std::find(releasing_.begin(), releasing_.end(), &f) == releasing_.end())
    releasing_.push_back(&f);
  driver_->ReleasePending();
}

void Application::ProcessMessages() {
  RunPosted();
  driver_->ProcessMessages();
  FreeReleased();
}

void Application::HandleException(const std::exception& e) {
  if (OnException) {
    OnException(e);
    return;
  }
  try {
    ShowMessage(e.what());
  } catch (const std::exception& again) {
    std::fprintf(stderr, "%s\n(while showing: %s)\n", e.what(), again.what());
  }
}

void Application::FreeReleased() {
  while (!releasing_.empty()) {
    Form* f = releasing_.back();
    // Popped before the form is destroyed, because FormGone edits this list as well. A form that
    // is not in owned_ just leaves the list and is not deleted.
    releasing_.pop_back();
    auto it = std::find_if(owned_.begin(), owned_.end(),
                           [&](const std::unique_ptr<Form>& p) { return p.get() == f; });
    if (it != owned_.end()) owned_.erase(it);
  }
}

void Application::FreeForms() {
  releasing_.clear();
  while (!owned_.empty()) owned_.pop_back();
  MainForm = nullptr;
}

int Application::Run() {
  if (!MainForm) throw UiError("no main form to run");
  // MainForm can become null during this call, through FormGone. HeadlessDriver returns 0 right
  // after showing the form, so while it stays visible the forms are kept for a test to drive.
  const int code = driver_->Run(*MainForm);
  // The forms go while the window system is still whole, not in the
  // process's last clean-up.
  if (code != 0 || !MainForm || !MainForm->Visible()) FreeForms();
  return code;
}

void Application::Terminate() { driver_->Terminate(); }

void Application::SetScreenCursor(Cursor c) {
  if (c == cursor_) return;
  cursor_ = c;
  driver_->CursorChanged(c);
}

void Application::SetStyle(const std::string& name) {
  style_ = name;
  driver_->StyleChanged(name);
}

// --- headless driver ----------------------------------------------------------

void HeadlessDriver::OnModal(std::string form, ModalScript script) {
  scripts_.push_back(Entry{std::move(form), std::move(script)});
}

std::vector<std::string> HeadlessDriver::Problems() const {
  std::vector<std::string> out = problems_;
  for (auto& e : scripts_)
    out.push_back("modal script never used for \"" + (e.form.empty() ? "any form" : e.form) + "\"");
  return out;
}

void HeadlessDriver::RunModal(Form& form) {
  log_.push_back(form.ClassName());
  if (form.TryEndModal()) return;  // closed by its own show handlers
  {
    // The first match in queue order wins: with a script for "A" and then one for any form,
    // showing B uses the second and leaves the first waiting.
    auto it = std::find_if(scripts_.begin(), scripts_.end(), [&](const Entry& e) {
      return e.form.empty() || e.form == form.ClassName() || e.form == form.Name();
    });
    if (it == scripts_.end()) {
      const std::string msg = "modal form " + form.ClassName() + " was left open: nothing closes it";
      problems_.push_back(msg);
      throw UiError(msg);
    }
    // Taken out of the queue before it runs, since the script may open another modal form or queue
    // more scripts, which would invalidate the iterator.
    ModalScript script = std::move(it->script);
    scripts_.erase(it);
    script(form);
  }
  if (form.TryEndModal()) return;
  // One script is what the user does on one showing; a form it did not
  // close would wait for ever.
  const std::string msg = "modal form " + form.ClassName() + " was not closed by its script";
  problems_.push_back(msg);
  throw UiError(msg);
}

int HeadlessDriver::Run(Form& mainForm) {
  // Headless there is no loop: showing the main form is all the program
  // does until a test drives it.
  mainForm.Show();
  return 0;
}

}  // namespace ui
