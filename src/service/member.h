// The one place where the service unpacks: member M of an archive, into a private folder,
// with a size limit. It uses the program's recognition, unpacker table and command
// processor; a contained unpacker entry point can take its place here alone.
#pragma once

#include <string>

namespace vostrand {

/// What unpacking a member gave.
struct MemberResult {
  bool ok = false;
  std::string path;  ///< the member, an ordinary file inside the folder, when ok
  std::string why;   ///< when not ok: what failed, with the reason
};

/// Unpacks `member` (any letter case) of `archive` into the empty private folder `into`,
/// never writing more than `limit` bytes to one file. Prints the unpacker's report line.
/// Meant for a process of its own: the size limit holds for the whole process.
MemberResult unpackMember(const std::string& archive, const std::string& member,
                          const std::string& into, long long limit);

}  // namespace vostrand
