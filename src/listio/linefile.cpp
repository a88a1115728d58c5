#include "listio/linefile.h"
// placeholder until the line files land
namespace vostrand {
LineFile* lfOpen(const std::string&, int) { return nullptr; }
LineFile* lfCreateNew(const std::string&, int) { return nullptr; }
char* lfReadLine(LineFile*) { return nullptr; }
int lfWrite(LineFile*, const char*) { return -1; }
int lfWriteLine(LineFile*, const char*) { return -1; }
int64_t lfTell(const LineFile*) { return 0; }
int64_t lfLength(const LineFile*) { return 0; }
int lfClose(LineFile*) { return -1; }
}  // namespace vostrand
