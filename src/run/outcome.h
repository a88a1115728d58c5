// How a run ended, as a record for a caller that acts on it (the update service): the exit
// code, the list before and after, the issues missed or waiting and the files found bad.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/run_exit.h"

namespace vostrand {

struct RunState;
struct Profile;

/// What a run found on its way, besides the messages it printed.
struct RunFindings {
  std::vector<std::string> missing;   ///< difference files missed, as the messages name them
  std::vector<std::string> waiting;   ///< difference files waiting for a missed one
  std::vector<std::string> badFiles;  ///< lists and difference files found bad or not usable
  bool passFailed = false;            ///< "Nothing can be done": no pass wrote the new list
};

/// The typed end of a run.
struct RunOutcome {
  ExitCode code = ExitCode::kNothingChanged;
  std::string listBefore;  ///< the newest list found, as named on disk; "" when none
  Date listDate;           ///< its issue date (year 0 when none)
  int weeksBefore = -1;    ///< issues it is behind the newest one; -1 when unknown
  std::string listAfter;   ///< the newest list at the end; listBefore when none was written
  int weeksAfter = -1;
  int weekday = -1;  ///< the lists' weekday, 0 = Sunday; -1 when unknown
  RunFindings findings;
};

/// The record of a run that ended with `code`.
RunOutcome outcomeOf(const RunState& run, ExitCode code);

/// Runs the program with a profile, as its entry does, and fills `outcome` (when given).
int runWithOutcome(int argc, char** argv, const Profile& p, RunOutcome* outcome);

}  // namespace vostrand
