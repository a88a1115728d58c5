#include "run/unpack.h"

#include <string>

#include "calendar/calendar.h"
#include "listio/probe.h"
#include "listio/report_text.h"
#include "platform/archive.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "run/run.h"

namespace vostrand {

namespace {

/// A file name as one shell word that no program takes for an option.
std::string shellArg(const std::string& name) {
  return shellQuote(!name.empty() && name[0] == '-' ? "./" + name : name);
}

}  // namespace

std::string packedName(const RunSettings& settings, const IssueSlot& slot) {
  return settings.diffDir + settings.diffBase +
         formatText(".%c%02u", slot.packedLetter, static_cast<unsigned>(slot.dayNumber % 100));
}

bool unpackSlot(RunState& run, int s) {
  const RunSettings& settings = run.settings;
  IssueSlot& slot = run.calendar.slots[s];
  const std::string packed = packedName(settings, slot);
  const std::string unpacked = run.calendar.issueName(settings.diffBase, s);

  const Recognition archive = recognizeArchive(packed);
  if (archive.row < 0) {
    say("Cannot unpack %s\n", packed.c_str());
    return false;
  }
  const ArchiverEntry& entry = profile().archivers[static_cast<size_t>(archive.row)];
  // Every name is quoted, so folder names with blanks or shell characters stay plain text.
  std::string command = shellQuote(archive.unpackerPath) + entry.unpackerSwitches + " " +
                        shellArg(resolveName(packed)) + " " + shellArg(unpacked) + " >/dev/null";

  say("Un%sing %s - ", entry.kindName, packed.c_str());
  int status = runCommand(command);
  if (status != 0) {
    say("errorlevel %u", static_cast<unsigned>(wrapUnsigned(status)));
    if (deleteFile(unpacked) == 0) say(", %s discarded", unpacked.c_str());
    say("\n");
    return false;
  }

  // The unpacker may have written the member in another letter case.
  const std::string onDisk = resolveName(unpacked);
  long long size = env().fileSize(onDisk);
  if (size < 0) {
    say("ok, but no %s\n", unpacked.c_str());
    return false;
  }
  say("got %s (%s)\n", unpacked.c_str(), sizeText(static_cast<uint32_t>(size)).c_str());

  int weekday = probeFirstLine(unpacked, ProbeKind::kDiff, settings.ftsCheck);
  if (weekday < 0) {
    deleteFile(unpacked);
    return false;
  }
  if (weekday != run.plan.weekday) {
    say("Weekday mismatch\n");
    deleteFile(unpacked);
    return false;
  }
  slot.diffSource = DiffSource::kUnpacked;
  slot.hasDiff = true;
  return true;
}

}  // namespace vostrand
