// The command line of nodelist: a command, its arguments, and the options that choose the
// list and where the output goes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vostrand {

/// The exit codes of nodelist.
enum class NodelistExit : int {
  kOk = 0,           ///< done; show: something was found
  kNotFound = 1,     ///< show: nothing was found
  kNoList = 2,       ///< there is no list
  kBadList = 3,      ///< a list cannot be read or used
  kNotWritten = 4,   ///< the output could not be made or written; nothing is left half-made
  kUsage = 8,        ///< a command-line error
  kNoResources = 9,  ///< too few file handles or too little memory
};

enum class NodelistCommand { kShow, kBinkd, kSqlite, kDiff };

struct NodelistSettings {
  NodelistCommand command = NodelistCommand::kShow;
  std::vector<std::string> args;      ///< the command's own words
  std::string listBase = "NODELIST";  ///< -n LIST[/DIFF], upper-cased
  std::string diffBase = "NODEDIFF";
  std::string folder;  ///< -d: the folder whose newest list is read ("" the current folder)
  std::string file;    ///< -f: the list file to read instead
  std::string output;  ///< -o: binkd's or diff's output ("-" standard output)
  std::string domain = "fidonet";  ///< binkd --domain
  bool tsv = false;                ///< show --tsv
  bool zip = false;                ///< diff --zip
};

enum class ParseOutcome { kRun, kHelp, kVersion, kError };

/// Reads the command line; an error is reported on the error stream with the usage text.
ParseOutcome parseNodelistCommandLine(int argc, char** argv, NodelistSettings& out);

/// The usage text.
void printNodelistUsage(std::FILE* f);

/// The list a command reads: the file of -f, else the newest list (the settings' LIST base
/// name) in the folder of -d or the current folder, found as vostrand finds it. Ends the
/// run with exit code 2 when there is none, 3 when a list is bad.
std::string chooseList(const NodelistSettings& s);

}  // namespace vostrand
