/*
 * Unpacks one named member of an archive into a folder, under a size limit, and reports the path
 * or a reason. The archive is recognized from its open descriptor, which goes into the request
 * along with the limits; the status that unpackMember returns then decides both the console line
 * and the reason.
 */
#include "service/member.h"

#include <cerrno>

#include "listio/report_text.h"
#include "platform/archive.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "platform/unpacker.h"
#include "run/unpack.h"

namespace vostrand {

MemberResult unpackListMember(const std::string& archive, const std::string& member,
                              const std::string& into, long long limit) {
  MemberResult r;
  const std::string shown = basePart(archive);
  const int fd = env().openRead(archive);
  if (fd < 0) {
    r.why = causeText("cannot open " + archive, errno);
    return r;
  }
  UnpackRequest q;
  q.archive = recognizeArchive(fd);
  // No row means no usable unpacker, and this early return must close the descriptor itself.
  if (q.archive.row < 0) {
    env().close(fd);
    r.why = shown + " is no archive of a known kind, or its unpacker is missing";
    return r;
  }
  const ArchiverEntry& entry = profile().archivers[static_cast<size_t>(q.archive.row)];
  q.archiveFd = fd;
  q.archiveName = shown;
  q.member = member;
  q.folder = into;
  q.limits = unpackLimits();
  // Replaces just the byte limit; the other limits stay as unpackLimits gave them.
  q.limits.maxBytes = limit;
  // Prints half a line without a newline, which the status branches below complete. The lambda
  // holds references to `entry` and `shown`, so both must outlive the unpackMember call.
  q.starting = [&] { say("Un%sing %s - ", entry.kindName, shown.c_str()); };
  const UnpackResult done = unpackMember(q);
  // Closed before the switch, so none of its returns has to.
  env().close(fd);

  const std::string cannot = "cannot unpack " + member + " from " + shown;
  switch (done.status) {
    case UnpackStatus::kNotStarted:
      r.why = done.command.stop == StopReason::kSizeLimit
                  ? formatText("%s is larger than %lld bytes", shown.c_str(), limit)
                  : cannot + ": " + done.cause;
      return r;
    case UnpackStatus::kFailed: {
      const unsigned level = static_cast<unsigned>(wrapUnsigned(done.command.status));
      say("errorlevel %u\n", level);
      r.why =
          formatText("%s: %s ended with errorlevel %u", cannot.c_str(), entry.unpackerName, level);
      // The most telling cause wins: the size limit, then what unpackFailureCause finds, and a
      // member not seen only when neither explains the failure.
      if (done.command.stop == StopReason::kSizeLimit)
        r.why += formatText(": the member is larger than %lld bytes", limit);
      else if (const std::string why = unpackFailureCause(done.command, q.limits); !why.empty())
        r.why += ": " + why;
      else if (!done.memberSeen)
        r.why += "; " + shown + " holds no " + member;
      return r;
    }
    case UnpackStatus::kNoMember:
      say("ok, but no %s\n", member.c_str());
      r.why = shown + " holds no " + member;
      return r;
    case UnpackStatus::kNotPlaced:
      say("ok, but no %s\n", member.c_str());
      r.why = cannot + ": " + done.cause;
      return r;
    case UnpackStatus::kUnpacked:
      break;
  }
  const long long size = env().fileSize(done.memberPath);
  // A negative size is shown as 0; cast directly, -1 would read as 4294967295 bytes.
  say("got %s (%s)\n", member.c_str(),
      sizeText(static_cast<uint32_t>(size > 0 ? size : 0)).c_str());
  // `ok` and `path` are set only here, so on failure the caller has just `why`.
  r.ok = true;
  r.path = done.memberPath;
  return r;
}

}  // namespace vostrand
