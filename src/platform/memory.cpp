#include "platform/memory.h"

#include "platform/dos_machine.h"
#include "platform/env.h"
#include "platform/profile.h"

namespace vostrand {

// The 16-bit build takes its buffers from conventional memory, as blocks of the memory chain
// behind the program; the 32-bit build from the host's heap.

void* memAllocate(size_t n) {
  if (!profile().sizesFromFreeMemory) return env().allocate(n);
  return dosMachine().arena.allocateBytes(n);
}

void memRelease(void* p) {
  if (!p) return;
  // Decided by where the block lies, so that a block outlives a change of profile.
  if (dosMemoryRelease(p)) return;
  env().release(p);
}

int64_t memFreeBytes() {
  if (!profile().sizesFromFreeMemory) return INT64_MAX;
  return static_cast<int64_t>(dosMachine().arena.largestFree()) *
         static_cast<int64_t>(DosArena::kParagraph);
}

}  // namespace vostrand
