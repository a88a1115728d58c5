// Finding lists and difference files, reporting ages, and assembling the chain.
#pragma once

#include <string>

namespace vostrand {

struct RunState;

/// The day number 1..366 spelt by the three-digit extension of a name `base`.nnn (any letter
/// case), or 0 when it has none: how lists and unpacked difference files are told.
unsigned dayExtension(const std::string& name, const std::string& base);

/// Plans the update: fills the run's calendar and plan and names the merge levels of the
/// chain, or ends the run when there is nothing to do.
void planUpdate(RunState& run);

}  // namespace vostrand
