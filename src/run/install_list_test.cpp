/*
 * Installs a complete list over last week's files twice, once with a working host and once with a
 * failing folder sync, and checks which old files remain.
 */
#include "run/install_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fault_env.h"
#include "run/settings.h"
#include "support/harden.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

using namespace test;
using namespace test::harden;

/// A complete list installed over last week's list and difference file: they go only once
/// the folder's names are on stable storage, as after a pass of the program.
TEST(InstallCompleteList, DeletesWhatItSupersedesOnlyAfterTheFolderIsSynced) {
  for (const bool syncFails : {false, true}) {
    SCOPED_TRACE(syncFails ? "sync fails" : "sync works");
    TempDir dir;
    writeFile(listName(3), weeklyList(3));
    writeFile(diffName(3), weeklyDiff(3));
    std::filesystem::create_directory("in");
    writeFile("in/" + listName(4), weeklyList(4));
    const Snapshot before = snapshot();
    RunSettings settings;
    // Both base names are needed by the clean-up: they select the files to look at, and the list
    // base also yields the issue day from the target's name.
    settings.listBase = "NODELIST";
    settings.diffBase = "NODEDIFF";
    FaultEnv fe;
    // Only the sync of the folder fails, not that of the new list, so the list is already renamed
    // into place and `written` is true in both rounds.
    if (syncFails) fe.failCall(FaultOp::kSync, 1, "./");
    Env* previous = setEnv(&fe);
    bool written = false;
    const std::string out = printedBy([&] {
      written =
          installCompleteList(settings, "in/" + listName(4), listName(4), 5, Date{2026, 12, 22});
    });
    // Put back before `fe` goes out of scope at the end of the round.
    setEnv(previous);
    EXPECT_TRUE(written) << out;
    EXPECT_TRUE(sameBytes(readFile(listName(4)), weeklyList(4)));
    const std::string kept = "Can't sync folder " + dir.path() +
                             ": Input/output error\nThe files the new list makes superfluous "
                             "are kept\n";
    EXPECT_EQ(contains(out, kept), syncFails) << out;
    Allowed allowed;
    allowed.mayCome[listName(4)] = weeklyList(4);
    // The older list goes because its issue is before the target's; the difference file goes
    // because its issue is not newer.
    if (!syncFails) allowed.mayGo = {listName(3), diffName(3)};
    expectNothingLost(before, snapshot(), allowed);
    EXPECT_EQ(std::filesystem::exists(listName(3)), syncFails);
    EXPECT_EQ(std::filesystem::exists(diffName(3)), syncFails);
  }
}

}  // namespace
}  // namespace vostrand
