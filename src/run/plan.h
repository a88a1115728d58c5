// Finding lists and difference files, reporting ages, and assembling the chain.
#pragma once

namespace vostrand {

struct UpdatePlan {
  int weekday = -1;
  int newestSlot = -1;
  int chainLength = 0;
  int stopSlot = 0;
  int endSlot = 0;
  bool moreToProcess = false;
  int freeHandles = 0;
};

extern UpdatePlan plan;

/// Plans the update, or ends the run when there is nothing to do.
void planUpdate();
/// How many files can still be opened, at most 60.
int countFreeHandles();

}  // namespace vostrand
