// Packed difference files: recognising the archive, starting its unpacker, deleting files.
#pragma once

#include <string>

namespace vostrand {

/// What recognising a packed file found.
struct Recognition {
  int row = -1;              ///< the matching row of the profile's archiver table, or -1
  std::string unpackerPath;  ///< full path of that row's unpacker
};

/// The matching row and its unpacker's path; row -1 when the file cannot be read, no row
/// matches, or the matching row's unpacker is missing ("Can't find %s in path\n" printed).
Recognition recognizeArchive(const std::string& path);
/// What a command gave.
struct CommandResult {
  int status = 0;      ///< 0 for success; the profile's status values otherwise
  std::string errors;  ///< the start of what it wrote to its error stream
};

/// Runs a command line through the command processor in folder `dir` ("" the current
/// folder), keeping the start of its error stream.
CommandResult runCommand(const std::string& commandLine, const std::string& dir = "");
/// Deletes an ordinary file, every letter-case variant of its name (never a link, a folder
/// or anything else); 0 when one was deleted. The 16-bit build first makes it writable.
int deleteFile(const std::string& path);
/// The clean-up's delete: every ordinary file of the name in any letter case, as it is.
void removeFile(const std::string& path);
/// A program file in the current folder, then along PATH; its full path or "".
std::string searchProgram(const std::string& name);

}  // namespace vostrand
