/*
 * Maps an exit code to a fixed English phrase through one switch; the result is a string literal,
 * so callers must not free it and may keep the pointer.
 */
#include "run/exit_meaning.h"

namespace vostrand {

const char* exitMeaning(ExitCode code) {
  switch (code) {
    case ExitCode::kSuccess:
      return "a new list was written";
    case ExitCode::kNothingChanged:
      return "nothing changed";
    case ExitCode::kNoList:
      return "no list was found";
    case ExitCode::kBadList:
      return "a list file is bad";
    case ExitCode::kBadDiff:
      return "an unpacked difference file is bad";
    case ExitCode::kRunAgain:
      return "a new list was written, but the open-file limit cut the chain";
    case ExitCode::kLeftOut:
      return "a new list was written after a bad difference file was left out";
    case ExitCode::kUsage:
      return "command-line error";
    case ExitCode::kNoResources:
      return "no resources: fewer than 3 files can be opened";
    case ExitCode::kMemoryLost:
      return "the memory of vostrand-dos was not brought back after an unpacker ran";
  }
  // Reached by a number cast to ExitCode that has no enumerator. Without a default label,
  // compilers can warn when a new enumerator lacks its phrase.
  return "unknown exit code";
}

}  // namespace vostrand
