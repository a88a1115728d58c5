#include "platform/archive.h"
// placeholder
namespace vostrand {
std::string unpackerPath;
int recognizeArchive(const std::string&) { return -1; }
int runCommand(const std::string&) { return -1; }
int deleteFile(const std::string&) { return -1; }
std::string searchProgram(const std::string&) { return ""; }
}  // namespace vostrand
