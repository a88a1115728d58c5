// Finding lists and difference files, reporting ages, and assembling the chain.
#pragma once

namespace vostrand {

/// What planning found, for the unpacking and the passes that follow.
struct UpdatePlan {
  int weekday = -1;            ///< the weekday of the lists, -1 before the first is read
  int newestSlot = -1;         ///< slot of the newest list found
  int chainLength = 0;         ///< difference files in the chain after the newest list
  bool moreToProcess = false;  ///< the chain stopped at the limit of files open at once
};

extern UpdatePlan plan;

/// Plans the update, or ends the run when there is nothing to do.
void planUpdate();

}  // namespace vostrand
