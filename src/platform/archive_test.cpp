/*
 * Checks how packed files are recognised, how programs are found, how command lines are run and
 * how files are deleted, under both the OS/2 and the DOS profile. The tests work on small files in
 * a temporary current folder and select a profile with setProfile before the call it should
 * govern. Profile, Env, environment variables and current folder are shared by the whole process,
 * so the fixture and the scoped variables put them back. Statuses are compared as plain numbers,
 * because the two profiles encode the same outcome differently.
 */
#include "platform/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/profile.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

using test::ScopedVar;

using test::fileExists;
using test::realData;
using test::TempDir;
using test::writeFile;

class ArchiveTest : public ::testing::Test {
 protected:
  // Runs after the test body's locals are gone, so an Env that a test installed from its own stack
  // is dropped here before the next test can reach it.
  void TearDown() override {
    setProfile(os2Profile());
    setEnv(nullptr);
  }
  std::string capture(const std::function<void()>& f) { return test::printedBy(f); }
  TempDir dir_;
  // With no real folder along PATH, findProgram can succeed only in the current folder, so tools
  // installed on the host cannot change a result.
  ScopedVar path_{"PATH", std::string("/nonexistent")};
  // Unset, not empty: runCommand refuses an empty COMSPEC outright, but falls back to the
  // profile's default shell when there is none.
  ScopedVar comspec_{"COMSPEC", std::nullopt};
};

const std::string kPk = std::string("PK\x03\x04", 4);

/// An empty file with its execute bits: a program for the search.
void writeProgram(const std::string& path) {
  // No contents are needed: the search checks for an ordinary file with execute permission and
  // does not start it.
  writeFile(path, "");
  ::chmod(path.c_str(), 0755);
}

TEST_F(ArchiveTest, RecognisesBySignatureFromTheLastRowDown) {
  // Every unpacker of both tables lies in the current folder, so only signatures decide.
  for (const char* name : {"unzip", "7zz", "arj", "arc", "pak", "zoo", "limit", "hpack", "sqz"})
    writeProgram(name);
  struct Case {
    const char* what;
    const char* file;
    std::string bytes;  ///< contents, or a real archive's path when `real` is set
    bool real;
    int os2;
    int dos;
  };
  // Contents with zero bytes carry an explicit length, or the string would end at the first zero.
  // In "ZIP beats PAK" the eight bytes have FE at index 6, two from the end, so rows 2 and 1 of
  // the DOS table both match; the walk goes from the last row down and gives 2. In a one-byte file
  // the seek to -2 fails and that row is passed over.
  const Case cases[] = {
      {"empty file", "NODEDIFF.E01", "", false, -1, -1},
      {"too short for every signature", "NODEDIFF.E02", "PK", false, -1, -1},
      {"plain text", "NODEDIFF.E03", "hello, world\r\n", false, -1, -1},
      {"single byte 1A is ARC", "NODEDIFF.A04", "\x1A", false, -1, 0},
      {"1A and FE second to last is PAK", "NODEDIFF.A05", std::string("\x1A\x08xy\xFE\x00", 6),
       false, -1, 1},
      {"FE second to last is PAK whatever the start", "NODEDIFF.P06", "abc\xFE\x01", false, -1, 1},
      {"offset -2 reaches the first byte", "NODEDIFF.P07", std::string("\xFE\x00", 2), false, -1,
       1},
      {"offset -2 before the start of a one-byte file", "NODEDIFF.P08", "\xFE", false, -1, -1},
      {"ZIP beats PAK", "NODEDIFF.Z09", kPk + std::string("\x14\x00\xFE\x00", 4), false, 0, 2},
      {"ZIP named with letter A", "NODEDIFF.A10", kPk + "rest", false, 0, 2},
      {"LZH -lh5-", "NODEDIFF.L11", std::string("\x22\x00-lh5-", 7), false, 1, 3},
      {"LZH -lhd- (any method)", "NODEDIFF.L12", std::string("\x22\x00-lhd-", 7), false, 1, 3},
      {"ZOO", "NODEDIFF.O13", "ZOO 2.10 Archive.\x1A", false, -1, 4},
      {"LIM", "NODEDIFF.X14", "LM\x1A\x08", false, -1, 5},
      {"HPK", "NODEDIFF.X15", "HPAK\x01", false, -1, 6},
      {"SQZ", "NODEDIFF.X16", "HLSQZ\x01", false, -1, 7},
      {"ARJ", "NODEDIFF.J17", "\x60\xEA\x29\x00", false, 2, 8},
      {"real ZIP", nullptr, realData("fsxnet/FSXNET.Z92"), true, 0, 2},
      {"real ARC", nullptr, realData("tqwnet-arc/tqwnet.a02"), true, -1, 0},
  };
  for (const Case& c : cases) {
    // For real archives `file` is null; the condition keeps a string from being built from it.
    std::string path = c.real ? c.bytes : c.file;
    if (!c.real) writeFile(path, c.bytes);
    for (const Profile* p : {&os2Profile(), &dosProfile()}) {
      SCOPED_TRACE(std::string(c.what) + " / " + p->name);
      setProfile(*p);
      int want = p == &dosProfile() ? c.dos : c.os2;
      Recognition got;
      // Recognition prints only when a matched row's unpacker is missing. All of them are present
      // here, so any output is a failure.
      EXPECT_EQ(capture([&] { got = recognizeArchive(path); }), "");
      EXPECT_EQ(got.row, want);
      if (want >= 0) {
        EXPECT_EQ(got.unpackerPath,
                  dir_.file(p->archivers[static_cast<size_t>(want)].unpackerName));
      }
    }
  }
}

