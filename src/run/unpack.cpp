#include "run/unpack.h"

#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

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

/// A path of the list folder as seen from the unpack folder inside it: relative paths go
/// one folder up (kept short, as some unpackers limit the length of their arguments).
std::string fromUnpackFolder(const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : "../" + path;
}

/// Lines of an unpacker's error stream shown, and characters of each.
constexpr int kErrorLines = 6;
constexpr size_t kErrorWidth = 160;

/// What the unpacker wrote to its error stream, after the report line: indented, at most a
/// few lines, every byte outside the printable range shown as '?' (the text may quote names
/// from the archive).
void sayUnpackerErrors(const std::string& errors) {
  int shown = 0;
  size_t at = 0;
  while (at < errors.size()) {
    size_t end = errors.find('\n', at);
    if (end == std::string::npos) end = errors.size();
    std::string line = errors.substr(at, end - at);
    at = end + 1;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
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

/// A folder of its own inside the list folder for one unpacker run, so that nothing an
/// archive holds (a link, a FIFO, a second name in another letter case) ever lands among
/// the lists. Only the owner may enter it; it goes with everything in it at the end.
class UnpackFolder {
 public:
  UnpackFolder() : path_(env().makePrivateFolder(".vostrand-unpack.")) {}
  ~UnpackFolder() {
    if (!path_.empty()) env().removeTree(path_);
  }
  UnpackFolder(const UnpackFolder&) = delete;
  UnpackFolder& operator=(const UnpackFolder&) = delete;

  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  /// The entries whose name equals `name` ignoring letter case, of any kind.
  std::vector<std::string> matching(const std::string& name) const {
    std::vector<std::string> all, out;
    env().listAll(path_, all);
    for (const auto& n : all)
      if (::strcasecmp(n.c_str(), name.c_str()) == 0) out.push_back(path_ + "/" + n);
    return out;
  }

 private:
  std::string path_;
};

/// Moves the one member into the list folder as `target`, with ordinary permissions,
/// replacing nothing but an ordinary file.
bool moveMember(const std::string& member, const std::string& target) {
  const FileKind there = env().kindOf(target);
  if (there != FileKind::kMissing && there != FileKind::kRegular) return false;
  return env().setFileMode(member, 0644) == 0 && env().rename(member, target) == 0;
}

}  // namespace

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

  const Recognition archive = recognizeArchive(packed);
  if (archive.row < 0) {
    say("Cannot unpack %s\n", packed.c_str());
    return false;
  }
  const ArchiverEntry& entry = profile().archivers[static_cast<size_t>(archive.row)];
  UnpackFolder folder;
  if (!folder.made()) {
    say("Cannot unpack %s\n", packed.c_str());
    return false;
  }
  // Every name is quoted, so folder names with blanks or shell characters stay plain text;
  // the packed file is named from the unpacker's own folder.
  std::string command = shellQuote(archive.unpackerPath) + entry.unpackerSwitches + " " +
                        shellArg(fromUnpackFolder(resolveName(packed))) + " " + shellArg(unpacked) +
                        " >/dev/null";

  say("Un%sing %s - ", entry.kindName, packed.c_str());
  const CommandResult done = runCommand(command, folder.path());
  // The unpacker may have written the member in another letter case; exactly one ordinary
  // file of that name is the member.
  const std::vector<std::string> found = folder.matching(unpacked);
  if (done.status != 0) {
    say("errorlevel %u", static_cast<unsigned>(wrapUnsigned(done.status)));
    if (!found.empty()) say(", %s discarded", unpacked.c_str());
    say("\n");
    sayUnpackerErrors(done.errors);
    return false;
  }
  if (found.size() != 1 || env().kindOf(found[0]) != FileKind::kRegular) {
    say("ok, but no %s\n", unpacked.c_str());
    sayUnpackerErrors(done.errors);
    return false;
  }
  if (!moveMember(found[0], unpacked)) {
    say("ok, but can't replace %s\n", unpacked.c_str());
    sayUnpackerErrors(done.errors);
    return false;
  }
  long long size = env().fileSize(unpacked);
  say("got %s (%s)\n", unpacked.c_str(),
      sizeText(static_cast<uint32_t>(std::max<long long>(size, 0))).c_str());
  sayUnpackerErrors(done.errors);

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
