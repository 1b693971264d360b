// The shop program. "kalvo" runs the main block; "kalvo --make-data-folder
// FOLDER" makes a starter data folder in an empty folder and ends.
//
// With KALVO_MAIN_WINDOW_PICTURE=FILE the program starts as usual, saves a
// PNG picture of its main window to FILE once the window is up, and ends.
// Questions asked on the way (a first operator, a backup) are cancelled and
// named on the error output. Used to check a build and to picture the
// program.
//
// KALVO_SMALL_PAGES=1 keeps the system's usual heap (see
// GrowHeapInHugePages), to compare the two.
//
// With KALVO_START_TIMES=FILE it starts as usual, writes to FILE the
// system's monotonic clock (nanoseconds) on entering main and when the main
// window first paints ("main <ns> shown <ns>"), and ends; questions on the
// way are cancelled and named as above, each as soon as it shows. The
// start-up benchmark reads it.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <malloc.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "shop/program.h"
#include "shop/startup.h"

namespace {

int64_t MonotonicNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Closes a question that stands in the way of the main window, naming it;
// true when there was one.
bool CancelQuestion() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return false;
  std::cerr << "Cancelled: " << modal->windowTitle().toStdString() << "\n";
  modal->close();
  return true;
}

// Notes when the main window first paints, writes both times to `path` and
// closes the window.
class StartTimer : public QObject {
 public:
  StartTimer(std::string path, int64_t mainEntered)
      : QObject(qApp), path_(std::move(path)), mainEntered_(mainEntered) {
    qApp->installEventFilter(this);
  }
  bool written = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A question is closed as soon as it shows, so that no wait for an
    // answer counts in the start.
    if (event->type() == QEvent::Show) {
      auto* shown = qobject_cast<QWidget*>(watched);
      if (shown != nullptr && shown->isWindow() && shown->isModal())
        QTimer::singleShot(0, qApp, [] { CancelQuestion(); });
      return false;
    }
    if (written || event->type() != QEvent::Paint) return false;
    ui::Form* main = ui::App().MainForm;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (main == nullptr || widget == nullptr || !main->Visible()) return false;
    // The form's client area names its window without touching it:
    // WindowOf would bring the whole window up to date again first, work
    // the program never does at its start.
    QWidget* client = ui::qt::WidgetOf(*main);
    if (client == nullptr || widget->window() != client->window()) return false;
    const int64_t shown = MonotonicNanoseconds();
    std::ofstream(path_) << "main " << mainEntered_ << " shown " << shown << "\n";
    written = true;
    QTimer::singleShot(0, qApp, [] {
      if (ui::App().MainForm != nullptr) ui::App().MainForm->Close();
    });
    return false;
  }

 private:
  std::string path_;
  int64_t mainEntered_;
};

// Cancels the questions in the way, then pictures the main window and
// closes it; the exit code says whether the picture was saved.
void PictureMainWindow(const std::string& path, int& failed) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, qApp, [timer, path, &failed] {
    if (CancelQuestion()) return;
    ui::Form* main = ui::App().MainForm;
    if (main == nullptr || !main->Visible()) return;
    timer->stop();
    try {
      ui::qt::SaveFormImage(*main, path);
      failed = 0;
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
    }
    main->Close();
  });
  timer->start(200);
}

// The heap grows in large steps the system may back with huge pages (where
// it gives them to a program that asks): a start spent over half of its
// 5,400 page faults, each a trap into the system, touching its new heap
// page by page, and large buffers (tables' caches) came from the system
// afresh each time. The thresholds are the ones the C library itself
// reaches once a program has freed a large block. Any step may fail (a
// system without huge pages, a heap that cannot grow in place): the heap
// then works as it always did, so a failure here is harmless and unsaid.
void GrowHeapInHugePages() {
  if (const char* off = std::getenv("KALVO_SMALL_PAGES"); off != nullptr && *off != '\0') return;
  constexpr std::size_t kHuge = std::size_t(2) << 20;
  constexpr std::size_t kStep = std::size_t(32) << 20;
  mallopt(M_MMAP_THRESHOLD, int(kStep));
  mallopt(M_TOP_PAD, int(kStep));
  mallopt(M_TRIM_THRESHOLD, int(2 * kStep));
  auto* before = static_cast<char*>(sbrk(0));
  std::vector<void*> held;
  for (int i = 0; i < 8 && static_cast<char*>(sbrk(0)) == before; ++i) held.push_back(std::malloc(64 << 10));
  auto* after = static_cast<char*>(sbrk(0));
  for (void* p : held) std::free(p);
  auto* from = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(before) + kHuge - 1) & ~(kHuge - 1));
  if (after > from) madvise(from, std::size_t(after - from), MADV_HUGEPAGE);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mainEntered = MonotonicNanoseconds();
  GrowHeapInHugePages();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--make-data-folder") {
    if (args.size() != 2) {
      std::cerr << "usage: kalvo --make-data-folder FOLDER\n";
      return 2;
    }
    try {
      app::MakeStarterDataFolder(args[1]);
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
    std::cout << "Made a starter data folder in " << args[1] << "\n";
    return 0;
  }

  ui::qt::Install();
  // The forms go first (they use the data module's tables), then the data
  // folder is closed: its tables written and the workstation's locks given up.
  ui::qt::EndOnDisplayLoss([] { app::EndMainBlock(); });
  app::InstallProgram();
  int pictureFailed = 0;
  if (const char* picture = std::getenv("KALVO_MAIN_WINDOW_PICTURE"); picture != nullptr && *picture != '\0') {
    pictureFailed = 1;
    PictureMainWindow(picture, pictureFailed);
  }
  StartTimer* startTimer = nullptr;
  if (const char* times = std::getenv("KALVO_START_TIMES"); times != nullptr && *times != '\0')
    startTimer = new StartTimer(times, mainEntered);
  app::RealSystem sys;
  app::StartupContext ctx{sys, args, app::QuerySqlDatabase, &std::cout};
  const int rc = app::MainBlock(ctx);
  ui::qt::EndOnDisplayLoss(nullptr);
  app::EndMainBlock();
  if (startTimer != nullptr && !startTimer->written) return rc != 0 ? rc : 1;
  return rc != 0 ? rc : pictureFailed;
}
