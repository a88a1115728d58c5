// What the run tells an application pass: its switches and the zones and nets to keep.
#pragma once

#include <cstdint>

namespace vostrand {

/// One zone:net pair of -o; values have the profile's width.
struct CutPair {
  int64_t zone = 0;
  int64_t net = 0;
};

/// Up to 16 pairs, sorted by zone, then net, compared unsigned at the profile's width.
struct CutList {
  static constexpr int kCapacity = 16;
  int32_t pairCount = 0;
  CutPair pairs[kCapacity];
};

/// The settings one pass works with, passed down by value.
struct PassOptions {
  bool crcCheck = true;     ///< verify every level's CRC (off with -s, -o or a cut list)
  bool ftsCheck = false;    ///< -f: report characters outside the printable range
  int32_t bufferKB = 1024;  ///< -m: memory for the pass's buffers (32-bit build)
  CutList cutList;          ///< -o: the zones and nets a cut list keeps
};

}  // namespace vostrand
