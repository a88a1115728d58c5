// The weekly issues the end-to-end tests work with: a Tuesday as today, and the Friday
// issues before it.
#pragma once

#include <string>

namespace vostrand::test {

constexpr const char* kToday = "2026-12-22";
struct Issue {
  int month, day, dayNumber;
};
constexpr Issue kIssues[] = {
    {11, 20, 324}, {11, 27, 331}, {12, 4, 338}, {12, 11, 345}, {12, 18, 352}};

inline std::string listName(int k) { return "NODELIST." + std::to_string(kIssues[k].dayNumber); }
inline std::string diffName(int k) { return "NODEDIFF." + std::to_string(kIssues[k].dayNumber); }

}  // namespace vostrand::test
