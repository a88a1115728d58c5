#include "platform/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace vostrand {

namespace {

int consoleFd() {
  static int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return fd;
}

}  // namespace

bool consoleAvailable() { return consoleFd() >= 0; }

void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
}

void sayErr(const char* fmt, ...) {
  std::fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void toConsole(const char* fmt, ...) {
  int fd = consoleFd();
  if (fd < 0) return;
  std::fflush(stdout);
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n <= 0) return;
  if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
  [[maybe_unused]] ssize_t w = ::write(fd, buf, static_cast<size_t>(n));
}

void endRun(int code) { throw RunExit{code}; }

}  // namespace vostrand
