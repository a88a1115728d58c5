// The one place where the service unpacks: member M of an archive, into a private folder,
// with a size limit, by the program's contained unpacking.
#pragma once

#include <string>

namespace vostrand {

/// What unpacking a member gave.
struct MemberResult {
  bool ok = false;
  std::string path;  ///< the member, an ordinary file inside the folder, when ok
  std::string why;   ///< when not ok: what failed, with the reason
};

/// Unpacks `member` (any letter case) of `archive`, a file of the service's own private
/// folder, into the folder `into`, the unpacker writing no more than `limit` bytes. Prints
/// the unpacker's report line.
MemberResult unpackListMember(const std::string& archive, const std::string& member,
                              const std::string& into, long long limit);

}  // namespace vostrand
