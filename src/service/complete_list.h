// Complete lists in the inbound: found by name, checked in a private folder by the
// program's own -c, and installed through the pass that writes every new list.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "run/outcome.h"

namespace vostrand {

struct NetworkConfig;
class Report;

/// What the network's run left for the complete lists to act on.
struct CompleteListScene {
  const NetworkConfig& config;
  const RunOutcome& now;                  ///< the run's record: the list and its age
  const std::vector<std::string>& args;   ///< the program's options for this network
  const std::set<std::string>& arriving;  ///< names in the inbound still arriving
};

/// When the list is not up to date: checks the complete lists of newer issues, newest
/// first, and installs the newest sound one. With -k, complete lists no newer than the list
/// are deleted. True when a list was installed; the complete lists found bad in `bad`.
bool useCompleteLists(const CompleteListScene& scene, Report& report,
                      std::vector<std::string>& bad);

/// With -k, when the list is up to date: deletes complete lists no newer than it.
void pruneCompleteLists(const CompleteListScene& scene, Report& report);

/// Files of the inbound (the list folder when none is set) that a run may use: packed
/// difference files and complete lists, by name.
std::vector<std::string> inboundFiles(const NetworkConfig& c);
/// Those of them whose issue, by name, is newer than the list `now` found (all of them when
/// the list or its weekday is unknown).
std::vector<std::string> waitingFiles(const NetworkConfig& c, const RunOutcome& now);

}  // namespace vostrand
