// The weekly issues of the last year up to today, and the calendar arithmetic behind them.
#pragma once

#include <cstdint>
#include <string>

namespace vostrand {

struct IssueSlot {
  uint8_t day = 0;
  uint8_t month = 0;
  uint8_t yearOffset = 0;  ///< year - 1992
  int32_t dayNumber = 0;   ///< 1..366
  uint8_t hasList = 0;
  uint8_t hasDiff = 0;
  uint8_t diffSource = 0;  ///< 0, the packed file's letter, or 1 once unpacked in this run
  uint8_t packedLetter = 0;
};

struct IssueCalendar {
  static constexpr int kCapacity = 60;
  IssueSlot slots[kCapacity];
  int32_t slotCount = 0;
};

extern IssueCalendar calendar;
extern const char* const weekdayNames[7];
extern const char* const monthNames[13];  ///< index 1..12

int isLeapYear(int year);
int weekdayOf(int year, int month, int day);  ///< 0 = Sunday
int dayOfYear(int year, int month, int day);

/// Fills the calendar for the lists' weekday from today's date (the Env's clock).
void buildCalendar(int weekday);
/// Empties the calendar (tests, and the start of every run).
void resetCalendar();
/// "up-to-date", "week old", ... for a slot, relative to the newest slot.
const char* ageText(int index);
/// base + "." + the slot's day number in three digits; overwritten by the next call.
const char* issueName(const std::string& base, int index);

}  // namespace vostrand
