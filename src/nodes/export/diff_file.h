// nodelist diff: the difference file that turns one list into the next, for coordinators of
// networks that publish none. It is checked with the update's own merge before it is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vostrand {

/// A list's lines as the update reads them (line ends taken off, up to a Ctrl-Z), copied.
struct ListLines {
  std::string text;  ///< the lines, one after another
  std::vector<std::string_view> lines;
  bool cutSeen = false;   ///< a line is a cut marker
  uint64_t longLine = 0;  ///< the first line of 256 characters or more (1 is the first), or 0
};

/// Reads a list file; false when it cannot be opened or read to its end.
bool readListLines(const std::string& path, ListLines& out);

/// The difference file from a to b (both with a head line): a's head line, then commands of
/// at most 32767 lines, the first replacing the head line; every line ends in CR LF.
std::string diffText(const ListLines& a, const ListLines& b);

/// Applies a difference file with the merge of the update to the list file at oldPath, as
/// the update would; "" when the result has as many lines as b and its CRC (of every line
/// with CR LF, the head line too), else what went wrong.
std::string checkDiff(const std::string& oldPath, const std::string& diff, const ListLines& b,
                      uint16_t listCrc);

struct DiffRequest {
  std::string oldPath;
  std::string newPath;
  std::string output;    ///< "" for DIFF.nnn (or DIFF.Znn) in the current folder, "-" stdout
  std::string diffBase;  ///< DIFF, upper case
  bool zip = false;
};

/// The whole command: checks both lists, makes the file, checks it and writes it. Returns
/// the exit code.
int makeDiffFile(const DiffRequest& r, std::FILE* data);

}  // namespace vostrand
