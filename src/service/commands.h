// The commands of nodelist-update: a run of every network given, --status, --restore,
// --send-mail, --version and the usage text.
#pragma once

namespace vostrand {

/// The program nodelist-update; its exit status.
int serviceMain(int argc, char** argv);

}  // namespace vostrand
