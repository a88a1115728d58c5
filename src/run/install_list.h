// Installing a complete list that was checked elsewhere: written into the current folder by
// the pass that writes every new list, then the files it supersedes are cleaned up.
#pragma once

#include <string>

namespace vostrand {

struct RunSettings;
struct Date;

/// Writes the complete list `source` into the current folder as `target` (a name
/// LIST.nnn), cut by the settings' -o: under a hidden name with a list's mode, brought to
/// stable storage, then renamed. Unless -a, the lists of older issues and the unpacked
/// difference files up to its issue go, by the calendar of its weekday and `today`. Prints
/// the pass's lines; false when the list was not written.
bool installCompleteList(const RunSettings& settings, const std::string& source,
                         const std::string& target, int weekday, const Date& today);

}  // namespace vostrand
