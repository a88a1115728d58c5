// Where the program's texts go: messages to standard output, scanner and usage texts to
// the error stream, progress straight to the terminal.
#pragma once

#include <string>

namespace vostrand {

/// printf to standard output. A closed output (a pipe whose reader has gone) is noted like
/// a signal, so that the run ends at its next safe point with its normal clean-up.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/// Writes out what standard output holds, noting a closed output as say() does.
void flushOutput();
/// The cause of a failure, on a line of its own after the message it explains, indented by
/// two blanks like the unpacker's lines (nothing for an empty cause). The fixed message
/// texts stay whole, so that a script's match of them still holds.
void sayCause(const std::string& cause);
/// "what: " and the system's text of an errno value (EIO's for 0).
std::string causeText(const std::string& what, int error);

/// printf to the error stream.
void sayErr(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/// printf to the terminal (/dev/tty) when it can be opened for writing, else nowhere.
/// Standard output is flushed first so that the two stay in order on a shared screen.
void toConsole(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Whether toConsole has a terminal to write to.
bool consoleAvailable();

/// printf into a new string.
std::string formatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vostrand
