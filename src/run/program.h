// The program entry shared by both builds.
#pragma once

namespace vostrand {

struct Profile;

/// Runs the program with a profile and returns its exit code.
int vostrandMain(int argc, char** argv, const Profile& p);

}  // namespace vostrand
