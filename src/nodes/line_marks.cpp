#include "nodes/line_marks.h"

#include <cstring>

#include "nodes/byte_scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vostrand {

namespace {

/// The marks of 64 bytes, in eight-byte words: any machine.
void markWindow(const char* p, uint64_t& lf, uint64_t& comma) {
  // Gathers the high bits of a word's bytes into one byte, byte i giving bit i.
  auto gather = [](uint64_t m) { return ((m >> 7) * 0x0102040810204080ull) >> 56; };
  lf = comma = 0;
  for (int i = 0; i < 8; ++i) {
    uint64_t w;
    std::memcpy(&w, p + 8 * i, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    lf |= gather(bytesEqual(w, '\n')) << (8 * i);
    comma |= gather(bytesEqual(w, ',')) << (8 * i);
  }
}

/// The marks of the whole 64-byte windows at p, and the commas before each; the commas
/// in them all.
uint32_t markWindowsPlain(const char* p, size_t windows, uint64_t* lf, uint64_t* comma,
                          uint32_t* before) {
  uint32_t commas = 0;
  for (size_t i = 0; i < windows; ++i) {
    markWindow(p + 64 * i, lf[i], comma[i]);
    before[i] = commas;
    commas += static_cast<uint32_t>(bitCount(comma[i]));
  }
  return commas;
}

#if defined(__x86_64__)

/// One bit per byte of 64 bytes that compared equal.
__attribute__((target("avx2"))) inline uint64_t bits(__m256i lo, __m256i hi) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

__attribute__((target("avx2,popcnt"))) uint32_t markWindowsAvx2(const char* p, size_t windows,
                                                                uint64_t* lf, uint64_t* comma,
                                                                uint32_t* before) {
  const __m256i lfs = _mm256_set1_epi8('\n'), commas = _mm256_set1_epi8(',');
  uint32_t count = 0;
  for (size_t i = 0; i < windows; ++i, p += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    lf[i] = bits(_mm256_cmpeq_epi8(a, lfs), _mm256_cmpeq_epi8(b, lfs));
    comma[i] = bits(_mm256_cmpeq_epi8(a, commas), _mm256_cmpeq_epi8(b, commas));
    before[i] = count;
    count += static_cast<uint32_t>(_mm_popcnt_u64(comma[i]));
  }
  return count;
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return have;
}

#endif

uint32_t markWindows(const char* p, size_t windows, uint64_t* lf, uint64_t* comma,
                     uint32_t* before) {
#if defined(__x86_64__)
  if (haveAvx2()) return markWindowsAvx2(p, windows, lf, comma, before);
#endif
  return markWindowsPlain(p, windows, lf, comma, before);
}

}  // namespace

void LineMarks::mark(const char* p, size_t n) {
  const size_t whole = n / 64;
  lf_.resize(whole + 3);
  comma_.resize(whole + 3);
  commasBefore_.resize(whole + 1);
  const uint32_t commas = markWindows(p, whole, lf_.data(), comma_.data(), commasBefore_.data());
  // The last bytes, padded with zeros that are neither, and the end's mark behind them.
  char rest[64] = {};
  if (n % 64 != 0) std::memcpy(rest, p + 64 * whole, n % 64);
  markWindow(rest, lf_[whole], comma_[whole]);
  lf_[whole] |= uint64_t{1} << (n % 64);
  lf_[whole + 1] = comma_[whole + 1] = lf_[whole + 2] = comma_[whole + 2] = 0;
  commasBefore_[whole] = commas;
  n_ = n;
  at_ = 0;
  rank_ = 0;
}

void splitLine(const char* p, size_t n, LineSplit& out) {
  LineMarks marks;
  marks.mark(p, n);
  marks.next(out);
}

}  // namespace vostrand
