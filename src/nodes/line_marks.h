// Splitting a text into lines and finding their first commas. The line ends and commas are
// first marked, one bit for each byte, in one pass over the text (64 bytes a step); every
// line is then split from the marks with a few instructions and hardly a branch, whatever
// its length. Where the machine has AVX2, BMI2 and POPCNT, both passes use them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vostrand {

/// Keyword, number, name, location, sysop, phone, speed: an entry's fields before its flags
/// end at its first seven commas.
constexpr int kLineCommas = 7;

/// A line as LineMarks split it.
struct LineSplit {
  uint32_t length = 0;  ///< the bytes before its LF (a CR before it included)
  uint16_t commas = 0;  ///< how many commas it has, counted up to kLineCommas
  /// It is ",N,..." with at least six commas and N one to four digits: the entry line of a
  /// node without a keyword, as most are, which a reader may take without looking further.
  bool node = false;
  uint32_t comma[2] = {};  ///< where its first two commas stand (as many as it has)
};

class LineMarks {
 public:
  /// Splits the n bytes at p into lines, each ending before an LF; a last one without it
  /// ends at n. Begins at the first.
  void split(const char* p, size_t n);
  /// Whether every line has been handed out.
  bool done() const { return next_ == count_; }
  /// Where the commas of the line that begins at byte `at` stand among its bytes [from,
  /// end): up to n of them, as offsets in the line, into out; how many.
  int commas(size_t at, uint32_t from, uint32_t end, uint32_t* out, int n) const {
    int found = 0;
    const size_t stop = at + end;
    for (size_t word = (at + from) / 64; found < n && word * 64 < stop; ++word) {
      uint64_t c = comma_[word];
      if (word == (at + from) / 64) c &= ~uint64_t{0} << (at + from) % 64;
      if (stop - word * 64 < 64) c &= (uint64_t{1} << (stop - word * 64)) - 1;
      for (; c && found < n; c &= c - 1)
        out[found++] = static_cast<uint32_t>(word * 64 + std::countr_zero(c) - at);
    }
    return found;
  }
  /// The next line (not done()): where it begins, and how it splits.
  size_t next(LineSplit& out) {
    const size_t at = at_;
    out = lines_[next_++];
    at_ += out.length + 1;
    return at;
  }

 private:
  // Bit i of word i / 64 stands for byte i; a mark of an end stands at byte n, and two words
  // of zeros follow, so that a line is split from the two words after its first.
  std::vector<uint64_t> lf_;
  std::vector<uint64_t> comma_;
  std::vector<LineSplit> lines_;
  size_t count_ = 0;
  size_t next_ = 0;
  size_t at_ = 0;  ///< where the next line begins
};

}  // namespace vostrand
