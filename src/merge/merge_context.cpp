#include "merge/merge_context.h"

#include <cstdio>
#include <cstring>

#include "listio/linefile.h"
#include "platform/memory.h"
#include "platform/output.h"
#include "run/settings.h"

namespace vostrand {

MergeContext mergeContext;

void setLevelName(int level, const std::string& name) {
  if (level < 0) {
    mergeContext.outputName = name;
  } else if (level < MergeContext::kLevels) {
    mergeContext.levels[level].name = name;
  }
}

int64_t readDecimal(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int64_t v = 0;
  constexpr int64_t kCeiling = INT64_MAX / 10 - 10;
  for (; *s >= '0' && *s <= '9'; ++s) {
    if (v < kCeiling) v = v * 10 + (*s - '0');
  }
  return negative ? -v : v;
}

ReadOutcome readLevelLine(int level) {
  MergeContext& mc = mergeContext;
  if (level == 0 && mc.placeholderCount > 0) {
    --mc.placeholderCount;
    mc.currentLine = ";";
    mc.currentLength = 1;
    return ReadOutcome::kLine;
  }
  MergeLevel& lv = mc.levels[level];
  ++lv.lineNumber;
  const char* s = lfReadLine(lv.file);
  if (!s) {
    // A failed read is no end of the data: at the top level it would pass for the end of
    // the chain and a cut-off file for a complete one.
    const bool failed = lv.file->eofOrError == kReadFailed;
    std::snprintf(mc.errorText, sizeof mc.errorText,
                  failed ? "read error at line %llu" : "premature EOF at line %llu",
                  static_cast<unsigned long long>(lv.lineNumber));
    return failed ? ReadOutcome::kRefused : ReadOutcome::kEnd;
  }
  size_t len = std::strlen(s);
  if (len >= 256) {
    std::snprintf(mc.errorText, sizeof mc.errorText, "too long line %llu",
                  static_cast<unsigned long long>(lv.lineNumber));
    return ReadOutcome::kRefused;
  }
  mc.currentLine = s;
  mc.currentLength = static_cast<uint32_t>(len);
  if (settings.ftsCheck) {
    for (size_t i = 0; i < len; ++i) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c < 32 || c > 126) {
        say("Illegal char at pos %u, line %llu of %s", static_cast<unsigned>(i),
            static_cast<unsigned long long>(lv.lineNumber), lv.name.c_str());
        break;
      }
    }
  }
  if (level == 0 && s[0] == ';' && s[1] == '`') {
    // A cut marker: its own place and count - 1 placeholders, each a lone comment line.
    mc.cutSeen = true;
    settings.crcCheck = 0;
    int64_t n = readDecimal(s + 2);
    mc.placeholderCount = n > 0 ? n - 1 : 0;
    mc.currentLine = ";";
    mc.currentLength = 1;
  }
  return ReadOutcome::kLine;
}

void releaseSavedHeads() {
  for (MergeLevel& lv : mergeContext.levels) {
    memRelease(lv.savedHead);
    lv.savedHead = nullptr;
  }
}

void resetLevels() {
  releaseSavedHeads();
  for (MergeLevel& lv : mergeContext.levels) {
    lv.pending = 0;
    lv.lineNumber = 0;
    lv.crcComputed = 0;
    lv.crcExpected = 0;
    lv.headCommentSeen = false;
    lv.headLineProduced = false;
  }
}

}  // namespace vostrand
