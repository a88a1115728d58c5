/*
 * Fixes the program's version text at build time from the VOSTRAND_VERSION macro.
 */
#include "run/version.h"

namespace vostrand {

const char* const kVersion = VOSTRAND_VERSION;

}  // namespace vostrand
