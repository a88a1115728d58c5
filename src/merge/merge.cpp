#include "merge/merge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "listio/crc16.h"
#include "merge/crc_fold.h"
#include "merge/merge_context.h"
#include "platform/memory.h"
#include "run/settings.h"

namespace vostrand {

namespace {

MergeContext& mc = mergeContext;

int failAt(int k) { return -(k + 1); }

// Level CRCs are kept lazily. Every line that some level accounts is fed once into one
// stream S, in the order the lines come into being, and the register of S is noted at line
// boundaries. A level accounts runs of lines that lie back to back in S (a copy command
// hands on a run of lines of the level below); such a run is noted by its ends only and
// folded into the level's CRC when the run breaks, with CRC(X || R) = shift(CRC(X), |R|) ^
// CRC(R) and CRC(R) = P(end) ^ shift(P(start), |R|), where P is the register of S and shift
// appends zero bytes. The result is the CRC the level would get by feeding every line.

/// The stream S: its length, its register, and where the line now in flight lies in it.
struct Stream {
  uint64_t length = 0;
  uint16_t crc = 0;
  bool lineIn = false;  ///< the current line has been fed
  uint64_t lineStart = 0;
  uint16_t crcBefore = 0;  ///< register at lineStart
} stream;

/// Lines of a batch wait here to be fed into S together, which is much faster than one at
/// a time; the register of S is valid only after flushStaging.
struct Staging {
  static constexpr size_t kSize = 16384;
  size_t fill = 0;
  char bytes[kSize];
} staging;

void flushStaging() {
  if (staging.fill == 0) return;
  stream.crc = crcContinue(staging.bytes, staging.fill, stream.crc);
  staging.fill = 0;
}

/// The run of S that a level has accounted and not yet folded into its CRC.
struct Run {
  bool open = false;
  uint64_t start = 0, end = 0;
  uint16_t crcStart = 0, crcEnd = 0;
} runs[MergeContext::kLevels];

/// A new line is in flight: not yet part of S.
inline void newLine() { stream.lineIn = false; }

void foldRun(int k) {
  Run& run = runs[k];
  if (!run.open) return;
  MergeLevel& lv = mc.levels[k];
  uint16_t c = static_cast<uint16_t>(lv.crcComputed) ^ run.crcStart;
  lv.crcComputed = crcShift(c, run.end - run.start) ^ run.crcEnd;
  run.open = false;
}

/// A line of level k is accounted: it enters the level's CRC, and the count left in the
/// current command is stored.
inline void account(int k, int64_t n) {
  mc.levels[k].pending = n;
  if (!settings.crcCheck) return;
  if (!stream.lineIn) {
    flushStaging();
    stream.lineIn = true;
    stream.lineStart = stream.length;
    stream.crcBefore = stream.crc;
    uint16_t c = crc16Update(mc.currentLine, mc.currentLength, stream.crc);
    stream.crc = crc16Update("\r\n", 2, c);
    stream.length += mc.currentLength + 2;
  }
  Run& run = runs[k];
  if (!run.open || run.end != stream.lineStart) {
    foldRun(k);
    run.open = true;
    run.start = stream.lineStart;
    run.crcStart = stream.crcBefore;
  }
  run.end = stream.length;
  run.crcEnd = stream.crc;
}

/// The next line of an add block (n is the negated count left, already raised by one).
int addLine(int k, int64_t n) {
  MergeLevel& lv = mc.levels[k];
  if (readLevelLine(k) != ReadOutcome::kLine) return failAt(k);
  newLine();
  if (lv.headLineProduced) {
    account(k, n);
    return 0;
  }
  // The first added line is the level's head line: it carries the CRC of what follows.
  lv.headLineProduced = true;
  lv.crcComputed = 0;
  runs[k].open = false;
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
  for (int j = 1; j <= k; ++j) foldRun(j);
  int i = k;
  while (i > 0 && mc.levels[i].crcComputed != mc.levels[i].crcExpected) --i;
  if (i == k) return k + 1;
  std::snprintf(mc.errorText, sizeof mc.errorText, "CRC failed");
  return failAt(i + 1);
}

int mergeStep(int k);

/// Lines that come straight from one source level through a chain of copying levels up to
/// the top: while every level between is copying, a line of the source is a line of the
/// top, and the per-level counts and CRC runs are settled once for the whole batch.
struct Batch {
  int source = 0;  ///< 0, or a level in the middle of an add block
  int top = 0;
  int64_t remaining = 0;
  int64_t done = 0;
} batch;

/// Brings the counts and CRC runs of the levels of the batch up to date.
void settleBatch() {
  for (int i = batch.source + 1; i <= batch.top; ++i) mc.levels[i].pending -= batch.done;
  if (batch.source > 0) mc.levels[batch.source].pending += batch.done;
  batch.done = 0;
  flushStaging();
  for (int i = std::max(batch.source, 1); i <= batch.top; ++i) {
    runs[i].end = stream.length;
    runs[i].crcEnd = stream.crc;
  }
}

/// After a line of the top level: starts a batch when the levels allow it.
void planBatch(int top) {
  int j = top;
  int64_t m = INT64_MAX;
  while (j > 0 && mc.levels[j].pending > 0) m = std::min(m, mc.levels[j--].pending);
  if (j > 0) {
    const MergeLevel& src = mc.levels[j];
    if (src.pending >= 0 || !src.headLineProduced) return;
    m = std::min(m, -src.pending);
  }
  if (m < 2) return;
  batch.source = j;
  batch.top = top;
  batch.remaining = m;
  batch.done = 0;
  if (!settings.crcCheck) return;
  flushStaging();
  // Every level of the batch accounts every line of it: each gets a run that ends where S
  // ends now, and all the runs grow with S.
  for (int i = std::max(j, 1); i <= top; ++i) {
    Run& run = runs[i];
    if (!run.open || run.end != stream.length) {
      foldRun(i);
      run.open = true;
      run.start = run.end = stream.length;
      run.crcStart = run.crcEnd = stream.crc;
    }
  }
}

int batchLine() {
  if (readLevelLine(batch.source) != ReadOutcome::kLine) return failAt(batch.source);
  if (settings.crcCheck) {
    size_t len = mc.currentLength;
    if (staging.fill + len + 2 > Staging::kSize) flushStaging();
    char* to = staging.bytes + staging.fill;
    std::memcpy(to, mc.currentLine, len);
    to[len] = '\r';
    to[len + 1] = '\n';
    staging.fill += len + 2;
    stream.length += len + 2;
  }
  stream.lineIn = true;
  ++batch.done;
  if (--batch.remaining == 0) settleBatch();
  return 0;
}

int mergeStep(int k) {
  if (k == 0) {
    if (readLevelLine(0) != ReadOutcome::kLine) return failAt(0);
    newLine();
    return 0;
  }
  MergeLevel& lv = mc.levels[k];
  int64_t n = lv.pending;
  if (n > 0) {
    int r = mergeStep(k - 1);
    if (r) return r;
    account(k, n - 1);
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
      int r = mergeStep(k - 1);
      if (r) return r;
      account(k, count - 1);
      return 0;
    }
    if (armed) {
      int r = mergeStep(k - 1);
      if (r) return r;
      if (std::strcmp(mc.currentLine, lv.savedHead) != 0) {
        std::snprintf(mc.errorText, sizeof mc.errorText, "head line mismatch");
        return failAt(k);
      }
      --count;
    }
    while (count > 0) {
      // Placeholders of a cut marker in the old list are deleted all at once: a count in
      // the billions would otherwise be stepped through line by line.
      if (k == 1 && mc.placeholderCount > 0) {
        int64_t n = std::min(count, mc.placeholderCount);
        mc.placeholderCount -= n;
        count -= n;
        continue;
      }
      int r = mergeStep(k - 1);
      if (r) return r;
      --count;
    }
  }
}

}  // namespace

uint64_t mergeTakePlaceholders() {
  // Only inside a batch from the old list, whose placeholders are what its next lines are;
  // a cut list is never CRC-checked, so the stream of S needs no bytes. The batch keeps its
  // last line, so that it ends the usual way.
  if (batch.source != 0 || batch.remaining < 2 || mc.placeholderCount <= 0 || settings.crcCheck)
    return 0;
  const int64_t n = std::min(batch.remaining - 1, mc.placeholderCount);
  mc.placeholderCount -= n;
  batch.remaining -= n;
  batch.done += n;
  mc.currentLine = ";";
  mc.currentLength = 1;
  return static_cast<uint64_t>(n);
}

void mergeBegin() {
  resetLevels();
  stream = Stream{};
  staging.fill = 0;
  for (Run& run : runs) run = Run{};
  batch = Batch{};
}

int mergeLine(int k) {
  if (k != mc.topLevel || k == 0) return mergeStep(k);
  if (batch.remaining > 0) return batchLine();
  int r = mergeStep(k);
  if (r == 0) planBatch(k);
  return r;
}

}  // namespace vostrand
