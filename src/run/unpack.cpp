/*
 * Turns one calendar slot's packed difference file into an unpacked one in the current folder. The
 * packed name is built from the slot, looked up on disk and opened once; the archive kind is read
 * through that handle, and the unpacker then runs under size and time limits. Each outcome ends
 * the report line in its own way, with the cause and the unpacker's own error lines below it where
 * there are any. The slot changes only after the unpacked file's weekday agrees with the plan, so
 * planning must have read a list first.
 */
#include "run/unpack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "listio/probe.h"
#include "listio/report_text.h"
#include "platform/archive.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "platform/unpacker.h"
#include "run/run.h"

namespace vostrand {

namespace {

/// Lines of an unpacker's error stream shown, and characters of each.
constexpr int kErrorLines = 6;
constexpr size_t kErrorWidth = 160;

/// What the unpacker wrote to its error stream, after the report line: indented, at most a
/// few lines, every byte outside the printable range shown as '?' (the text may quote names
/// from the archive).
void sayUnpackerErrors(const std::string& errors) {
  // Counts the lines that had text: blank ones are skipped and use up none of the limit. Seven
  // lines with text print six and then "  ...".
  int shown = 0;
  size_t at = 0;
  while (at < errors.size()) {
    size_t end = errors.find('\n', at);
    if (end == std::string::npos) end = errors.size();
    std::string line = errors.substr(at, end - at);
    // With no final newline, end is the text's size, so this steps past it and the loop stops.
    at = end + 1;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    // The width counts from the first visible character, and trailing blanks are trimmed after the
    // cut, so a cut that falls on a space leaves none at the end.
    line = line.substr(first, kErrorWidth);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    if (shown++ == kErrorLines) {
      say("  ...\n");
      return;
    }
    say("  %s\n", line.c_str());
  }
}

/// A time limit in words: "5 minutes", "90 seconds".
std::string timeText(int seconds) {
  // Whole minutes are said as minutes: 60 gives "1 minute" and 300 "5 minutes", while 90 stays "90
  // seconds".
  if (seconds % 60 == 0) return formatText("%d minute%s", seconds / 60, seconds == 60 ? "" : "s");
  return formatText("%d second%s", seconds, seconds == 1 ? "" : "s");
}

std::string sizeLimitText(const UnpackLimits& limits) {
  return "the size limit of " + sizeText(static_cast<uint32_t>(limits.maxBytes));
}

/// Opens the packed file once, by the name found on disk; every later step reads this
/// handle. -1 after the failure is reported.
int openPacked(const std::string& packed, const std::string& found) {
  const int fd = env().openRead(found);
  if (fd >= 0) return fd;
  // Kept at once, because the printing and the kindOf call below may overwrite errno.
  const int error = errno;
  say("Cannot unpack %s\n", packed.c_str());
  const FileKind kind = env().kindOf(found);
  // A folder or other special file is named as such; for a regular or missing file the saved errno
  // tells more.
  if (kind != FileKind::kRegular && kind != FileKind::kMissing)
    sayCause(found + " is " + kindText(kind));
  else
    sayCause(causeText("can't open " + found, error));
  return -1;
}

}  // namespace

std::string unpackFailureCause(const CommandResult& done, const UnpackLimits& limits) {
  // A stop by the run itself is asked about first, so a limit is named as the cause even if the
  // command also ended by a signal.
  switch (done.stop) {
    case StopReason::kTimeLimit:
      return "stopped at the time limit of " + timeText(limits.maxSeconds);
    case StopReason::kSizeLimit:
      return "reached " + sizeLimitText(limits);
    case StopReason::kRunEnds:
      return formatText("stopped, as the run ends on signal %d", pendingSignal());
    case StopReason::kNone:
      break;
  }
  if (done.signal != 0)
    return formatText("ended by signal %d (%s)", done.signal, ::strsignal(done.signal));
  return done.cause;
}

// Day 130 with letter 'z' gives ".Z30", day 5 gives ".Z05". The hundreds are dropped, so days 30,
// 130 and 230 share one name for the same letter. Only the tail is put in upper case; folder and
// base stay as set.
std::string packedName(const RunSettings& settings, const IssueSlot& slot) {
  // Built, so upper case like every name the program prints; the file itself is found in
  // any letter case.
  std::string tail =
      formatText(".%c%02u", slot.packedLetter, static_cast<unsigned>(slot.dayNumber % 100));
  upperCase(tail);
  return settings.diffDir + settings.diffBase + tail;
}

bool unpackSlot(RunState& run, int s) {
  const RunSettings& settings = run.settings;
  IssueSlot& slot = run.calendar.slots[s];
  const std::string packed = packedName(settings, slot);
  const std::string unpacked = run.calendar.issueName(settings.diffBase, s);

  const std::string onDisk = resolveName(packed);
  const int fd = openPacked(packed, onDisk);
  if (fd < 0) return false;
  UnpackRequest request;
  request.archive = recognizeArchive(fd);
  // No usable archiver entry. The cause is added only when the signature was not recognized
  // either.
  if (request.archive.row < 0) {
    env().close(fd);
    say("Cannot unpack %s\n", packed.c_str());
    if (!request.archive.signatureMatched) sayCause("no archive of a kind this program knows");
    return false;
  }
  const ArchiverEntry& entry = profile().archivers[static_cast<size_t>(request.archive.row)];
  request.archiveFd = fd;
  // The archive goes by its name on disk, which may differ in case from the built one; the member
  // is asked for by the name the calendar gives.
  request.archiveName = basePart(onDisk);
  request.member = unpacked;
  request.limits = unpackLimits();
  // The report line begins only once the unpacker is about to run.
  request.starting = [&] { say("Un%sing %s - ", entry.kindName, packed.c_str()); };
  const UnpackResult done = unpackMember(request);
  // Closed before the outcomes are told apart, so none of the returns below leaks the handle.
  env().close(fd);

  // When the unpacker did not start, no report line was begun and a whole "Cannot unpack" line is
  // printed. The other outcomes finish the "Un...ing ... - " line that the starting callback
  // printed.
  switch (done.status) {
    case UnpackStatus::kNotStarted:
      say("Cannot unpack %s\n", packed.c_str());
      sayCause(done.command.stop == StopReason::kSizeLimit
                   ? "it is not smaller than " + sizeLimitText(request.limits)
                   : done.cause);
      return false;
    case UnpackStatus::kFailed:
      say("errorlevel %u", static_cast<unsigned>(wrapUnsigned(done.command.status)));
      if (done.memberSeen) say(", %s discarded", unpacked.c_str());
      say("\n");
      sayCause(unpackFailureCause(done.command, request.limits));
      sayUnpackerErrors(done.command.errors);
      return false;
    case UnpackStatus::kNoMember:
      say("ok, but no %s\n", unpacked.c_str());
      sayCause(done.cause);
      sayUnpackerErrors(done.command.errors);
      return false;
    case UnpackStatus::kNotPlaced:
      say("ok, but can't replace %s\n", unpacked.c_str());
      sayCause(done.cause);
      sayUnpackerErrors(done.command.errors);
      return false;
    case UnpackStatus::kUnpacked:
      break;
  }
  // A negative size counts as 0 below; cast to unsigned it would show as almost 4 GB.
  long long size = env().fileSize(unpacked);
  say("got %s (%s)\n", unpacked.c_str(),
      sizeText(static_cast<uint32_t>(std::max<long long>(size, 0))).c_str());
  sayUnpackerErrors(done.command.errors);

  int weekday = probeFirstLine(unpacked, ProbeKind::kDiff, settings.ftsCheck);
  if (weekday < 0) {
    deleteFile(unpacked);
    return false;
  }
  // The plan's weekday is -1 until a list is read, and then no difference file could match.
  if (weekday != run.plan.weekday) {
    say("Weekday mismatch\n");
    deleteFile(unpacked);
    return false;
  }
  // Reached only on success: after any failure above, the slot still has the source and hasDiff it
  // came with.
  slot.diffSource = DiffSource::kUnpacked;
  slot.hasDiff = true;
  return true;
}

}  // namespace vostrand
