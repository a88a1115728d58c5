// Processes of the service: the program's own entry in a child process of its own, whose
// printed report and typed record come back over pipes, and shell commands (compile, mail)
// with their output captured.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vostrand {

/// What a child process gave.
struct ChildResult {
  bool started = false;  ///< the child process was made
  int status = -1;       ///< its exit code, 128 + a signal that ended it, -1 when not started
  std::string output;    ///< what it wrote to standard output and the error stream
  std::string record;    ///< what it handed back on the record pipe
  std::string failure;   ///< when not started or cut short: why, with the system's reason
};

/// Runs `body` in a child process in folder `dir`: its standard output and error stream go
/// into the result's output, the text it returns onto the record pipe, and its return value
/// is the child's exit code. A folder that cannot be entered is named in the output, with
/// the reason, and the child ends with 126. A signal the service gets is passed on to it.
ChildResult runInChild(const std::string& dir, const std::function<int(std::string& record)>& body);

/// In the child of runInChild: hands `text` back on the record pipe at once, ahead of what
/// the body returns, so that the service learns it even when the child is killed.
void recordNow(const std::string& text);

/// Variables set for a command, on top of the service's own environment.
using Variables = std::vector<std::pair<std::string, std::string>>;

/// Runs "sh -c COMMAND NAME ARGS..." in `dir` with `input` on its standard input; after
/// timeoutSeconds (0: none) its process group is killed.
ChildResult runShell(const std::string& command, const std::string& name,
                     const std::vector<std::string>& args, const std::string& dir,
                     const Variables& variables, const std::string& input, int timeoutSeconds);

/// Handlers for SIGINT, SIGTERM and SIGHUP that pass the signal on to the running child and
/// note it; the service stops after the network in hand. The signal noted, or 0.
void forwardSignals();
int forwardedSignal();

}  // namespace vostrand
