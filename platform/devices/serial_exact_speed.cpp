// A serial line at a speed the classic speed table has no constant for
// (1299, 56000): Linux takes any speed through the termios2 interface. This
// file has its own translation unit (and stays out of the unity batches):
// the kernel's termios structure clashes with the C library's.

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace devices {

int SerialSpeedOf(int fd);

int SetExactSerialSpeed(int fd, int baud) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return -1;
  t.c_cflag &= ~CBAUD;
  t.c_cflag |= BOTHER;
  t.c_cflag &= ~(CBAUD << IBSHIFT);
  t.c_cflag |= BOTHER << IBSHIFT;
  t.c_ispeed = t.c_ospeed = static_cast<speed_t>(baud);
  if (ioctl(fd, TCSETS2, &t) != 0) return -1;
  // What the device took: a driver may round a speed it cannot make.
  return SerialSpeedOf(fd);
}

int SerialSpeedOf(int fd) {
  struct termios2 r {};
  if (ioctl(fd, TCGETS2, &r) != 0) return -1;
  return static_cast<int>(r.c_ospeed);
}

}  // namespace devices
