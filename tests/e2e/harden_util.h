// Helpers of the hardening tests: weekly lists of a chosen size, folder snapshots and the
// checks that a run lost nothing and left no partial list behind.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace vostrand::test::harden {

/// The Friday issues before Tuesday 2026-12-22.
struct Issue {
  int month, day, dayNumber;
};
constexpr const char* kToday = "2026-12-22";
constexpr Issue kIssues[] = {{11, 27, 331}, {12, 4, 338}, {12, 11, 345}, {12, 18, 352}};

inline std::string listName(int k) { return "NODELIST." + std::to_string(kIssues[k].dayNumber); }
inline std::string diffName(int k) { return "NODEDIFF." + std::to_string(kIssues[k].dayNumber); }
inline std::string packedName(int k) {
  return "NODEDIFF.Z" + std::to_string(kIssues[k].dayNumber % 100);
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
inline std::string weeklyDiff(int k, int nodes = 1500) {
  return makeDiff(weeklyList(k - 1, nodes), weeklyList(k, nodes));
}

/// Every ordinary file of a folder (hidden ones included) with its bytes.
using Snapshot = std::map<std::string, std::string>;
inline Snapshot snapshot(const std::string& dir = ".") {
  Snapshot s;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) s[e.path().filename().string()] = readFile(e.path().string());
  return s;
}

inline bool isListName(const std::string& name, const std::string& base = "NODELIST") {
  return name.size() == base.size() + 4 &&
         ::strncasecmp(name.c_str(), base.c_str(), base.size()) == 0 && name[base.size()] == '.';
}

inline bool isHiddenTemp(const std::string& name) {
  return name.size() > 10 && ::strncasecmp(name.c_str(), ".NODELIST.", 10) == 0;
}

/// What a folder may hold after a run that began with `before`.
struct Allowed {
  std::set<std::string> mayGo;                 ///< files of `before` the run may delete
  std::map<std::string, std::string> mayCome;  ///< new files the run may leave, with their bytes
  bool hiddenTemp = false;                     ///< a hidden temporary file may be left
};

/// Every file of `before` is there byte for byte unless it may go; every new file is one
/// that may come, complete; no partial list is under any list's name.
inline void expectNothingLost(const Snapshot& before, const Snapshot& after, const Allowed& a) {
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      EXPECT_TRUE(a.mayGo.count(name)) << name << " was deleted";
    } else {
      EXPECT_TRUE(it->second == bytes)
          << name << " changed (" << it->second.size() << " bytes, was " << bytes.size() << ")";
    }
  }
  for (const auto& [name, bytes] : after) {
    if (before.count(name)) continue;
    if (isHiddenTemp(name)) {
      EXPECT_TRUE(a.hiddenTemp) << "temporary file " << name << " left";
      continue;
    }
    auto it = a.mayCome.find(name);
    if (it == a.mayCome.end()) {
      ADD_FAILURE() << "unexpected file " << name << " (" << bytes.size() << " bytes)";
    } else {
      EXPECT_TRUE(it->second == bytes) << name << " is not complete (" << bytes.size()
                                       << " bytes of " << it->second.size() << ")";
    }
  }
}

/// Equal bytes; on a difference only the sizes and the first differing offset are shown.
inline ::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << got.size() << " bytes instead of " << want.size()
                                       << ", first difference at offset " << i;
}

/// The exit codes a run of the 32-bit build may end with.
inline bool isTableCode(int code) {
  for (int c : {0, 1, 2, 3, 4, 5, 6, 8, 9})
    if (code == c) return true;
  return false;
}

}  // namespace vostrand::test::harden
