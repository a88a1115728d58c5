// One attempt to write the new list from the old list and a chain of difference files.
#pragma once

#include <cstdint>

namespace vostrand {

/// -1 written (and verified); 0 nothing can be retried; j >= 1 level j is to blame.
int applyPass(int diffCount);

/// How one pass divides its buffer memory, in 512-byte blocks.
struct BufferPlan {
  unsigned shares = 0;      ///< the count shown in the line on buffers: diffCount + 4
  bool announce = false;    ///< the line on buffers is printed
  uint32_t shownBytes = 0;  ///< the size the line on buffers shows
  bool tooLow = false;      ///< too little memory: the pass does not start
  int oldBlocks = 0;        ///< the old list
  int newBlocks = 0;        ///< the new list
  int diffBlocks = 0;       ///< each difference file
};

/// The sizing rule of a pass. fromFreeMemory false: `memory` is the -m budget in bytes,
/// shared among diffCount + 4 less 10240 each; true: `memory` is what the heap can still
/// give, shared among diffCount + 5 less 2048 each, at most 120 blocks a file.
BufferPlan planBuffers(bool fromFreeMemory, int64_t memory, int diffCount);

}  // namespace vostrand
