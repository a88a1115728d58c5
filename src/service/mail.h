// Mailing a report: the configured mail command, or saved for the mail unit.
#pragma once

#include <string>

#include "service/child.h"

namespace vostrand {

struct NetworkConfig;

/// The variables of the network in the environment of its mail and compile commands:
/// sysop, folder, inbound and names.
Variables commandVariables(const NetworkConfig& c);

/// Gives the report to the mail command ($1 the subject, sysop, folder, inbound and names
/// in its environment); false with the command's first line or status in `why`.
bool sendMail(const NetworkConfig& c, const std::string& subject, const std::string& body,
              std::string& why);

}  // namespace vostrand
