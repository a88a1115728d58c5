// Unpacking the packed difference file of one issue during planning.
#pragma once

#include <string>

namespace vostrand {

struct CommandResult;
struct IssueSlot;
struct RunState;
struct RunSettings;
struct UnpackLimits;

/// Why an unpacker's command failed, beyond its status: a limit, a signal, or a command
/// processor that did not start ("" when there is nothing to add).
std::string unpackFailureCause(const CommandResult& done, const UnpackLimits& limits);

/// The packed difference file of a slot: diffDir + diffBase + "." + the packed file's
/// letter and the last two digits of the day number.
std::string packedName(const RunSettings& settings, const IssueSlot& slot);

/// Unpacks the packed difference file of calendar slot s into the current folder and checks
/// its weekday against the plan's; on success the slot has the unpacked file. Prints one
/// report line; false when unpacking failed (a partial or wrong member is deleted).
bool unpackSlot(RunState& run, int s);

}  // namespace vostrand
