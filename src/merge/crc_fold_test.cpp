/*
 * Holds the bulk CRC functions to crc16Update, which is fed the same bytes and serves as the
 * reference. The tests run over many lengths and several starting registers, and the last one also
 * joins the CRCs of two strings by the concatenation rule on which the merge's run folding rests.
 */
#include "merge/crc_fold.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "listio/crc16.h"

namespace vostrand {
namespace {

TEST(CrcFold, ContinueEqualsTheByteRule) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data(5000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  // The lengths include both neighbours of multiples of 64, such as 127, 128 and 129, and go up to
  // the whole buffer with 5000.
  for (size_t n : {0,   1,   15,  16,  31,  63,  64,  65,  100, 127,  128,  129,  143,
                   144, 191, 192, 200, 511, 512, 513, 767, 768, 1000, 4111, 4999, 5000}) {
    for (uint16_t start : {0, 1, 0x8000, 0xFFFF, 0x1234}) {
      SCOPED_TRACE(testing::Message() << n << " " << start);
      EXPECT_EQ(crcContinue(data.data(), n, start), crc16Update(data.data(), n, start));
    }
  }
}

TEST(CrcFold, LineEqualsItsTextThenCrLf) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  for (size_t n = 0; n <= text.size(); ++n) {
    for (uint16_t start : {0, 0xFFFF, 0x1234}) {
      const uint16_t bytes =
          crc16Update("\r\n", 2, crc16Update(text.data(), static_cast<long>(n), start));
      ASSERT_EQ(crcLine(text.data(), n, start), bytes) << n << " " << start;
    }
  }
}

TEST(CrcFold, ShiftIsFeedingZeros) {
  std::vector<uint8_t> zeros(70000, 0);
  for (size_t n : {0, 1, 2, 7, 255, 256, 2999, 4095, 4096, 4097, 65535, 65536, 69999}) {
    for (uint16_t c : {0, 1, 0xBEEF}) {
      EXPECT_EQ(crcShift(c, n), crc16Update(zeros.data(), n, c)) << n << " " << c;
    }
  }
  // Concatenation: CRC(A || B) = shift(CRC(A), |B|) ^ CRC(B).
  const char a[] = "Zone,2,Somewhere", b[] = ",1,Node,City,Sysop,-Unpublished-,300,XA";
  // The 1 taken off each sizeof leaves out the closing NUL, which would otherwise be fed as one
  // more byte.
  uint16_t whole = crc16Update(b, sizeof b - 1, crc16Update(a, sizeof a - 1, 0));
  EXPECT_EQ(
      crcShift(crc16Update(a, sizeof a - 1, 0), sizeof b - 1) ^ crc16Update(b, sizeof b - 1, 0),
      whole);
}

}  // namespace
}  // namespace vostrand
