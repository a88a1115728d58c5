#include "calendar/calendar.h"

#include <cstdio>

#include "platform/env.h"

namespace vostrand {

IssueCalendar calendar;

const char* const weekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
const char* const monthNames[13] = {"",        "January",  "February", "March",  "April",
                                    "May",     "June",     "July",     "August", "September",
                                    "October", "November", "December"};

namespace {

/// Month lengths 1..12; February is set for the year the builder walks through.
int monthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

void setFebruary(int year) { monthDays[2] = isLeapYear(year) ? 29 : 28; }

/// (y, m, d) later than (Y, M, D)?
bool later(int y, int m, int d, const Date& t) {
  if (y != t.year) return y > t.year;
  if (m != t.month) return m > t.month;
  return d > t.day;
}

std::string nameText;
char ageBuffer[24];

}  // namespace

int isLeapYear(int year) { return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0; }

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
  if (month > 2) n -= 2 - isLeapYear(year);
  return n;
}

void buildCalendar(int weekday) {
  const Date today = env().today();
  int y = today.year - 1, m = today.month, d = today.day;
  setFebruary(y);

  // The first issue day after the same date one year back (never that date itself).
  do {
    if (++d > monthDays[m]) {
      d = 1;
      ++m;
    }
    if (m > 12) {
      m = 1;
      ++y;
      setFebruary(y);
    }
  } while (weekdayOf(y, m, d) != weekday);

  int n = dayOfYear(y, m, d);
  int i = 0;
  do {
    IssueSlot& s = calendar.slots[i++];
    s = IssueSlot{};
    s.day = static_cast<uint8_t>(d);
    s.month = static_cast<uint8_t>(m);
    s.yearOffset = static_cast<uint8_t>(y - 1992);
    s.dayNumber = n;

    d += 7;
    n += 7;
    if (d > monthDays[m]) {
      d -= monthDays[m];
      if (++m > 12) {
        m = 1;
        n -= isLeapYear(y) ? 366 : 365;
        ++y;
        setFebruary(y);
      }
    }
  } while (!later(y, m, d, today) && i < IssueCalendar::kCapacity);
  calendar.slotCount = i;
}

void resetCalendar() { calendar = IssueCalendar{}; }

const char* ageText(int index) {
  int k = calendar.slotCount - 1 - index;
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
  std::snprintf(ageBuffer, sizeof ageBuffer, "%d weeks old", k);
  return ageBuffer;
}

const char* issueName(const std::string& base, int index) {
  char digits[16];
  std::snprintf(digits, sizeof digits, ".%03u",
                static_cast<unsigned>(calendar.slots[index].dayNumber));
  nameText = base + digits;
  return nameText.c_str();
}

}  // namespace vostrand
