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
/// Runs a command line through the command processor; 0 for success.
int runCommand(const std::string& commandLine);
/// Deletes a file; 0 when it was deleted.
int deleteFile(const std::string& path);
/// A program file in the current folder, then along PATH; its full path or "".
std::string searchProgram(const std::string& name);

}  // namespace vostrand
