#include "merge/apply_pass.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "listio/linefile.h"
#include "listio/report_text.h"
#include "listio/text_scan.h"
#include "merge/merge.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/profile.h"

namespace vostrand {

namespace {

constexpr int kEsc = 27;
/// The keyboard is asked for Esc once every so many lines of the new list.
constexpr uint64_t kPollLines = 1024;
constexpr char kEndByte[] = "\x1a";

/// Terminal key polling for the length of a pass, restored on every way out.
struct KeysScope {
  KeysScope() { keysBegin(); }
  ~KeysScope() { keysEnd(); }
};

/// The letters at positions 0 and 2 of a St. Louis keyword, added modulo 256.
constexpr unsigned letterSum(const char* keyword) {
  return (static_cast<unsigned char>(keyword[0]) + static_cast<unsigned char>(keyword[2])) & 0xFF;
}

/// A line whose first and third characters add up like those of Zone, Region or Host. Other
/// lines match too (Down has the sum of Host): each redraws the progress line, and only those
/// that begin with Z, R or H are Zone, Region and Host lines.
bool hasKeywordLetterSum(const char* s, uint32_t len) {
  if (len < 3) return false;
  const unsigned sum = letterSum(s);
  return sum == letterSum("Zone") || sum == letterSum("Region") || sum == letterSum("Host");
}

/// The decimal number after the first comma of a line, at the profile's width; 0 without one.
uint64_t numberAfterComma(const char* s) {
  const char* comma = std::strchr(s, ',');
  return comma ? wrapUnsigned(readDecimal(comma + 1)) : 0;
}

/// What -o keeps of the list being written.
class Selection {
 public:
  explicit Selection(const CutList& cuts) : cuts_(cuts), cutting_(cuts.pairCount > 0) {}

  bool cutting() const { return cutting_; }

  void zoneLine(uint64_t number) {
    if (!cutting_) return;
    int i = 0;
    while (i < cuts_.pairCount && zoneOf(i) < number) ++i;
    if (i < cuts_.pairCount && zoneOf(i) == number) {
      rangeBegin_ = i;
      while (i < cuts_.pairCount && zoneOf(i) == number) ++i;
      rangeEnd_ = i;
      zoneSelected_ = true;
    } else {
      zoneSelected_ = false;
    }
    keepAll_ = regionSelected_ = netSelected_ = false;
    regionLine(number);
  }

  void regionLine(uint64_t number) {
    if (!cutting_ || !zoneSelected_ || keepAll_) return;
    regionSelected_ = inRange(number);
    netSelected_ = false;
  }

  void hostLine(uint64_t number) {
    if (!cutting_ || !zoneSelected_ || keepAll_ || regionSelected_) return;
    netSelected_ = inRange(number);
  }

  /// An ordinary line is written (with -o, only inside a chosen part).
  bool keeps() const { return !cutting_ || keepAll_ || regionSelected_ || netSelected_; }

 private:
  uint64_t zoneOf(int i) const { return wrapUnsigned(cuts_.pairs[i].zone); }
  bool inRange(uint64_t number) const {
    for (int i = rangeBegin_; i < rangeEnd_; ++i)
      if (wrapUnsigned(cuts_.pairs[i].net) == number) return true;
    return false;
  }

  const CutList& cuts_;
  bool cutting_;
  bool keepAll_ = true;
  bool zoneSelected_ = false;
  bool regionSelected_ = false;
  bool netSelected_ = false;
  int rangeBegin_ = 0;
  int rangeEnd_ = 0;
};

/// The progress line on the console: percentage of the old list read, zone:region/net.
class Progress {
 public:
  Progress(const LineFile* old, uint64_t listSize) : old_(old), listSize_(listSize) {}

  /// `behind`: bytes the old list has been read past the line shown (a block read ahead).
  void show(uint64_t zone, uint64_t region, uint64_t net, int64_t behind = 0) {
    if (!consoleAvailable()) return;  // nothing to draw on: spare the formatting
    uint64_t pos = static_cast<uint64_t>(std::max<int64_t>(lfTell(old_) - behind, 0));
    unsigned pct = listSize_ ? static_cast<unsigned>(pos * 100 / listSize_) : 0;
    char text[96];
    int w = std::snprintf(
        text, sizeof text, "\r%02u%% - %llu:%llu/%llu", pct, static_cast<unsigned long long>(zone),
        static_cast<unsigned long long>(region), static_cast<unsigned long long>(net));
    w = std::min<int>(w, sizeof text - 1);
    int pad = width_ > w ? width_ - w : 0;
    toConsole("%s%*s", text, pad, "");
    width_ = w;
  }

