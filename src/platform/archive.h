// Packed difference files: recognising the archive, starting its unpacker, deleting files.
#pragma once

#include <string>

namespace vostrand {

/// Full path of the unpacker found by the last successful recognition.
extern std::string unpackerPath;

/// Index of the matching row of the profile's archiver table (and unpackerPath set), or -1.
/// Prints "Can't find %s in path\n" when the matching row's unpacker is missing.
int recognizeArchive(const std::string& path);
/// Runs a command line through the command processor; 0 for success.
int runCommand(const std::string& commandLine);
/// Deletes a file; 0 when it was deleted.
int deleteFile(const std::string& path);
/// A program file in the current folder, then along PATH; its full path or "".
std::string searchProgram(const std::string& name);

}  // namespace vostrand
