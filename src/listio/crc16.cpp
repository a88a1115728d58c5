#include "listio/crc16.h"

#include <array>
#include <cstring>

namespace vostrand {

namespace {

constexpr int kSlices = 16;
using Tables = std::array<std::array<uint16_t, 256>, kSlices>;

/// tables[0][i] is the register after feeding byte i into a zero register; tables[k][i]
/// is that register after k further zero bytes, so a run of kSlices bytes folds into one
/// lookup per byte that do not depend on each other.
constexpr Tables makeTables() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    t[0][i] = static_cast<uint16_t>(crc);
  }
  for (int k = 1; k < kSlices; ++k)
    for (unsigned i = 0; i < 256; ++i) {
      unsigned prev = t[k - 1][i];
      t[k][i] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
    }
  return t;
}

constexpr Tables kTables = makeTables();
static_assert(kTables[0][1] == 0x1021 && kTables[0][2] == 0x2042 && kTables[0][3] == 0x3063);

}  // namespace

uint16_t crc16Update(const void* data, long length, uint16_t crc) {
  if (length <= 0) return crc;
  const auto* p = static_cast<const uint8_t*>(data);
  unsigned c = crc;
  size_t n = static_cast<size_t>(length);
  for (; n >= kSlices; n -= kSlices, p += kSlices) {
    unsigned r = kTables[15][(c >> 8) ^ p[0]] ^ kTables[14][(c & 0xFF) ^ p[1]];
    for (int j = 2; j < kSlices; ++j) r ^= kTables[kSlices - 1 - j][p[j]];
    c = r;
  }
  if (n >= 2) {
    // The same step for the last 2 to 15 bytes, with the tables of as many bytes.
    const size_t last = n - 1;
    unsigned r = kTables[last][(c >> 8) ^ p[0]] ^ kTables[last - 1][(c & 0xFF) ^ p[1]];
    for (size_t j = 2; j < n; ++j) r ^= kTables[last - j][p[j]];
    return static_cast<uint16_t>(r);
  }
  if (n == 1) c = (kTables[0][(c >> 8) ^ *p] ^ (c << 8)) & 0xFFFF;
  return static_cast<uint16_t>(c);
}

bool allDigits(const char* text, int n) {
  for (int i = 0; i < n; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool headLineCrc(const char* text, size_t len, uint32_t& value) {
  constexpr int kDigits = 5;
  if (len < kDigits || !allDigits(text + len - kDigits, kDigits)) return false;
  value = 0;
  for (size_t i = len - kDigits; i < len; ++i)
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  return true;
}

}  // namespace vostrand
