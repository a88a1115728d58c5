#include "service/member.h"

#include <signal.h>
#include <strings.h>
#include <sys/resource.h>

#include <vector>

#include "listio/report_text.h"
#include "platform/archive.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/profile.h"

namespace vostrand {

MemberResult unpackMember(const std::string& archive, const std::string& member,
                          const std::string& into, long long limit) {
  MemberResult r;
  const std::string shown = basePart(archive);
  const Recognition found = recognizeArchive(archive);
  if (found.row < 0) {
    r.why = shown + " is no archive of a known kind, or its unpacker is missing";
    return r;
  }
  const ArchiverEntry& entry = profile().archivers[static_cast<size_t>(found.row)];
  // A member past the limit ends the unpacker (SIGXFSZ) instead of filling the disk; this
  // process itself only sees failed writes.
  struct rlimit rl {
    static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)
  };
  ::setrlimit(RLIMIT_FSIZE, &rl);
  ::signal(SIGXFSZ, SIG_IGN);
  const std::string command = shellQuote(found.unpackerPath) + entry.unpackerSwitches + " " +
                              shellQuote(archive) + " " + shellQuote(member) + " >/dev/null";
  say("Un%sing %s - ", entry.kindName, shown.c_str());
  const CommandResult done = runCommand(command, into);
  std::vector<std::string> names, matching;
  env().listAll(into, names);
  for (const auto& n : names)
    if (::strcasecmp(n.c_str(), member.c_str()) == 0) matching.push_back(into + "/" + n);
  if (done.status != 0) {
    say("errorlevel %u\n", static_cast<unsigned>(wrapUnsigned(done.status)));
    r.why = formatText("cannot unpack %s from %s: %s ended with errorlevel %u", member.c_str(),
                       shown.c_str(), entry.unpackerName,
                       static_cast<unsigned>(wrapUnsigned(done.status)));
    const bool cut = done.status == 128 + SIGXFSZ || done.status == 256 + SIGXFSZ ||
                     (matching.size() == 1 && env().fileSize(matching[0]) >= limit);
    if (cut)
      r.why += formatText(": the member is larger than %lld bytes", limit);
    else if (matching.empty())
      r.why += "; " + shown + " holds no " + member;
    return r;
  }
  if (matching.size() != 1 || env().kindOf(matching[0]) != FileKind::kRegular) {
    say("ok, but no %s\n", member.c_str());
    r.why = shown + " holds no " + member;
    return r;
  }
  const long long size = env().fileSize(matching[0]);
  say("got %s (%s)\n", member.c_str(),
      sizeText(static_cast<uint32_t>(size > 0 ? size : 0)).c_str());
  r.ok = true;
  r.path = matching[0];
  return r;
}

}  // namespace vostrand
