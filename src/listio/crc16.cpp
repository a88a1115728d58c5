#include "listio/crc16.h"
// placeholder
namespace vostrand {
uint16_t crc16Update(const void*, long, uint16_t crc) { return crc; }
int allDigits(const char*, int) { return 0; }
}  // namespace vostrand
