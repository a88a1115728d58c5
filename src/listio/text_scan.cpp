/*
 * Scans raw list text in place, handing back positions and counts instead of copies. Numbers are
 * read in one forward walk that also records where the digits lie, so that the same text can be
 * evaluated again modulo 2^64. The searches for the end of data and for runs of plain lines each
 * exist in a portable form and an AVX2 form; a CPU check made once picks between them, and both
 * must give the same results.
 */
#include "listio/text_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vostrand {

namespace {

// Tab to CR includes LF, so scanDecimal also skips line ends in front of a number.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// Once above it a value stops growing: far beyond every count that occurs, never wrapping.
constexpr int64_t kCeiling = INT64_MAX / 10 - 10;

}  // namespace

DecimalText scanDecimal(const char* s) {
  DecimalText d;
  while (isBlank(*s)) ++s;
  // One sign at most is taken: "+-5" leaves no digits and gives 0.
  if (*s == '+' || *s == '-') d.negative = *s++ == '-';
  d.digits = s;
  int64_t v = 0;
  // Digits past the ceiling are still consumed, so `end` lies behind the whole number. The last
  // step starts below kCeiling and so stays under 10 * kCeiling, which fits int64 with either
  // sign.
  for (; isDigit(*s); ++s)
    if (v < kCeiling) v = v * 10 + (*s - '0');
  d.end = s;
  d.value = d.negative ? -v : v;
  return d;
}

uint64_t DecimalText::wrapped() const {
  uint64_t v = 0;
  // Reads the digits again because `value` may have stopped growing; the scanned text must
  // therefore still exist. Unsigned overflow gives the modulus, and "-1" becomes 2^64 - 1.
  for (const char* p = digits; p != end; ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
  return negative ? ~v + 1 : v;
}

long firstUnprintable(const char* text, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c > 126) return static_cast<long>(i);
  }
  return -1;
}

