#include "listio/probe.h"

#include <cstdio>
#include <cstring>

#include "calendar/calendar.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"

namespace vostrand {

namespace {

/// How a list ends; a difference file needs only the first two bytes.
constexpr char kFileEnd[3] = {'\r', '\n', '\x1a'};
constexpr int kHeadBytes = 80;

}  // namespace

int probeFirstLine(const std::string& path, ProbeKind kind, bool ftsCheck) {
  Env& e = env();
  int fd = e.openRead(resolveName(path));
  if (fd < 0) {
    say("Can't open %s\n", path.c_str());
    return -1;
  }

  if (ftsCheck) {
    const int n = kind == ProbeKind::kList ? 3 : 2;
    char end[3] = {};
    bool ok = e.seek(fd, -n, SEEK_END) >= 0 && e.read(fd, end, static_cast<size_t>(n)) == n &&
              std::memcmp(end, kFileEnd, static_cast<size_t>(n)) == 0;
    if (!ok) say("Misterminated %s\n", path.c_str());
  }

  // Seek, read and close always all run, so the file is closed on every path.
  char text[kHeadBytes + 1];
  long long at = e.seek(fd, 0, SEEK_SET);
  long got = e.read(fd, text, kHeadBytes);
  int closed = e.close(fd);
  if (at != 0 || got != kHeadBytes || closed != 0) {
    say("Can't read %s\n", path.c_str());
    return -1;
  }
  text[kHeadBytes] = '\0';

  for (int i = 6; i >= 0; --i) {
    if (std::strstr(text, weekdayNames[i]) != nullptr) {
      if (ftsCheck && i != 5) say("Not-friday dated %s\n", path.c_str());
      return i;
    }
  }
  say("No weekday at first line of %s\n", path.c_str());
  return -1;
}

}  // namespace vostrand
