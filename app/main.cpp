// The shop program. "kalvo" runs the main block; "kalvo --make-data-folder
// FOLDER" makes a starter data folder in an empty folder and ends.
#include <iostream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/qt/qt_bridge.h"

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
  app::RealSystem sys;
  app::StartupContext ctx{sys, args, app::QuerySqlDatabase, &std::cout};
  const int rc = app::MainBlock(ctx);
  app::EndMainBlock();
  return rc;
}
