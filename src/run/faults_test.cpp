// Whole runs in-process with one host call made to fail: every failure ends with its
// message and an exit code of the table, and no list or difference file that was there
// before is lost, cut or changed; no partial list is left under a list's name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "merge/apply_pass.h"
#include "platform/fault_env.h"
#include "platform/profile.h"
#include "run/program.h"
#include "support/harden.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

using test::ScopedVar;

using namespace test;
using namespace test::harden;

constexpr Date kTuesday{2026, 12, 22};

struct Outcome {
  ExitCode code;
  std::string out;
};

/// One run of the 32-bit build in the current folder with `fe` as the host.
Outcome runHere(FaultEnv& fe, std::vector<std::string> args = {}) {
  args.insert(args.begin(), "vostrand");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  fe.fixToday(kTuesday);
  Env* previous = setEnv(&fe);
  int code = 0;
  std::string out = printedBy(
      [&] { code = vostrandMain(static_cast<int>(args.size()), argv.data(), os2Profile()); });
  setEnv(previous);
  return {static_cast<ExitCode>(code), out};
}

/// A real zip archive holding `member` with `bytes`, made by the zip program.
std::string zipOf(const std::string& member, const std::string& bytes) {
  TempDir scratch;
  writeFile(member, bytes);
  EXPECT_EQ(std::system(("zip -q -X packed.zip " + member).c_str()), 0);
  return readFile("packed.zip");
}

bool haveZipTools() {
  return std::system("command -v zip >/dev/null && command -v unzip >/dev/null") == 0;
}

// ---------------------------------------------------------------------------------------
// One failure at a time, with its message.

/// The write buffer of the new list with -m128 and one difference file.
size_t newListBuffer() {
  return static_cast<size_t>(planBuffers(false, 128 * 1024, 1).newBlocks) * 512;
}
size_t diffBuffer() {
  return static_cast<size_t>(planBuffers(false, 128 * 1024, 1).diffBlocks) * 512;
}

/// Where the disk of the new list runs full.
enum class Disk { kRoomy, kFullAtFirstWrite, kFullAtBufferEnd, kFullInsideBuffer, kFullAtEndByte };

struct FaultCase {
  const char* what;
  FaultOp op;
  int nth;  ///< 0: no call fault
  const char* path;
  int times;
  Disk disk;
  ExitCode code;
  const char* text;  ///< what standard output must hold; @TEMP@ is the new list's hidden file
  bool written;      ///< the new list is made
  bool tempStays;    ///< the hidden file may stay (its delete fails)
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class SingleFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SingleFault, EndsCleanlyAndLosesNothing) {
  const FaultCase& c = GetParam();
  const std::string newList = weeklyList(4);
  const long long newSize = static_cast<long long>(newList.size());
  ASSERT_GT(newSize, static_cast<long long>(2 * newListBuffer()));
  ASSERT_GT(weeklyDiff(4).size(), diffBuffer());

  TempDir dir;
  writeFile(listName(3), weeklyList(3));
  writeFile(diffName(4), weeklyDiff(4));
  const Snapshot before = snapshot();

  FaultEnv fe;
  if (c.nth > 0) fe.failCall(c.op, c.nth, c.path, c.times);
  const auto buffer = static_cast<long long>(newListBuffer());
  switch (c.disk) {
    case Disk::kRoomy:
      break;
    case Disk::kFullAtFirstWrite:
      fe.limitWrites(0, ".NODELIST");
      break;
    case Disk::kFullAtBufferEnd:
      fe.limitWrites(buffer, ".NODELIST");
      break;
    case Disk::kFullInsideBuffer:
      fe.limitWrites(buffer + 1000, ".NODELIST");
      break;
    case Disk::kFullAtEndByte:
      fe.limitWrites(newSize - 1, ".NODELIST");
      break;
  }
  Outcome r = runHere(fe, {"-m128"});
  EXPECT_EQ(r.code, c.code) << r.out;
  // The cause names the hidden file the new list is written to.
  std::string text = c.text;
  const std::string temp = ".NODELIST.352." + std::to_string(::getpid()) + ".1";
  for (size_t at; (at = text.find("@TEMP@")) != std::string::npos;) text.replace(at, 6, temp);
  EXPECT_TRUE(contains(r.out, text)) << r.out;
  EXPECT_GE(fe.injected(), 1) << "the fault was reached";

  Allowed allowed;
  allowed.hiddenTemp = c.tempStays;
  if (c.written) {
    allowed.mayGo = {listName(3), diffName(4)};
    allowed.mayCome[listName(4)] = newList;
    EXPECT_TRUE(sameBytes(readFile(listName(4)), newList));
  }
  expectNothingLost(before, snapshot(), allowed);

  // A later run with a sound host finishes the update.
  FaultEnv sound;
  Outcome again = runHere(sound, {"-m128"});
  EXPECT_EQ(again.code, c.written ? ExitCode::kNothingChanged : ExitCode::kSuccess) << again.out;
  EXPECT_TRUE(sameBytes(readFile(listName(4)), newList));
}

