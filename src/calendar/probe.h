// The weekday in the head line of a list or difference file.
#pragma once

#include <string>

namespace vostrand {

enum ProbeKind { kProbeList = 0, kProbeDiff = 1 };

/// The weekday 0..6 named in the first 80 bytes, or -1 after printing why not. With -f,
/// also warns about a wrong file end and a day other than Friday.
int probeFirstLine(const std::string& path, int kind);

}  // namespace vostrand
