/* Preloaded into a test program, it makes the process see a folder that
   keeps no hard links, as some network shares are: every link() fails as
   it does there. */
#include <errno.h>

int link(const char* from, const char* to) {
  (void)from;
  (void)to;
  errno = EPERM;
  return -1;
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  (void)fromDir;
  (void)from;
  (void)toDir;
  (void)to;
  (void)flags;
  errno = EPERM;
  return -1;
}
