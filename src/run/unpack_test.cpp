/*
 * Runs unpackSlot in a temporary folder and compares its printed report, the files left behind and
 * the slot's state. Real archives cover success; shell scripts standing in for unzip cover failing
 * commands, and a changed COMSPEC or heap covers commands that cannot start. The packed files lie
 * in a folder whose name is full of shell syntax, so each test also checks that no name is run as
 * a command. The fixture sets up a plan for a Friday and one slot for day 130, and puts the shared
 * profile and environment back afterwards.
 */
#include "run/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "calendar/calendar.h"
#include "listio/report_text.h"
#include "platform/env.h"
#include "platform/profile.h"
#include "run/run.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

using test::ScopedVar;

namespace fs = std::filesystem;
using test::fileExists;
using test::lzhArchive;
using test::readFile;
using test::TempDir;
using test::writeFile;

/// A difference file whose head line names `weekday`, longer than the probe's 80 bytes.
std::string diffText(const std::string& weekday) {
  return ";A FidoNet Nodelist for " + weekday +
         ", May 10, 2024 -- Day number 130 : 12345\r\n"
         ";\r\nD2\r\nA1\r\n,1,New_Node,Somewhere,Some_One,-Unpublished-,300\r\n";
}

/// A folder name that a shell would take apart in every way it can.
const std::string kNastyDir = "in dir 'q\" ;$HOME `touch PWNED` $(touch PWNED2) a\\b";

// Works by relative paths in the temporary folder dir_. PATH is fixed and COMSPEC unset, so the
// caller's own values don't decide which unpacker or command processor runs.
class UnpackTest : public ::testing::Test {
 protected:
  static constexpr int kSlot = 3;
  void SetUp() override {
    // Friday in the plan's numbering: a head line naming Friday passes and one naming Saturday is
    // a mismatch.
    run_.plan.weekday = 5;
    run_.settings.diffBase = "NODEDIFF";
    run_.settings.diffDir = kNastyDir + "/";
    fs::create_directories(kNastyDir);
    fs::create_directories("src");
    run_.calendar.slotCount = 5;
    // Day 130 makes the unpacked name NODEDIFF.130 and, with the letter Z, the packed name
    // NODEDIFF.Z30.
    slot().dayNumber = 130;
    setLetter('Z');
  }
  void TearDown() override {
    // Checked here so that it holds for every test: a `touch` in the folder name would have left
    // one of these files.
    EXPECT_FALSE(fileExists("PWNED") || fileExists("PWNED2")) << "the shell ran a folder name";
    // Profile and environment are process-wide, so a test that changes them would otherwise affect
    // the next one.
    setProfile(os2Profile());
    setEnv(nullptr);
  }
  IssueSlot& slot() { return run_.calendar.slots[kSlot]; }
  // Also puts the source back to packed, which a successful unpacking changes.
  void setLetter(char c) {
    slot().diffSource = DiffSource::kPacked;
    slot().packedLetter = c;
  }
  /// Packs src/<member> with a real packer into the diff folder under `packedName`.
  void pack(const std::string& tool, const std::string& member, const std::string& text,
            const std::string& packedName) {
    writeFile("src/" + member, text);
    std::string target = kNastyDir + "/" + packedName;
    // The LZH archive is built in memory by a test helper; the other kinds come from the installed
    // packers.
    if (tool == "lzh") {
      writeFile(target, lzhArchive(member, text));
    } else {
      // The packer runs inside src, so the archive holds the bare member name without a folder. It
      // writes to the plain name "made", which is then renamed, as the target folder's name could
      // not pass unquoted through this shell.
      std::string cmd = tool == "zip"   ? "zip -q ../made " + member
                        : tool == "arj" ? "arj a ../made " + member + " >/dev/null"
                                        : "arc a ../made " + member + " >/dev/null";
      // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
      // checks.
      ASSERT_EQ(std::system(("cd src && " + cmd).c_str()), 0) << cmd;
      std::string made = tool == "zip" ? "made.zip" : tool == "arj" ? "made.arj" : "made";
      // The arc packer may or may not add an extension of its own, so both names are accepted.
      if (!fileExists(made)) made = "made.arc";
      fs::rename(made, target);
    }
    // With the source gone, the text can come back only out of the archive.
    fs::remove("src/" + member);
  }
  bool unpack(std::string& out) {
    bool ok = false;
    out = test::printedBy([&] { ok = unpackSlot(run_, kSlot); });
    return ok;
  }
  /// A fake unpacker first on PATH: records its arguments, then runs `body`.
  void fakeUnzip(const std::string& body) {
    fs::create_directories("bin");
    std::string path = "bin/unzip";
    // The argument file is given by its full path, because the unpacker does not run in the test's
    // folder. The body comes last, so its exit status is the script's.
    writeFile(path,
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir_.file("args.txt") + "'\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }
  std::string packedPath(const std::string& name) const { return run_.settings.diffDir + name; }

  TempDir dir_;
  RunState run_;
  ScopedVar path_{"PATH", std::string("/usr/bin:/bin")};
  ScopedVar comspec_{"COMSPEC", std::nullopt};
};

TEST_F(UnpackTest, RealArchivesOfEveryKindUnpack) {
  struct Case {
    const char* kind;
    const Profile* profile;
    const char* tool;
    char letter;
    const char* packedName;  ///< as it lies on disk
    const char* member;      ///< as the archive holds it
  };
  // The last row packs a ZIP under the letter 'a': the kind is told from the contents, not from
  // the extension's letter.
  const Case cases[] = {
      {"ZIP", &os2Profile(), "zip", 'Z', "NODEDIFF.Z30", "NODEDIFF.130"},
      {"ZIP", &os2Profile(), "zip", 'Z', "nodediff.z30", "nodediff.130"},  // lower case
      {"LZH", &os2Profile(), "lzh", 'L', "NODEDIFF.L30", "NODEDIFF.130"},
      {"ARJ", &os2Profile(), "arj", 'J', "NODEDIFF.J30", "NODEDIFF.130"},
      {"ARC", &dosProfile(), "arc", 'A', "NODEDIFF.A30", "NODEDIFF.130"},
      {"ZIP", &dosProfile(), "zip", 'a', "nodediff.a30", "NODEDIFF.130"},  // found as 'a'
  };
  ::symlink("/bin/sh", "COMMAND.COM");
  const std::string text = diffText("Friday");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.packedName + " / " + c.profile->name);
    setProfile(*c.profile);
    setLetter(c.letter);
    // The round before left the slot marked as having its difference file; cleared, the check
    // below proves this round set it.
    slot().hasDiff = false;
    pack(c.tool, c.member, text, c.packedName);
    std::string out;
    EXPECT_TRUE(unpack(out));
    // The name as built is upper case, whatever the disk holds.
    std::string built =
        packedPath(std::string("NODEDIFF.") + static_cast<char>(std::toupper(c.letter)) + "30");
    EXPECT_EQ(out, "Un" + std::string(c.kind) + "ing " + built + " - got NODEDIFF.130 (" +
                       sizeText(static_cast<uint32_t>(text.size())) + ")\n");
    EXPECT_EQ(readFile("NODEDIFF.130"), text);  // under the name the program expects
    EXPECT_EQ(slot().diffSource, DiffSource::kUnpacked);
    EXPECT_TRUE(slot().hasDiff);
    // Upper case is applied to the printed name alone; the slot keeps its letter as given, 'a' in
    // the last row.
    EXPECT_EQ(slot().packedLetter, c.letter);
    // Both files go, since names are matched in any letter case: a NODEDIFF.Z30 left over could be
    // found in place of the next row's nodediff.z30.
    fs::remove("NODEDIFF.130");
    fs::remove(kNastyDir + "/" + c.packedName);
  }
}

