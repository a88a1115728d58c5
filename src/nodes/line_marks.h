// Splitting a text into lines and finding their commas. The line ends and commas are first
// marked, one bit for each byte, in one pass over the text (64 bytes a step, with AVX2 where
// the machine has it); the lines are then split in order with a few instructions each and
// hardly a branch, whatever their length.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vostrand {

/// The set bits of a word, without the POPCNT instruction that not every machine has.
inline int bitCount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

/// Keyword, number, name, location, sysop, phone, speed: an entry's fields before its flags
/// end at its first seven commas.
constexpr int kLineCommas = 7;

/// A line as LineMarks split it.
struct LineSplit {
  uint32_t length = 0;          ///< the bytes before its LF (a CR before it included)
  int commas = 0;               ///< how many commas it has, counted up to kLineCommas
  uint32_t comma[kLineCommas];  ///< where the first ones stand, as many as were asked for
};

class LineMarks {
 public:
  /// Marks the n bytes at p and begins at their first line. Lines end before an LF; a last
  /// one without it ends at n.
  void mark(const char* p, size_t n);
  /// Whether every line has been split.
  bool done() const { return at_ >= n_; }

  /// Splits the next line (not done()), placing its first kPlaced commas; where it begins.
  template <int kPlaced = kLineCommas>
  [[gnu::always_inline]] size_t next(LineSplit& out) {
    static_assert(kPlaced <= kLineCommas);
    const size_t at = at_;
    const uint64_t* lf = lf_.data() + at / 64;
    const uint64_t* comma = comma_.data() + at / 64;
    const unsigned s = at % 64;
    // The 64 marks from bit s of a word on (for s == 0 the second part is zero).
    auto from = [s](const uint64_t* w) { return w[0] >> s | w[1] << 1 << (63 - s); };

    // A line is shorter than 128 bytes as a rule: two words, with no branch on which of
    // them it ends in.
    const uint64_t ends0 = from(lf), ends1 = from(lf + 1);
    const uint64_t first0 = ends0 & -ends0, first1 = ends1 & -ends1;  // 0: no end in it
    size_t length = first0 ? std::countr_zero(first0) : 64 + std::countr_zero(first1);
    for (size_t base = 128; (first0 | first1) == 0; base += 64) {
      if (const uint64_t ends = from(lf + base / 64)) {
        length = base + std::countr_zero(ends);
        break;
      }
    }
    // Its commas: those before its end, less those before it.
    const size_t end = at + length;
    const uint32_t rank =
        commasBefore_[end / 64] +
        static_cast<uint32_t>(bitCount(comma_[end / 64] & ((uint64_t{1} << (end % 64)) - 1)));
    const uint32_t count = rank - rank_;
    rank_ = rank;  // the LF is no comma: the next line begins at the same count
    at_ = end + 1;

    // The first kPlaced of them, in the line's first word as a rule.
    const uint32_t wanted = count < kPlaced ? count : kPlaced;
    uint64_t c = from(comma);
    if (length < 64) c &= (uint64_t{1} << length) - 1;
    uint32_t placed = 0;
    for (; placed < wanted && c; c &= c - 1)
      out.comma[placed++] = static_cast<uint32_t>(std::countr_zero(c));
    for (size_t base = 64; placed < wanted; base += 64) {
      c = from(comma + base / 64);
      if (length - base < 64) c &= (uint64_t{1} << (length - base)) - 1;
      for (; placed < wanted && c; c &= c - 1)
        out.comma[placed++] = static_cast<uint32_t>(base) + std::countr_zero(c);
    }
    out.length = static_cast<uint32_t>(length);
    out.commas = count < kLineCommas ? static_cast<int>(count) : kLineCommas;
    return at;
  }

 private:
  // Bit i of word i / 64 stands for byte i; a mark of an end stands at byte n, and two words
  // of zeros follow, so that next reads the two words after a line's first wherever it is.
  std::vector<uint64_t> lf_;
  std::vector<uint64_t> comma_;
  std::vector<uint32_t> commasBefore_;  ///< the commas in the words before each word
  size_t n_ = 0;
  size_t at_ = 0;      ///< where the next line begins
  uint32_t rank_ = 0;  ///< the commas before it
};

/// Splits a text that is one line (it holds no LF), placing its first seven commas.
void splitLine(const char* p, size_t n, LineSplit& out);

}  // namespace vostrand
