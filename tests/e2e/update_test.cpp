// Whole updates in a folder: planning, passes, retries, clean-up and exit codes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/run_exit.h"
#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test {

namespace {

namespace fs = std::filesystem;

/// A folder with the list of issue `first` and the unpacked difference files of `diffs`.
void prepare(int first, std::initializer_list<int> diffs) {
  // Issues are a week apart: 2 is day 338, 3 is day 345 and 4 is day 352. Nothing checks that
  // `diffs` is unbroken, so a test can leave a gap, as {2, 4} does.
  writeFile(listName(first), listOf(first));
  for (int k : diffs) writeFile(diffName(k), diffOf(k));
}

}  // namespace

TEST(Update, NoListExits2) {
  TempDir dir;
  for (const auto& bin : {vostrandBin(), vostrandDosBin()}) {
    auto r = runProgram(bin, {}, onDate(kToday));
    EXPECT_EQ(r.code(), ExitCode::kNoList);
    EXPECT_TRUE(contains(r.out, "\n\nNo NODELIST was found\n")) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(Update, UpToDateListExits1) {
  TempDir dir;
  prepare(4, {});
  auto r = runProgram(vostrandBin(), {}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kNothingChanged);
  EXPECT_EQ(r.out,
            "Vostrand for OS/2 -- Zestral St.Louis Nodelist Editor -- Version 1.4\n\n"
            "Old Friday-list NODELIST.352 (dated December 18, 2026) is up-to-date\n");
}

TEST(Update, ChainOfTwoWritesTheNewestList) {
  TempDir dir;
  prepare(2, {3, 4});
  for (const auto& bin : {vostrandBin(), vostrandDosBin()}) {
    SCOPED_TRACE(bin);
    auto r = runProgram(bin, {}, onDate(kToday));
    EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
    EXPECT_TRUE(contains(
        r.out, "Old Friday-list NODELIST.338 (dated December 4, 2026) is two weeks old\n\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Creating NODELIST.352 (up-to-date) using NODEDIFFs.345,352\n"));
    EXPECT_TRUE(contains(r.out, " written - ok ("));
    EXPECT_EQ(readFile("NODELIST.352"), listOf(4));
    // Clean-up is the default: with no option given, the old list and both applied difference
    // files are gone once the new list is written.
    EXPECT_EQ(listFolder("."), std::vector<std::string>{"NODELIST.352"});
    // Again from the start for the second program.
    fs::remove("NODELIST.352");
    // The first run used up its input, so the list and difference files must be written again;
    // without this the second program would find an empty folder.
    prepare(2, {3, 4});
  }
}

TEST(Update, LowerCaseFolderKeepsItsCase) {
  TempDir dir;
  writeFile("nodelist.338", listOf(2));
  writeFile("nodediff.345", diffOf(3));
  auto r = runProgram(vostrandBin(), {}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_TRUE(contains(r.out, "Creating NODELIST.345 (week old) using NODEDIFF.345\n")) << r.out;
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"nodelist.345"});
  EXPECT_EQ(readFile("nodelist.345"), listOf(3));
}

TEST(Update, BadThirdFileIsLeftOutWithExit6) {
  TempDir dir;
  prepare(1, {2, 3});
  // The third file announces a wrong CRC for the list it makes.
  writeFile(diffName(4), badDiffOf(4));
  auto r = runProgram(vostrandBin(), {}, onDate(kToday));
  // The first pass tries all three files and fails on the CRC; the program then drops the last one
  // and makes a second pass with 338 and 345. A list was written, but not the newest, which has a
  // code of its own beside kSuccess.
  EXPECT_EQ(r.code(), ExitCode::kLeftOut) << r.out;
  EXPECT_TRUE(contains(r.out, "Creating NODELIST.352 (up-to-date) using NODEDIFFs.338,345,352\n"));
  EXPECT_TRUE(contains(r.out, "CRC failed in NODEDIFF.352, NODELIST.352 discarded\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Creating NODELIST.345 (week old) using NODEDIFFs.338,345\n"));
  EXPECT_TRUE(contains(r.out, "Some NODEDIFF(s) discarded, inspect manually\n"));
  EXPECT_EQ(readFile("NODELIST.345"), listOf(3));
  // The discarded file stays for inspection, while the two that were applied are deleted along
  // with the starting list.
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODEDIFF.352", "NODELIST.345"}));
}

TEST(Update, ChainOfOneThatFailsChangesNothing) {
  TempDir dir;
  writeFile(listName(3), listOf(3));
  std::string wrong = makeDiff(listOf(2), listOf(4));  // made for another list
  // Its first line is the head line of issue 2, December 4, but the list in the folder is issue 3,
  // so the comparison of head lines fails.
  writeFile(diffName(4), wrong);
  auto r = runProgram(vostrandBin(), {}, onDate(kToday));
  // Dropping the only file leaves an empty chain, so no shorter pass follows as it does after a
  // bad third file, and the code is kNothingChanged, not kLeftOut.
  EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
  EXPECT_TRUE(contains(r.out, "head line mismatch in NODEDIFF.352, NODELIST.352 discarded\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Nothing can be done\n"));
  EXPECT_EQ(readFile(listName(3)), listOf(3));
  EXPECT_EQ(readFile(diffName(4)), wrong);
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODEDIFF.352", "NODELIST.345"}));
}

TEST(Update, MissingIssueIsReported) {
  TempDir dir;
  prepare(1, {2, 4});
  auto r = runProgram(vostrandBin(), {}, onDate(kToday));
  // A gap is no failure: NODEDIFF.338 is applied, the chain ends where 345 is missing, and the
  // exit code is still kSuccess.
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "! Missed NODEDIFF.345 to make NODELIST.352\n"
                       "! NODEDIFF.352 waiting for NODEDIFF.345\n"))
      << r.out;
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODEDIFF.352", "NODELIST.338"}));
}

