#include "merge/merge_context.h"

#include "listio/text_scan.h"
#include "platform/memory.h"
#include "platform/output.h"

namespace vostrand {

void MergeContext::setLevelName(int level, const std::string& name) {
  if (level < 0) {
    outputName = name;
  } else if (level < kLevels) {
    levels[level].name = name;
  }
}

ReadOutcome MergeContext::readLevelLine(int level) {
  if (level == 0 && placeholderCount > 0) {
    --placeholderCount;
    currentLine = ";";
    currentLength = 1;
    return ReadOutcome::kLine;
  }
  MergeLevel& lv = levels[level];
  ++lv.lineNumber;
  uint32_t len = 0;
  const char* s = lfReadLine(lv.file.get(), len);
  if (!s) {
    // A failed read is no end of the data: at the top level it would pass for the end of
    // the chain and a cut-off file for a complete one.
    const bool failed = lv.file->eofOrError == kReadFailed;
    errorText = formatText(failed ? "read error at line %llu" : "premature EOF at line %llu",
                           static_cast<unsigned long long>(lv.lineNumber));
    return failed ? ReadOutcome::kRefused : ReadOutcome::kEnd;
  }
  if (len > kMaxLineLength) {
    errorText = formatText("too long line %llu", static_cast<unsigned long long>(lv.lineNumber));
    return ReadOutcome::kRefused;
  }
  currentLine = s;
  currentLength = len;
  if (ftsCheck) {
    long pos = firstUnprintable(s, len);
    if (pos >= 0)
      say("Illegal char at pos %u, line %llu of %s", static_cast<unsigned>(pos),
          static_cast<unsigned long long>(lv.lineNumber), lv.name.c_str());
  }
  if (level == 0 && s[0] == ';' && s[1] == kCutMarkerChar) {
    // A cut marker: its own place and count - 1 placeholders, each a lone comment line. A
    // cut list's CRC is not the full list's, so nothing is verified from here on.
    cutSeen = true;
    crcCheck = false;
    int64_t n = readDecimal(s + 2);
    placeholderCount = n > 0 ? n - 1 : 0;
    currentLine = ";";
    currentLength = 1;
  }
  return ReadOutcome::kLine;
}

void MergeContext::releaseSavedHeads() {
  for (MergeLevel& lv : levels) {
    memRelease(lv.savedHead);
    lv.savedHead = nullptr;
  }
}

void MergeContext::resetLevels() {
  releaseSavedHeads();
  for (MergeLevel& lv : levels) {
    lv.pending = 0;
    lv.lineNumber = 0;
    lv.crcComputed = 0;
    lv.crcExpected = 0;
    lv.headCommentSeen = false;
    lv.headLineProduced = false;
  }
}

void MergeContext::closeLevels() {
  for (MergeLevel& lv : levels) lv.file.reset();
}

}  // namespace vostrand
