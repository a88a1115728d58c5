// Contained unpacking: one member of a checked archive, extracted by its real unpacker in a
// private folder, with limits on size and time, and moved to its final name only when it
// is there as exactly one ordinary file.
//
// The archive is read only through the handle it was checked by: the unpacker works on a
// copy in the private folder, so no name in the inbound is opened twice. The unpacker runs
// contained (see SpawnOptions): no terminal, no option variables, no handle of the program,
// a size limit on each file it writes and on all of them together, a time limit, and its
// whole process group stopped and reaped however the wait ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/archive.h"

namespace vostrand {

/// The size limit: far above any real difference file (a weekly FidoNet one is some tens of
/// kilobytes, a whole list a few megabytes), far below what fills a disk.
constexpr long long kUnpackMaxBytes = 64LL << 20;
/// The time limit: an unpack takes well under a second; this leaves room for a slow,
/// loaded machine and still frees the folder lock in minutes, not never.
constexpr int kUnpackMaxSeconds = 300;

/// The limits of one unpack.
struct UnpackLimits {
  long long maxBytes = kUnpackMaxBytes;  ///< the archive, each file and all files written
  int maxSeconds = kUnpackMaxSeconds;
};

/// The limits of this run: the defaults, with the time limit VOSTRAND_UNPACK_SECONDS sets
/// (1 to 3600 seconds; any other value keeps the default).
UnpackLimits unpackLimits();

/// The unpacker's option variables, taken out of its environment.
const std::vector<std::string>& unpackerOptionVariables();

/// What to unpack, and where to.
struct UnpackRequest {
  int archiveFd = -1;       ///< the checked archive, read from its start; left open
  std::string archiveName;  ///< the name its copy gets (unpackers look at its extension)
  Recognition archive;      ///< its archiver row and unpacker, from recognizeArchive
  std::string member;       ///< the member to extract, in any letter case
  std::string folder;       ///< the private folder is made in it; "" is the current folder
  std::string target;       ///< the member's name in `folder` afterwards; "" is `member`
  UnpackLimits limits;
  std::function<void()> starting;  ///< called just before the unpacker starts, if set
};

enum class UnpackStatus {
  kUnpacked,    ///< the member is at memberPath
  kNotStarted,  ///< the private folder or the copy could not be made (cause), or the
                ///< archive is not smaller than the size limit (command.stop: kSizeLimit)
  kFailed,      ///< its status says it failed, or it reached a limit (command: status,
                ///< stop, signal)
  kNoMember,    ///< it succeeded, but the member is not there as one ordinary file (cause)
  kNotPlaced,   ///< the member could not take its final name (cause)
};

/// What one unpack gave. Nothing of the private folder is left, whatever it gave.
struct UnpackResult {
  UnpackStatus status = UnpackStatus::kNotStarted;
  CommandResult command;    ///< what the unpacker's command gave, once it was run
  bool memberSeen = false;  ///< kFailed: a (partial) member was there; it is gone
  std::string cause;        ///< why, as words of a message ("" when there is nothing to add)
  std::string memberPath;   ///< kUnpacked: folder + target
};

/// Unpacks the member of the checked archive held by request.archiveFd.
UnpackResult unpackMember(const UnpackRequest& request);

/// Removes the private unpack folders that killed runs left in `folder` ("" the current
/// folder), following no link; the run holds the folder's lock. One text for each that
/// could not be removed: its name and why.
std::vector<std::string> removeLeftoverUnpackFolders(const std::string& folder);

}  // namespace vostrand