TEST(Update, OpenFileLimitCutsTheChain) {
  TempDir dir;
  prepare(0, {1, 2, 3, 4});
  RunOptions o = onDate(kToday);
  // Room for a few files only: beside the standard streams and the folder lock the clock
  // faker holds none or two, so the chain is cut to one to three difference files.
  o.maxOpenFiles = 9;
  auto r = runProgram(vostrandBin(), {}, o);
  ASSERT_EQ(r.code(), ExitCode::kRunAgain) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Too many NODEDIFFs to open, rerun Vostrand second time\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Please run again to process more NODEDIFFs\n"));
  // Lines starting with an exclamation mark report missing or waiting issues. Files left out for
  // want of handles are neither, so none may appear.
  EXPECT_FALSE(contains(r.out, "! "));
  EXPECT_TRUE(fileExists("NODEDIFF.352"));
  // That run cleaned up after itself: the new list is the only list, and the difference
  // files it used are gone; only those it did not reach stay.
  int made = -1;
  // How many files fit depends on the clock faker, so the test looks for the issue that was made
  // instead of fixing it in advance.
  for (int k = 0; k <= 4; ++k)
    if (fileExists(listName(k))) {
      EXPECT_EQ(made, -1) << "a second list " << listName(k);
      made = k;
    }
  ASSERT_GE(made, 1) << r.out;
  EXPECT_EQ(readFile(listName(made)), listOf(made));
  // With made = 2, for example, files 1 and 2 must be gone and 3 and 4 must still be there.
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(fileExists(diffName(k)), k > made) << diffName(k);
  // The second run takes the rest of the chain.
  r = runProgram(vostrandBin(), {}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"NODELIST.352"});
  EXPECT_EQ(readFile("NODELIST.352"), listOf(4));
}

TEST(Update, KillNothingKeepsEverything) {
  TempDir dir;
  prepare(2, {3, 4});
  auto r = runProgram(vostrandBin(), {"-a"}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODEDIFF.345", "NODEDIFF.352",
                                                       "NODELIST.338", "NODELIST.352"}));
}

