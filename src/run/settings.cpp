/*
 * Process-wide settings, cut list and program name; a reset leaves the name alone.
 */
#include "run/settings.h"

namespace vostrand {

RunSettings settings;
CutList cutList;
std::string programName = "Vostrand";

void resetSettings() {
  settings = RunSettings{};
  cutList = CutList{};
}

}  // namespace vostrand
