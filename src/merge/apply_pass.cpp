#include "merge/apply_pass.h"
// placeholder
namespace vostrand {
int applyPass(int) { return 0; }
}  // namespace vostrand
