#include "listio/text_scan.h"

#include <cstdint>

namespace vostrand {

namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Once above it a value stops growing: far beyond every count that occurs, never wrapping.
constexpr int64_t kCeiling = INT64_MAX / 10 - 10;

}  // namespace

DecimalText scanDecimal(const char* s) {
  DecimalText d;
  while (isBlank(*s)) ++s;
  if (*s == '+' || *s == '-') d.negative = *s++ == '-';
  d.digits = s;
  int64_t v = 0;
  for (; isDigit(*s); ++s)
    if (v < kCeiling) v = v * 10 + (*s - '0');
  d.end = s;
  d.value = d.negative ? -v : v;
  return d;
}

uint64_t DecimalText::wrapped() const {
  uint64_t v = 0;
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

}  // namespace vostrand
