// The recursive merge that applies every difference file of the chain at once.
#pragma once

#include <cstdint>

namespace vostrand {

/// 0: a line of level k is in currentLine; k + 1 at the top level: the chain is complete;
/// -(j + 1): failure at level j, errorText says why.
int mergeLine(int k);

/// After a placeholder line of a cut marker that the top level copies straight from the old
/// list: takes the following placeholders of the marker at once, as if mergeLine had handed
/// out each of them. The count taken; 0 where lines must come one at a time.
uint64_t mergeTakePlaceholders();

/// Starts a merge over levels whose files are open: clears every level's state (resetLevels)
/// and the merge's own bookkeeping.
void mergeBegin();

}  // namespace vostrand
