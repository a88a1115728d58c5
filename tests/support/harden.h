// Helpers of the hardening tests: folder snapshots and the checks that a run lost nothing
// and left no partial list behind.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/run_exit.h"
#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test::harden {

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

/// The exit codes a run of the 32-bit build may end with: the table's, but for the 16-bit
/// build's lost memory.
inline bool isTableCode(int code) {
  for (ExitCode c : kExitCodes)
    if (code == static_cast<int>(c) && c != ExitCode::kMemoryLost) return true;
  return false;
}

}  // namespace vostrand::test::harden
