#include "merge/crc_fold.h"

#include <cstring>

#include "listio/crc16.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vostrand {

namespace {

/// Product of two polynomials of degree below 16, modulo x^16 + x^12 + x^5 + 1.
constexpr uint16_t mulMod(uint16_t a, uint16_t b) {
  uint32_t r = 0;
  for (int i = 15; i >= 0; --i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x11021;
    if (b >> i & 1) r ^= a;
  }
  return static_cast<uint16_t>(r);
}

/// x^(8 * 2^i) mod the polynomial: a shift over 2^i zero bytes.
struct PowerTable {
  uint16_t pow[64];
};

constexpr PowerTable makePowers() {
  PowerTable t{};
  uint16_t p = 0x0100;  // x^8
  for (int i = 0; i < 64; ++i) {
    t.pow[i] = p;
    p = mulMod(p, p);
  }
  return t;
}

constexpr PowerTable kPowers = makePowers();

constexpr uint16_t shiftConst(uint16_t crc, uint64_t n) {
  for (int i = 0; n && crc; ++i, n >>= 1)
    if (n & 1) crc = mulMod(crc, kPowers.pow[i]);
  return crc;
}

/// x^(8 * d * 256^k) mod the polynomial for every byte value d of the k-th byte of a shift
/// length: a shift over n < 2^32 bytes is at most four products.
struct DigitPowers {
  uint16_t pow[4][256];
};

constexpr DigitPowers makeDigitPowers() {
  DigitPowers t{};
  for (int k = 0; k < 4; ++k) {
    uint16_t base = shiftConst(1, uint64_t{1} << (8 * k));
    t.pow[k][0] = 1;
    for (int d = 1; d < 256; ++d) t.pow[k][d] = mulMod(t.pow[k][d - 1], base);
  }
  return t;
}

constexpr DigitPowers kDigitPowers = makeDigitPowers();

/// x^(8n) mod the polynomial for the short shifts that the runs of a merge mostly need: one
/// product each.
constexpr size_t kShortShifts = 4096;
struct ShortPowers {
  uint16_t pow[kShortShifts];
};

constexpr ShortPowers makeShortPowers() {
  ShortPowers t{};
  t.pow[0] = 1;
  for (size_t n = 1; n < kShortShifts; ++n) t.pow[n] = mulMod(t.pow[n - 1], 0x0100);
  return t;
}

constexpr ShortPowers kShortPowers = makeShortPowers();

/// Reduction of a product of degree below 31: (h << 16) and (h << 24) modulo the polynomial.
struct Reduction {
  uint16_t lo[256];
  uint16_t hi[128];
};

constexpr Reduction makeReduction() {
  Reduction t{};
  for (int h = 0; h < 256; ++h) t.lo[h] = shiftConst(static_cast<uint16_t>(h), 2);
  for (int h = 0; h < 128; ++h) t.hi[h] = shiftConst(static_cast<uint16_t>(h), 3);
  return t;
}

constexpr Reduction kReduction = makeReduction();

constexpr uint16_t reduce(uint32_t r) {
  return static_cast<uint16_t>((r & 0xFFFF) ^ kReduction.lo[(r >> 16) & 0xFF] ^
                               kReduction.hi[(r >> 24) & 0x7F]);
}

/// Shifts over n < 2^32 bytes with the portable product.
uint16_t shiftDigits(uint16_t crc, uint32_t n) {
  for (int k = 0; k < 4 && crc; ++k, n >>= 8)
    if (n & 0xFF) crc = mulMod(crc, kDigitPowers.pow[k][n & 0xFF]);
  return crc;
}

#if defined(__x86_64__)

// Folding with carry-less multiplication: the data so far is kept as a 128-bit polynomial
// congruent to it; taking in the next 16 bytes multiplies it by x^128, which for its high
// and low halves is a product with x^192 and x^128 modulo the polynomial (16-bit constants).
constexpr uint64_t kFoldHigh = shiftConst(1, 24);  // x^192
constexpr uint64_t kFoldLow = shiftConst(1, 16);   // x^128

constexpr uint64_t kFold4High = shiftConst(1, 72);  // x^576
constexpr uint64_t kFold4Low = shiftConst(1, 64);   // x^512

/// 16 bytes as a polynomial, the first byte highest.
__attribute__((target("pclmul,ssse3"))) inline __m128i block(const uint8_t* p) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

/// x multiplied by the power whose halves k holds, modulo the polynomial, plus next.
__attribute__((target("pclmul,ssse3"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

constexpr uint64_t kFold16High = shiftConst(1, 264);  // x^2112
constexpr uint64_t kFold16Low = shiftConst(1, 256);   // x^2048

/// Each 16-byte lane of a 64-byte vector with the halves of a power.
__attribute__((target("avx512f"))) inline __m512i lanesOf(uint64_t high, uint64_t low) {
  const auto h = static_cast<long long>(high), l = static_cast<long long>(low);
  return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

/// 64 bytes as four polynomials of 16 bytes, each with its first byte highest.
__attribute__((target("avx512f,avx512bw"))) inline __m512i blocks4(const uint8_t* p) {
  // The reversal of each lane (elements from the highest 64 bits down).
  const __m512i reverse = _mm512_set_epi64(
      0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F,
      0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F);
  return _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse);
}

/// fold() on the four lanes of a 64-byte vector at once.
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i fold4(__m512i x, __m512i k,
                                                                   __m512i next) {
  return _mm512_xor_si512(
      _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x11), _mm512_clmulepi64_epi128(x, k, 0x00)),
      next);
}

/// The first blocks of a long run (at least 16 of them) in sixteen lanes of four 64-byte
/// vectors, 256 bytes a step; `done` gets the count of blocks folded into the result.
__attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3"))) __m128i foldWide(
    const uint8_t* p, size_t blocks, __m128i entry, size_t& done) {
  __m512i z0 = _mm512_xor_si512(blocks4(p), _mm512_inserti32x4(_mm512_setzero_si512(), entry, 0));
  __m512i z1 = blocks4(p + 64), z2 = blocks4(p + 128), z3 = blocks4(p + 192);
  const __m512i k16 = lanesOf(kFold16High, kFold16Low);
  size_t b = 16;
  for (; b + 16 <= blocks; b += 16) {
    const uint8_t* q = p + 16 * b;
    z0 = fold4(z0, k16, blocks4(q));
    z1 = fold4(z1, k16, blocks4(q + 64));
    z2 = fold4(z2, k16, blocks4(q + 128));
    z3 = fold4(z3, k16, blocks4(q + 192));
  }
  // The vectors 64 bytes apart into the last one, then its lanes 16 bytes apart into one.
  const __m512i k4 = lanesOf(kFold4High, kFold4Low);
  z3 = fold4(fold4(fold4(z0, k4, z1), k4, z2), k4, z3);
  const __m128i k1 =
      _mm_set_epi64x(static_cast<long long>(kFoldHigh), static_cast<long long>(kFoldLow));
  __m128i x = _mm512_maskz_extracti32x4_epi32(0xF, z3, 0);
  x = fold(x, k1, _mm512_maskz_extracti32x4_epi32(0xF, z3, 1));
  x = fold(x, k1, _mm512_maskz_extracti32x4_epi32(0xF, z3, 2));
  x = fold(x, k1, _mm512_maskz_extracti32x4_epi32(0xF, z3, 3));
  done = b;
  return x;
}

bool haveWide() {
  static const bool have = __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("vpclmulqdq");
  return have;
}

/// Folds `blocks` blocks of 16 bytes (at least one) into the register. Long runs go in lanes
/// of independent products (sixteen where the processor has 64-byte carry-less products, four
/// otherwise), which are folded into one at the end.
__attribute__((target("pclmul,ssse3"))) uint16_t foldBlocks(const uint8_t* p, size_t blocks,
                                                            uint16_t crc) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i k1 =
      _mm_set_epi64x(static_cast<long long>(kFoldHigh), static_cast<long long>(kFoldLow));
  // The register enters as the first two bytes of the data.
  const __m128i entry = _mm_set_epi64x(static_cast<long long>(uint64_t{crc} << 48), 0);
  __m128i x;
  size_t b = 1;
  if (blocks >= 32 && haveWide()) {
    x = foldWide(p, blocks, entry, b);
  } else {
    x = _mm_xor_si128(block(p), entry);
    if (blocks >= 8) {
      const __m128i k4 =
          _mm_set_epi64x(static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low));
      __m128i x1 = block(p + 16), x2 = block(p + 32), x3 = block(p + 48);
      for (b = 4; b + 4 <= blocks; b += 4) {
        const uint8_t* q = p + 16 * b;
        x = fold(x, k4, block(q));
        x1 = fold(x1, k4, block(q + 16));
        x2 = fold(x2, k4, block(q + 32));
        x3 = fold(x3, k4, block(q + 48));
      }
      x = fold(fold(fold(x, k1, x1), k1, x2), k1, x3);
    }
  }
  for (; b < blocks; ++b) x = fold(x, k1, block(p + 16 * b));
  // The CRC of the 16 bytes of x is the CRC of everything folded into it.
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(x, reverse));
  return crc16Update(bytes, 16, 0);
}