namespace {

constexpr char kCtrlZ = 0x1A;

/// The portable rule: the first Ctrl-Z, then a NUL before it.
size_t dataEndPlain(const char* data, size_t n, bool& holdsNul) {
  const void* z = std::memchr(data, kCtrlZ, n);
  size_t end = z ? static_cast<size_t>(static_cast<const char*>(z) - data) : n;
  // Searches only up to `end`: a NUL behind the Ctrl-Z does not count.
  holdsNul = std::memchr(data, 0, end) != nullptr;
  return end;
}

#if defined(__x86_64__)

/// One bit per byte of 64 bytes that compared equal.
__attribute__((target("avx2"))) inline uint64_t byteMask(__m256i lo, __m256i hi) {
  // The mask comes back as an int; without the cast to uint32_t a set bit 31 would sign-extend
  // into the upper half.
  return static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

/// Both bytes are looked for in one sweep of 64 bytes a step.
__attribute__((target("avx2,bmi"))) size_t dataEndAvx2(const char* data, size_t n, bool& holdsNul) {
  const __m256i z = _mm256_set1_epi8(kCtrlZ);
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  bool nul = false;
  // Only full 64-byte steps are loaded, so nothing past n is read; the byte loop below takes the
  // rest.
  for (; i + 64 <= n; i += 64) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
    __m256i za = _mm256_cmpeq_epi8(a, z), zb = _mm256_cmpeq_epi8(b, z);
    __m256i na = _mm256_cmpeq_epi8(a, zero), nb = _mm256_cmpeq_epi8(b, zero);
    __m256i hit = _mm256_or_si256(_mm256_or_si256(za, zb), _mm256_or_si256(na, nb));
    if (_mm256_testz_si256(hit, hit)) continue;
    uint64_t zm = byteMask(za, zb), nm = byteMask(na, nb);
    if (zm) {
      unsigned pos = static_cast<unsigned>(_tzcnt_u64(zm));
      // Keeps the NUL bits below the Ctrl-Z: at pos 5 the mask is 0x1F, so a NUL at 7 is ignored.
      // `nul` carries those of earlier steps.
      holdsNul = nul || (nm & ((uint64_t{1} << pos) - 1)) != 0;
      return i + pos;
    }
    nul = true;
  }
  for (; i < n; ++i) {
    if (data[i] == kCtrlZ) break;
    if (data[i] == 0) nul = true;
  }
  holdsNul = nul;
  return i;
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  return have;
}

#endif

/// Whether the line [line, lf) is a plain one.
inline bool plainLine(const char* line, const char* lf, uint32_t maxText, bool stopAtMarker) {
  const size_t len = static_cast<size_t>(lf - line);  // the text and its CR
  // The order matters: len > 0 guards lf[-1] and the subtraction. A line starting with ';' that
  // passed the CR test has at least two characters, so line[1] lies within it.
  return len > 0 && lf[-1] == '\r' && len - 1 <= maxText &&
         !(stopAtMarker && line[0] == ';' && line[1] == kCutMarkerChar);
}

/// The portable way: one search for each line end.
uint32_t takeLinesPlain(const char* p, const char* end, uint32_t maxLines, uint32_t maxText,
                        bool stopAtMarker, const char*& after) {
  uint32_t n = 0;
  const char* line = p;
  while (n < maxLines) {
    const void* lf = std::memchr(line, '\n', static_cast<size_t>(end - line));
    // A last line without LF is not taken, and `after` then stays at the start of the line that
    // ended the run.
    if (!lf || !plainLine(line, static_cast<const char*>(lf), maxText, stopAtMarker)) break;
    line = static_cast<const char*>(lf) + 1;
    ++n;
  }
  after = line;
  return n;
}

#if defined(__x86_64__)

/// One bit per LF among the 64 bytes at p, of which only the first `valid` count.
__attribute__((target("avx2"))) inline uint64_t lineEnds(const char* p, size_t valid) {
  alignas(32) char copy[64];
  // A short tail goes through a zeroed copy, as loading it directly would read past the end; the
  // zeros never match LF.
  if (valid < 64) {
    std::memset(copy, 0, sizeof copy);
    std::memcpy(copy, p, valid);
    p = copy;
  }
  const __m256i lf = _mm256_set1_epi8('\n');
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  return byteMask(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(b, lf));
}

/// The line ends of 64 bytes at a time, visited bit by bit.
__attribute__((target("avx2,bmi"))) uint32_t takeLinesAvx2(const char* p, const char* end,
                                                           uint32_t maxLines, uint32_t maxText,
                                                           bool stopAtMarker, const char*& after) {
  uint32_t n = 0;
  const char* line = p;
  // `line` and `chunk` advance separately, since a line may span several chunks and a chunk may
  // hold several lines.
  const char* chunk = p;
  uint64_t ends = lineEnds(chunk, std::min<size_t>(64, static_cast<size_t>(end - chunk)));
  while (n < maxLines) {
    while (ends == 0) {
      chunk += 64;
      if (chunk >= end) {
        after = line;
        return n;
      }
      ends = lineEnds(chunk, std::min<size_t>(64, static_cast<size_t>(end - chunk)));
    }
    const char* lf = chunk + _tzcnt_u64(ends);
    // Clears the lowest set bit, leaving the line ends not yet visited: with LFs at 9 and 30, the
    // next turn finds 30.
    ends = _blsr_u64(ends);
    if (!plainLine(line, lf, maxText, stopAtMarker)) break;
    line = lf + 1;
    ++n;
  }
  after = line;
  return n;
}

#endif

}  // namespace

size_t dataEnd(const char* data, size_t n, bool& holdsNul) {
#if defined(__x86_64__)
  if (haveAvx2()) return dataEndAvx2(data, n, holdsNul);
#endif
  return dataEndPlain(data, n, holdsNul);
}

uint32_t plainLines(const char* p, const char* end, uint32_t maxLines, uint32_t maxText,
                    bool stopAtMarker, const char*& after) {
#if defined(__x86_64__)
  if (haveAvx2()) return takeLinesAvx2(p, end, maxLines, maxText, stopAtMarker, after);
#endif
  return takeLinesPlain(p, end, maxLines, maxText, stopAtMarker, after);
}

}  // namespace vostrand
