// One attempt to write the new list from the old list and a chain of difference files.
#pragma once

namespace vostrand {

/// -1 written (and verified); 0 nothing can be retried; j >= 1 level j is to blame.
int applyPass(int diffCount);

}  // namespace vostrand
