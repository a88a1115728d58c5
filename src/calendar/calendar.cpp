#include "calendar/calendar.h"
// placeholder
namespace vostrand {
IssueCalendar calendar;
const char* const weekdayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const monthNames[13] = {"", "January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"};
int isLeapYear(int) { return 0; }
int weekdayOf(int, int, int) { return 0; }
int dayOfYear(int, int, int) { return 0; }
void buildCalendar(int) {}
void resetCalendar() { calendar = IssueCalendar{}; }
const char* ageText(int) { return ""; }
const char* issueName(const std::string&, int) { return ""; }
}  // namespace vostrand
