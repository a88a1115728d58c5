// A network's configuration file: KEY=value lines read as data, checked key by key.
#pragma once

#include <string>
#include <vector>

#include "merge/pass_options.h"

namespace vostrand {

/// One network's settings, as its file gives them (defaults filled in).
struct NetworkConfig {
  std::string folder;   ///< the list folder, absolute
  std::string inbound;  ///< "" for none: the program looks in the list folder
  std::string listBase = "NODELIST";
  std::string diffBase = "NODEDIFF";
  bool namesGiven = false;           ///< names= was set: the program gets LIST/DIFF
  std::vector<std::string> options;  ///< the option words, each checked
  bool dosProgram = false;           ///< program=vostrand-dos
  std::string program = "vostrand";
  std::string compile;  ///< "" for none
  std::string mail;     ///< "" for the default command
  std::string sysop = "root";
  int staleWeeks = 2;
  int remindDays = 7;
  bool fullList = true;
  bool killPacked = false;    ///< -k among the options
  bool killNothing = false;   ///< -a among the options
  bool cutList = false;       ///< -o among the options
  bool memoryOption = false;  ///< -m among the options

  /// Where packed files and complete lists arrive: the inbound, else the list folder.
  const std::string& arrivalFolder() const { return inbound.empty() ? folder : inbound; }
};

/// The configuration of a file, or the errors that make it unusable.
struct ConfigResult {
  NetworkConfig config;
  std::vector<std::string> errors;  ///< each names the file, and the line where there is one
};

/// The known keys, in the order the manual page lists them.
const std::vector<std::string>& configKeys();
/// The known key nearest to `key` by edit distance.
std::string nearestKey(const std::string& key);

/// Reads the configuration from text; `file` names it in the errors.
ConfigResult parseConfig(const std::string& text, const std::string& file);
/// Reads and checks a configuration file: it must be an ordinary file that only its owner
/// (root or the user running the service) can write, in a folder alike.
ConfigResult loadConfig(const std::string& path);

/// The default mail command: the report to the sysop, $1 the subject.
extern const char* const kDefaultMail;

}  // namespace vostrand
