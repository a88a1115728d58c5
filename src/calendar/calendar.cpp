/*
 * Works out the weekly issue days of the past year and finds issues by day number. buildCalendar
 * finds the first with weekdayOf, numbers it with dayOfYear, then steps by seven days, filling the
 * slots oldest first. The lookups rely on that order: they search back from the newest and return
 * -1 without a match.
 */
#include "calendar/calendar.h"

#include "platform/output.h"

namespace vostrand {

const char* const weekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
const char* const monthNames[13] = {"",        "January",  "February", "March",  "April",
                                    "May",     "June",     "July",     "August", "September",
                                    "October", "November", "December"};

namespace {

/// Month lengths 1..12 of a common year.
constexpr int kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int monthDays(int year, int month) {
  return month == 2 && isLeapYear(year) ? 29 : kMonthDays[month];
}

/// (y, m, d) later than (Y, M, D)?
bool later(int y, int m, int d, const Date& t) {
  if (y != t.year) return y > t.year;
  if (m != t.month) return m > t.month;
  return d > t.day;
}

}  // namespace

int isLeapYear(int year) { return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0; }

// Gives 0 for Sunday to 6 for Saturday, as weekdayNames is indexed. January and February take the
// century of the year before, as their leap day is still to come. For 11 December 2026, w is 2574
// and 2574 % 7 = 5, Friday.
int weekdayOf(int year, int month, int day) {
  int yc = month < 3 ? year - 1 : year;
  int w = 3 * year + (23 * month / 9) + day + 17 - (7 * (year + (month + 9) / 12)) / 4 -
          (3 * (yc / 100) + 3) / 4;
  return w % 7;
}

int dayOfYear(int year, int month, int day) {
  // Unsigned: 3057 * 11 and 3057 * 12 leave the 16-bit signed range.
  unsigned base = (3057u * static_cast<unsigned>(month) - 3007u) / 100u;
  int n = static_cast<int>(base) + day;
  // The base counts 30 days for February, so later months lose 2, or 1 in a leap year: 11 December
  // 2026 is 336 + 11 - 2 = 345.
  if (month > 2) n -= 2 - isLeapYear(year);
  return n;
}

// The weekday must be 0 to 6, or the search for the first issue finds no end.
IssueCalendar buildCalendar(int weekday, const Date& today) {
  IssueCalendar calendar;
  int y = today.year - 1, m = today.month, d = today.day;

  // The first issue day after the same date one year back (never that date itself).
  do {
    if (++d > monthDays(y, m)) {
      d = 1;
      ++m;
    }
    if (m > 12) {
      m = 1;
      ++y;
    }
  } while (weekdayOf(y, m, d) != weekday);

  int n = dayOfYear(y, m, d);
  int i = 0;
  do {
    IssueSlot& s = calendar.slots[i++];
    s.day = static_cast<uint8_t>(d);
    s.month = static_cast<uint8_t>(m);
    s.yearOffset = static_cast<uint8_t>(y - 1992);
    s.dayNumber = n;

    d += 7;
    n += 7;
    if (d > monthDays(y, m)) {
      d -= monthDays(y, m);
      if (++m > 12) {
        m = 1;
        // Uses the old year's length, so it must come before ++y: after day 359 of 2026 comes 359
        // + 7 - 365 = 1.
        n -= isLeapYear(y) ? 366 : 365;
        ++y;
      }
    }
  } while (!later(y, m, d, today) && i < IssueCalendar::kCapacity);
  calendar.slotCount = i;
  return calendar;
}

std::string IssueCalendar::ageText(int index) const {
  int k = slotCount - 1 - index;
  switch (k) {
    case 0:
      return "up-to-date";
    case 1:
      return "week old";
    case 2:
      return "two weeks old";
    case 3:
      return "three weeks old";
    case 4:
      return "month old";
  }
  return formatText("%d weeks old", k);
}

std::string issueFileName(const std::string& base, int day) {
  return base + formatText(".%03u", static_cast<unsigned>(day));
}

std::string IssueCalendar::issueName(const std::string& base, int index) const {
  return issueFileName(base, slots[index].dayNumber);
}

int IssueCalendar::slotOfDay(int day) const {
  for (int i = newest(); i >= 0; --i)
    if (slots[i].dayNumber == day) return i;
  return -1;
}

// Two slots can share their last digits across a leap year's end: Fridays up to 12 September 2025
// include days 355 and 255, and 55 finds the newer, 255.
int IssueCalendar::slotOfLastDigits(int dd) const {
  for (int i = newest(); i >= 0; --i)
    if (slots[i].dayNumber % 100 == dd) return i;
  return -1;
}

}  // namespace vostrand