TEST_F(ArchiveTest, ResolvesLetterCaseAndFailsQuietlyOnMissingFile) {
  writeProgram("unzip");
  writeFile("nodediff.z30", kPk + "rest");
  EXPECT_EQ(recognizeArchive("NODEDIFF.Z30").row, 0);
  EXPECT_EQ(capture([] { EXPECT_EQ(recognizeArchive("NODEDIFF.Z31").row, -1); }), "");
}

TEST_F(ArchiveTest, MissingUnpackerIsNamedAndEndsTheSearch) {
  // ZIP with FE second to last: the missing ZIP unpacker ends recognition, PAK is not tried.
  writeProgram("pak");
  // FE is at index 5 of seven bytes, so the PAK row would match too. With pak executable, a search
  // that went on after the missing unzip would give row 1 instead of -1.
  writeFile("NODEDIFF.Z30", kPk + std::string("\x00\xFE\x00", 3));
  setProfile(dosProfile());
  EXPECT_EQ(capture([] { EXPECT_EQ(recognizeArchive("NODEDIFF.Z30").row, -1); }),
            "Can't find unzip in path\n");
  setProfile(os2Profile());
  EXPECT_EQ(capture([] { EXPECT_EQ(recognizeArchive("NODEDIFF.Z30").row, -1); }),
            "Can't find unzip in path\n");
}

TEST_F(ArchiveTest, SearchesCurrentFolderThenPathInOrder) {
  namespace fs = std::filesystem;
  for (const char* d : {"a", "b", "rel", "a/tool"}) fs::create_directories(d);  // a/tool: no file
  for (const char* f : {"b/tool", "b/other", "rel/third", "a/other", "here", "b/here", "b/plain"})
    writeProgram(f);
  writeFile("plain", "");  // no execute bit: not a program, as for the command processor
  // The entries are a missing folder, an empty one meaning the current folder, `a` with a trailing
  // slash, `b`, and the relative `rel`. For "plain", the current folder's file fails the execute
  // check both times it is tried, `a` has none, and b/plain is found.
  ScopedVar p("PATH", "/nonexistent::" + dir_.file("a") + "/:" + dir_.file("b") + ":rel");
  EXPECT_EQ(searchProgram("here"), dir_.file("here"));           // current folder first
  EXPECT_EQ(searchProgram("tool"), dir_.file("b/tool"));         // a folder of that name is skipped
  EXPECT_EQ(searchProgram("other"), dir_.file("a") + "/other");  // no second '/'
  EXPECT_EQ(searchProgram("third"), dir_.file("rel/third"));     // relative entry made absolute
  EXPECT_EQ(searchProgram("plain"), dir_.file("b/plain"));       // the executable one
  EXPECT_EQ(searchProgram("absent"), "");
  ScopedVar none("PATH", std::nullopt);
  EXPECT_EQ(searchProgram("here"), dir_.file("here"));
  EXPECT_EQ(searchProgram("tool"), "");
}

TEST_F(ArchiveTest, CommandStatusesOfBothProfiles) {
  // The OS/2 profile searches PATH for its shell; the DOS profile takes its default name in the
  // current folder, hence the link below.
  ScopedVar p("PATH", std::string("/usr/bin:/bin"));
  ::symlink("/bin/sh", "COMMAND.COM");  // the DOS build's unsearched default
  struct Case {
    const char* line;
    int os2;
    int dos;
  };
  // `$$` is the shell's own process, so the signal ends the command processor itself. SIGTERM
  // gives 128 + 15 = 143 under OS/2 and 256 + 15 = 271 under DOS, above every exit code.
  const Case cases[] = {
      {"exit 0", 0, 0},
      {"exit 2", 2, 2},
      {"exit 255", 255, 255},
      {"kill -TERM $$", 128 + 15, 256 + 15},
      {"kill -KILL $$", 128 + 9, 256 + 9},
  };
  for (const Case& c : cases) {
    setProfile(os2Profile());
    EXPECT_EQ(runCommand(c.line).status, c.os2) << c.line;
    setProfile(dosProfile());
    EXPECT_EQ(runCommand(c.line).status, c.dos) << c.line;
  }
  // The line reaches the command processor whole, redirection included.
  EXPECT_EQ(runCommand("echo one two >out.txt").status, 0);
  EXPECT_EQ(test::readFile("out.txt"), "one two\n");
}

