// Real networks' lists and difference files: the program must reproduce what they published.
#include <gtest/gtest.h>
#include <strings.h>

#include <filesystem>

#include "platform/run_exit.h"
#include "support/testutil.h"

namespace vostrand::test {

namespace {

namespace fs = std::filesystem;

/// The entry of the current folder that equals name ignoring case, or "".
std::string findIgnoringCase(const std::string& name) {
  // The first match in listFolder's order is returned with the case it has on disk, so a caller
  // can tell nodelist.003 from NODELIST.003.
  for (const auto& n : listFolder("."))
    if (::strcasecmp(n.c_str(), name.c_str()) == 0) return n;
  return "";
}

// copy_file takes over the mode of its source, so the copy is then given owner read and write
// alone, whatever mode the test data has. An existing target makes copy_file throw.
void copyIn(const std::string& from, const std::string& to) {
  fs::copy_file(from, to);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
}

// Copies land in the current folder under their bare names, so the TempDir must exist first. A
// sub-folder in the data would make copy_file throw.
void copyFolder(const std::string& from) {
  for (const auto& e : fs::directory_iterator(from))
    copyIn(e.path().string(), e.path().filename().string());
}

}  // namespace

// The list a week before day 3 of 1997 is day 362 of 1996, as 3 + 366 - 7 = 362; counting 365 days
// would give 361.
TEST(RealData, Fidonet1996WeekAcrossLeapYear) {
  TempDir dir;
  copyFolder(realData("fidonet-1996/in"));
  auto r = runProgram(vostrandBin(), {}, onDate("1997-01-04"));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out << r.err;
  // The new list follows the letter case of the old one.
  EXPECT_EQ(findIgnoringCase("NODELIST.003"), "nodelist.003");
  std::string made = readFile("nodelist.003");
  EXPECT_EQ(linesOf(made), linesOf(readFile(realData("fidonet-1996/expect/nodelist.003"))));
  // The leading zero is part of the match: an unpadded 2616 fails.
  EXPECT_NE(linesOf(made).front().find(": 02616"), std::string::npos);
  EXPECT_EQ(made.back(), '\x1a');
  // The report names the files in capitals, though the list on disk is in small letters.
  EXPECT_NE(r.out.find("Creating NODELIST.003 (up-to-date) using NODEDIFF.003\n"),
            std::string::npos)
      << r.out;
  // The old list and the used difference file are gone.
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"nodelist.003"});
}

// Day numbers go up by 7 and wrap after 365: 360 + 7 - 365 = 2. The sixth file fails on its head
// line, so the list made with it is dropped and a pass with the first five stops at 360.
TEST(RealData, TqwnetChainOfSixRetriesWithFive) {
  TempDir dir;
  copyFolder(realData("tqwnet-2025/in"));
  auto r = runProgram(vostrandBin(), {"TQWNET/TQWDIFF"}, onDate("2026-01-03"));
  EXPECT_EQ(r.code(), ExitCode::kLeftOut) << r.out << r.err;
  EXPECT_NE(r.out.find("using TQWDIFFs.332,339,346,353,360,002\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("head line mismatch in TQWDIFF.002, TQWNET.002 discarded\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Some TQWDIFF(s) discarded, inspect manually\n"), std::string::npos);
  EXPECT_EQ(linesOf(readFile("tqwnet.360")),
            linesOf(readFile(realData("tqwnet-2025/expect/tqwnet.360"))));
  // The file left out stays for inspection; the old list and the five used files are gone.
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"tqwdiff.002", "tqwnet.360"}));
}

TEST(RealData, TqwnetChainOfFiveSucceeds) {
  TempDir dir;
  copyFolder(realData("tqwnet-2025/in"));
  // Without the sixth file the same list must come from the first pass, now with kSuccess instead
  // of kLeftOut.
  fs::remove("tqwdiff.002");
  auto r = runProgram(vostrandBin(), {"TQWNET/TQWDIFF"}, onDate("2026-01-03"));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out << r.err;
  EXPECT_EQ(linesOf(readFile("tqwnet.360")),
            linesOf(readFile(realData("tqwnet-2025/expect/tqwnet.360"))));
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"tqwnet.360"});
}

struct CheckCase {
  const char* source;
  const char* name;  ///< the list's name here: its head line's day
  const char* date;
  ExitCode exitCode;
};

// GoogleTest finds this by argument type and shows the source path in place of the struct's raw
// bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.source; }

class RealCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RealCheck, CrcVerdict) {
  const CheckCase& c = GetParam();
  TempDir dir;
  copyIn(realData(c.source), c.name);
  // Both builds read the same copy, so the first check must leave the list in place for the
  // second.
  for (const auto& bin : {vostrandBin(), vostrandDosBin()}) {
    auto r = runProgram(bin, {"-c"}, onDate(c.date));
    EXPECT_EQ(r.code(), c.exitCode) << r.out << r.err;
    // The failure text stops at "CRC=", so the value printed after it is not compared.
    EXPECT_NE(r.out.find(c.exitCode == ExitCode::kSuccess ? "-- ok\n" : "-- failed, CRC="),
              std::string::npos)
        << r.out;
  }
}

// Cases are named by index because the source paths hold slashes and dots, which test names may
// not contain.
INSTANTIATE_TEST_SUITE_P(Lists, RealCheck,
                         ::testing::Values(CheckCase{"lists/NODELIST.122", "NODELIST.122",
                                                     "2014-05-05", ExitCode::kSuccess},
                                           CheckCase{"lists/cfido-lf.086", "NODELIST.086",
                                                     "1998-03-30", ExitCode::kSuccess},
                                           CheckCase{"lists/cfido-badcrc.093", "NODELIST.086",
                                                     "1998-03-27", ExitCode::kNothingChanged}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace vostrand::test
