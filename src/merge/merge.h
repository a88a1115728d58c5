// The recursive merge that applies every difference file of the chain at once.
#pragma once

namespace vostrand {

/// 0: a line of level k is in currentLine; k + 1 at the top level: the chain is complete;
/// -(j + 1): failure at level j, errorText says why.
int mergeLine(int k);

/// Starts a merge over levels whose files are open: clears every level's state (resetLevels)
/// and the merge's own bookkeeping.
void mergeBegin();

}  // namespace vostrand
