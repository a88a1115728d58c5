#include "merge/merge.h"

#include <algorithm>
#include <cstring>

#include "listio/crc16.h"
#include "listio/text_scan.h"
#include "merge/crc_fold.h"
#include "platform/memory.h"
#include "platform/output.h"

namespace vostrand {

// Level CRCs are kept lazily. Every line that some level accounts is fed once into one
// stream S, in the order the lines come into being, and the register of S is noted at line
// boundaries. A level accounts runs of lines that lie back to back in S (a copy command
// hands on a run of lines of the level below); such a run is noted by its ends only and
// folded into the level's CRC when the run breaks, with CRC(X || R) = shift(CRC(X), |R|) ^
// CRC(R) and CRC(R) = P(end) ^ shift(P(start), |R|), where P is the register of S and shift
// appends zero bytes. The result is the CRC the level would get by feeding every line.
//
// Lines that come straight from one source level through a chain of copying levels up to
// the top form a batch: while every level between is copying, a line of the source is a
// line of the top, and the per-level counts and CRC runs are settled once for the batch.

Merge::Merge(MergeContext& mc, const PassOptions& options)
    : mc_(mc), blocks_(!options.ftsCheck && options.cutList.pairCount == 0) {
  mc_.resetLevels();
  mc_.crcCheck = options.crcCheck;
  mc_.ftsCheck = options.ftsCheck;
}

MergeResult Merge::fail(int k, const char* text) {
  mc_.errorText = text;
  return MergeResult::failedAt(k);
}

void Merge::flushStaging() {
  if (staging_.fill == 0) return;
  stream_.crc = crcContinue(staging_.bytes, staging_.fill, stream_.crc);
  staging_.fill = 0;
}

void Merge::foldRun(int k) {
  Run& run = runs_[k];
  if (!run.open) return;
  MergeLevel& lv = mc_.levels[k];
  uint16_t c = static_cast<uint16_t>(lv.crcComputed) ^ run.crcStart;
  lv.crcComputed = crcShift(c, run.end - run.start) ^ run.crcEnd;
  run.open = false;
}

/// A line of level k is accounted: it enters the level's CRC, and the count left in the
/// current command is stored.
inline void Merge::account(int k, int64_t n) {
  mc_.levels[k].pending = n;
  if (!mc_.crcCheck) return;
  if (!stream_.lineIn) {
    flushStaging();
    stream_.lineIn = true;
    stream_.lineStart = stream_.length;
    stream_.crcBefore = stream_.crc;
    stream_.crc = crcLine(mc_.currentLine, mc_.currentLength, stream_.crc);
    stream_.length += mc_.currentLength + 2;
  }
  Run& run = runs_[k];
  if (!run.open || run.end != stream_.lineStart) {
    foldRun(k);
    run.open = true;
    run.start = stream_.lineStart;
    run.crcStart = stream_.crcBefore;
  }
  run.end = stream_.length;
  run.crcEnd = stream_.crc;
}

/// The next line of an add block (n is the negated count left, already raised by one).
MergeResult Merge::addLine(int k, int64_t n) {
  MergeLevel& lv = mc_.levels[k];
  if (mc_.readLevelLine(k) != ReadOutcome::kLine) return MergeResult::failedAt(k);
  stream_.lineIn = false;
  if (lv.headLineProduced) {
    account(k, n);
    return MergeResult::line();
  }
  // The first added line is the level's head line: it carries the CRC of what follows.
  lv.headLineProduced = true;
  lv.crcComputed = 0;
  runs_[k].open = false;
  if (!headLineCrc(mc_.currentLine, mc_.currentLength, lv.crcExpected))
    return fail(k, "illegal head line");
  lv.pending = n;
  return MergeResult::line();
}

/// The end of the top level's file: the chain is complete when the top CRC matches;
/// otherwise the level above the highest matching one is blamed.
MergeResult Merge::chainEnd(int k) {
  if (!mc_.crcCheck) return MergeResult::complete();
  for (int j = 1; j <= k; ++j) foldRun(j);
  int i = k;
  while (i > 0 && mc_.levels[i].crcComputed != mc_.levels[i].crcExpected) --i;
  if (i == k) return MergeResult::complete();
  return fail(i + 1, "CRC failed");
}

/// Brings the counts and CRC runs of the levels of the batch up to date.
void Merge::settleBatch() {
  for (int i = batch_.source + 1; i <= batch_.top; ++i) mc_.levels[i].pending -= batch_.done;
  if (batch_.source > 0) mc_.levels[batch_.source].pending += batch_.done;
  batch_.done = 0;
  flushStaging();
  for (int i = std::max(batch_.source, 1); i <= batch_.top; ++i) {
    runs_[i].end = stream_.length;
    runs_[i].crcEnd = stream_.crc;
  }
}

/// After a line of the top level: starts a batch when the levels allow it.
void Merge::planBatch(int top) {
  int j = top;
  int64_t m = INT64_MAX;
  while (j > 0 && mc_.levels[j].pending > 0) m = std::min(m, mc_.levels[j--].pending);
  if (j > 0) {
    const MergeLevel& src = mc_.levels[j];
    if (src.pending >= 0 || !src.headLineProduced) return;
    m = std::min(m, -src.pending);
  }
  if (m < 2) return;
  batch_.source = j;
  batch_.top = top;
  batch_.remaining = m;
  batch_.done = 0;
  if (!mc_.crcCheck) return;
  flushStaging();
  // Every level of the batch accounts every line of it: each gets a run that ends where S
  // ends now, and all the runs grow with S.
  for (int i = std::max(j, 1); i <= top; ++i) {
    Run& run = runs_[i];
    if (!run.open || run.end != stream_.length) {
      foldRun(i);
      run.open = true;
      run.start = run.end = stream_.length;
      run.crcStart = run.crcEnd = stream_.crc;
    }
  }
}

MergeResult Merge::batchLine() {
  if (mc_.readLevelLine(batch_.source) != ReadOutcome::kLine)
    return MergeResult::failedAt(batch_.source);
  if (mc_.crcCheck) {
    size_t len = mc_.currentLength;
    if (staging_.fill + len + 2 > Staging::kSize) flushStaging();
    char* to = staging_.bytes + staging_.fill;
    std::memcpy(to, mc_.currentLine, len);
    to[len] = '\r';
    to[len + 1] = '\n';
    staging_.fill += len + 2;
    stream_.length += len + 2;
  }
  stream_.lineIn = true;
  ++batch_.done;
  if (--batch_.remaining == 0) settleBatch();
  return MergeResult::line();
}

/// Takes the next lines of the batch from its source's buffer at once, as long as they need
/// nothing that readLevelLine does line by line: no cut marker or placeholder of a cut list,
/// no overlong line, no NUL, CR LF line ends (so their bytes are those S and the new list
/// get).
bool Merge::batchBlock(LineBlock& block) {
  if (!blocks_ || mc_.cutSeen || mc_.placeholderCount > 0) return false;
  MergeLevel& src = mc_.levels[batch_.source];
  const uint32_t most = static_cast<uint32_t>(std::min<int64_t>(batch_.remaining, 1 << 30));
  const uint32_t n = lfTakeLines(src.file.get(), most, kMaxLineLength, batch_.source == 0,
                                 block.data, block.bytes);
  if (n == 0) return false;
  block.lines = n;
  block.fromOldList = batch_.source == 0;
  src.lineNumber += n;
  if (mc_.crcCheck) {
    flushStaging();
    stream_.crc = crcContinue(block.data, block.bytes, stream_.crc);
    stream_.length += block.bytes;
  }
  stream_.lineIn = true;
  batch_.done += n;
  batch_.remaining -= n;
  if (batch_.remaining == 0) settleBatch();
  return true;
}

MergeResult Merge::step(int k) {
  if (k == 0) {
    if (mc_.readLevelLine(0) != ReadOutcome::kLine) return MergeResult::failedAt(0);
    stream_.lineIn = false;
    return MergeResult::line();
  }
  MergeLevel& lv = mc_.levels[k];
  int64_t n = lv.pending;
  if (n > 0) {
    MergeResult r = step(k - 1);
    if (!r.isLine()) return r;
    account(k, n - 1);
    return r;
  }
  if (n < 0) return addLine(k, n + 1);

  bool armed = false;  // the head check, for this request only
  for (;;) {
    ReadOutcome o = mc_.readLevelLine(k);
    if (o == ReadOutcome::kRefused) return MergeResult::failedAt(k);
    if (o == ReadOutcome::kEnd) return k == mc_.topLevel ? chainEnd(k) : MergeResult::failedAt(k);
    const char* s = mc_.currentLine;
    if (s[0] == ';') {
      if (lv.headCommentSeen) continue;
      lv.headCommentSeen = true;
      if (!lv.savedHead) lv.savedHead = static_cast<char*>(memAllocate(kMaxLineLength + 1));
      if (lv.savedHead) {
        std::memcpy(lv.savedHead, s, mc_.currentLength + 1);
        armed = true;
      }
      continue;
    }
    char cmd = s[0];
    int64_t count = (cmd == 'A' || cmd == 'C' || cmd == 'D') ? readDecimal(s + 1) : 0;
    if (count < 1) {
      mc_.errorText =
          formatText("invalid line %llu", static_cast<unsigned long long>(lv.lineNumber));
      return MergeResult::failedAt(k);
    }
    if (cmd == 'A') return addLine(k, -count + 1);
    if (cmd == 'C') {
      MergeResult r = step(k - 1);
      if (!r.isLine()) return r;
      account(k, count - 1);
      return r;
    }
    if (armed) {
      MergeResult r = step(k - 1);
      if (!r.isLine()) return r;
      if (std::strcmp(mc_.currentLine, lv.savedHead) != 0) return fail(k, "head line mismatch");
      --count;
    }
    while (count > 0) {
      // Placeholders of a cut marker in the old list are deleted all at once: a count in
      // the billions would otherwise be stepped through line by line.
      if (k == 1 && mc_.placeholderCount > 0) {
        int64_t m = std::min(count, mc_.placeholderCount);
        mc_.placeholderCount -= m;
        count -= m;
        continue;
      }
      MergeResult r = step(k - 1);
      if (!r.isLine()) return r;
      --count;
    }
  }
}

uint64_t Merge::takePlaceholders() {
  // Only inside a batch from the old list, whose placeholders are what its next lines are;
  // a cut list is never CRC-checked, so the stream of S needs no bytes. The batch keeps its
  // last line, so that it ends the usual way.
  if (batch_.source != 0 || batch_.remaining < 2 || mc_.placeholderCount <= 0 || mc_.crcCheck)
    return 0;
  const int64_t n = std::min(batch_.remaining - 1, mc_.placeholderCount);
  mc_.placeholderCount -= n;
  batch_.remaining -= n;
  batch_.done += n;
  mc_.currentLine = ";";
  mc_.currentLength = 1;
  return static_cast<uint64_t>(n);
}

MergeResult Merge::lines(LineBlock& block) {
  const int k = mc_.topLevel;
  if (k != 0 && batch_.remaining > 0 && batchBlock(block)) return MergeResult::line();
  block = LineBlock{nullptr, 0, 1, false};
  return line(k);
}

MergeResult Merge::line(int k) {
  if (k != mc_.topLevel || k == 0) return step(k);
  if (batch_.remaining > 0) return batchLine();
  MergeResult r = step(k);
  if (r.isLine()) planBatch(k);
  return r;
}

}  // namespace vostrand
