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
  bool node = false;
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
    // ",N," with N one to four digits, and six commas.
    const std::string number = w.comma.size() >= 2 ? text.substr(at + 1, w.comma[1] - 1) : "";
    w.node = w.commas >= 6 && w.comma[0] == 0 && !number.empty() && number.size() <= 4 &&
             number.find_first_not_of("0123456789") == std::string::npos;
    lines.push_back(w);
    at = i + 1;
  }
  return lines;
}

void expectSplits(const std::string& text) {
  const std::vector<Want> want = scanLines(text);
  LineMarks marks;
  marks.split(text.data(), text.size());
  for (const Want& w : want) {
    ASSERT_FALSE(marks.done());
    LineSplit got;
    ASSERT_EQ(marks.next(got), w.at);
    ASSERT_EQ(got.length, w.length) << "line at " << w.at;
    ASSERT_EQ(got.commas, static_cast<uint32_t>(w.commas)) << "line at " << w.at;
    ASSERT_EQ(got.node, w.node) << "line at " << w.at;
    for (int i = 0; i < 2 && i < w.commas; ++i)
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
      ",,x" + std::string(70, 'y') + ",z",  // the second comma in the second word
      x64 + x64 + ",a," + x63 + "\n",       // the first commas past two words
      "a,b\n\nc,,d",
      x63 + "\n" + x64 + "\n" + x64 + ",\n",
      x64 + x64 + x64 + ",last\n",  // ends past two words
      c64 + c64 + "\n,",
      std::string(",1,N,L,S,P,300,CM\r\n") + x63 + ",a\r\n",
      std::string(300, ',') + "\n" + x63,  // the end of the text is a line's end
      ",1,,,,,\n,12,,,,,\n,1234,,,,,\n,12345,,,,,\n,12,,,,\n,1a,,,,,\n,/,,,,,\n,:9,,,,,\nZ,1,,,,,",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    expectSplits(c);
  }
}

TEST(LineMarks, SplitsRandomTexts) {
  std::mt19937 rng(5);
  // Digits and their neighbours ('/' and ':') make node lines and near misses.
  const char bytes[] = {'a', ',', ',', ',', '\n', '\r', '\0', '0', '9', '/', ':'};
  for (int round = 0; round < 300; ++round) {
    std::string text(rng() % 700, 'a');
    // Sparse line ends make long lines; dense ones make many short lines in a word.
    const unsigned lfOneIn = 1 + rng() % 150;
    for (char& c : text) c = rng() % lfOneIn == 0 ? '\n' : bytes[rng() % sizeof bytes];
    SCOPED_TRACE(round);
    expectSplits(text);
  }
}

}  // namespace
}  // namespace vostrand