const FaultCase kSingleFaults[] = {
    {"ReadOfTheListHead", FaultOp::kRead, 1, "NODELIST.345", 1, Disk::kRoomy, ExitCode::kBadList,
     "Can't read NODELIST.345\n", false, false},
    {"FirstReadOfTheListInThePass", FaultOp::kRead, 2, "NODELIST.345", 1, Disk::kRoomy,
     ExitCode::kNothingChanged, "Can't open NODELIST.345\nNothing can be done\n", false, false},
    {"ReadInsideTheList", FaultOp::kRead, 3, "NODELIST.345", 1, Disk::kRoomy,
     ExitCode::kNothingChanged,
     "read error at line 667 in NODELIST.345, NODELIST.352 discarded\nNothing can be done\n", false,
     false},
    {"ReadOfTheDiffHead", FaultOp::kRead, 1, "NODEDIFF.352", 1, Disk::kRoomy, ExitCode::kBadDiff,
     "Can't read NODEDIFF.352\n", false, false},
    {"ReadInsideTheDiff", FaultOp::kRead, 3, "NODEDIFF.352", 1, Disk::kRoomy,
     ExitCode::kNothingChanged,
     "read error at line 310 in NODEDIFF.352, NODELIST.352 discarded\nNothing can be done\n", false,
     false},
    {"OpenOfTheList", FaultOp::kOpen, 1, "NODELIST.345", 1, Disk::kRoomy, ExitCode::kBadList,
     "Can't open NODELIST.345\n", false, false},
    {"OpenOfTheListInThePass", FaultOp::kOpen, 2, "NODELIST.345", 1, Disk::kRoomy,
     ExitCode::kNothingChanged, "Can't open NODELIST.345\nNothing can be done\n", false, false},
    {"NewListCannotBeCreated", FaultOp::kOpen, 1, ".NODELIST", -1, Disk::kRoomy,
     ExitCode::kNothingChanged,
     "Can't create new NODELIST\n  can't create @TEMP@: Permission denied\nNothing can be done\n",
     false, false},
    {"NewListCreatedOnlyOnTheSecondTry", FaultOp::kOpen, 1, ".NODELIST", 1, Disk::kRoomy,
     ExitCode::kNothingChanged,
     "Can't create new NODELIST\n  can't create @TEMP@: Permission denied\nNothing can be done\n",
     false, false},
    {"DiskFullAtTheFirstWrite", FaultOp::kWrite, 0, "", 1, Disk::kFullAtFirstWrite,
     ExitCode::kNothingChanged,
     "write error (disk full?), NODELIST.352 discarded\n  can't write @TEMP@: No space left on "
     "device\nNothing can be done\n",
     false, false},
    {"DiskFullAtABufferBoundary", FaultOp::kWrite, 0, "", 1, Disk::kFullAtBufferEnd,
     ExitCode::kNothingChanged,
     "write error (disk full?), NODELIST.352 discarded\n  can't write @TEMP@: No space left on "
     "device\nNothing can be done\n",
     false, false},
    {"DiskFullInsideABuffer", FaultOp::kWrite, 0, "", 1, Disk::kFullInsideBuffer,
     ExitCode::kNothingChanged,
     "write error (disk full?), NODELIST.352 discarded\n  can't write @TEMP@: No space left on "
     "device\nNothing can be done\n",
     false, false},
    {"DiskFullAtTheEndOfFileByte", FaultOp::kWrite, 0, "", 1, Disk::kFullAtEndByte,
     ExitCode::kNothingChanged,
     "write error (disk full?), NODELIST.352 discarded\n  can't write @TEMP@: No space left on "
     "device\nNothing can be done\n",
     false, false},
    {"WriteFailsOutright", FaultOp::kWrite, 2, ".NODELIST", 1, Disk::kRoomy,
     ExitCode::kNothingChanged,
     "write error (disk full?), NODELIST.352 discarded\n  can't write @TEMP@: No space left on "
     "device\nNothing can be done\n",
     false, false},
    {"SyncOfTheNewList", FaultOp::kSync, 1, ".NODELIST", 1, Disk::kRoomy, ExitCode::kNothingChanged,
     "write error (disk full?), NODELIST.352 discarded\n  can't sync @TEMP@: Input/output "
     "error\nNothing can be done\n",
     false, false},
    {"CloseOfTheNewList", FaultOp::kClose, 1, ".NODELIST", 1, Disk::kRoomy,
     ExitCode::kNothingChanged,
     "write error (disk full?), NODELIST.352 discarded\n  can't close @TEMP@: Input/output "
     "error\nNothing can be done\n",
     false, false},
    {"RenameOfTheNewList", FaultOp::kRename, 1, ".NODELIST", 1, Disk::kRoomy,
     ExitCode::kNothingChanged,
     "write error (disk full?), NODELIST.352 discarded\n  can't rename @TEMP@ to NODELIST.352: "
     "Input/output error\nNothing can be done\n",
     false, false},
    {"DeleteOfTheOldListInTheCleanUp", FaultOp::kRemove, 1, "NODELIST.345", 1, Disk::kRoomy,
     ExitCode::kSuccess, "\nCan't delete NODELIST.345: Permission denied\n", true, false},
    {"DeleteOfTheUsedDiffInTheCleanUp", FaultOp::kRemove, 1, "NODEDIFF.352", 1, Disk::kRoomy,
     ExitCode::kSuccess, "\nCan't delete NODEDIFF.352: Permission denied\n", true, false},
    {"DeleteOfTheDiscardedFileAfterAFullDisk", FaultOp::kRemove, 1, ".NODELIST", 1,
     Disk::kFullAtFirstWrite, ExitCode::kNothingChanged,
     "write error (disk full?), NODELIST.352 discarded\n  can't write @TEMP@: No space left on "
     "device\n  can't delete @TEMP@: Permission denied\nNothing can be done\n",
     false, true},
};

