// The progress line on a real terminal (a pty made by script(1)): runs of lines that the
// pass hands on in blocks show the same percentages and numbers, at the same lines, as lines
// handled one at a time.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/terminal.h"
#include "support/testutil.h"

namespace vostrand::test {
namespace {

namespace fs = std::filesystem;

/// Every progress text written to the terminal, in order.
std::vector<std::string> progressTexts(const std::string& typescript) {
  static const std::regex text("\r[0-9]{2}% - [0-9]+:[0-9]+/[0-9]+");
  std::vector<std::string> found;
  for (std::sregex_iterator it(typescript.begin(), typescript.end(), text), end; it != end; ++it)
    found.push_back(it->str());
  return found;
}

/// The update of a copy of the series in `series` under a terminal; its typescript.
std::string runOnTerminal(const std::string& series, const std::string& folder,
                          const std::vector<std::string>& args) {
  fs::create_directory(folder);
  for (const auto& entry : fs::directory_iterator(series))
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename());
  const std::string command = "cd " + shellQuote(folder) + " && " +
                              fakedRun(vostrandBin(), "2026-12-18", args) + " >/dev/null";
  RunResult r = runProgram("script", {"-q", "-e", "-c", command, "typescript." + folder});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return readFile("typescript." + folder);
}

TEST(Progress, BlocksOfLinesShowWhatLinesOneByOneShow) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script is needed";
  TempDir dir;
  RunResult gen = runProgram(listgenBin(), {"series", "--dir", "gen", "--date", "2026-12-18",
                                            "--weeks", "2", "--size-mb", "2", "--expect-last"});
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  // -f looks at every line for its characters, so its lines go one by one.
  const std::vector<std::string> oneByOne = progressTexts(runOnTerminal("gen", "f", {"-a", "-f"}));
  const std::vector<std::string> blocks = progressTexts(runOnTerminal("gen", "b", {"-a"}));
  EXPECT_GT(oneByOne.size(), 1000u);
  EXPECT_TRUE(oneByOne == blocks) << oneByOne.size() << " texts one by one, " << blocks.size()
                                  << " in blocks";
}

}  // namespace
}  // namespace vostrand::test
