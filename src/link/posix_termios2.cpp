/*
 * Reads the tty's current settings, changes the fields it needs and writes them back, so the
 * others survive; a failed ioctl is reported through errno's text.
 */
#include "link/posix_termios2.h"

// The kernel's termios2 instead of <termios.h>: only it can hold an arbitrary speed.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace korvex {

namespace {

void SetSpeed(termios2& t, int baud) {
  // BOTHER is a value of the whole speed field, so the old bits of both directions must go first.
  // It makes the kernel take the rate from c_ispeed and c_ospeed.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
}

bool Fail(std::string& error) {
  error = std::strerror(errno);
  return false;
}

}  // namespace

bool SetRawMode(int fd, int baud, std::string& error) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return Fail(error);
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                 INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  // With VMIN and VTIME both 0 a read returns at once with what is queued, even if that is
  // nothing.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  SetSpeed(t, baud);
  if (ioctl(fd, TCSETS2, &t) != 0) return Fail(error);
  return true;
}

bool SetBaudRateOf(int fd, int baud, std::string& error) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return Fail(error);
  SetSpeed(t, baud);
  if (ioctl(fd, TCSETS2, &t) != 0) return Fail(error);
  return true;
}

int BaudRateOf(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return -1;
  return static_cast<int>(t.c_ospeed);
}

void FlushQueues(int fd) {
  ioctl(fd, TCFLSH, TCIOFLUSH);
}

}  // namespace korvex
