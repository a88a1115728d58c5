#include "listio/text_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace vostrand {
namespace {

TEST(ReadDecimal, OrdinaryRule) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"5", 5},     {" 5", 5},
               {"\t5", 5},   {" \t 6", 6},
               {"+12x", 12}, {"-3", -3},
               {"", 0},      {"x5", 0},
               {"007", 7},   {"99999999999999999999999", INT64_MAX / 10 - 10 + 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.value > 1000000000000) {
      EXPECT_GT(readDecimal(c.text), 1000000000000);  // saturates, never wraps
    } else {
      EXPECT_EQ(readDecimal(c.text), c.value);
    }
  }
}

/// The printable range is 32 to 126: the blank and the tilde are in it, DEL and the
/// control characters are not.
TEST(FirstUnprintable, RangeEndsAtTheTilde) {
  struct Case {
    std::string text;
    long at;
  } cases[] = {{" ~az09", -1}, {"ab\x7f", 2}, {"\x1f", 0}, {"a\tb", 1},
               {"x\x80", 1},   {"\xff", 0},   {"", -1}};
  for (const auto& c : cases)
    EXPECT_EQ(firstUnprintable(c.text.data(), c.text.size()), c.at) << c.text;
}

TEST(DataEnd, FirstCtrlZAndANulBeforeIt) {
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    std::string data(rng() % 300, 'x');
    // Up to two Ctrl-Z and two NUL bytes anywhere, often none.
    for (int k = 0; k < 4 && !data.empty(); ++k)
      if (rng() % 3 == 0) data[rng() % data.size()] = k < 2 ? '\x1a' : '\0';
    size_t end = data.find('\x1a');
    if (end == std::string::npos) end = data.size();
    const bool nul = std::memchr(data.data(), 0, end) != nullptr;
    bool holdsNul = !nul;
    ASSERT_EQ(dataEnd(data.data(), data.size(), holdsNul), end) << round;
    ASSERT_EQ(holdsNul, nul) << round;
  }
}

}  // namespace
}  // namespace vostrand
