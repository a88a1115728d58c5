#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <initializer_list>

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

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait for an unpacker is interrupted
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
  // A write beyond the file-size limit fails like a full disk instead of killing the run.
  ::signal(SIGXFSZ, SIG_IGN);
}

int pendingSignal() { return noted; }

void clearPendingSignal() { noted = 0; }

void checkInterrupt() {
  if (noted) endRun(ExitCode::kNothingChanged);
}

}  // namespace vostrand
