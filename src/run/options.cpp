#include "run/options.h"
#include "platform/output.h"
// placeholder
namespace vostrand {
OptionScanner scanner;
void resetScanner() { scanner = OptionScanner{}; }
int nextOption(int, char**, const char*) { return -1; }
void parseCommandLine(int, char**) {}
void printUsage(const char*) { endRun(8); }
int compareCutPairs(const CutPair&, const CutPair&) { return 0; }
}  // namespace vostrand
