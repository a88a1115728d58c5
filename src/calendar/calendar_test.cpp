/*
 * Checks the calendar arithmetic and the issue table against std::chrono, which serves as the
 * independent reference. The fixture rebuilds its calendar from a date taken as today and a
 * weekday, and the tests then read slots, age texts and issue names from it. Two broad sweeps
 * compare whole date ranges, while the smaller tests pin dates worked out by hand, such as year
 * changes and 29 February. Slots are read by index from 0, the oldest, or backwards from slotCount
 * - 1, the newest.
 */
#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vostrand {
namespace {

namespace chr = std::chrono;

/// Builds the calendar for a date as today.
class CalendarTest : public ::testing::Test {
 protected:
  // Replaces the whole calendar, so a test may build several times and no slot of an earlier date
  // remains.
  void build(int y, int m, int d, int weekday) { calendar = buildCalendar(weekday, Date{y, m, d}); }
  IssueCalendar calendar;
};

chr::year_month_day ymd(int y, int m, int d) {
  return chr::year_month_day{chr::year{y}, chr::month{static_cast<unsigned>(m)},
                             chr::day{static_cast<unsigned>(d)}};
}

// Turns a slot back into a day count that can be compared and shifted: yearOffset 32 gives 2024.
chr::sys_days slotDate(const IssueSlot& s) {
  return chr::sys_days{ymd(s.yearOffset + 1992, s.month, s.day)};
}

TEST(CalendarArithmetic, AgreesWithChronoForEveryDay) {
  // 2247 is 1992 + 255, the last year that the 8-bit yearOffset of a slot can hold.
  for (auto day = chr::sys_days{ymd(1992, 1, 1)}; day <= chr::sys_days{ymd(2247, 12, 31)};
       day += chr::days{1}) {
    chr::year_month_day date{day};
    int y = static_cast<int>(date.year());
    int m = static_cast<int>(static_cast<unsigned>(date.month()));
    int d = static_cast<int>(static_cast<unsigned>(date.day()));
    ASSERT_EQ(weekdayOf(y, m, d), static_cast<int>(chr::weekday{day}.c_encoding()))
        << y << "-" << m << "-" << d;
    auto jan1 = chr::sys_days{ymd(y, 1, 1)};
    // The difference of two dates counts from 0, day numbers from 1, hence the + 1 for 1 January.
    ASSERT_EQ(dayOfYear(y, m, d), (day - jan1).count() + 1) << y << "-" << m << "-" << d;
  }
  EXPECT_EQ(weekdayOf(1992, 1, 1), 3);
}

TEST(CalendarArithmetic, LeapYears) {
  // The range takes in 2100, 2200 and 2300, which are not leap years, and 2000 and 2400, which
  // are. The result must be exactly 1 or 0, not just nonzero.
  for (int y = 1992; y <= 2400; ++y) {
    ASSERT_EQ(isLeapYear(y), chr::year{y}.is_leap() ? 1 : 0) << y;
  }
  EXPECT_EQ(isLeapYear(2000), 1);
  EXPECT_EQ(isLeapYear(2100), 0);
}

TEST(CalendarArithmetic, NameTables) {
  EXPECT_STREQ(weekdayNames[0], "Sunday");
  EXPECT_STREQ(weekdayNames[5], "Friday");
  EXPECT_STREQ(weekdayNames[6], "Saturday");
  // Month names are indexed by month number, so January is at 1, while weekday names start at 0.
  EXPECT_STREQ(monthNames[1], "January");
  EXPECT_STREQ(monthNames[2], "February");
  EXPECT_STREQ(monthNames[12], "December");
}

/// Every date of several years, leap years and the 2100 century year among them, with
/// every weekday: the table holds exactly the issue days of the last year up to today.
TEST_F(CalendarTest, EveryDateAndWeekdayAgainstChrono) {
  for (int year : {2023, 2024, 2025, 2028, 2100, 2101}) {
    for (auto today = chr::sys_days{ymd(year, 1, 1)}; today <= chr::sys_days{ymd(year, 12, 31)};
         today += chr::days{1}) {
      chr::year_month_day t{today};
      int Y = static_cast<int>(t.year());
      int M = static_cast<int>(static_cast<unsigned>(t.month()));
      int D = static_cast<int>(static_cast<unsigned>(t.day()));
      // The same date one year back; 29 February goes back to the last day of February.
      chr::year_month_day back = t - chr::years{1};
      // Subtracting a year keeps month and day, so 29 February 2024 becomes 29 February 2023. ok()
      // rejects that date, and the fallback gives 28 February 2023.
      chr::sys_days anchor = back.ok() ? chr::sys_days{back}
                                       : chr::sys_days{chr::year_month_day_last{
                                             back.year(), chr::month_day_last{back.month()}}};
      for (int wd = 0; wd < 7; ++wd) {
        SCOPED_TRACE(testing::Message() << Y << "-" << M << "-" << D << " weekday " << wd);
        build(Y, M, D, wd);
        // The window after the anchor holds 365 or 366 days. As 365 is 52 * 7 + 1, a weekday
        // occurs 52 or 53 times in it. This also keeps the slot accesses below within the filled
        // part.
        ASSERT_GE(calendar.slotCount, 52);
        ASSERT_LE(calendar.slotCount, 53);

        // First slot: the earliest issue day after the anchor.
        chr::sys_days first = anchor + chr::days{1};
        while (chr::weekday{first}.c_encoding() != static_cast<unsigned>(wd)) first += chr::days{1};
        ASSERT_EQ(slotDate(calendar.slots[0]), first);

        for (int i = 0; i < calendar.slotCount; ++i) {
          const IssueSlot& s = calendar.slots[i];
          chr::sys_days sd = slotDate(s);
          // Steps of exactly seven days rule out gaps, duplicates and a wrong order.
          ASSERT_EQ(sd, first + chr::days{7 * i}) << "slot " << i;
          ASSERT_EQ(weekdayOf(s.yearOffset + 1992, s.month, s.day), wd);
          chr::year_month_day sy{sd};
          // Counts from 1 January of the slot's own year, which can be the year before today's.
          ASSERT_EQ(s.dayNumber, (sd - chr::sys_days{sy.year() / 1 / 1}).count() + 1);
          // Building fills in dates alone; the file fields must still have their defaults.
          ASSERT_FALSE(s.hasList || s.hasDiff || s.packedLetter);
          ASSERT_EQ(s.diffSource, DiffSource::kNone);
        }
        // Last slot: the latest issue day not after today.
        chr::sys_days last = slotDate(calendar.slots[calendar.slotCount - 1]);
        ASSERT_LE(last, today);
        // Together with the check above, this leaves one possible date: another week would pass
        // today.
        ASSERT_GT(last + chr::days{7}, today);
      }
    }
  }
}

TEST_F(CalendarTest, TodayIsTheIssueDay) {
  build(2026, 12, 18, 5);  // a Friday
  const IssueSlot& last = calendar.slots[calendar.slotCount - 1];
  EXPECT_EQ(last.day, 18);
  EXPECT_EQ(last.month, 12);
  // 334 days precede December in a common year, and 334 + 18 is 352.
  EXPECT_EQ(last.dayNumber, 352);
  EXPECT_EQ(calendar.ageText(calendar.slotCount - 1), "up-to-date");
}

TEST_F(CalendarTest, YearChangeRestartsDayNumbers) {
  build(2025, 1, 10, 5);  // Fridays: ..., 27 Dec 2024 (362), 3 Jan 2025 (3), 10 Jan 2025 (10)
  int n = calendar.slotCount;
  // 2024 has 366 days, and 27 December is four days before its end: 362.
  EXPECT_EQ(calendar.slots[n - 3].dayNumber, 362);
  EXPECT_EQ(calendar.slots[n - 3].yearOffset, 2024 - 1992);
  EXPECT_EQ(calendar.slots[n - 2].dayNumber, 3);
  EXPECT_EQ(calendar.slots[n - 1].dayNumber, 10);
}

TEST_F(CalendarTest, LeapDayIsASlotOnlyInALeapYear) {
  build(2024, 3, 5, 4);  // 29 Feb 2024 is a Thursday
  // The Thursday after 29 February is 7 March, later than today, so the leap day is the newest
  // slot. Its number is 31 + 29 = 60.
  const IssueSlot& s = calendar.slots[calendar.slotCount - 1];
  EXPECT_EQ(s.month, 2);
  EXPECT_EQ(s.day, 29);
  EXPECT_EQ(s.dayNumber, 60);
}

TEST_F(CalendarTest, TodayIsLeapDay) {
  // 1 March 2023 was a Wednesday: the first candidate after 29 February 2024 one year back.
  build(2024, 2, 29, 3);
  EXPECT_EQ(calendar.slots[0].day, 1);
  EXPECT_EQ(calendar.slots[0].month, 3);
  EXPECT_EQ(calendar.slots[0].yearOffset, 2023 - 1992);
  // 31 + 28 + 1 is 60, the same number that 29 February has in a leap year.
  EXPECT_EQ(calendar.slots[0].dayNumber, 60);
}

TEST_F(CalendarTest, YearOffsetHoldsTheWholeRange) {
  build(2247, 12, 31, 2);
  const IssueSlot& s = calendar.slots[calendar.slotCount - 1];
  EXPECT_EQ(s.yearOffset + 1992, 2247);
  // One year back is 5 January 1992, and the first Wednesday after it is 8 January 1992, so the
  // oldest slot has offset 0, the lower end of the range.
  build(1993, 1, 5, 3);
  EXPECT_EQ(calendar.slots[0].yearOffset, 0);
}

TEST_F(CalendarTest, AgeTexts) {
  build(2025, 6, 13, 5);
  int newest = calendar.slotCount - 1;
  const struct {
    int k;
    const char* text;
  } cases[] = {{0, "up-to-date"}, {1, "week old"},    {2, "two weeks old"}, {3, "three weeks old"},
               {4, "month old"},  {5, "5 weeks old"}, {10, "10 weeks old"}, {51, "51 weeks old"}};
  // k counts weeks back from the newest slot. Today is a Friday here, so there are 53 slots and
  // even k = 51 stays a valid index.
  for (const auto& c : cases) EXPECT_EQ(calendar.ageText(newest - c.k), c.text) << c.k;
}

TEST_F(CalendarTest, IssueNames) {
  build(2025, 1, 10, 5);
  int n = calendar.slotCount;
  EXPECT_EQ(calendar.issueName("NODEDIFF", n - 2), "NODEDIFF.003");
  EXPECT_EQ(calendar.issueName("NODELIST", n - 1), "NODELIST.010");
  EXPECT_EQ(calendar.issueName("NODELIST", n - 3), "NODELIST.362");
  // No truncation of a longer base on this host.
  EXPECT_EQ(calendar.issueName("VERYLONGBASENAME", n - 1), "VERYLONGBASENAME.010");
}

}  // namespace
}  // namespace vostrand
