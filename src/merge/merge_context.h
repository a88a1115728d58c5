// The merge's shared state: one record per level, and the line source of each level.
#pragma once

#include <cstdint>
#include <string>

namespace vostrand {

struct LineFile;

struct MergeLevel {
  std::string name;
  LineFile* file = nullptr;
  int64_t pending = 0;  ///< >0 lines to copy, <0 lines to add, 0 read a command
  uint64_t lineNumber = 0;
  uint32_t crcComputed = 0;
  uint32_t crcExpected = 0;
  bool headCommentSeen = false;
  bool headLineProduced = false;
  char* savedHead = nullptr;  ///< 256 characters, allocated on first use
};

struct MergeContext {
  static constexpr int kLevels = 16;
  MergeLevel levels[kLevels];
  int topLevel = 0;
  std::string outputName;
  const char* currentLine = "";
  uint32_t currentLength = 0;
  char errorText[80] = {};
  int64_t placeholderCount = 0;
  bool cutSeen = false;
};

extern MergeContext mergeContext;

enum class ReadOutcome { kLine, kEnd, kRefused };

/// Names a level (a negative level names the output); ignored for levels of 16 or more.
/// Names have no length limit on this host.
void setLevelName(int level, const std::string& name);
/// The next physical line of a level, with cut markers expanded at level 0.
ReadOutcome readLevelLine(int level);

/// Clears the per-pass state of every level (counters, flags, CRCs, saved heads); names and
/// open files stay.
void resetLevels();
/// Frees the saved head comments of every level.
void releaseSavedHeads();

/// The ordinary decimal rule: leading blanks and one sign skipped, digits up to the first
/// other character, none gives 0. Saturates instead of overflowing.
int64_t readDecimal(const char* s);

}  // namespace vostrand
