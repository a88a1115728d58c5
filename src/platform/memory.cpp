#include "platform/memory.h"

#include <cstdlib>

#include "platform/env.h"
#include "platform/profile.h"

namespace vostrand {

namespace {

// The 16-bit build works within conventional memory: a fixed budget of 640 KB, less what
// the program itself occupies.
constexpr int64_t kConventionalBytes = 640 * 1024 - 96 * 1024;
int64_t dosInUse = 0;

struct Header {
  size_t size;
  size_t pad;
};

}  // namespace

void* memAllocate(size_t n) {
  if (!profile().sizesFromFreeMemory) return env().allocate(n);
  if (static_cast<int64_t>(n + sizeof(Header)) > kConventionalBytes - dosInUse) return nullptr;
  auto* h = static_cast<Header*>(env().allocate(n + sizeof(Header)));
  if (!h) return nullptr;
  h->size = n + sizeof(Header);
  dosInUse += static_cast<int64_t>(h->size);
  return h + 1;
}

void memRelease(void* p) {
  if (!p) return;
  if (!profile().sizesFromFreeMemory) return env().release(p);
  auto* h = static_cast<Header*>(p) - 1;
  dosInUse -= static_cast<int64_t>(h->size);
  env().release(h);
}

int64_t memFreeBytes() {
  if (!profile().sizesFromFreeMemory) return INT64_MAX;
  return kConventionalBytes - dosInUse;
}

}  // namespace vostrand
