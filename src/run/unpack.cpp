#include "run/unpack.h"
// placeholder
namespace vostrand {
bool unpackSlot(int) { return false; }
}  // namespace vostrand
