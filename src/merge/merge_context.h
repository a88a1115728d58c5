// The merge's shared state: one record per level, and the line source of each level.
#pragma once

#include <cstdint>
#include <string>

#include "listio/linefile.h"
#include "listio/text_scan.h"

namespace vostrand {

/// The longest line a pass takes from a list or a difference file; a longer one ends the
/// pass ("too long line").
constexpr uint32_t kMaxLineLength = 255;

struct MergeLevel {
  std::string name;
  LineFilePtr file;     ///< open during a pass
  int64_t pending = 0;  ///< >0 lines to copy, <0 lines to add, 0 read a command
  uint64_t lineNumber = 0;
  uint32_t crcComputed = 0;
  uint32_t crcExpected = 0;
  bool headCommentSeen = false;
  bool headLineProduced = false;
  char* savedHead = nullptr;  ///< kMaxLineLength + 1 characters, allocated on first use
};

enum class ReadOutcome { kLine, kEnd, kRefused };

/// The levels of a pass (the old list and the difference files), the line in flight and
/// the reason of the last failure. The run owns one; its level names persist between
/// passes, everything else belongs to the pass.
struct MergeContext {
  static constexpr int kLevels = 16;
  MergeLevel levels[kLevels];
  int topLevel = 0;
  std::string outputName;
  const char* currentLine = "";
  uint32_t currentLength = 0;
  std::string errorText;
  int64_t placeholderCount = 0;
  bool cutSeen = false;   ///< a cut marker was read from the old list in this pass
  bool crcCheck = true;   ///< this pass verifies CRCs; a cut marker turns it off
  bool ftsCheck = false;  ///< report characters outside the printable range

  MergeContext() = default;
  MergeContext(const MergeContext&) = delete;
  MergeContext& operator=(const MergeContext&) = delete;
  ~MergeContext() { releaseSavedHeads(); }

  /// Names a level (a negative level names the output); ignored for levels of 16 or more.
  /// Names have no length limit on this host.
  void setLevelName(int level, const std::string& name);
  /// The next physical line of a level, with cut markers expanded at level 0.
  ReadOutcome readLevelLine(int level);
  /// Clears the per-pass state of every level (counters, flags, CRCs, saved heads); names
  /// and open files stay.
  void resetLevels();
  /// Frees the saved head comments of every level.
  void releaseSavedHeads();
  /// Closes every level's file.
  void closeLevels();
};

}  // namespace vostrand
