// The recursive merge that applies every difference file of the chain at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "merge/merge_context.h"
#include "merge/pass_options.h"

namespace vostrand {

/// What one request to a level of the merge gave.
struct MergeResult {
  enum class Kind : uint8_t {
    kLine,      ///< a line of the level is in currentLine
    kComplete,  ///< the top level's file has ended: the chain is complete (and verified)
    kFailed,    ///< the merge failed; `level` is to blame and errorText says why
  };
  Kind kind = Kind::kLine;
  int level = 0;

  static MergeResult line() { return {}; }
  static MergeResult complete() { return {Kind::kComplete, 0}; }
  static MergeResult failedAt(int level) { return {Kind::kFailed, level}; }
  bool isLine() const { return kind == Kind::kLine; }
};

/// Lines that the top level hands on together: `lines` whole lines, `bytes` long with their
/// CR LF line ends, at `data`, just as they stand in the file they come from; or, when data
/// is nullptr, the one line in currentLine.
struct LineBlock {
  const char* data = nullptr;
  uint32_t bytes = 0;
  uint32_t lines = 0;
  bool fromOldList = false;  ///< the lines come from the old list's buffer
};

/// One merge over the levels of a MergeContext whose files are open: the per-level state is
/// in the context, the bookkeeping of the lazily kept level CRCs and of batched copy runs
/// here.
class Merge {
 public:
  /// Starts a merge: clears every level's state and takes the pass's CRC and FTS switches.
  Merge(MergeContext& mc, const PassOptions& options);
  Merge(const Merge&) = delete;
  Merge& operator=(const Merge&) = delete;

  /// The next line of level k (the top level for every request but the merge's own).
  MergeResult line(int k);
  /// The next lines of the top level: a block of them where a batch comes straight from a
  /// file, otherwise one line as line() gives it.
  MergeResult lines(LineBlock& block);

  /// After a placeholder line of a cut marker that the top level copies straight from the
  /// old list: takes the following placeholders of the marker at once, as if line had handed
  /// out each of them. The count taken; 0 where lines must come one at a time.
  uint64_t takePlaceholders();

 private:
  /// The stream S of every accounted line: its length, its register, and where the line
  /// now in flight lies in it.
  struct Stream {
    uint64_t length = 0;
    uint16_t crc = 0;
    bool lineIn = false;  ///< the current line has been fed
    uint64_t lineStart = 0;
    uint16_t crcBefore = 0;  ///< register at lineStart
  };
  /// Lines of a batch wait here to be fed into S together, which is much faster than one at
  /// a time; the register of S is valid only after flushStaging.
  struct Staging {
    static constexpr size_t kSize = 16384;
    size_t fill = 0;
    char bytes[kSize];
  };
  /// The run of S that a level has accounted and not yet folded into its CRC.
  struct Run {
    bool open = false;
    uint64_t start = 0, end = 0;
    uint16_t crcStart = 0, crcEnd = 0;
  };
  /// Lines that come straight from one source level through a chain of copying levels up
  /// to the top.
  struct Batch {
    int source = 0;  ///< 0, or a level in the middle of an add block
    int top = 0;
    int64_t remaining = 0;
    int64_t done = 0;
  };

  MergeResult step(int k);
  MergeResult addLine(int k, int64_t n);
  MergeResult chainEnd(int k);
  MergeResult batchLine();
  bool batchBlock(LineBlock& block);
  void account(int k, int64_t n);
  void foldRun(int k);
  void flushStaging();
  void settleBatch();
  void planBatch(int top);
  MergeResult fail(int k, const char* text);

  MergeContext& mc_;
  bool blocks_;  ///< lines may pass in blocks: no -f report and no -o cut looks at each
  Stream stream_;
  Staging staging_;
  Run runs_[MergeContext::kLevels];
  Batch batch_;
};

}  // namespace vostrand
