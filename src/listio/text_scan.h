// Reading list text: decimal numbers by the program's one rule, and printable characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vostrand {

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

}  // namespace vostrand
