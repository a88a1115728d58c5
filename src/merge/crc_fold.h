// Bulk arithmetic on the list CRC (CRC-16/XMODEM) for the merge: continuing the register
// over long runs quickly, and shifting it over runs of zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vostrand {

/// The register after feeding n bytes; the same value crc16Update gives, faster on long runs.
uint16_t crcContinue(const void* data, size_t n, uint16_t crc);

/// The register after feeding a line's n characters and then CR LF.
uint16_t crcLine(const char* text, size_t n, uint16_t crc);

/// The register after feeding n zero bytes: crc * x^(8n) modulo the polynomial. With it,
/// CRC(A || B) = crcShift(CRC(A), |B|) ^ CRC(B).
uint16_t crcShift(uint16_t crc, uint64_t n);

}  // namespace vostrand
