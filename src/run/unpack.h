// Unpacking the packed difference file of one issue during planning.
#pragma once

namespace vostrand {

/// Unpacks the packed difference file of calendar slot s into the current folder and checks
/// its weekday against the plan's; on success the slot has the unpacked file. Prints one
/// report line; false when unpacking failed (a partial or wrong member is deleted).
bool unpackSlot(int s);

}  // namespace vostrand
