// Everything one run owns: its settings, the calendar of issues, the plan and the merge's
// levels. The program entry makes one and hands it to each step.
#pragma once

#include "calendar/calendar.h"
#include "merge/merge_context.h"
#include "run/outcome.h"
#include "run/settings.h"

namespace vostrand {

/// What planning found, for the unpacking and the passes that follow.
struct UpdatePlan {
  int weekday = -1;            ///< the weekday of the lists, -1 before the first is read
  int newestSlot = -1;         ///< slot of the newest list found
  int chainLength = 0;         ///< difference files in the chain after the newest list
  bool moreToProcess = false;  ///< the chain stopped at the limit of files open at once
  int targetSlot = -1;         ///< slot of the list the last pass wrote
};

struct RunState {
  RunSettings settings;
  IssueCalendar calendar;  ///< built when the first list is probed
  UpdatePlan plan;
  MergeContext merge;  ///< the level names planning sets, and the passes' state
  RunFindings findings;
};

}  // namespace vostrand
