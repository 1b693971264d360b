// The shop program. "kalvo" runs the main block; "kalvo --make-data-folder
// FOLDER" makes a starter data folder in an empty folder and ends.
//
// With KALVO_MAIN_WINDOW_PICTURE=FILE the program starts as usual, saves a
// PNG picture of its main window to FILE once the window is up, and ends.
// Questions asked on the way (a first operator, a backup) are cancelled and
// named on the error output. Used to check a build and to picture the
// program.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "shop/program.h"
#include "shop/startup.h"

namespace {

// Cancels the questions in the way, then pictures the main window and
// closes it; the exit code says whether the picture was saved.
void PictureMainWindow(const std::string& path, int& failed) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, qApp, [timer, path, &failed] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      std::cerr << "Cancelled: " << modal->windowTitle().toStdString() << "\n";
      modal->close();
      return;
    }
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

}  // namespace

int main(int argc, char** argv) {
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
  app::InstallProgram();
  int pictureFailed = 0;
  if (const char* picture = std::getenv("KALVO_MAIN_WINDOW_PICTURE"); picture != nullptr && *picture != '\0') {
    pictureFailed = 1;
    PictureMainWindow(picture, pictureFailed);
  }
  app::RealSystem sys;
  app::StartupContext ctx{sys, args, app::QuerySqlDatabase, &std::cout};
  const int rc = app::MainBlock(ctx);
  app::EndMainBlock();
  return rc != 0 ? rc : pictureFailed;
}