INSTANTIATE_TEST_SUITE_P(Faults, SingleFault, ::testing::ValuesIn(kSingleFaults),
                         [](const auto& info) { return std::string(info.param.what); });

// A read error exactly where the top difference file's buffer ends, in front of a command,
// looked like the normal end of the chain: with -s the pass took the cut file for complete,
// wrote half a list and the clean-up deleted the old one.
TEST(Faults, ReadErrorInFrontOfACommandIsNoEndOfTheChain) {
  TempDir dir;
  const std::string oldList = weeklyList(3);
  std::vector<std::string> lines = linesOf(oldList);
  std::vector<std::string> next = lines;
  next[0] = headFor(2026, 12, 18) + "00000";
  // The same body under the next head; a padding comment ends the buffer exactly.
  const size_t body = lines.size() - 1;
  std::string diff =
      lines[0] + "\r\nD1\r\nA1\r\n" + next[0] + "\r\nC" + std::to_string(body / 2) + "\r\n";
  const size_t buffer = diffBuffer();
  while (diff.size() < buffer) {
    size_t pad = std::min<size_t>(buffer - diff.size(), 200);
    if (pad < 3) pad = 3;  // ";" + CR LF at the least
    diff += std::string(";") + std::string(pad - 3, '.') + "\r\n";
  }
  ASSERT_EQ(diff.size(), buffer) << "the padding lands on the buffer's end";
  diff += "C" + std::to_string(body - body / 2) + "\r\n";
  writeFile(listName(3), oldList);
  writeFile(diffName(4), diff);
  const Snapshot before = snapshot();

  FaultEnv fe;
  fe.failCall(FaultOp::kRead, 3, "NODEDIFF.352");
  Outcome r = runHere(fe, {"-m128", "-s"});
  EXPECT_EQ(r.code, ExitCode::kNothingChanged) << r.out;
  EXPECT_TRUE(contains(r.out, " in NODEDIFF.352, NODELIST.352 discarded\nNothing can be done\n"))
      << r.out;
  expectNothingLost(before, snapshot(), {});

  // Without the fault the same files make the list.
  FaultEnv sound;
  Outcome again = runHere(sound, {"-m128", "-s"});
  EXPECT_EQ(again.code, ExitCode::kSuccess) << again.out;
  std::string made = oldList;
  made.replace(0, lines[0].size(), next[0]);
  EXPECT_TRUE(sameBytes(readFile(listName(4)), made));
}

