// The weekly issues the end-to-end tests work with: a Tuesday as today, the Friday issues
// before it, and a small list of each issue with its difference files.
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

}  // namespace vostrand::test
