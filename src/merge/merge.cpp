#include "merge/merge.h"

#include <cstdio>
#include <cstring>

#include "listio/crc16.h"
#include "merge/merge_context.h"
#include "platform/memory.h"
#include "run/settings.h"

namespace vostrand {

namespace {

MergeContext& mc = mergeContext;

int failAt(int k) { return -(k + 1); }

/// A line of level k is accounted: it enters the level's CRC, and the count left in the
/// current command is stored.
inline void account(MergeLevel& lv, int64_t n) {
  if (settings.crcCheck) {
    uint16_t c = static_cast<uint16_t>(lv.crcComputed);
    c = crc16Update(mc.currentLine, mc.currentLength, c);
    c = crc16Update("\r\n", 2, c);
    lv.crcComputed = c;
  }
  lv.pending = n;
}

/// The next line of an add block (n is the negated count left, already raised by one).
int addLine(int k, int64_t n) {
  MergeLevel& lv = mc.levels[k];
  if (readLevelLine(k) != ReadOutcome::kLine) return failAt(k);
  if (lv.headLineProduced) {
    account(lv, n);
    return 0;
  }
  // The first added line is the level's head line: it carries the CRC of what follows.
  lv.headLineProduced = true;
  lv.crcComputed = 0;
  const char* s = mc.currentLine;
  uint32_t len = mc.currentLength;
  if (len < 5 || !allDigits(s + len - 5, 5)) {
    std::snprintf(mc.errorText, sizeof mc.errorText, "illegal head line");
    return failAt(k);
  }
  uint32_t v = 0;
  for (uint32_t i = len - 5; i < len; ++i) v = v * 10 + static_cast<uint32_t>(s[i] - '0');
  lv.crcExpected = v;
  lv.pending = n;
  return 0;
}

/// The end of the top level's file: the chain is complete when the top CRC matches;
/// otherwise the level above the highest matching one is blamed.
int chainEnd(int k) {
  if (!settings.crcCheck) return k + 1;
  int i = k;
  while (i > 0 && mc.levels[i].crcComputed != mc.levels[i].crcExpected) --i;
  if (i == k) return k + 1;
  std::snprintf(mc.errorText, sizeof mc.errorText, "CRC failed");
  return failAt(i + 1);
}

}  // namespace

void mergeBegin() { resetLevels(); }

int mergeLine(int k) {
  if (k == 0) return readLevelLine(0) == ReadOutcome::kLine ? 0 : failAt(0);
  MergeLevel& lv = mc.levels[k];
  int64_t n = lv.pending;
  if (n > 0) {
    int r = mergeLine(k - 1);
    if (r) return r;
    account(lv, n - 1);
    return 0;
  }
  if (n < 0) return addLine(k, n + 1);

  bool armed = false;  // the head check, for this request only
  for (;;) {
    ReadOutcome o = readLevelLine(k);
    if (o == ReadOutcome::kRefused) return failAt(k);
    if (o == ReadOutcome::kEnd) return k == mc.topLevel ? chainEnd(k) : failAt(k);
    const char* s = mc.currentLine;
    if (s[0] == ';') {
      if (lv.headCommentSeen) continue;
      lv.headCommentSeen = true;
      if (!lv.savedHead) lv.savedHead = static_cast<char*>(memAllocate(256));
      if (lv.savedHead) {
        std::memcpy(lv.savedHead, s, mc.currentLength + 1);
        armed = true;
      }
      continue;
    }
    char cmd = s[0];
    int64_t count = (cmd == 'A' || cmd == 'C' || cmd == 'D') ? readDecimal(s + 1) : 0;
    if (count < 1) {
      std::snprintf(mc.errorText, sizeof mc.errorText, "invalid line %llu",
                    static_cast<unsigned long long>(lv.lineNumber));
      return failAt(k);
    }
    if (cmd == 'A') return addLine(k, -count + 1);
    if (cmd == 'C') {
      int r = mergeLine(k - 1);
      if (r) return r;
      account(lv, count - 1);
      return 0;
    }
    if (armed) {
      int r = mergeLine(k - 1);
      if (r) return r;
      if (std::strcmp(mc.currentLine, lv.savedHead) != 0) {
        std::snprintf(mc.errorText, sizeof mc.errorText, "head line mismatch");
        return failAt(k);
      }
      --count;
    }
    for (; count > 0; --count) {
      int r = mergeLine(k - 1);
      if (r) return r;
    }
  }
}

}  // namespace vostrand
