#include "nodes/line_marks.h"

#include <bit>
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

/// A text and its marks.
struct Marked {
  const char* text;
  const uint64_t* lf;
  const uint64_t* comma;
  size_t n;
};

/// Whether the first n (1 to 4) of the four bytes at p are digits.
[[gnu::always_inline]] inline bool digits(const char* p, uint32_t n) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  // A digit's byte becomes 0 to 9; adding 0x76 sets the high bit of any other.
  const uint32_t t = w ^ 0x30303030u;
  const uint32_t other = (t | (t + 0x76767676u)) & 0x80808080u;
  return (other & (0xFFFFFFFFu >> (32 - 8 * n))) == 0;
}

/// Splits the line that begins at byte `at` of a marked text; its length. Written once for
/// every machine: each caller below compiles it with the instructions it has.
[[gnu::always_inline]] inline uint32_t splitAt(const Marked& m, size_t at, LineSplit& out) {
  const uint64_t* lf = m.lf + at / 64;
  const uint64_t* comma = m.comma + at / 64;
  const unsigned s = at % 64;
  // The 64 marks from bit s of a word on (for s == 0 the second part is zero).
  auto from = [s](const uint64_t* w) { return w[0] >> s | w[1] << 1 << (63 - s); };
  auto most = [](uint32_t n) { return static_cast<uint16_t>(n < kLineCommas ? n : kLineCommas); };
  const uint64_t ends0 = from(lf), ends1 = from(lf + 1);
  const uint64_t first0 = ends0 & -ends0, first1 = ends1 & -ends1;  // 0: no end in the word
  if ((first0 | first1) != 0) [[likely]] {
    // Shorter than 128 bytes, as lines are as a rule: no branch on where it ends.
    const uint64_t c0 = from(comma) & (first0 - 1);
    const uint64_t c1 = first0 ? 0 : from(comma + 1) & (first1 - 1);
    const uint64_t c0rest = c0 & (c0 - 1), c1rest = c1 & (c1 - 1);
    out.length =
        static_cast<uint32_t>(first0 ? std::countr_zero(first0) : 64 + std::countr_zero(first1));
    out.commas = most(static_cast<uint32_t>(std::popcount(c0) + std::popcount(c1)));
    out.comma[0] = static_cast<uint32_t>(c0 ? std::countr_zero(c0) : 64 + std::countr_zero(c1));
    out.comma[1] = static_cast<uint32_t>(c0rest ? std::countr_zero(c0rest)
                                         : c0   ? 64 + std::countr_zero(c1)
                                                : 64 + std::countr_zero(c1rest));
    // ",N," and six commas, without a branch on what the line is.
    const uint32_t number = out.comma[1] - 1;
    const bool shape = (out.comma[0] == 0) & (out.commas >= kLineCommas - 1) & (number - 1 < 4);
    const bool room = at + 5 <= m.n;  // false only at the text's very end
    out.node = shape & (room && digits(m.text + at + 1, number - 1 < 4 ? number : 1));
    return out.length;
  }
  uint32_t commas = 0, placed = 0;
  for (uint32_t base = 0;; base += 64) {
    const uint64_t ends = from(lf + base / 64);
    const uint64_t first = ends & -ends;
    uint64_t c = from(comma + base / 64) & (first - 1);
    commas += static_cast<uint32_t>(std::popcount(c));
    for (; c && placed < 2; c &= c - 1)
      out.comma[placed++] = base + static_cast<uint32_t>(std::countr_zero(c));
    if (first) {
      out.length = base + static_cast<uint32_t>(std::countr_zero(first));
      break;
    }
  }
  out.commas = most(commas);
  out.node = false;
  return out.length;
}

/// Splits every line of a marked text into `lines`; their count.
[[gnu::always_inline]] inline size_t splitMarked(const Marked& m, LineSplit* lines) {
  size_t count = 0;
  for (size_t at = 0; at < m.n; ++count) at += splitAt(m, at, lines[count]) + 1;
  return count;
}

/// The marks of the whole 64-byte windows at p; the LFs among them.
size_t markWindowsPlain(const char* p, size_t windows, uint64_t* lf, uint64_t* comma) {
  size_t ends = 0;
  for (size_t i = 0; i < windows; ++i) {
    markWindow(p + 64 * i, lf[i], comma[i]);
    ends += static_cast<size_t>(std::popcount(lf[i]));
  }
  return ends;
}

size_t splitMarkedPlain(const Marked& m, LineSplit* lines) { return splitMarked(m, lines); }

#if defined(__x86_64__)

/// One bit per byte of 64 bytes that compared equal.
__attribute__((target("avx2"))) inline uint64_t bits(__m256i lo, __m256i hi) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

__attribute__((target("avx2,popcnt"))) size_t markWindowsAvx2(const char* p, size_t windows,
                                                              uint64_t* lf, uint64_t* comma) {
  const __m256i lfs = _mm256_set1_epi8('\n'), commas = _mm256_set1_epi8(',');
  size_t ends = 0;
  for (size_t i = 0; i < windows; ++i, p += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    lf[i] = bits(_mm256_cmpeq_epi8(a, lfs), _mm256_cmpeq_epi8(b, lfs));
    comma[i] = bits(_mm256_cmpeq_epi8(a, commas), _mm256_cmpeq_epi8(b, commas));
    ends += static_cast<size_t>(_mm_popcnt_u64(lf[i]));
  }
  return ends;
}

__attribute__((target("avx2,bmi,bmi2,popcnt"))) size_t splitMarkedFast(const Marked& m,
                                                                       LineSplit* lines) {
  return splitMarked(m, lines);
}

bool haveFast() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return have;
}

#else

bool haveFast() { return false; }
size_t markWindowsAvx2(const char* p, size_t windows, uint64_t* lf, uint64_t* comma) {
  return markWindowsPlain(p, windows, lf, comma);
}
size_t splitMarkedFast(const Marked& m, LineSplit* lines) { return splitMarkedPlain(m, lines); }

#endif

}  // namespace

void LineMarks::split(const char* p, size_t n) {
  const size_t whole = n / 64;
  lf_.resize(whole + 3);
  comma_.resize(whole + 3);
  const bool fast = haveFast();
  size_t ends = fast ? markWindowsAvx2(p, whole, lf_.data(), comma_.data())
                     : markWindowsPlain(p, whole, lf_.data(), comma_.data());
  // The last bytes, padded with zeros that are neither, and the end's mark behind them.
  char rest[64] = {};
  if (n % 64 != 0) std::memcpy(rest, p + 64 * whole, n % 64);
  markWindow(rest, lf_[whole], comma_[whole]);
  lf_[whole] |= uint64_t{1} << (n % 64);
  ends += static_cast<size_t>(std::popcount(lf_[whole]));
  lf_[whole + 1] = comma_[whole + 1] = lf_[whole + 2] = comma_[whole + 2] = 0;

  // Every line ends at one of the marks.
  if (lines_.size() < ends) lines_.resize(ends);
  const Marked m{p, lf_.data(), comma_.data(), n};
  count_ = fast ? splitMarkedFast(m, lines_.data()) : splitMarkedPlain(m, lines_.data());
  next_ = 0;
  at_ = 0;
}

}  // namespace vostrand
