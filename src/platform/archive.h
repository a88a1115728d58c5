// Packed difference files: recognising the archive, starting its unpacker, deleting files.
#pragma once

#include <string>

#include "platform/env.h"

namespace vostrand {

/// What recognising a packed file found.
struct Recognition {
  int row = -1;                   ///< the matching row of the profile's archiver table, or -1
  std::string unpackerPath;       ///< full path of that row's unpacker
  bool signatureMatched = false;  ///< a row's signature matched (its unpacker may be missing)
};

/// The matching row of the archive open at `fd` (read from its start) and its unpacker's
/// path; row -1 when no row matches, or the matching row's unpacker is missing ("Can't find
/// %s in path\n" printed).
Recognition recognizeArchive(int fd);
/// The same for a file opened by name (in any letter case); row -1 when it cannot be read.
Recognition recognizeArchive(const std::string& path);

/// What a command gave.
struct CommandResult {
  int status = 0;                       ///< 0 for success; the profile's status values otherwise
  std::string errors;                   ///< the start of what it wrote to its error stream
  StopReason stop = StopReason::kNone;  ///< why it was stopped, if it was
  int signal = 0;     ///< the signal that ended the command processor, 0 when it exited
  std::string cause;  ///< why the command processor did not run, when it did not
};

/// Runs a command line through the command processor, contained, with the folder and
/// limits of `options` (the folder "" is the current folder), keeping the start of its
/// error stream.
CommandResult runCommand(const std::string& commandLine, const SpawnOptions& options = {});
/// Deletes an ordinary file, every letter-case variant of its name (never a link, a folder
/// or anything else); 0 when one was deleted. The 16-bit build first makes it writable.
int deleteFile(const std::string& path);
/// The clean-up's delete: every ordinary file of the name in any letter case, as it is. 0,
/// or the errno value of the first delete that failed.
int removeFile(const std::string& path);
/// An executable program file in the current folder, then along PATH; its full path or "".
std::string searchProgram(const std::string& name);

}  // namespace vostrand
