// A USB drawer library as the drawer's maker ships it: two C functions,
// loaded at run time. This one writes each call to the file named by
// KALVO_TEST_DRAWER_LOG, so a test sees what the program called.
#include <cstdio>
#include <cstdlib>

namespace {
void Log(const char* what, int value) {
  const char* path = std::getenv("KALVO_TEST_DRAWER_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %d\n", what, value);
    std::fclose(f);
  }
}
}  // namespace

extern "C" int GetDrawerHandle(int port) {
  Log("GetDrawerHandle", port);
  return 4711;
}

extern "C" void OpenDrawer(int handle) { Log("OpenDrawer", handle); }
