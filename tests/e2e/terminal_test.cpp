// Runs on a real terminal (a tmux pane), where the program opens the terminal for its
// progress and keys: that handle counts among the open files, and Esc is seen in time on a
// cut list too.
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test {

namespace {

/// Runs `command` in a terminal in the current folder, its output to run.out and its exit
/// code to run.code; `before` runs first in the same shell.
struct TerminalRun {
  std::string out;
  std::string code;
};

TerminalRun inTerminal(const std::string& command, const std::string& before = "",
                       const std::function<void(Terminal&)>& meanwhile = {}) {
  const std::string here = std::filesystem::current_path().string();
  const std::string script = "cd " + shellQuote(here) + "; " + before + command +
                             " > run.out 2> run.err; echo $? > run.code; mkdir done; sleep 60";
  Terminal term(here, script);
  EXPECT_TRUE(term.ok());
  if (meanwhile) meanwhile(term);
  EXPECT_TRUE(waitForFile("done", std::chrono::seconds(60))) << term.capture();
  return {readFile("run.out"), readFile("run.code")};
}

}  // namespace

/// With few handles, the chain is as long as the handles allow once the terminal has its
/// own: the pass never runs out of them, and the run asks to be run again.
TEST(OnATerminal, TheTerminalsHandleCountsAmongTheOpenFiles) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  writeFile(listName(0), listOf(0));
  for (int k = 1; k <= 4; ++k) writeFile(diffName(k), diffOf(k));
  // Ten handles: beside the standard streams, the folder lock and the terminal, the clock
  // faker holds none or two, so the chain is cut to one to three difference files.
  TerminalRun r = inTerminal("(ulimit -n 10; exec " + fakedRun(vostrandBin(), kToday, {}) + ")");
  EXPECT_EQ(r.code, "5\n") << r.out;
  EXPECT_TRUE(contains(r.out, "Too many NODEDIFFs to open, rerun Vostrand second time\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Can't create new NODELIST")) << r.out;
  EXPECT_FALSE(contains(r.out, "discarded")) << r.out;
  EXPECT_TRUE(contains(r.out, "Please run again to process more NODEDIFFs\n")) << r.out;
  EXPECT_FALSE(fileExists(listName(0)));
}

/// Esc typed as the pass begins is seen at the first thousand lines, even when the
/// placeholders of a cut marker, taken together, step past line 1024.
TEST(OnATerminal, EscIsSeenOnACutList) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::vector<std::string> body = {";`5000", "Zone,1,Zone_One,Place,Sysop,0-0,9600,CM",
                                         ",1,Node_1,City,Sysop,1-555-0001,9600,CM"};
  const std::string old = makeList(headFor(2026, 12, 11), body);
  writeFile(listName(3), old);
  const std::string head = linesOf(makeList(headFor(2026, 12, 18), {}))[0];
  writeFile(diffName(4), linesOf(old)[0] + "\r\nD1\r\nA1\r\n" + head + "\r\nC5002\r\n");
  // The run is held as it creates its new list, with the terminal set for keys, until the
  // key waits in the terminal's input.
  Hold hold("create:.NODELIST.");
  TerminalRun r = inTerminal(fakedRun(vostrandBin(), kToday, {}, &hold), "", [&](Terminal& term) {
    ASSERT_GT(hold.waitHeld([] { return fileExists("done"); }), 0) << term.capture();
    EXPECT_TRUE(term.typeAhead("Escape")) << "the key did not reach the terminal";
    hold.release();
  });
  EXPECT_EQ(r.code, "1\n") << r.out;
  EXPECT_TRUE(contains(r.out, "cancelled, NODELIST.352 discarded\nNothing can be done\n")) << r.out;
  EXPECT_EQ(readFile(listName(3)), old);
}

}  // namespace vostrand::test
