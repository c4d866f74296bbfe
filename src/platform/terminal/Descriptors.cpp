/*
 * Output here loops until the bytes are written or the write fails for good, while the input
 * checks poll with a zero timeout and return at once.
 */
#include "platform/terminal/Descriptors.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace telvex {

void writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // The wait ends after 100 ms at most and its result is not looked at: the write is tried
        // again either way.
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, 100);
        continue;
      }
      return;  // the terminal is gone; nothing more to do
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

bool sameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // /dev/tty has a device number of its own: the controlling terminal is matched by its session.
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
         (sa.st_rdev == sb.st_rdev || (tcgetsid(a) >= 0 && tcgetsid(a) == tcgetsid(b)));
}

bool inputWaiting(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  // A hang-up or an error counts too, so true does not promise a byte.
  return ::poll(&pfd, 1, 0) > 0;
}

int readByte(int fd) {
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return kNoInput;
    // Unsigned, so that 0xFF comes back as 255 and not as -1, which is kNoInput.
    unsigned char byte = 0;
    const ssize_t n = ready < 0 ? -1 : ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return kNoInput;
    return n <= 0 ? kInputEnded : byte;
  }
}

}  // namespace telvex