/// The clean-up reaches back to the oldest issue of the calendar, a year back: the Friday
/// after December 22, 2025 is day 360.
TEST(Update, OlderListsAreDeletedToo) {
  TempDir dir;
  writeFile(listName(0), listOf(0));
  // In 2025 December 26 is day 360, a higher number than 338 though almost a year older. Lists
  // must be ordered by date, not by extension, or the run would start from this one.
  writeFile("NODELIST.360", makeList(headFor(2025, 12, 26), {",1,Old"}));
  writeFile("NODEDIFF.360", linesOf(makeList(headFor(2025, 12, 19), {}))[0] + "\r\nC1\r\n");
  std::filesystem::create_directory("in");
  // The packed name keeps the last two digits of the day, Z60 for 360. The content is no archive,
  // so the file has to be deleted by its name, without being unpacked.
  writeFile("in/NODEDIFF.Z60", "old");
  prepare(2, {3});
  auto r = runProgram(vostrandBin(), {"-k", "-i", "in"}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODELIST.345", "in"}));
  EXPECT_EQ(listFolder("in"), std::vector<std::string>{});
}

/// Day 366 of a leap year is an issue like any other: its difference file is found and its
/// list written, and the list before it is deleted.
TEST(Update, DayThreeHundredSixtySixOfALeapYear) {
  TempDir dir;
  // December 24 and 31, 2028 are Sundays, so this pair also shows that the issue day need not be a
  // Friday, as long as both lists share it.
  const std::string before = makeList(headFor(2028, 12, 24), {",1,Node_1", ",2,Node_2"});
  const std::string after = makeList(headFor(2028, 12, 31), {",1,Node_1", ",2,Node_2b"});
  writeFile("NODELIST.359", before);
  writeFile("NODEDIFF.366", makeDiff(before, after));
  // The run is dated in the next year, so 366 has to be placed in 2028; 2029 has only 365 days.
  // Two days after its issue the list still counts as up-to-date.
  auto r = runProgram(vostrandBin(), {}, onDate("2029-01-02"));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_TRUE(contains(r.out, "Creating NODELIST.366 (up-to-date) using NODEDIFF.366\n")) << r.out;
  EXPECT_EQ(readFile("NODELIST.366"), after);
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"NODELIST.366"});
}

/// Twenty weekly difference files after the list: fifteen are applied in one pass, and the
/// files of the issues after the fifteenth are neither unpacked nor changed.
TEST(Update, FifteenOfTwentyDifferenceFilesMakeOnePass) {
  using namespace std::chrono;
  TempDir dir;
  // Issue 20 is the last, day 352; issue 0 is twenty weeks, or 140 days, earlier: July 31, day
  // 212.
  const sys_days lastIssue{2026y / December / 18};
  auto issue = [&](int i) { return year_month_day{lastIssue - weeks{20 - i}}; };
  // January 1 is day 1, hence the added one. Issue i falls on day 212 + 7 * i, so issue 15 is day
  // 317.
  auto day = [&](int i) {
    return (sys_days{issue(i)} - sys_days{2026y / January / 1}).count() + 1;
  };
  auto list = [&](int i) {
    const year_month_day d = issue(i);
    return makeList(headFor(2026, static_cast<int>(static_cast<unsigned>(d.month())),
                            static_cast<int>(static_cast<unsigned>(d.day()))),
                    {"Zone,1,Zone_One,Place,Sysop,0-0,9600,CM",
                     ",1,Node_week_" + std::to_string(i) + ",City,Sysop,1-555-0001,9600,CM"});
  };
  auto name = [&](const char* base, int i) {
    char n[32];
    std::snprintf(n, sizeof n, "%s.%03d", base, static_cast<int>(day(i)));
    return std::string(n);
  };
  writeFile(name("NODELIST", 0), list(0));
  fs::create_directory("in");
  for (int i = 1; i <= 20; ++i) writeFile(name("NODEDIFF", i), makeDiff(list(i - 1), list(i)));
  // The last three arrive packed.
  for (int i = 18; i <= 20; ++i) {
    // Day 338 becomes Z38, 345 Z45 and 352 Z52. std::to_string adds no leading zero, so this form
    // suits only days whose last two digits are 10 or more.
    const std::string packed = "in/NODEDIFF.Z" + std::to_string(day(i) % 100);
    // The -m of zip deletes the source after packing, so these three issues are found only as
    // archives. The test needs a zip command on the path.
    ASSERT_EQ(std::system(("zip -q -m " + packed + " " + name("NODEDIFF", i)).c_str()), 0);
  }
  const auto packedBefore = listFolder("in");
  auto r = runProgram(vostrandBin(), {"-i", "in", "-k"}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kRunAgain) << r.out;
  EXPECT_TRUE(contains(r.out, "Too many NODEDIFFs to open, rerun Vostrand second time\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Creating " + name("NODELIST", 15) + " (")) << r.out;
  EXPECT_FALSE(contains(r.out, "Un")) << "a packed file past the fifteenth was unpacked";
  EXPECT_EQ(readFile(name("NODELIST", 15)), list(15));
  for (int i = 1; i <= 15; ++i) EXPECT_FALSE(fileExists(name("NODEDIFF", i))) << i;
  // Issues 16 and 17 lie unpacked in the folder and are compared byte for byte; 18 to 20 exist
  // just as archives, so for them the listing of their folder is compared.
  for (int i = 16; i <= 17; ++i)
    EXPECT_EQ(readFile(name("NODEDIFF", i)), makeDiff(list(i - 1), list(i))) << i;
  EXPECT_EQ(listFolder("in"), packedBefore);
}

