/// Archive recognition and the first-line probe over arbitrary files.
///
/// Input: byte 0 holds switches (bit 0: the 16-bit profile and its archiver table; bit 1:
/// the probe of a difference file, else of a list; bit 2: -f); the rest is the file.
/// Properties: recognizeArchive gives the highest table row whose signature stands at its
/// offset, or -1 when none does or that row's unpacker cannot be found; probeFirstLine
/// gives the latest weekday named in the first 80 bytes, or -1 when the file is shorter or
/// names none; both close the file.
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "calendar/calendar.h"
#include "fuzz_support.h"
#include "listio/probe.h"
#include "platform/archive.h"
#include "platform/profile.h"

namespace vostrand::fuzz::probe_target {

/// A folder with stand-ins for some of the unpackers, so that both a found and a missing
/// unpacker occur; made once per process.
const std::string& unpackerFolder() {
  static const ScratchFolder dir("vostrand-fuzz-probe");
  static const bool filled = [] {
    for (const char* name : {"unzip", "arj", "zoo", "hpack"}) {
      std::string path = dir.path() + "/" + name;
      std::ofstream(path) << "#!/bin/sh\n";
      ::chmod(path.c_str(), 0755);
    }
    return true;
  }();
  (void)filled;
  return dir.path();
}

/// PATH is that folder alone for the scope's lifetime.
class UnpackersOnPath {
 public:
  UnpackersOnPath() {
    if (const char* p = std::getenv("PATH")) old_ = p, had_ = true;
    ::setenv("PATH", unpackerFolder().c_str(), 1);
  }
  ~UnpackersOnPath() {
    if (had_)
      ::setenv("PATH", old_.c_str(), 1);
    else
      ::unsetenv("PATH");
  }

 private:
  std::string old_;
  bool had_ = false;
};

/// The highest row whose signature is in `file`, as the table describes it; -1 for none.
int matchingRow(const std::string& file) {
  const auto& rows = profile().archivers;
  for (int r = static_cast<int>(rows.size()) - 1; r >= 0; --r) {
    const ArchiverEntry& e = rows[static_cast<size_t>(r)];
    long long at =
        e.sigOffset >= 0 ? e.sigOffset : static_cast<long long>(file.size()) + e.sigOffset;
    if (at < 0 || at + e.sigLength > static_cast<long long>(file.size())) continue;
    if (std::memcmp(file.data() + at, e.signature, e.sigLength) == 0) return r;
  }
  return -1;
}

int run(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  UnpackersOnPath path;
  const uint8_t flags = data[0];
  const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  setProfile((flags & 1) ? dosProfile() : os2Profile());
  const bool ftsCheck = (flags & 4) != 0;

  MemEnv mem;
  mem.files["NODEDIFF.Z52"] = file;
  Recognition recognized;
  int weekday;
  {
    UseEnv use(&mem);
    Silence quiet;
    recognized = recognizeArchive("NODEDIFF.Z52");
    FUZZ_CHECK(mem.openCount() == 0);
    weekday =
        probeFirstLine("NODEDIFF.Z52", (flags & 2) ? ProbeKind::kDiff : ProbeKind::kList, ftsCheck);
    FUZZ_CHECK(mem.openCount() == 0);
  }

  const int row = recognized.row;
  const int rows = static_cast<int>(profile().archivers.size());
  FUZZ_CHECK(row >= -1 && row < rows);
  const int match = matchingRow(file);
  if (match < 0) {
    FUZZ_CHECK(row == -1);
  } else {
    const bool found =
        !searchProgram(profile().archivers[static_cast<size_t>(match)].unpackerName).empty();
    FUZZ_CHECK(row == (found ? match : -1));
    if (found) FUZZ_CHECK(!recognized.unpackerPath.empty());
  }

  FUZZ_CHECK(weekday >= -1 && weekday <= 6);
  if (file.size() < 80) {
    FUZZ_CHECK(weekday == -1);
  } else {
    const std::string head(file.c_str(), strnlen(file.c_str(), 80));  // up to a NUL
    int latest = -1;
    for (int i = 6; i >= 0 && latest < 0; --i)
      if (head.find(weekdayNames[i]) != std::string::npos) latest = i;
    FUZZ_CHECK(weekday == latest);
  }
  return 0;
}

}  // namespace vostrand::fuzz::probe_target

VOSTRAND_FUZZ_TARGET(probe) { return vostrand::fuzz::probe_target::run(data, size); }