TEST_F(UnpackTest, ArchiveThatCannotBeUnpacked) {
  const std::string p = packedPath("NODEDIFF.Z30");
  struct Case {
    const char* what;
    std::string contents;  ///< "" = no file
    std::string path;
    std::string out;
  };
  // The order matters: the first case needs the packed file to be absent, and the later ones write
  // it and leave it there. The last has a ZIP signature but a PATH that leads only to the empty
  // src folder, so the search for unzip fails before any "UnZIPing" line.
  const Case cases[] = {
      {"no packed file", "", "/usr/bin:/bin",
       "Cannot unpack " + p + "\n  can't open " + p + ": No such file or directory\n"},
      {"not an archive", "just text\r\n", "/usr/bin:/bin",
       "Cannot unpack " + p + "\n  no archive of a kind this program knows\n"},
      {"unpacker missing", std::string("PK\x03\x04", 4) + "rest", dir_.file("src"),
       "Can't find unzip in path\nCannot unpack " + p + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.contents.empty()) writeFile(p, c.contents);
    ScopedVar path("PATH", c.path);
    std::string out;
    EXPECT_FALSE(unpack(out));
    EXPECT_EQ(out, c.out);
    // A failure leaves the slot as it was, still packed and without a difference file.
    EXPECT_EQ(slot().diffSource, DiffSource::kPacked);
    EXPECT_FALSE(slot().hasDiff);
  }
}

