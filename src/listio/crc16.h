// The St. Louis list CRC: CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vostrand {

uint16_t crc16Update(const void* data, long length, uint16_t crc);
/// Whether the first n characters of text are all decimal digits (n <= 0: true).
bool allDigits(const char* text, int n);

/// The CRC field of a head line of len characters: true, and its value (at most 99999, so
/// a wrong field never passes for a right one), when the last five characters are digits.
bool headLineCrc(const char* text, size_t len, uint32_t& value);

}  // namespace vostrand
