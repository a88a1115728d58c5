#include "merge/apply_pass.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "listio/linefile.h"
#include "listio/report_text.h"
#include "merge/merge.h"
#include "merge/merge_context.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "run/settings.h"

namespace vostrand {

namespace {

MergeContext& mc = mergeContext;

constexpr int kEsc = 27;
constexpr char kEndByte[] = "\x1a";

/// Terminal key polling for the length of a pass, restored on every way out.
struct KeysScope {
  KeysScope() { keysBegin(); }
  ~KeysScope() { keysEnd(); }
};

void closeLevel(int j) {
  lfClose(mc.levels[j].file);
  mc.levels[j].file = nullptr;
}

void closeLevels() {
  for (int j = 0; j < MergeContext::kLevels; ++j)
    if (mc.levels[j].file) closeLevel(j);
}

/// The name the new list ends up under: an existing file of that name in any letter case is
/// replaced; otherwise the name takes the letter case of the old list on disk.
std::string finalName() {
  const std::string& out = mc.outputName;
  std::string existing = resolveName(out);
  if (env().fileSize(existing) >= 0) return existing;
  std::string old = basePart(resolveName(mc.levels[0].name));
  return dirPart(out) + followCase(basePart(out), old);
}

/// A hidden name in the folder of the new list, not yet taken, for writing it before it is
/// complete.
std::string tempName(const std::string& final) {
  static unsigned counter = 0;
  std::string t;
  do {
    t = dirPart(final) + "." + basePart(final) + "." + std::to_string(::getpid()) + "." +
        std::to_string(++counter);
  } while (env().fileSize(t) >= 0);
  return t;
}

/// The decimal number after the first comma of a line, at the profile's width; 0 without one.
uint64_t numberAfterComma(const char* s) {
  const char* comma = std::strchr(s, ',');
  return comma ? wrapUnsigned(readDecimal(comma + 1)) : 0;
}

/// What -o keeps of the list being written, and the run of lines left out so far.
class Selection {
 public:
  Selection() : cutting_(cutList.pairCount > 0) {}

  bool cutting() const { return cutting_; }

