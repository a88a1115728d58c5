// The command line of nodelist: options before or after the command, their values, and the
// names of -n read by vostrand's rule.
#include "nodes/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vostrand {
namespace {

ParseOutcome parse(std::vector<std::string> words, NodelistSettings& s) {
  words.insert(words.begin(), "nodelist");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  const ParseOutcome o = parseNodelistCommandLine(static_cast<int>(words.size()), argv.data(), s);
  testing::internal::GetCapturedStderr();
  return o;
}

TEST(NodelistCommandLine, OptionsAndTheirValues) {
  NodelistSettings s;
  ASSERT_EQ(parse({"-n", "fsxnet/fsxdiff", "diff", "--zip", "a", "-oOUT", "b"}, s),
            ParseOutcome::kRun);
  EXPECT_EQ(s.command, NodelistCommand::kDiff);
  EXPECT_EQ(s.listBase, "FSXNET");
  EXPECT_EQ(s.diffBase, "FSXDIFF");
  EXPECT_EQ(s.args, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.output, "OUT");
  EXPECT_TRUE(s.zip);

  ASSERT_EQ(parse({"binkd", "--domain=fsxnet", "--dir", "/lists", "--output", "-"}, s),
            ParseOutcome::kRun);
  EXPECT_EQ(s.domain, "fsxnet");
  EXPECT_EQ(s.folder, "/lists");
  EXPECT_EQ(s.output, "-");
  EXPECT_EQ(s.listBase, "NODELIST");

  // After "--" every word is an argument, one that looks like an option too.
  ASSERT_EQ(parse({"-f", "L.352", "show", "--", "--tsv", "2:5020/1"}, s), ParseOutcome::kRun);
  EXPECT_EQ(s.file, "L.352");
  EXPECT_FALSE(s.tsv);
  EXPECT_EQ(s.args, (std::vector<std::string>{"--tsv", "2:5020/1"}));

  EXPECT_EQ(parse({"show", "-h"}, s), ParseOutcome::kHelp);
  EXPECT_EQ(parse({"--version"}, s), ParseOutcome::kVersion);
  // -n with a list base name alone keeps the default difference file name.
  ASSERT_EQ(parse({"-n", "TQWNET", "sqlite", "t.db"}, s), ParseOutcome::kRun);
  EXPECT_EQ(s.listBase, "TQWNET");
  EXPECT_EQ(s.diffBase, "NODEDIFF");
  EXPECT_EQ(parse({"-n", "A/TOOLONGNAME", "sqlite", "t.db"}, s), ParseOutcome::kError);
  EXPECT_EQ(parse({"-n", "/X", "sqlite", "t.db"}, s), ParseOutcome::kError);
}

}  // namespace
}  // namespace vostrand
