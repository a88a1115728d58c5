#include "listio/report_text.h"
// placeholder
namespace vostrand {
const char* sizeText(uint32_t) { return "0b"; }
}  // namespace vostrand