// The folder is brought to stable storage after the rename of the new list and before any
// delete: when that fails, the new list is there and every file it makes superfluous stays.
TEST(Faults, FolderThatCannotBeSyncedKeepsTheOldFiles) {
  TempDir dir;
  writeFile(listName(3), weeklyList(3));
  writeFile(diffName(4), weeklyDiff(4));
  const Snapshot before = snapshot();
  FaultEnv fe;
  fe.failCall(FaultOp::kSync, 1, "./");
  Outcome r = runHere(fe);
  EXPECT_EQ(r.code, ExitCode::kSuccess) << r.out;
  EXPECT_TRUE(contains(r.out, " written - ok (")) << r.out;
  EXPECT_TRUE(contains(r.out, "Can't sync folder " + dir.path() +
                                  ": Input/output error\nThe files the new list makes "
                                  "superfluous are kept\n"))
      << r.out;
  Allowed allowed;
  allowed.mayCome[listName(4)] = weeklyList(4);
  expectNothingLost(before, snapshot(), allowed);
  EXPECT_TRUE(sameBytes(readFile(listName(4)), weeklyList(4)));
}

// A list folder that cannot be listed reads as no empty folder: the run names it and ends,
// for want of resources when the handles ran out.
TEST(Faults, ListFolderThatCannotBeRead) {
  const struct {
    int error;
    const char* text;
    ExitCode code;
  } cases[] = {
      {EACCES, "Permission denied", ExitCode::kNoList},
      {EMFILE, "Too many open files", ExitCode::kNoResources},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    writeFile(listName(3), weeklyList(3));
    writeFile(diffName(4), weeklyDiff(4));
    const Snapshot before = snapshot();
    FaultEnv fe;
    fe.failCall(FaultOp::kList, 1);
    fe.listError = c.error;
    Outcome r = runHere(fe);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_TRUE(contains(r.out, "Can't read folder " + dir.path() + ": " + c.text + "\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "No NODELIST was found")) << r.out;
    expectNothingLost(before, snapshot(), {});

    FaultEnv sound;
    EXPECT_EQ(runHere(sound).code, ExitCode::kSuccess);
  }
}

// ---------------------------------------------------------------------------------------
// Unpacking.

class UnpackFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveZipTools()) GTEST_SKIP() << "zip and unzip are needed";
    zip_ = zipOf(diffName(4), weeklyDiff(4));
    writeFile(listName(3), weeklyList(3));
    writeFile(packedName(4), zip_);
    before_ = snapshot();
  }
  /// An unpacker first on PATH that runs `body` (sh), with the member name as $4.
  void fakeUnzip(const std::string& body) {
    std::filesystem::create_directory(dir_.file("bin"));
    writeFile(dir_.file("bin/unzip"), "#!/bin/sh\n" + body + "\n");
    ::chmod(dir_.file("bin/unzip").c_str(), 0755);
  }
  TempDir dir_;
  std::string zip_;
  Snapshot before_;
};

TEST_F(UnpackFaults, UnpackerKilledBySignalLeavesNoMember) {
  fakeUnzip("printf 'partial' > \"$4\"; kill -9 $$");
  ScopedVar path("PATH", dir_.file("bin") + ":/usr/bin:/bin");
  FaultEnv fe;
  Outcome r = runHere(fe);
  EXPECT_EQ(r.code, ExitCode::kNothingChanged) << r.out;
  EXPECT_TRUE(contains(r.out, "UnZIPing NODEDIFF.Z52 - errorlevel 137, NODEDIFF.352 discarded\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Nothing to do\n")) << r.out;
  Snapshot after = snapshot();
  expectNothingLost(before_, after, {});
}

TEST_F(UnpackFaults, UnpackerThatCannotStart) {
  ScopedVar path("PATH", "/usr/bin:/bin");
  FaultEnv fe;
  fe.failCall(FaultOp::kSpawn, 1);
  Outcome r = runHere(fe);
  EXPECT_EQ(r.code, ExitCode::kNothingChanged) << r.out;
  EXPECT_TRUE(contains(r.out, "UnZIPing NODEDIFF.Z52 - errorlevel 4294967295\n")) << r.out;
  expectNothingLost(before_, snapshot(), {});

  FaultEnv sound;
  Outcome again = runHere(sound);
  EXPECT_EQ(again.code, ExitCode::kSuccess) << again.out;
  EXPECT_TRUE(sameBytes(readFile(listName(4)), weeklyList(4)));
}

