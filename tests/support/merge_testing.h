// Helpers of the merge and pass tests: lists and difference files in memory.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "merge/merge.h"
#include "support/testutil.h"

namespace vostrand {

inline bool operator==(const MergeResult& a, const MergeResult& b) {
  return a.kind == b.kind && (a.kind != MergeResult::Kind::kFailed || a.level == b.level);
}
inline void PrintTo(const MergeResult& r, std::ostream* os) {
  if (r.kind == MergeResult::Kind::kLine) *os << "line";
  if (r.kind == MergeResult::Kind::kComplete) *os << "complete";
  if (r.kind == MergeResult::Kind::kFailed) *os << "failed at level " << r.level;
}

}  // namespace vostrand

namespace vostrand::test {

/// Lines joined with CR LF line ends.
inline std::string joinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

/// A head line: its text and the five-digit CRC of the body.
inline std::string headLine(const std::string& text, const std::vector<std::string>& body) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05u", listCrc(body));
  return text + digits;
}

/// A list in memory: head line and body.
struct ListText {
  std::string head;
  std::vector<std::string> body;
  std::vector<std::string> all() const {
    std::vector<std::string> v{head};
    v.insert(v.end(), body.begin(), body.end());
    return v;
  }
  std::string bytes() const { return joinLines(all()) + "\x1a"; }
};

inline ListText makeListText(const std::string& headText, std::vector<std::string> body) {
  ListText l;
  l.head = headLine(headText, body);
  l.body = std::move(body);
  return l;
}

/// The usual difference file from `from` to `to`: the old head line, D1, A1 with the new
/// head line, then the body commands given.
inline std::vector<std::string> diffLines(const ListText& from, const ListText& to,
                                          const std::vector<std::string>& bodyCommands) {
  std::vector<std::string> d{from.head, "D1", "A1", to.head};
  d.insert(d.end(), bodyCommands.begin(), bodyCommands.end());
  return d;
}

/// A random edit of a list body and the difference commands that make it. With endWithLine
/// the last command produces a line (a trailing delete would run only when the level above
/// asked for one more line, which it never does, so the level below would not be read to
/// its end).
inline void randomEdit(std::mt19937& rng, const std::vector<std::string>& oldBody,
                       std::vector<std::string>& newBody, std::vector<std::string>& commands,
                       int tag, bool endWithLine) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  newBody.clear();
  commands.clear();
  size_t i = 0;
  int serial = 0;
  while (i < oldBody.size() || pick(0, 3) == 0) {
    int op = pick(0, 9);
    size_t left = oldBody.size() - i;
    if (op < 6 && left > 0) {
      int n = pick(1, static_cast<int>(std::min<size_t>(left, 40)));
      for (int k = 0; k < n; ++k) newBody.push_back(oldBody[i + k]);
      commands.push_back("C" + std::to_string(n));
      i += n;
    } else if (op < 8 && left > 0) {
      int n = pick(1, static_cast<int>(std::min<size_t>(left, 5)));
      commands.push_back("D" + std::to_string(n));
      i += n;
    } else {
      int n = pick(1, 4);
      commands.push_back("A" + std::to_string(n));
      for (int k = 0; k < n; ++k) {
        std::string line = pick(0, 5) == 0 ? ";comment " : ",";
        line += std::to_string(tag) + "-" + std::to_string(serial++) + "," +
                std::string(static_cast<size_t>(pick(0, 60)), 'a' + static_cast<char>(pick(0, 25)));
        newBody.push_back(line);
        commands.push_back(line);
      }
    }
    if (newBody.size() > 4000) break;
  }
  // Whatever the edit did not reach of the old body is deleted.
  if (i < oldBody.size()) commands.push_back("D" + std::to_string(oldBody.size() - i));
  if (endWithLine && !commands.empty() && commands.back()[0] == 'D') {
    newBody.push_back(",last," + std::to_string(tag));
    commands.push_back("A1");
    commands.push_back(newBody.back());
  }
}

}  // namespace vostrand::test
