/*
 * Compares the table-driven crc16Update with a simple bit-by-bit version and with known values,
 * then checks the helpers that recognise and read the five-digit CRC field of a head line.
 */
#include "listio/crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "support/testutil.h"

namespace vostrand {
namespace {

// The reference: each byte enters the high half of the register, followed by eight shifts. The
// mask drops bits above 16.
uint16_t bitwise(const std::string& s, uint16_t crc) {
  unsigned c = crc;
  for (unsigned char b : s) {
    c ^= static_cast<unsigned>(b) << 8;
    for (int i = 0; i < 8; ++i) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) & 0xFFFF : (c << 1) & 0xFFFF;
  }
  return static_cast<uint16_t>(c);
}

TEST(Crc16, CheckValueAndRegisterChaining) {
  // 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits.
  EXPECT_EQ(crc16Update("123456789", 9, 0), 0x31C3);
  EXPECT_EQ(crc16Update("\x01", 1, 0), 0x1021);
  EXPECT_EQ(crc16Update("123456789", 0, 0x1234), 0x1234);
  EXPECT_EQ(crc16Update("123456789", -5, 0x1234), 0x1234);
  // Passing the register on must give the same result as one call over all the bytes.
  EXPECT_EQ(crc16Update("6789", 4, crc16Update("12345", 5, 0)), 0x31C3);
}

TEST(Crc16, EveryLengthAndStartAgreesWithTheBitwiseCrc) {
  std::mt19937 rng(7);
  std::string data(300, '\0');
  for (auto& ch : data) ch = static_cast<char>(rng());
  // Lengths up to 70 cover zero to four 16-byte blocks and every remainder from 0 to 15.
  for (size_t len = 0; len <= 70; ++len)
    for (size_t off : {0, 1, 3, 7}) {
      std::string s = data.substr(off, len);
      // A random starting register tests how it is folded into the first two bytes.
      uint16_t seed = static_cast<uint16_t>(rng());
      ASSERT_EQ(crc16Update(s.data(), static_cast<long>(len), seed), bitwise(s, seed))
          << "len " << len << " off " << off;
    }
  EXPECT_EQ(crc16Update(data.data(), 300, 0), bitwise(data, 0));
  EXPECT_EQ(crc16Update("a\r\n", 3, 0), test::listCrc({"a"}));
}

TEST(Crc16, AllDigits) {
  struct Case {
    const char* text;
    int n;
    int want;
  } cases[] = {
      {"01234", 5, 1}, {"65535", 5, 1}, {"0123 ", 5, 0}, {" 1234", 5, 0}, {"-1234", 5, 0},
      {"+1234", 5, 0}, {"1234a", 5, 0}, {"123", 5, 0},   {"", 0, 1},      {"x", -1, 1},
      {"9/", 1, 1},    {"9/", 2, 0},    {"9:", 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(allDigits(c.text, c.n), c.want) << c.text << " " << c.n;
}

/// The field is the last five characters of the head line, whatever stands before them: a
/// head line that is only the field counts, a shorter one has none.
TEST(Crc16, HeadLineCrcField) {
  struct Case {
    const char* line;
    bool found;
    uint32_t value;
  } cases[] = {
      {";A Nodelist for Friday, December 18, 2026 -- Day number 352 : 31415", true, 31415},
      {"12345", true, 12345},
      {"99999", true, 99999},
      {"x00007", true, 7},
      {"1234", false, 0},
      {"", false, 0},
      {";A list : 1234x", false, 0},
      {";A list : 123 5", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(headLineCrc(c.line, std::strlen(c.line), value), c.found) << c.line;
    // The value is compared just when a field was found; otherwise headLineCrc leaves it
    // untouched.
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

}  // namespace
}  // namespace vostrand
