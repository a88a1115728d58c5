/*
 * Checks the hints for misspelt keys and one text that mixes quoting, comments, repeated keys and
 * options. It works on strings, but the folder check needs a folder that exists.
 */
#include "service/config.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vostrand {
namespace {

struct Nearest {
  const char* typed;
  const char* meant;
};

TEST(Config, NearestKeyOfCommonSlips) {
  // "folders" and "remind" try the prefix rule in both directions; the others go by edit distance
  // or are cut short by one letter.
  for (const Nearest& c : {Nearest{"inbund", "inbound"}, Nearest{"option", "options"},
                           Nearest{"folders", "folder"}, Nearest{"stale_week", "stale_weeks"},
                           Nearest{"remind", "remind_days"}, Nearest{"full_list", "fulllist"}})
    EXPECT_EQ(nearestKey(c.typed), c.meant) << c.typed;
}

// Values are data: quotes go, comments and blanks around go, nothing is expanded, and the
// last setting of a key counts.
TEST(Config, ValuesAreReadAsData) {
  // The temporary folder is used because parseConfig reports an error for a folder that stat
  // cannot find.
  const std::string tmp = std::filesystem::temp_directory_path().string();
  const ConfigResult r = parseConfig(
      "# a comment\n"
      "  folder=" +
          tmp +
          "  # the lists\n"
          "compile=\"ifindex -q '$PWD'\"\n"
          "mail='x #not a comment'\n"
          "options='-kl -o 2:50 -o1:100'\n"
          "sysop=fido\nsysop=root\n"
          "names=fsxnet/fsxdiff\n",
      "t.conf");
  // Stops here on errors, as the fields below would then mean little.
  ASSERT_EQ(r.errors, std::vector<std::string>{});
  const NetworkConfig& c = r.config;
  EXPECT_EQ(c.folder, tmp);
  EXPECT_EQ(c.compile, "ifindex -q '$PWD'");
  EXPECT_EQ(c.mail, "x #not a comment");
  // "-o" and "2:50" stay separate words, though they were checked as one option.
  EXPECT_EQ(c.options, (std::vector<std::string>{"-kl", "-o", "2:50", "-o1:100"}));
  EXPECT_TRUE(c.killPacked);
  EXPECT_TRUE(c.cutList);
  EXPECT_EQ(c.sysop, "root");
  EXPECT_EQ(c.listBase, "FSXNET");
  EXPECT_EQ(c.diffBase, "FSXDIFF");
  EXPECT_EQ(c.remindDays, 7);
}

}  // namespace
}  // namespace vostrand