  void zoneLine(uint64_t number) {
    if (!cutting_) return;
    int i = 0;
    while (i < cutList.pairCount && zoneOf(i) < number) ++i;
    if (i < cutList.pairCount && zoneOf(i) == number) {
      rangeBegin_ = i;
      while (i < cutList.pairCount && zoneOf(i) == number) ++i;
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
  static uint64_t zoneOf(int i) { return wrapUnsigned(cutList.pairs[i].zone); }
  bool inRange(uint64_t number) const {
    for (int i = rangeBegin_; i < rangeEnd_; ++i)
      if (wrapUnsigned(cutList.pairs[i].net) == number) return true;
    return false;
  }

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

  void show(uint64_t zone, uint64_t region, uint64_t net) {
    if (!consoleAvailable()) return;  // nothing to draw on: spare the formatting
    uint64_t pos = static_cast<uint64_t>(std::max<int64_t>(lfTell(old_), 0));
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

/// Writes the line that stands for a run of left-out lines: a lone ";" for one line (unless
/// the count is forced), a cut marker otherwise.
int writeRun(LineFile* out, uint64_t skipped, bool forceCount) {
  if (skipped == 1 && !forceCount) return lfWriteLine(out, ";");
  char marker[32];
  std::snprintf(marker, sizeof marker, ";%c%llu", 96, static_cast<unsigned long long>(skipped));
  return lfWriteLine(out, marker);
}

}  // namespace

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

int applyPass(int diffCount) {
  KeysScope keys;
  std::time_t started = env().now();
  mc.cutSeen = false;
  mc.placeholderCount = 0;
  mc.topLevel = diffCount;

  const bool fromFree = profile().sizesFromFreeMemory;
  BufferPlan plan = planBuffers(
      fromFree, fromFree ? memFreeBytes() : int64_t{settings.bufferKB} * 1024, diffCount);
  if (plan.announce) say("Using %u buffers of %s each\n", plan.shares, sizeText(plan.shownBytes));
  if (plan.tooLow) {
    say("Too low memory\n");
    return 0;
  }

  uint64_t inputBytes = 0;
  for (int j = 0; j <= diffCount; ++j) {
    MergeLevel& lv = mc.levels[j];
    lv.file = lfOpen(lv.name, j == 0 ? plan.oldBlocks : plan.diffBlocks);
    if (!lv.file) {
      say("Can't open %s\n", lv.name.c_str());
      closeLevels();
      return j;
    }
    inputBytes += static_cast<uint64_t>(std::max<int64_t>(lfLength(lv.file), 0));
  }

  // The new list is written under a hidden name and takes its own name only when complete.
  const std::string target = finalName();
  std::string temp = tempName(target);
  LineFile* out = lfCreateNew(temp, -plan.newBlocks);
  if (!out) {
    say("Can't create new NODELIST\n");
    closeLevel(diffCount);
    temp = tempName(target);
    out = lfCreateNew(temp, -plan.newBlocks);
    closeLevels();
    if (!out) return 0;
    // It failed only for want of a file handle: a shorter chain needs one less.
    lfClose(out);
    env().remove(temp);
    return diffCount;
  }

  mergeBegin();
  LineFile* old = mc.levels[0].file;
  Progress progress(old, static_cast<uint64_t>(std::max<int64_t>(lfLength(old), 0)));
  Selection sel;
  const bool cutting = sel.cutting();
  uint64_t produced = 0;
  uint64_t skipped = 0;
  uint64_t zone = 0, region = 0, net = 0;
  bool writeFailed = false;
  int r;
  for (;;) {
    r = mergeLine(diffCount);
    if (r != 0) break;
    ++produced;
    if (pendingSignal()) break;
    if ((produced & 1023) == 0 && pollKey() == kEsc) break;
    const char* s = mc.currentLine;
    if (s[0] == ';' && produced == 1) {
      // The head line of the new list is always written as it is.
    } else {
      if (s[0] == ';' && (cutting || mc.cutSeen)) {
        // Placeholders of a marker that is copied on are taken together.
        const uint64_t more = mergeTakePlaceholders();
        produced += more;
        skipped += 1 + more;
        continue;
      }
      bool structural = false;
      if (mc.currentLength >= 3) {
        unsigned sum = (static_cast<unsigned char>(s[0]) + static_cast<unsigned char>(s[2])) & 0xFF;
        if (sum == 200 || sum == 185 || sum == 187) {
          if (s[0] == 'Z' || s[0] == 'R' || s[0] == 'H') {
            structural = true;
            uint64_t number = numberAfterComma(s);
            if (s[0] == 'Z') {
              zone = region = net = number;
              sel.zoneLine(number);
            } else if (s[0] == 'R') {
              region = net = number;
              sel.regionLine(number);
            } else {
              net = number;
              sel.hostLine(number);
            }
          }
          progress.show(zone, region, net);
        }
      }
      if (!structural && !sel.keeps()) {
        ++skipped;
        continue;
      }
      if (skipped > 0) {
        if (writeRun(out, skipped, false) < 0) {
          writeFailed = true;
          break;
        }
        skipped = 0;
      }
    }
    if (lfWriteLine(out, s, mc.currentLength) < 0) {
      writeFailed = true;
      break;
    }
  }
  if (skipped > 0 && !writeFailed && r > 0 && writeRun(out, skipped, true) < 0) writeFailed = true;

  toConsole("\r");
  const uint64_t written = static_cast<uint64_t>(lfTell(out));
  say("%s written - ", sizeText(static_cast<uint32_t>(written)));
  releaseSavedHeads();
  int endByte = lfWrite(out, kEndByte);
  int closed = lfClose(out);

  int result = 0;
  bool discard = true;
  if (endByte < 0 || writeFailed || closed < 0) {
    say("write error (disk full?)");
  } else if (r == 0) {
    say("cancelled");
  } else if (r < 0) {
    int j = -r - 1;
    say("%s in %s", mc.errorText, mc.levels[j].name.c_str());
    result = j;
  } else if (env().rename(temp, target) != 0) {
    say("write error (disk full?)");
  } else {
    discard = false;
    std::time_t now = env().now();
    unsigned secs = now > started ? static_cast<unsigned>(now - started) : 0;
    sayDuration("ok (%u\")\n", "ok (%u'%02u\")\n", secs);
    if (secs > 3) {
      say("Write speed: %s/sec\n", sizeText(static_cast<uint32_t>(written / secs)));
      say("Total speed: %s/sec\n", sizeText(static_cast<uint32_t>((inputBytes + written) / secs)));
    }
    result = -1;
  }
  if (discard) {
    env().remove(temp);
    say(", %s discarded\n", mc.outputName.c_str());
  }
  closeLevels();
  return result;
}

}  // namespace vostrand
