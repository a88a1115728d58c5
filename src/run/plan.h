// Finding lists and difference files, reporting ages, and assembling the chain.
#pragma once

namespace vostrand {

struct RunState;

/// Plans the update: fills the run's calendar and plan and names the merge levels of the
/// chain, or ends the run when there is nothing to do.
void planUpdate(RunState& run);

}  // namespace vostrand
