// The run's switches and values, as the command line sets them.
#pragma once

#include <cstdint>
#include <string>

#include "merge/pass_options.h"

namespace vostrand {

/// Filled once from the command line; only crcCheck changes later (a cut list clears it).
struct RunSettings {
  bool ftsCheck = false;       ///< -f: report deviations from the technical standard
  bool crcCheck = true;        ///< verify every level's CRC; cleared by -s, -o and cut lists
  int32_t bufferKB = 1024;     ///< -m, 128..8192 (32-bit build only)
  std::string diffDir;         ///< -i: folder prefix of packed difference files, ends in '/'
  bool killNothing = false;    ///< -a
  bool killPacked = false;     ///< -k
  bool leaveUnpacked = false;  ///< -l and -a
  bool checkOnly = false;      ///< -c
  std::string listBase = "nodelist";
  std::string diffBase = "nodediff";
  CutList cutList;  ///< -o

  /// What a pass needs of them.
  PassOptions passOptions() const { return {crcCheck, ftsCheck, bufferKB, cutList}; }
};

}  // namespace vostrand
