// Finding one byte value in short texts, such as the commas of a list line, eight bytes at
// a step: faster than a byte loop or memchr on texts of tens of bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vostrand {

/// A word with the high bit set in exactly the bytes of w that equal c.
inline uint64_t bytesEqual(uint64_t w, char c) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t x = w ^ (0x0101010101010101ull * static_cast<uint8_t>(c));
  // Exact for every byte: the seven low bits are added without a carry into the next byte.
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

/// Calls f(i) for each position i in [0, n) where s[i] == c, in order, while f gives true.
/// Reads only the n bytes.
template <typename F>
void forEachByte(const char* s, size_t n, char c, F f) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    // The first byte of the text is the low byte of the word.
    for (uint64_t m = bytesEqual(w, c); m; m &= m - 1)
      if (!f(i + static_cast<size_t>(std::countr_zero(m)) / 8)) return;
  }
  if (i == n) return;
  uint64_t w = 0;
  std::memcpy(&w, s + i, n - i);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  // Only the bytes of the text count, not the zero filler behind them.
  for (uint64_t m = bytesEqual(w, c) & ((uint64_t{1} << (8 * (n - i))) - 1); m; m &= m - 1)
    if (!f(i + static_cast<size_t>(std::countr_zero(m)) / 8)) return;
}

/// Whether a text holds a letter in either case (`lower` is the lower-case one).
inline bool holdsLetter(std::string_view s, char lower) {
  constexpr uint64_t kCase = 0x2020202020202020ull;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // Setting bit 5 turns a capital into its small letter; only the two letters give it.
    if (bytesEqual(w | kCase, lower)) return true;
  }
  if (i == s.size()) return false;
  uint64_t w = 0;
  std::memcpy(&w, s.data() + i, s.size() - i);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return (bytesEqual(w | kCase, lower) & ((uint64_t{1} << (8 * (s.size() - i))) - 1)) != 0;
}

}  // namespace vostrand
