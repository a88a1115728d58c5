// Line splitting agrees with a plain byte-by-byte scan on texts whose lines and commas fall
// at every place around the 64-byte words of the marks, and across their end.
#include "nodes/line_marks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vostrand {
namespace {

/// What a line of the text should split into: found byte by byte.
struct Want {
  size_t at;
  uint32_t length;
  int commas;
  std::vector<uint32_t> comma;
};

std::vector<Want> scanLines(const std::string& text) {
  std::vector<Want> lines;
  for (size_t at = 0; at < text.size();) {
    Want w{at, 0, 0, {}};
    size_t i = at;
    for (; i < text.size() && text[i] != '\n'; ++i) {
      if (text[i] != ',') continue;
      if (w.comma.size() < kLineCommas) w.comma.push_back(static_cast<uint32_t>(i - at));
      if (w.commas < kLineCommas) ++w.commas;
    }
    w.length = static_cast<uint32_t>(i - at);
    lines.push_back(w);
    at = i + 1;
  }
  return lines;
}

template <int kPlaced>
void expectSplits(const std::string& text) {
  const std::vector<Want> want = scanLines(text);
  LineMarks marks;
  marks.mark(text.data(), text.size());
  for (const Want& w : want) {
    ASSERT_FALSE(marks.done());
    LineSplit got;
    ASSERT_EQ(marks.next<kPlaced>(got), w.at);
    ASSERT_EQ(got.length, w.length) << "line at " << w.at;
    ASSERT_EQ(got.commas, w.commas) << "line at " << w.at;
    for (int i = 0; i < kPlaced && i < w.commas; ++i)
      ASSERT_EQ(got.comma[i], w.comma[static_cast<size_t>(i)]) << "line at " << w.at;
  }
  EXPECT_TRUE(marks.done());
}

TEST(LineMarks, SplitsAsAByteScanDoes) {
  const std::string x63(63, 'x'), x64(64, 'x'), c64(64, ',');
  const std::string cases[] = {
      "",
      "\n",
      "a",
      ",,,,,,,,,,",
      "a,b\n\nc,,d",
      x63 + "\n" + x64 + "\n" + x64 + ",\n",
      x64 + x64 + x64 + ",last\n",  // ends past two words
      c64 + c64 + "\n,",
      std::string(",1,N,L,S,P,300,CM\r\n") + x63 + ",a\r\n",
      std::string(300, ',') + "\n" + x63,  // the end of the text is a line's end
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    expectSplits<kLineCommas>(c);
    expectSplits<2>(c);
  }
}

TEST(LineMarks, SplitsRandomTexts) {
  std::mt19937 rng(5);
  const char bytes[] = {'a', 'b', ',', ',', '\n', '\r', '\0'};
  for (int round = 0; round < 300; ++round) {
    std::string text(rng() % 700, 'a');
    // Sparse line ends make long lines; dense ones make many short lines in a word.
    const unsigned lfOneIn = 1 + rng() % 150;
    for (char& c : text) c = rng() % lfOneIn == 0 ? '\n' : bytes[rng() % 7];
    SCOPED_TRACE(round);
    expectSplits<kLineCommas>(text);
    expectSplits<2>(text);
  }
}

TEST(LineMarks, SplitsOneLine) {
  const std::string line = std::string(100, 'n') + ",a,b," + std::string(70, 's') + ",,,,flags";
  LineSplit got;
  splitLine(line.data(), line.size(), got);
  EXPECT_EQ(got.length, line.size());
  EXPECT_EQ(got.commas, kLineCommas);
  EXPECT_EQ(got.comma[0], 100u);
  EXPECT_EQ(got.comma[3], 175u);
  EXPECT_EQ(got.comma[6], 178u);
}

}  // namespace
}  // namespace vostrand
