// Finding lists and difference files, reporting ages, and assembling the chain.
#pragma once

#include <string>

namespace vostrand {

struct RunState;

/// Probes every list of the current folder, builds the run's calendar from their weekday and
/// notes the newest in the run's plan. Returns the newest list's name (as the calendar gives
/// it, in upper case; the file may differ in case), or ends the run as planning does: no
/// list, or a bad one.
std::string findNewestList(RunState& run);

/// The day number 1..366 spelt by the three-digit extension of a name `base`.nnn (any letter
/// case), or 0 when it has none: how lists and unpacked difference files are told.
unsigned dayExtension(const std::string& name, const std::string& base);

/// The two digits 0..99 of the extension of a packed file's name `base`.Lnn (a letter and
/// two digits, any letter case), or -1 when it has none.
int packedDigits(const std::string& name, const std::string& base);

/// Plans the update: fills the run's calendar and plan and names the merge levels of the
/// chain, or ends the run when there is nothing to do.
void planUpdate(RunState& run);

}  // namespace vostrand
