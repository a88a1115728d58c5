// How a run ends: the exit codes a calling script reads, and the unwinding to the entry.
#pragma once

#include <ostream>

namespace vostrand {

/// The program's exit codes. 0, 5 and 6 mean a new list was written; the others that no
/// list was written and nothing present before the run was deleted.
enum class ExitCode : int {
  kSuccess = 0,         ///< a new list from the whole planned chain; -c: the CRC is right
  kNothingChanged = 1,  ///< up to date, nothing to do or nothing can be done; -c: failed
  kNoList = 2,          ///< no list was found
  kBadList = 3,         ///< a list file is bad
  kBadDiff = 4,         ///< an unpacked difference file is bad
  kRunAgain = 5,        ///< a new list, but the open-file limit cut the chain
  kLeftOut = 6,         ///< a new list after a difference file was left out
  kUsage = 8,           ///< a command-line error, -h or -?
  kNoResources = 9,     ///< too few file handles, or no memory for a setting
  kMemoryLost = 255,    ///< 16-bit build: memory not brought back after an unpacker ran
};

/// Every code of the table, in order.
constexpr ExitCode kExitCodes[] = {
    ExitCode::kSuccess,     ExitCode::kNothingChanged, ExitCode::kNoList,  ExitCode::kBadList,
    ExitCode::kBadDiff,     ExitCode::kRunAgain,       ExitCode::kLeftOut, ExitCode::kUsage,
    ExitCode::kNoResources, ExitCode::kMemoryLost,
};

/// A new list exists after a run that ended with this code.
constexpr bool wroteNewList(ExitCode c) {
  return c == ExitCode::kSuccess || c == ExitCode::kRunAgain || c == ExitCode::kLeftOut;
}

/// What endRun throws; only the program entry and tests catch it.
struct RunExit {
  ExitCode code;
};

/// Ends the run with an exit code: unwinds to the program entry, which returns it.
[[noreturn]] inline void endRun(ExitCode code) { throw RunExit{code}; }

/// The code as its number, for messages and test output.
inline std::ostream& operator<<(std::ostream& os, ExitCode c) { return os << static_cast<int>(c); }

}  // namespace vostrand
