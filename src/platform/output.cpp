/*
 * Messages go out by three routes: buffered standard output, standard error, and direct writes to
 * the terminal handle. The latter two flush standard output first so that text appears in the
 * order it was issued, and each standard output write ends in checkOutput().
 */
#include "platform/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console.h"

namespace vostrand {

namespace {

/// A write to standard output failed: a closed pipe ends the run; other failures (a closed
/// handle) leave it to go on without its messages, as before.
void checkOutput() {
  // Output is buffered, so a failure may show only at a later call or flush. errno is read before
  // anything else can change it.
  if (!std::ferror(stdout)) return;
  if (errno == EPIPE) noteOutputClosed();
  std::clearerr(stdout);
}

}  // namespace

bool consoleAvailable() { return terminalHandle() >= 0; }

void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  checkOutput();
}

void flushOutput() {
  std::fflush(stdout);
  checkOutput();
}

void sayCause(const std::string& cause) {
  if (!cause.empty()) say("  %s\n", cause.c_str());
}

std::string causeText(const std::string& what, int error) {
  // Error 0 is replaced by EIO so that a failure is never described as a success.
  return what + ": " + std::strerror(error != 0 ? error : EIO);
}

void sayErr(const char* fmt, ...) {
  flushOutput();
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void toConsole(const char* fmt, ...) {
  int fd = terminalHandle();
  if (fd < 0) return;
  flushOutput();
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n <= 0) return;
  // vsnprintf returns the untruncated length: a 300-character message gives 300, but only 255
  // characters are in the buffer.
  if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
  [[maybe_unused]] ssize_t w = ::write(fd, buf, static_cast<size_t>(n));
}

std::string formatText(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  // The first vsnprintf uses up `ap`, so a second pass needs its own copy.
  va_copy(again, ap);
  char small[128];
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string out;
  // 127 characters still fit beside the terminator; 128 take the second pass.
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else if (n > 0) {
    out.resize(static_cast<size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  }
  va_end(again);
  return out;
}

}  // namespace vostrand
