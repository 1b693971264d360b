/*
 * Plays the scale on the master side of a pseudo-terminal, with ReadRequest and Answer sharing the
 * one descriptor that the constructor opens.
 */
#include "tests/platform/devices/support/pty_scale.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace devtest {

PtyScale::PtyScale() {
  FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) throw std::runtime_error("no pseudo-terminal");
  FDevice = ptsname(FMaster);
  // The scale's own side passes bytes as they are.
  termios t{};
  if (tcgetattr(FMaster, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(FMaster, TCSANOW, &t);
  }
}

PtyScale::~PtyScale() {
  if (FMaster >= 0) close(FMaster);
}

std::string PtyScale::ReadRequest(size_t count, int timeoutMs) {
  std::string got;
  char buf[256];
  // The timeout applies to each wait, not to the whole request: three pieces at 5000 ms could take
  // almost 15 s. The result may also exceed count, since a read takes whatever is there.
  while (got.size() < count) {
    pollfd p{FMaster, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) break;
    ssize_t n = read(FMaster, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

void PtyScale::Answer(const std::vector<std::string>& pieces, int pauseMs) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Pauses fall only between pieces: three pieces at 20 ms take two pauses, 40 ms.
    if (i > 0) usleep(useconds_t(pauseMs) * 1000);
    if (write(FMaster, pieces[i].data(), pieces[i].size()) != ssize_t(pieces[i].size()))
      throw std::runtime_error("the scale could not answer");
  }
}

}  // namespace devtest
