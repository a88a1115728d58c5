// Keyboard polling on the terminal and the signals that stand for Esc.
#pragma once

#include <signal.h>

namespace vostrand {

/// The signals that end a run at its next safe point, as Esc does: noted by the handlers
/// below, and blocked while the program waits for a child, so that none is missed.
inline constexpr int kNotedSignals[] = {SIGINT, SIGTERM, SIGHUP};

/// The handle of the terminal (/dev/tty), opened on first use and kept for the run; -1 when
/// there is none. Progress and key polling share it.
int terminalHandle();

/// Puts /dev/tty into non-canonical, no-echo mode for key polling (a pass does this).
/// Does nothing when there is no terminal.
void keysBegin();
/// Restores the terminal settings saved by keysBegin; safe to call at any time.
void keysEnd();
/// A key waiting on the terminal, read and returned (Esc is 27), or -1 when none is waiting.
int pollKey();

/// Handlers for SIGINT, SIGTERM and SIGHUP that only note the signal, for the lifetime of the
/// object, with SIGPIPE and SIGXFSZ ignored (a closed output or a file-size limit makes the
/// write fail instead); the dispositions found before are put back when it goes.
class SignalHandlers {
 public:
  SignalHandlers();
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  struct Saved;
  Saved* saved_;
};
/// The signal noted since the start (0 for none).
int pendingSignal();
/// Notes a closed standard output as SIGPIPE, unless a signal is noted already.
void noteOutputClosed();
/// Forgets a noted signal (tests).
void clearPendingSignal();
/// Ends the run when a signal has been noted; used at the safe points outside a pass.
void checkInterrupt();

}  // namespace vostrand
