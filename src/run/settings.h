// The run's switches and values, and the chosen zones and nets of a cut list.
#pragma once

#include <cstdint>
#include <string>

namespace vostrand {

/// Filled once from the command line; only crcCheck changes later (a cut marker clears it).
struct RunSettings {
  int32_t ftsCheck = 0;        ///< -f: report deviations from the technical standard
  int32_t crcCheck = 1;        ///< verify every level's CRC; cleared by -s, -o and cut markers
  int32_t bufferKB = 1024;     ///< -m, 128..8192 (32-bit build only)
  std::string diffDir;         ///< -i: folder prefix of packed difference files, ends in '/'
  bool killNothing = false;    ///< -a
  bool killPacked = false;     ///< -k
  bool leaveUnpacked = false;  ///< -l and -a
  bool checkOnly = false;      ///< -c
  std::string listBase = "nodelist";
  std::string diffBase = "nodediff";
};

/// One zone:net pair of -o; values have the profile's width.
struct CutPair {
  int64_t zone = 0;
  int64_t net = 0;
};

/// Up to 16 pairs, sorted by zone, then net, compared unsigned at the profile's width.
struct CutList {
  static constexpr int kCapacity = 16;
  int32_t pairCount = 0;
  CutPair pairs[kCapacity];
};

extern RunSettings settings;
extern CutList cutList;
/// The name shown where a message names the program: the banner's first word.
extern std::string programName;

/// Back to the initial values (tests, and the start of every run).
void resetSettings();

}  // namespace vostrand
