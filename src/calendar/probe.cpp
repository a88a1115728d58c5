#include "calendar/probe.h"
// placeholder
namespace vostrand {
int probeFirstLine(const std::string&, int) { return -1; }
}  // namespace vostrand
