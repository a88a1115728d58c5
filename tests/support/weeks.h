// The weekly issues the tests work with: a Tuesday as today, the Friday issues before it,
// and two kinds of list of each issue with their difference files: a small net of a few
// lines (listOf) and a list of a chosen size whose middle band changes every week
// (weeklyList).
#pragma once

#include <string>
#include <vector>

#include "support/testutil.h"

namespace vostrand::test {

constexpr const char* kToday = "2026-12-22";
struct Issue {
  int month, day, dayNumber;
};
constexpr Issue kIssues[] = {
    {11, 20, 324}, {11, 27, 331}, {12, 4, 338}, {12, 11, 345}, {12, 18, 352}};

inline std::string listName(int k) { return "NODELIST." + std::to_string(kIssues[k].dayNumber); }
inline std::string diffName(int k) { return "NODEDIFF." + std::to_string(kIssues[k].dayNumber); }
/// The zipped difference file of issue k as it arrives: NODEDIFF.Z and two digits.
inline std::string packedName(int k) {
  return "NODEDIFF.Z" + std::to_string(kIssues[k].dayNumber % 100);
}

/// The list of issue k: a small net in two zones whose node 2 changes every week; from
/// issue 3 on zone 2 has a new node.
inline std::string listOf(int k) {
  const Issue& i = kIssues[k];
  std::vector<std::string> body = {
      ";S A small test network",
      "Zone,1,Zone_One,Place,Sysop,000-000-0000,9600,CM",
      "Host,100,Net_100,Place,Sysop,000-000-0000,9600,CM",
      ",1,Node_1,City,Sysop,1-555-0001,9600,CM",
      ",2,Node_2_week_" + std::to_string(k) + ",City,Sysop,1-555-0002,9600,CM",
      "Host,200,Net_200,Place,Sysop,000-000-0000,9600,CM",
      ",1,Node_1,City,Sysop,1-555-0003,9600,CM",
      "Zone,2,Zone_Two,Place,Sysop,000-000-0000,9600,CM",
      "Host,50,Net_50,Place,Sysop,000-000-0000,9600,CM",
      ",7,Node_7,City,Sysop,1-555-0007,9600,CM"};
  if (k >= 3) body.push_back(",8,Node_8_new,City,Sysop,1-555-0008,9600,CM");
  return makeList(headFor(2026, i.month, i.day), body);
}

/// The difference file that turns listOf(k - 1) into listOf(k).
inline std::string diffOf(int k) { return makeDiff(listOf(k - 1), listOf(k)); }

/// diffOf(k) with a wrong CRC announced for the list it makes.
inline std::string badDiffOf(int k) {
  std::string bad = diffOf(k);
  auto pos = bad.find(": ", bad.find("A1")) + 2;
  bad[pos] = bad[pos] == '9' ? '0' : static_cast<char>(bad[pos] + 1);
  return bad;
}

/// The list of issue k with `nodes` node lines; each week renames the nodes of a middle
/// band, so a difference file deletes and adds a block of about a third of the list.
inline std::string weeklyList(int k, int nodes = 1500) {
  const Issue& i = kIssues[k];
  std::vector<std::string> body = {";S A test network", "Zone,1,Zone_One,Place,Sysop,0-0,9600,CM",
                                   "Host,100,Net_100,Place,Sysop,0-0,9600,CM"};
  for (int n = 1; n <= nodes; ++n) {
    bool band = n > nodes / 4 && n <= nodes * 7 / 12;
    body.push_back("," + std::to_string(n) + ",Node_" + std::to_string(n) +
                   (band ? "_week_" + std::to_string(k) : std::string()) + ",City,Sysop,1-555-" +
                   std::to_string(1000 + n) + ",9600,CM");
  }
  return makeList(headFor(2026, i.month, i.day), body);
}
/// The difference file that turns weeklyList(k - 1) into weeklyList(k).
inline std::string weeklyDiff(int k, int nodes = 1500) {
  return makeDiff(weeklyList(k - 1, nodes), weeklyList(k, nodes));
}

}  // namespace vostrand::test
