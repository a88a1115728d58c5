#include "run/apply_loop.h"
#include "platform/output.h"
// placeholder
namespace vostrand {
void applyChain() { endRun(1); }
void deleteUnpacked() {}
}  // namespace vostrand
