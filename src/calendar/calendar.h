// The weekly issues of the last year up to today, and the calendar arithmetic behind them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace vostrand {

/// Where the difference file of an issue comes from.
enum class DiffSource : uint8_t {
  kNone,      ///< no packed difference file is known
  kPacked,    ///< a packed file was found (its letter is packedLetter)
  kUnpacked,  ///< the packed file was unpacked in this run
};

struct IssueSlot {
  uint8_t day = 0;
  uint8_t month = 0;
  uint8_t yearOffset = 0;  ///< year - 1992
  int32_t dayNumber = 0;   ///< 1..366
  bool hasList = false;    ///< a list file of this issue was found
  bool hasDiff = false;    ///< an unpacked difference file is there (found or unpacked)
  DiffSource diffSource = DiffSource::kNone;
  char packedLetter = 0;  ///< the packed file's extension letter, as found

  /// The issue has a difference file, unpacked or packed.
  bool hasDifference() const { return hasDiff || diffSource != DiffSource::kNone; }
};

/// One slot per weekly issue, index 0 the oldest; slotCount of them are filled.
struct IssueCalendar {
  static constexpr int kCapacity = 60;
  IssueSlot slots[kCapacity];
  int32_t slotCount = 0;

  /// The calendar's last slot: the newest issue.
  int newest() const { return slotCount - 1; }
  /// "up-to-date", "week old", ... for a slot, relative to the newest slot.
  std::string ageText(int index) const;
  /// base + "." + the slot's day number in three digits.
  std::string issueName(const std::string& base, int index) const;
  /// The slot of a day number, -1 when it is no issue of the calendar.
  int slotOfDay(int day) const;
  /// The newest slot whose day number ends in the two digits `dd` (a packed file's
  /// extension), -1 when none does.
  int slotOfLastDigits(int dd) const;
};

/// base + "." + a day number in three digits: the name of a list or difference file of that
/// issue.
std::string issueFileName(const std::string& base, int day);

extern const char* const weekdayNames[7];
extern const char* const monthNames[13];  ///< index 1..12

int isLeapYear(int year);
int weekdayOf(int year, int month, int day);  ///< 0 = Sunday
int dayOfYear(int year, int month, int day);

/// The issues on a weekday (0 = Sunday) from one year before `today` (excluded) up to it.
IssueCalendar buildCalendar(int weekday, const Date& today);

}  // namespace vostrand
