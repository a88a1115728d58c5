/*
 * Condenses the state a run leaves into a record of its newest list before and after.
 */
#include "run/outcome.h"

#include "calendar/calendar.h"
#include "platform/names.h"
#include "run/run.h"

namespace vostrand {

RunOutcome outcomeOf(const RunState& run, ExitCode code) {
  RunOutcome out;
  out.code = code;
  out.findings = run.findings;
  out.weekday = run.plan.weekday;
  const IssueCalendar& calendar = run.calendar;
  const int newest = run.plan.newestSlot;
  // Without a usable newest slot the list fields keep their defaults, while code, findings and
  // weekday are already set.
  if (newest < 0 || newest >= calendar.slotCount) return out;
  const IssueSlot& slot = calendar.slots[newest];
  out.listBefore = basePart(resolveName(calendar.issueName(run.settings.listBase, newest)));
  out.listDate = Date{slot.yearOffset + 1992, slot.month, slot.day};
  // Slots count issues: newest 20 and list 17 give 3.
  out.weeksBefore = calendar.newest() - newest;
  out.listAfter = out.listBefore;
  out.weeksAfter = out.weeksBefore;
  const int target = run.plan.targetSlot;
  // Unless a new list was written, the after fields repeat the before ones.
  if (wroteNewList(code) && target >= 0 && target < calendar.slotCount) {
    out.listAfter = basePart(resolveName(calendar.issueName(run.settings.listBase, target)));
    out.weeksAfter = calendar.newest() - target;
  }
  return out;
}

}  // namespace vostrand
