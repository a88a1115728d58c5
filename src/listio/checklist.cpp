#include "listio/checklist.h"
#include "platform/output.h"
// placeholder
namespace vostrand {
void checkList(const std::string&) { endRun(1); }
}  // namespace vostrand
