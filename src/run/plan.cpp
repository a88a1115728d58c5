#include "run/plan.h"
// placeholder
namespace vostrand {
UpdatePlan plan;
void planUpdate() {}
int countFreeHandles() { return 0; }
}  // namespace vostrand