TEST_F(UnpackTest, UnpackerFailuresAndMissingMember) {
  const std::string p = packedPath("NODEDIFF.Z30");
  writeFile(p, std::string("PK\x03\x04", 4) + "rest");
  // The script folder comes first, so the fake unzip hides an installed one, while the shell still
  // finds its usual tools.
  ScopedVar path("PATH", dir_.file("bin") + ":/usr/bin:/bin");
  struct Case {
    const char* body;
    const char* tail;
  };
  // The script's fourth argument is the member name, so the first case leaves a partial file under
  // exactly that name, and the third leaves one in lower case that must be discarded too. Status
  // 137 is 128 + 9, a shell's way of reporting a command ended by SIGKILL. A status of 0 without a
  // file is a missing member, not a failed command.
  const Case cases[] = {
      {"echo partial > \"$4\"; exit 2", "errorlevel 2, NODEDIFF.130 discarded\n"},
      {"exit 2", "errorlevel 2\n"},
      {"echo partial > nodediff.130; exit 3", "errorlevel 3, NODEDIFF.130 discarded\n"},
      // The command processor's own word on it is kept, after the report line.
      {"kill -KILL $$", "errorlevel 137\n  Killed\n"},
      {"exit 0", "ok, but no NODEDIFF.130\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fakeUnzip(c.body);
    std::string out;
    EXPECT_FALSE(unpack(out));
    EXPECT_EQ(out, "UnZIPing " + p + " - " + c.tail);
    // Nothing but the test's own files remains: neither a partial member nor the folder the
    // unpacker ran in.
    EXPECT_EQ(test::listFolder("."),
              (std::vector<std::string>{"args.txt", "bin", kNastyDir, "src"}));
    EXPECT_FALSE(slot().hasDiff);
  }
  // Each name arrived as one argument, untouched by the shell; the unpacker runs in a folder
  // of its own inside the list folder, on a copy of the packed file there.
  EXPECT_EQ(readFile("args.txt"), "-o\n-C\nNODEDIFF.Z30\nNODEDIFF.130\n");
}

// unzip takes member names for patterns: the name reaches it escaped, so the member of the
// very name is extracted, whichever other member the pattern would have matched.
TEST_F(UnpackTest, MemberNamesAreNoPatterns) {
  ScopedVar path("PATH", std::string("/usr/bin:/bin"));
  struct Case {
    const char* base;
    const char* decoy;  ///< what the name matches as a pattern
  };
  // As a pattern N[XY]D matches NXD but not itself, and N\D, with the backslash as an escape,
  // matches ND. Unescaped, either name would pick the decoy.
  for (const Case& c : {Case{"N[XY]D", "NXD"}, Case{"N\\D", "ND"}}) {
    SCOPED_TRACE(c.base);
    run_.settings.diffBase = c.base;
    const std::string member = std::string(c.base) + ".130";
    // The decoy is put first and holds a different text, so the comparison below shows which
    // member was extracted.
    writeFile(
        packedPath(std::string(c.base) + ".Z30"),
        test::zipArchive({{std::string(c.decoy) + ".130", "decoy"}, {member, diffText("Friday")}}));
    slot().hasDiff = false;
    std::string out;
    EXPECT_TRUE(unpack(out)) << out;
    EXPECT_EQ(readFile(member), diffText("Friday"));
    fs::remove(member);
  }
}

/// A heap that refuses every block.
class NoMemoryEnv : public Env {
 public:
  // Only allocation fails; files are still opened and read as usual, so the run gets as far as
  // building the command line.
  void* allocate(size_t) override { return nullptr; }
};

TEST_F(UnpackTest, StatusIsShownUnsignedAtTheProfileWidth) {
  writeFile(packedPath("NODEDIFF.Z30"), std::string("PK\x03\x04", 4) + "rest");
  const std::string head = "UnZIPing " + packedPath("NODEDIFF.Z30") + " - errorlevel ";
  std::string out;

  // A command processor that does not exist makes the start itself fail, whatever the archive
  // holds.
  ScopedVar cs("COMSPEC", std::string("/nonexistent/shell"));
  const std::string missing = "  can't start /nonexistent/shell: No such file or directory\n";
  EXPECT_FALSE(unpack(out));
  EXPECT_EQ(out, head + "4294967295\n" + missing);
  // The same failure again under the other profile: the number shown changes, the cause line does
  // not.
  setProfile(dosProfile());
  EXPECT_FALSE(unpack(out));
  EXPECT_EQ(out, head + "770\n" + missing);

  // The shell exists this time, so the refused memory is what stops the command. The 65535 is -1
  // in 16 bits, as 4294967295 above is in 32.
  cs.set(std::string("/bin/sh"));
  NoMemoryEnv e;
  setEnv(&e);
  EXPECT_FALSE(unpack(out));
  EXPECT_EQ(out, head + "65535\n  no memory for the command line\n");
}

TEST_F(UnpackTest, WrongOrUnreadableMemberIsDeleted) {
  const std::string p = packedPath("NODEDIFF.Z30");
  struct Case {
    std::string text;
    const char* tail;
  };
  // Both members unpack without error, so the "got" line comes first and the rejection after it.
  // The second is a proper head line for the right weekday, but at 32 bytes it is shorter than the
  // 80 the probe reads.
  const Case cases[] = {
      {diffText("Saturday"), "Weekday mismatch\n"},
      {";A FidoNet Nodelist for Friday\r\n", "Can't read NODEDIFF.130\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    pack("zip", "NODEDIFF.130", c.text, "NODEDIFF.Z30");
    std::string out;
    EXPECT_FALSE(unpack(out));
    EXPECT_EQ(out, "UnZIPing " + p + " - got NODEDIFF.130 (" +
                       sizeText(static_cast<uint32_t>(c.text.size())) + ")\n" + c.tail);
    // A rejected member must not stay in the folder, where it would pass for an unpacked
    // difference file by its name.
    EXPECT_FALSE(fileExists("NODEDIFF.130"));
    EXPECT_EQ(slot().diffSource, DiffSource::kPacked);
    EXPECT_FALSE(slot().hasDiff);
    fs::remove(p);
  }
}

}  // namespace
}  // namespace vostrand
