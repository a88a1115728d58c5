// One network's update: its configuration, the runs of the program in a child process, the
// complete lists, the compile command, the state and the mail.
#pragma once

#include <string>
#include <vector>

#include "service/child.h"

namespace vostrand {

struct NetworkConfig;

/// How the service was started.
struct ServiceSettings {
  std::string confDir = "/etc/vostrand";
  /// Under systemd: mails are saved in the state folder for the mail unit, which sends them
  /// outside the sandbox.
  bool saveMail = false;
};

/// The network's exit status: 0 its list is current, 1 it is not or something failed, 2 a
/// configuration error, 3 a report could not be mailed.
int updateNetwork(const std::string& conf, const std::string& name, const ServiceSettings& s);

struct RunOutcome;

/// In a child process of the service: the profile of the build `program=` names, and for
/// the 16-bit build a COMSPEC, as a run of the program has them.
void becomeProgram(const NetworkConfig& c);

/// Runs the program's entry in this process, as the build `program=` names, with the words
/// after the program name; its exit code. For a child process of the service.
int runProgramCode(const NetworkConfig& c, const std::vector<std::string>& args, RunOutcome& o);

/// Runs the program as runProgramCode does, in a child process in the list folder: its
/// printed report is the result's output, its exit code the status, and the record its
/// RunOutcome encoded (see record.h).
ChildResult runProgramInChild(const NetworkConfig& c, const std::vector<std::string>& args);

/// The program's command line for the network: its options, -i for the inbound, LIST/DIFF.
std::vector<std::string> programArgs(const NetworkConfig& c);

/// "2026-12-22T12:00:00+00:00": the time stamp of the log.
std::string stamp(long long when);

/// "up-to-date", "week old", ... for a list `weeks` issues behind the newest.
std::string ageOf(int weeks);

}  // namespace vostrand