TEST_F(ArchiveTest, CommandProcessorThatCannotStart) {
  writeFile("notexec", "");
  writeFile("noprogram",
            "\x7f"
            "ELF but no more");
  ::chmod("noprogram", 0755);
  struct Case {
    const char* what;
    std::optional<std::string> comspec;
    std::string path;
    bool plainCommandCom;  ///< a COMMAND.COM that is no program lies in the current folder
    int os2;
    int dos;
  };
  // DOS statuses are 0x300 plus the system error: a missing file is 2, giving 0x302, which is the
  // 770 further down; access denied is 5 and a bad format 11, giving 0x305 and 0x30B. OS/2 reports
  // -1 for each of them.
  const Case cases[] = {
      {"COMSPEC names a missing program", "/nonexistent/shell", "/usr/bin:/bin", false, -1, 0x302},
      // The system's errors of a start: access denied, invalid format.
      {"COMSPEC names a file that may not be run", dir_.file("notexec"), "/usr/bin:/bin", false, -1,
       0x305},
      {"COMSPEC names a file that is no program", dir_.file("noprogram"), "/usr/bin:/bin", false,
       -1, 0x30B},
      {"no COMSPEC, no shell along PATH, no COMMAND.COM", std::nullopt, "/nonexistent", false, -1,
       770},
      {"no COMSPEC, COMMAND.COM not executable", std::nullopt, "/nonexistent", true, -1, 0x305},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedVar cs("COMSPEC", c.comspec);
    ScopedVar p("PATH", c.path);
    if (c.plainCommandCom) writeFile("COMMAND.COM", "");
    setProfile(os2Profile());
    EXPECT_EQ(runCommand("touch started").status, c.os2);
    setProfile(dosProfile());
    EXPECT_EQ(runCommand("touch started").status, c.dos);
    // The command would leave this file behind if any shell had run it.
    EXPECT_FALSE(fileExists("started"));
    std::filesystem::remove("COMMAND.COM");
  }
}

/// A child that leaves another folder current (as a DOS program can), and a heap that can
/// refuse every block.
class WanderingEnv : public Env {
 public:
  bool noMemory = false;
  SpawnResult spawn(const std::string& program, const std::vector<std::string>& args,
                    const SpawnOptions& options) override {
    SpawnResult r = Env::spawn(program, args, options);
    if (::chdir("/") != 0) return {};
    return r;
  }
  // runCommand takes its argument buffer from here, so a refusal stops it before anything is
  // spawned.
  void* allocate(size_t n) override { return noMemory ? nullptr : Env::allocate(n); }
};

TEST_F(ArchiveTest, DosRestoresCurrentFolderAndShortMemoryGivesMinusOne) {
  ScopedVar cs("COMSPEC", std::string("/bin/sh"));
  WanderingEnv e;
  setEnv(&e);
  setProfile(dosProfile());
  std::string before = env().currentDir();
  EXPECT_EQ(runCommand("exit 3").status, 3);
  EXPECT_EQ(env().currentDir(), before);

  e.noMemory = true;
  // Short memory returns -1 directly, without passing through the DOS encoding, so both profiles
  // agree.
  EXPECT_EQ(runCommand("touch started").status, -1);
  setProfile(os2Profile());
  EXPECT_EQ(runCommand("touch started").status, -1);
  // A full path, since a command that did run would have left "/" as the current folder.
  EXPECT_FALSE(fileExists(dir_.file("started")));
}

TEST_F(ArchiveTest, DeleteFileAndReadOnlyFiles) {
  struct Case {
    const Profile* profile;
    bool readOnly;
    bool deleted;
  };
  const Case cases[] = {
      {&os2Profile(), false, true},
      {&os2Profile(), true, false},
      {&dosProfile(), false, true},
      {&dosProfile(), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile->name) + (c.readOnly ? " read-only" : " writable"));
    setProfile(*c.profile);
    writeFile("nodediff.130", "x");  // the built name is upper case
    if (c.readOnly) ::chmod("nodediff.130", 0444);
    EXPECT_EQ(deleteFile("NODEDIFF.130") == 0, c.deleted);
    EXPECT_EQ(fileExists("nodediff.130"), !c.deleted);
    // The read-only file survives under OS/2, so it is removed here to let the last check find no
    // variant of the name.
    std::filesystem::remove("nodediff.130");
    EXPECT_NE(deleteFile("NODEDIFF.130"), 0);  // nothing there
  }
}

}  // namespace
}  // namespace vostrand
