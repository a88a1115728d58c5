#include "merge/merge.h"
// placeholder
namespace vostrand {
int mergeLine(int) { return -1; }
}  // namespace vostrand