struct PlanFailure {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  ExitCode exitCode;
  const char* message;
};

class PlanFailures : public ::testing::TestWithParam<PlanFailure> {};

TEST_P(PlanFailures, EndTheRun) {
  const PlanFailure& c = GetParam();
  TempDir dir;
  for (const auto& [n, d] : c.files) writeFile(n, d);
  auto before = listFolder(".");
  auto r = runProgram(vostrandBin(), {}, onDate(kToday));
  EXPECT_EQ(r.code(), c.exitCode) << r.out;
  // A part of the output is enough. The weekday case ends at NODELIST.34, so it passes whether the
  // program names 345 or 346.
  EXPECT_TRUE(contains(r.out, c.message)) << r.out;
  EXPECT_EQ(listFolder("."), before);
}

void PrintTo(const PlanFailure& c, std::ostream* os) { *os << c.name; }

// Fridays of 2026 have day numbers that leave 2 when divided by 7, as 345 and 352 do. Day 346
// leaves 3 and is a Saturday; 1 leaves 1 and 123 leaves 4, so neither can be a Friday issue. The
// last case has no bad file: a list without difference files simply ends with kNothingChanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanFailures,
    ::testing::Values(
        PlanFailure{"WeekdayMismatch",
                    {{"NODELIST.345", listOf(3)},
                     {"NODELIST.346", makeList(headFor(2026, 12, 12), {std::string(80, 'x')})}},
                    ExitCode::kBadList,
                    "Weekday mismatch in NODELIST.34"},
        PlanFailure{"UnknownDay",
                    {{"NODELIST.001", listOf(3)}},
                    ExitCode::kBadList,
                    "Friday numbered 1 is unknown\n"},
        PlanFailure{
            "NoWeekday",
            {{"NODELIST.345", makeList(";A list without a day name : ", {std::string(80, 'x')})}},
            ExitCode::kBadList,
            "No weekday at first line of NODELIST.345\n"},
        PlanFailure{"MisdatedDiff",
                    {{"NODELIST.345", listOf(3)}, {"NODEDIFF.123", diffOf(4)}},
                    ExitCode::kBadDiff,
                    "Misdated NODEDIFF.123\n"},
        PlanFailure{"DiffOtherWeekday",
                    {{"NODELIST.345", listOf(3)},
                     {"NODEDIFF.352",
                      ";A Monday diff and then some padding for eighty bytes of "
                      "head line text, long enough 00000\r\n"}},
                    ExitCode::kBadDiff,
                    "Weekday mismatch on NODEDIFF.352\n"},
        PlanFailure{"NothingToDo",
                    {{"NODELIST.345", listOf(3)}},
                    ExitCode::kNothingChanged,
                    "week old\n\nNothing to do\n"}),
    [](const auto& info) { return info.param.name; });

