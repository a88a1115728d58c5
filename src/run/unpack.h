// Unpacking the packed difference file of one issue with its external unpacker.
#pragma once

namespace vostrand {

/// Unpacks the packed difference file of calendar slot s into the current folder and probes
/// it; false (after its messages) when that fails.
bool unpackSlot(int s);

}  // namespace vostrand
