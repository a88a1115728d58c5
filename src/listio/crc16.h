// The St. Louis list CRC: CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vostrand {

uint16_t crc16Update(const void* data, long length, uint16_t crc);
/// 1 when the first n characters of text are all decimal digits (n <= 0 gives 1).
int allDigits(const char* text, int n);

}  // namespace vostrand
