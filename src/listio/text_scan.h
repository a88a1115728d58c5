// Reading list text: decimal numbers by the program's one rule, printable characters, the
// end of file data and runs of plain lines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vostrand {

/// An ASCII digit or letter, whatever the locale says: names and list fields are ASCII.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/// The grave accent behind the semicolon of a cut marker: ";`N" stands for N left-out lines.
constexpr char kCutMarkerChar = '`';

/// A decimal number as the program reads it everywhere: leading blanks and one sign are
/// skipped, then digits are read up to the first other character.
struct DecimalText {
  bool negative = false;
  const char* digits = nullptr;  ///< the first digit (== end when there is none)
  const char* end = nullptr;     ///< the first character after the number
  int64_t value = 0;             ///< signed; held near the top of int64 instead of overflowing

  bool hasDigits() const { return digits != end; }
  /// The number modulo 2^64, as a C scan of the text into an integer gives it.
  uint64_t wrapped() const;
};

/// The number at s; with no digits its value is 0.
DecimalText scanDecimal(const char* s);
/// scanDecimal(s).value: the count of a difference command, of a cut marker, the number of
/// a Zone line.
inline int64_t readDecimal(const char* s) { return scanDecimal(s).value; }

/// Position of the first character outside the printable range 32..126 among the first len
/// characters of text, or -1.
long firstUnprintable(const char* text, size_t len);

/// Where the n bytes at data end as file data: the position of the first Ctrl-Z, or n. Sets
/// holdsNul when a NUL byte comes before that end. One pass over the bytes.
size_t dataEnd(const char* data, size_t n, bool& holdsNul);

/// The plain whole lines from p on, up to end: at most maxLines of them, each ending in CR LF
/// with a text of at most maxText characters and, with stopAtMarker, none a cut marker. Their
/// count; `after` points behind the last.
uint32_t plainLines(const char* p, const char* end, uint32_t maxLines, uint32_t maxText,
                    bool stopAtMarker, const char*& after);

}  // namespace vostrand