bool haveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return have;
}

/// a * b modulo the polynomial: one carry-less multiplication and a table reduction.
__attribute__((target("pclmul,sse2"))) inline uint16_t productClmul(uint16_t a, uint16_t b) {
  __m128i p = _mm_clmulepi64_si128(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b), 0);
  return reduce(static_cast<uint32_t>(_mm_cvtsi128_si32(p)));
}

/// Shifts over n < 2^32 bytes: each product is one carry-less multiplication and a table
/// reduction.
__attribute__((target("pclmul,sse2"))) uint16_t shiftDigitsClmul(uint16_t crc, uint32_t n) {
  for (int k = 0; k < 4 && crc; ++k, n >>= 8) {
    if (!(n & 0xFF)) continue;
    __m128i a = _mm_cvtsi32_si128(crc);
    __m128i b = _mm_cvtsi32_si128(kDigitPowers.pow[k][n & 0xFF]);
    crc = reduce(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_clmulepi64_si128(a, b, 0))));
  }
  return crc;
}

#endif

}  // namespace

uint16_t crcShift(uint16_t crc, uint64_t n) {
  if (n >> 32) return shiftConst(crc, n);
#if defined(__x86_64__)
  if (haveClmul()) {
    if (n < kShortShifts) return productClmul(crc, kShortPowers.pow[n]);
    return shiftDigitsClmul(crc, static_cast<uint32_t>(n));
  }
#endif
  if (n < kShortShifts) return mulMod(crc, kShortPowers.pow[n]);
  return shiftDigits(crc, static_cast<uint32_t>(n));
}

uint16_t crcContinue(const void* data, size_t n, uint16_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (n >= 48 && haveClmul()) {
    size_t blocks = n / 16;
    crc = foldBlocks(p, blocks, crc);
    p += blocks * 16;
    n -= blocks * 16;
  }
#endif
  return crc16Update(p, static_cast<long>(n), crc);
}

}  // namespace vostrand

namespace vostrand {

uint16_t crcLine(const char* text, size_t n, uint16_t crc) {
  // The whole blocks of the text are folded; its last bytes and the line end go in one step.
  const size_t whole = n >= 48 ? n / 16 * 16 : 0;
  if (whole) crc = crcContinue(text, whole, crc);
  char tail[16 + 2];
  const size_t rest = n - whole;
  if (rest > 16)
    return crc16Update("\r\n", 2, crc16Update(text + whole, static_cast<long>(rest), crc));
  std::memcpy(tail, text + whole, rest);
  tail[rest] = '\r';
  tail[rest + 1] = '\n';
  return crc16Update(tail, static_cast<long>(rest + 2), crc);
}

}  // namespace vostrand