TEST(Update, FullDiskLosesNothing) {
  TempDir dir;
  prepare(3, {4});
  RunOptions o = onDate(kToday);
  // A cap on file size plays the full disk: it makes the write of the new list fail while the old
  // files stay readable.
  o.maxFileSize = 300;
  auto r = runProgram(vostrandBin(), {}, o);
  EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
  EXPECT_TRUE(contains(r.out, "write error (disk full?), NODELIST.352 discarded\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Nothing can be done\n"));
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODEDIFF.352", "NODELIST.345"}));
  EXPECT_EQ(readFile(listName(3)), listOf(3));
}

TEST(Update, CheckOnlyReportsTheCrc) {
  TempDir dir;
  prepare(3, {});
  auto r = runProgram(vostrandBin(), {"-c"}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "Old Friday-list NODELIST.345 (dated December 11, 2026) is week old\n"
                       "\nChecking NODELIST.345 ("))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Done (0\") -- ok\n"));
  std::string bad = listOf(3);
  // Flips the lowest bit of the tenth byte from the end. The length stays the same, so the damage
  // has to show in the CRC.
  bad[bad.size() - 10] ^= 1;
  writeFile("MYLIST.345", bad);
  // The name argument selects MYLIST.345; the intact NODELIST.345 is still in the folder and would
  // pass the check.
  r = runProgram(vostrandBin(), {"-c", "MYLIST"}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
  EXPECT_TRUE(contains(r.out, "-- failed, CRC=")) << r.out;
}

/// A cut list updated with the same -o values equals the cut of the updated full list.
TEST(Update, CutListStaysTheCutOfTheFullList) {
  // Filled by one run from issue 2 straight to 4. Below, the same way is taken in two runs with a
  // cut list between them, and both must give the same bytes.
  std::string direct;
  {
    TempDir dir;
    prepare(2, {3, 4});
    auto r = runProgram(vostrandBin(), {"-o1:100"}, onDate(kToday));
    ASSERT_EQ(r.code(), ExitCode::kSuccess) << r.out;
    direct = readFile("NODELIST.352");
  }
  TempDir dir;
  prepare(2, {3});
  auto r = runProgram(vostrandBin(), {"-o1:100"}, onDate(kToday));
  ASSERT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  std::string cut = readFile("NODELIST.345");
  EXPECT_NE(cut.find(",2,Node_2_week_3,"), std::string::npos);  // net 1:100 kept
  EXPECT_EQ(cut.find(",7,Node_7,"), std::string::npos);         // zone 2 left out
  EXPECT_NE(cut.find("Host,200,"), std::string::npos);          // structure always kept
  EXPECT_NE(cut.find("\r\n;`"), std::string::npos);             // gaps became markers

  // This file was made from full lists, so its line counts include lines the cut list no longer
  // has. A marker counts for the lines it replaced, which keeps the two in step: a marker ;`5000
  // and two more lines count as 5002.
  writeFile(diffName(4), diffOf(4));
  r = runProgram(vostrandBin(), {"-o1:100"}, onDate(kToday));
  ASSERT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_EQ(readFile("NODELIST.352"), direct);
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"NODELIST.352"});
}

/// Without -o a cut list is updated as it stands: no CRC can be checked, comments fold
/// into markers again, every other line is kept.
TEST(Update, CutListWithoutOptionKeepsItsCut) {
  TempDir dir;
  prepare(2, {3});
  auto r = runProgram(vostrandBin(), {"-o1:100"}, onDate(kToday));
  ASSERT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  writeFile(diffName(4), diffOf(4));
  r = runProgram(vostrandBin(), {}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  std::string updated = readFile("NODELIST.352");
  // A kept node takes its week 4 text, while zone 2, cut in the first run, stays out although no
  // selection was given this time.
  EXPECT_NE(updated.find(",2,Node_2_week_4,"), std::string::npos);
  EXPECT_EQ(updated.find(",7,Node_7,"), std::string::npos);
  EXPECT_NE(updated.find("\r\n;`"), std::string::npos);
}

}  // namespace vostrand::test