 private:
  const LineFile* old_;
  uint64_t listSize_;
  int width_ = 0;
};

/// The new list as it is written: which lines -o keeps, the run of lines left out so far
/// (written as one cut marker when it closes), the progress line, and the cancel key.
class ListWriter {
 public:
  ListWriter(LineFile* out, const LineFile* old, const CutList& cuts)
      : out_(out),
        selection_(cuts),
        progress_(old, static_cast<uint64_t>(std::max<int64_t>(lfLength(old), 0))) {}

  /// Writes every line the merge produces at the top level. The merge's last result: a line
  /// result means the pass was cancelled (Esc or a signal) or a write failed.
  MergeResult writeAll(Merge& merge, MergeContext& mc) {
    MergeResult r;
    LineBlock block;
    for (;;) {
      r = merge.lines(block);
      if (!r.isLine()) break;
      produced_ += block.lines;
      if (pendingSignal()) break;
      if (produced_ >= nextPoll_) {
        // Every 1024 lines; a block of lines, or the placeholders of a marker taken together,
        // may step past a multiple of 1024, and the key is asked for at the first line beyond.
        nextPoll_ = (produced_ / kPollLines + 1) * kPollLines;
        if (pollKey() == kEsc) break;
      }
      if (!(block.data ? takeBlock(block) : take(merge, mc))) break;
    }
    // A run left out at the very end gets its count even when it is one line long.
    if (skipped_ > 0 && !writeFailed_ && r.kind == MergeResult::Kind::kComplete &&
        writeRun(true) < 0)
      writeFailed_ = true;
    return r;
  }

  bool writeFailed() const { return writeFailed_; }

 private:
  /// Handles the line now in currentLine; false when writing failed.
  bool take(Merge& merge, const MergeContext& mc) {
    const char* s = mc.currentLine;
    // The head line of the new list is always written as it is.
    if (!(s[0] == ';' && produced_ == 1)) {
      if (s[0] == ';' && (selection_.cutting() || mc.cutSeen)) {
        // Placeholders of a marker that is copied on are taken together.
        const uint64_t more = merge.takePlaceholders();
        produced_ += more;
        skipped_ += 1 + more;
        return true;
      }
      const bool structural = noteStructure(s, mc.currentLength);
      if (!structural && !selection_.keeps()) {
        ++skipped_;
        return true;
      }
      if (skipped_ > 0) {
        if (writeRun(false) < 0) return fail();
        skipped_ = 0;
      }
    }
    if (lfWriteLine(out_, s, mc.currentLength) < 0) return fail();
    return true;
  }

  /// Handles a block of whole lines, which come only where nothing is cut: each is written as
  /// it stands, and only the progress line looks at them one by one.
  bool takeBlock(const LineBlock& block) {
    if (consoleAvailable()) {
      const char* s = block.data;
      const char* end = block.data + block.bytes;
      while (s < end) {
        const char* lf = static_cast<const char*>(std::memchr(s, '\n', end - s));
        const uint32_t len = static_cast<uint32_t>(lf - 1 - s);
        if (hasKeywordLetterSum(s, len)) {
          // The line as a text of its own, and the old list's position just behind it.
          char text[kMaxLineLength + 1];
          std::memcpy(text, s, len);
          text[len] = '\0';
          noteStructure(text, len, block.fromOldList ? end - (lf + 1) : 0);
        }
        s = lf + 1;
      }
    }
    if (skipped_ > 0) {
      if (writeRun(false) < 0) return fail();
      skipped_ = 0;
    }
    if (lfWriteBytes(out_, block.data, block.bytes) < 0) return fail();
    return true;
  }

  /// Follows Zone, Region and Host lines (selection and progress); true for one of them.
  bool noteStructure(const char* s, uint32_t len, int64_t behind = 0) {
    if (!hasKeywordLetterSum(s, len)) return false;
    bool structural = s[0] == 'Z' || s[0] == 'R' || s[0] == 'H';
    if (structural) {
      uint64_t number = numberAfterComma(s);
      if (s[0] == 'Z') {
        zone_ = region_ = net_ = number;
        selection_.zoneLine(number);
      } else if (s[0] == 'R') {
        region_ = net_ = number;
        selection_.regionLine(number);
      } else {
        net_ = number;
        selection_.hostLine(number);
      }
    }
    progress_.show(zone_, region_, net_, behind);
    return structural;
  }