// A list folder the user cannot write: the unpack names the folder it could not make, not
// the archive.
TEST_F(UnpackFaults, ListFolderThatCannotBeWritten) {
  ScopedVar path("PATH", "/usr/bin:/bin");
  FaultEnv fe;
  fe.failCall(FaultOp::kMakeFolder, 1);
  Outcome r = runHere(fe);
  EXPECT_EQ(r.code, ExitCode::kNothingChanged) << r.out;
  EXPECT_TRUE(contains(r.out, "Cannot unpack NODEDIFF.Z52\n  can't make a folder in " +
                                  dir_.path() + ": Permission denied\n"))
      << r.out;
  expectNothingLost(before_, snapshot(), {});
}

TEST_F(UnpackFaults, ReadErrorOnThePackedFile) {
  ScopedVar path("PATH", "/usr/bin:/bin");
  FaultEnv fe;
  fe.failCall(FaultOp::kRead, 1, packedName(4), -1);
  Outcome r = runHere(fe);
  EXPECT_EQ(r.code, ExitCode::kNothingChanged) << r.out;
  EXPECT_TRUE(contains(r.out, "Cannot unpack NODEDIFF.Z52\n")) << r.out;
  expectNothingLost(before_, snapshot(), {});
}

// ---------------------------------------------------------------------------------------
// Every call of every kind, one after the other, over a chain of an unpacked and a packed
// difference file.

struct SweepTotals {
  int runs = 0;
  int injected = 0;
};

TEST(FaultSweep, EveryCallOfEveryKind) {
  if (!haveZipTools()) GTEST_SKIP() << "zip and unzip are needed";
  ScopedVar path("PATH", "/usr/bin:/bin");
  const std::string zip = zipOf(diffName(4), weeklyDiff(4, 600));
  const std::string list345 = weeklyList(3, 600), list352 = weeklyList(4, 600);
  auto prepare = [&] {
    writeFile(listName(2), weeklyList(2, 600));
    writeFile(diffName(3), weeklyDiff(3, 600));
    writeFile(packedName(4), zip);
  };
  const std::vector<std::string> args = {"-m128"};

  SweepTotals totals;
  for (int k = 0; k < kFaultOps; ++k) {
    const FaultOp op = static_cast<FaultOp>(k);
    int calls;
    {
      TempDir dir;
      prepare();
      FaultEnv counting;
      Outcome r = runHere(counting, args);
      ASSERT_EQ(r.code, ExitCode::kSuccess) << r.out;
      calls = counting.calls(op);
    }
    for (int times : {1, -1}) {
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(std::string(faultOpName(op)) + " call " + std::to_string(n) +
                     (times < 0 ? " and later" : ""));
        TempDir dir;
        prepare();
        const Snapshot before = snapshot();
        FaultEnv fe;
        fe.failCall(op, n, "", times);
        Outcome r = runHere(fe, args);
        ++totals.runs;
        totals.injected += fe.injected();
        EXPECT_TRUE(isTableCode(static_cast<int>(r.code))) << r.code << "\n" << r.out;

        Allowed allowed;
        allowed.hiddenTemp = op == FaultOp::kRemove;
        if (op == FaultOp::kRemove) allowed.mayCome[diffName(4)] = weeklyDiff(4, 600);
        if (wroteNewList(r.code)) {
          allowed.mayGo = {listName(2), diffName(3)};
          allowed.mayCome[listName(3)] = list345;
          allowed.mayCome[listName(4)] = list352;
          allowed.mayCome[diffName(4)] = weeklyDiff(4, 600);
          EXPECT_TRUE(fileExists(listName(3)) || fileExists(listName(4))) << r.out;
        }
        expectNothingLost(before, snapshot(), allowed);

        FaultEnv sound;
        Outcome again = runHere(sound, args);
        EXPECT_TRUE(again.code == ExitCode::kSuccess || again.code == ExitCode::kNothingChanged)
            << again.out;
        EXPECT_TRUE(sameBytes(readFile(listName(4)), list352)) << again.out;
      }
    }
  }
  std::printf("[ faults  ] %d runs, %d faults injected\n", totals.runs, totals.injected);
  EXPECT_GT(totals.injected, 50);
}

}  // namespace
}  // namespace vostrand
