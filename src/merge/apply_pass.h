// One attempt to write the new list from the old list and a chain of difference files.
#pragma once

#include <cstdint>
#include <string>

#include "merge/merge_context.h"
#include "merge/pass_options.h"

namespace vostrand {

/// What one pass gave.
struct PassResult {
  enum class Kind {
    kWritten,  ///< the new list is written (and verified when the CRC check is on)
    kGiveUp,   ///< nothing can be retried: memory, the old list, the new file, Esc, a write
    kBlame,    ///< difference file `level` is to blame; the files before it may still do
  };
  Kind kind = Kind::kGiveUp;
  int level = 0;
  bool cutSeen = false;  ///< the old list is a cut list: no later pass can verify a CRC

  static PassResult written() { return {Kind::kWritten, 0}; }
  static PassResult giveUp() { return {Kind::kGiveUp, 0}; }
  /// Level j to blame; the old list (level 0) itself leaves nothing to retry.
  static PassResult blame(int j) { return j == 0 ? giveUp() : PassResult{Kind::kBlame, j}; }
};

/// The name the new list of mc.outputName ends up under: an existing file of that name in
/// any letter case is replaced; otherwise the name takes the letter case of the old list on
/// disk.
std::string newListName(const MergeContext& mc);

/// Writes mc.outputName from levels 0..diffCount, whose names are set. Prints the pass's
/// lines; on any failure the new file is gone.
PassResult applyPass(MergeContext& mc, int diffCount, const PassOptions& options);

/// A hidden name in the folder of `final`, not yet taken, for writing a file under it
/// before it is complete and renaming it to `final` then.
std::string tempName(const std::string& final);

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