  /// Writes the line that stands for the run of left-out lines: a lone ";" for one line
  /// (unless the count is forced), a cut marker otherwise.
  int writeRun(bool forceCount) {
    if (skipped_ == 1 && !forceCount) return lfWriteLine(out_, ";");
    char marker[32];
    std::snprintf(marker, sizeof marker, ";%c%llu", kCutMarkerChar,
                  static_cast<unsigned long long>(skipped_));
    return lfWriteLine(out_, marker);
  }

  bool fail() {
    writeFailed_ = true;
    return false;
  }

  LineFile* out_;
  Selection selection_;
  Progress progress_;
  uint64_t produced_ = 0;
  uint64_t nextPoll_ = kPollLines;  ///< the keyboard is asked when produced_ reaches it
  uint64_t skipped_ = 0;
  uint64_t zone_ = 0, region_ = 0, net_ = 0;
  bool writeFailed_ = false;
};

/// Sizes the buffers of the pass by the profile's rule and announces them.
BufferPlan sizeBuffers(int diffCount, int32_t bufferKB) {
  const bool fromFree = profile().sizesFromFreeMemory;
  BufferPlan plan =
      planBuffers(fromFree, fromFree ? memFreeBytes() : int64_t{bufferKB} * 1024, diffCount);
  if (plan.announce)
    say("Using %u buffers of %s each\n", plan.shares, sizeText(plan.shownBytes).c_str());
  if (plan.tooLow) say("Too low memory\n");
  return plan;
}

/// Opens levels 0..diffCount and sums their lengths; the level that cannot be opened, or -1.
int openLevels(MergeContext& mc, int diffCount, const BufferPlan& plan, uint64_t& inputBytes) {
  inputBytes = 0;
  for (int j = 0; j <= diffCount; ++j) {
    MergeLevel& lv = mc.levels[j];
    lv.file = lfOpen(lv.name, j == 0 ? plan.oldBlocks : plan.diffBlocks);
    if (!lv.file) {
      say("Can't open %s\n", lv.name.c_str());
      mc.closeLevels();
      return j;
    }
    inputBytes += static_cast<uint64_t>(std::max<int64_t>(lfLength(lv.file.get()), 0));
  }
  return -1;
}

/// The new list under a hidden name in its folder, created exclusively.
struct NewFile {
  std::string target;  ///< the name it takes when complete
  std::string temp;
  LineFilePtr file;
};

/// Creates the new list. When that fails twice, nothing can be retried; when it succeeds
/// only once the top level's file is closed, it failed for want of a handle, which a
/// shorter chain has to spare.
bool createNewFile(MergeContext& mc, int diffCount, const BufferPlan& plan, NewFile& out,
                   PassResult& failure) {
  out.target = newListName(mc);
  out.temp = tempName(out.target);
  out.file = lfCreateNew(out.temp, -plan.newBlocks);
  if (out.file) return true;
  const int error = errno;
  say("Can't create new NODELIST\n");
  sayCause(causeText("can't create " + out.temp, error));
  mc.levels[diffCount].file.reset();
  out.temp = tempName(out.target);
  LineFilePtr again = lfCreateNew(out.temp, -plan.newBlocks);
  mc.closeLevels();
  if (!again) {
    failure = PassResult::giveUp();
    return false;
  }
  lfClose(std::move(again));
  env().remove(out.temp);
  failure = PassResult::blame(diffCount);
  return false;
}

/// Ends the new file after the write loop: its size, the end byte, the close; then the
/// outcome (the rename into place on success) and the discard of the file on any failure.
PassResult finishPass(MergeContext& mc, NewFile& out, const ListWriter& writer, MergeResult r,
                      uint64_t inputBytes, std::time_t started) {
  toConsole("\r");
  const uint64_t written = static_cast<uint64_t>(lfTell(out.file.get()));
  say("%s written - ", sizeText(static_cast<uint32_t>(written)).c_str());
  mc.releaseSavedHeads();
  int endByte = lfWrite(out.file.get(), kEndByte);
  WriteFailure failure;
  int closed = lfClose(std::move(out.file), &failure);

  PassResult result = PassResult::giveUp();
  bool discard = true;
  // Why the list could not be written or take its name, after the line that says so.
  std::string cause;
  if (endByte < 0 || writer.writeFailed() || closed < 0) {
    say("write error (disk full?)");
    cause =
        causeText(std::string("can't ") + (failure.step ? failure.step : "write") + " " + out.temp,
                  failure.error);
  } else if (r.isLine()) {
    say("cancelled");
  } else if (r.kind == MergeResult::Kind::kFailed) {
    say("%s in %s", mc.errorText.c_str(), mc.levels[r.level].name.c_str());
    result = PassResult::blame(r.level);
  } else if (const FileKind there = env().kindOf(out.target);
             there != FileKind::kMissing && there != FileKind::kRegular) {
    // Only an ordinary file is ever replaced.
    say("write error (disk full?)");
    cause = out.target + " is " + kindText(there);
  } else if (env().rename(out.temp, out.target) != 0) {
    say("write error (disk full?)");
    cause = causeText("can't rename " + out.temp + " to " + out.target, errno);
  } else {
    discard = false;
    std::time_t now = env().now();
    unsigned secs = now > started ? static_cast<unsigned>(now - started) : 0;
    sayDuration("ok (%u\")\n", "ok (%u'%02u\")\n", secs);
    if (secs > 3) {
      say("Write speed: %s/sec\n", sizeText(static_cast<uint32_t>(written / secs)).c_str());
      say("Total speed: %s/sec\n",
          sizeText(static_cast<uint32_t>((inputBytes + written) / secs)).c_str());
    }
    result = PassResult::written();
  }
  if (discard) {
    const bool removed = env().remove(out.temp) == 0;
    const int error = errno;
    say(", %s discarded\n", mc.outputName.c_str());
    sayCause(cause);
    if (!removed) sayCause(causeText("can't delete " + out.temp, error));
  }
  return result;
}

}  // namespace

std::string newListName(const MergeContext& mc) {
  const std::string& out = mc.outputName;
  std::string existing = resolveName(out);
  if (env().fileSize(existing) >= 0) return existing;
  std::string old = basePart(resolveName(mc.levels[0].name));
  return dirPart(out) + followCase(basePart(out), old);
}

std::string tempName(const std::string& final) {
  std::string t;
  for (unsigned n = 1;; ++n) {
    t = dirPart(final) + "." + basePart(final) + "." + std::to_string(::getpid()) + "." +
        std::to_string(n);
    if (env().kindOf(t) == FileKind::kMissing) return t;
  }
}

BufferPlan planBuffers(bool fromFreeMemory, int64_t memory, int diffCount) {
  BufferPlan p;
  p.shares = static_cast<unsigned>(diffCount + 4);
  if (!fromFreeMemory) {
    int64_t share = memory / (diffCount + 4) - 10240;
    p.announce = true;
    p.shownBytes = share > 0 ? static_cast<uint32_t>(share) : 0;
    if (share < 2048) {
      p.tooLow = true;
      return p;
    }
    int64_t blocks = share / 512;
    p.diffBlocks = static_cast<int>(blocks);
    p.oldBlocks = p.newBlocks = static_cast<int>(2 * blocks);
    return p;
  }
  int64_t share = static_cast<int32_t>(memory / (diffCount + 5) - 2048);
  if (share < 2048) {
    p.tooLow = true;
    return p;
  }
  int blocks = static_cast<int>(std::min<int64_t>(share / 512, 120));
  p.announce = true;
  p.shownBytes = static_cast<uint32_t>(blocks) * 512;
  p.diffBlocks = blocks;
  p.oldBlocks = std::min(2 * blocks, 120);
  p.newBlocks = std::min(2 * p.oldBlocks, 120);
  return p;
}

PassResult applyPass(MergeContext& mc, int diffCount, const PassOptions& options) {
  KeysScope keys;
  const std::time_t started = env().now();
  mc.cutSeen = false;
  mc.placeholderCount = 0;
  mc.topLevel = diffCount;

  const BufferPlan plan = sizeBuffers(diffCount, options.bufferKB);
  if (plan.tooLow) return PassResult::giveUp();
  uint64_t inputBytes = 0;
  const int unopened = openLevels(mc, diffCount, plan, inputBytes);
  if (unopened >= 0) return PassResult::blame(unopened);
  // The new list is written under a hidden name and takes its own name only when complete.
  NewFile out;
  PassResult failure;
  if (!createNewFile(mc, diffCount, plan, out, failure)) return failure;

  Merge merge(mc, options);
  ListWriter writer(out.file.get(), mc.levels[0].file.get(), options.cutList);
  const MergeResult r = writer.writeAll(merge, mc);
  PassResult result = finishPass(mc, out, writer, r, inputBytes, started);
  result.cutSeen = mc.cutSeen;
  mc.closeLevels();
  return result;
}

}  // namespace vostrand
