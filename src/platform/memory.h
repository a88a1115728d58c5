// Heap memory of the program's buffers, as the profile provides it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vostrand {

/// Memory for line-file buffers and merge buffers; nullptr when it cannot be had.
void* memAllocate(size_t n);
void memRelease(void* p);
/// What the heap can still give, in bytes (the 16-bit build sizes its buffers from it).
int64_t memFreeBytes();

}  // namespace vostrand
