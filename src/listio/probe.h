// The weekday in the head line of a list or difference file.
#pragma once

#include <string>

namespace vostrand {

/// What is probed: a list must end CR LF SUB, a difference file CR LF.
enum class ProbeKind { kList, kDiff };

/// The weekday 0..6 named in the first 80 bytes, or -1 after printing why not. With
/// ftsCheck, also warns about a wrong file end and a day other than Friday.
int probeFirstLine(const std::string& path, ProbeKind kind, bool ftsCheck);

}  // namespace vostrand
