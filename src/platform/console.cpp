#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iterator>

#include "platform/run_exit.h"

namespace vostrand {

namespace {

volatile sig_atomic_t noted = 0;
int ttyFd = -2;  ///< -2: not opened yet
bool saved = false;
struct termios savedTerm;

void onSignal(int sig) {
  noted = sig;
  // Restoring the terminal here too covers a run that never reaches its normal exit.
  if (saved) ::tcsetattr(ttyFd, TCSANOW, &savedTerm);
}

}  // namespace

int terminalHandle() {
  if (ttyFd == -2) ttyFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return ttyFd;
}

void keysBegin() {
  if (saved || terminalHandle() < 0 || ::tcgetattr(ttyFd, &savedTerm) != 0) return;
  struct termios raw = savedTerm;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  saved = true;
  ::tcsetattr(ttyFd, TCSANOW, &raw);
}

void keysEnd() {
  if (!saved) return;
  ::tcsetattr(ttyFd, TCSANOW, &savedTerm);
  saved = false;
}

int pollKey() {
  if (!saved) return -1;
  struct pollfd p {
    ttyFd, POLLIN, 0
  };
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return -1;
  unsigned char c;
  return ::read(ttyFd, &c, 1) == 1 ? c : -1;
}

namespace {

/// Ignored while the handlers are in place: the write fails instead.
constexpr int kIgnored[] = {SIGXFSZ, SIGPIPE};
}  // namespace

struct SignalHandlers::Saved {
  struct sigaction noted[std::size(kNotedSignals)];
  struct sigaction ignored[std::size(kIgnored)];
};

SignalHandlers::SignalHandlers() : saved_(new Saved) {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait for an unpacker is interrupted
  for (size_t i = 0; i < std::size(kNotedSignals); ++i)
    ::sigaction(kNotedSignals[i], &sa, &saved_->noted[i]);
  // A write beyond the file-size limit fails like a full disk, and a write to a closed pipe
  // fails too, instead of killing the run.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (size_t i = 0; i < std::size(kIgnored); ++i)
    ::sigaction(kIgnored[i], &ignore, &saved_->ignored[i]);
}

SignalHandlers::~SignalHandlers() {
  for (size_t i = 0; i < std::size(kNotedSignals); ++i)
    ::sigaction(kNotedSignals[i], &saved_->noted[i], nullptr);
  for (size_t i = 0; i < std::size(kIgnored); ++i)
    ::sigaction(kIgnored[i], &saved_->ignored[i], nullptr);
  delete saved_;
}

int pendingSignal() { return noted; }

void noteOutputClosed() {
  if (!noted) noted = SIGPIPE;
}

void clearPendingSignal() { noted = 0; }

void checkInterrupt() {
  if (noted) endRun(ExitCode::kNothingChanged);
}

}  // namespace vostrand
