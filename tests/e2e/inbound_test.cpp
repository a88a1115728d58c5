// An untidy or hostile inbound, filled by other people's software: whatever it holds, a run
// leaves no link, FIFO or stray name in the list folder, changes nothing outside the list
// folder and the inbound, says why it did nothing, and never makes a later run fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/run_exit.h"
#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test {

namespace {

namespace fs = std::filesystem;

/// A file an archive holds: a name, its bytes and mode, or a symbolic link.
struct Member {
  Member(std::string n, std::string b, unsigned m = 0644, std::string link = "")
      : name(std::move(n)), bytes(std::move(b)), mode(m), linkTo(std::move(link)) {}
  std::string name;
  std::string bytes;
  unsigned mode;
  std::string linkTo;  ///< not empty: the member is a link to this path
};

/// The programs and the real packers of their archiver tables.
struct Packer {
  const char* tool;  ///< zip, arj or arc
  char letter;       ///< the extension letter of its packed files
  bool dosOnly;      ///< only the 16-bit build knows the kind
  bool caseBlind;    ///< its unpacker takes a member in any letter case
  bool storesLinks;  ///< it can store a symbolic link as one
};
constexpr Packer kPackers[] = {
    {"zip", 'Z', false, true, true},
    {"arj", 'J', false, false, false},
    {"arc", 'A', true, false, false},
};

/// Packs the members with a real packer into `archive` (a path from the current folder).
void pack(const Packer& p, const std::string& archive, const std::vector<Member>& members) {
  const std::string scratch = "pack.tmp";
  fs::create_directory(scratch);
  std::string names;
  for (const Member& m : members) {
    const std::string path = scratch + "/" + m.name;
    if (!m.linkTo.empty()) {
      fs::create_symlink(m.linkTo, path);
    } else {
      writeFile(path, m.bytes);
      ::chmod(path.c_str(), m.mode);
    }
    names += " '" + m.name + "'";
  }
  const std::string target = fs::absolute(archive).string();
  const std::string tool = p.tool;
  if (tool == "zip") {
    shell("cd " + scratch + " && zip -q --symlinks '" + target + "'" + names);
  } else if (tool == "arj") {
    shell("cd " + scratch + " && arj a -y PACK.ARJ" + names + " >/dev/null && mv PACK.ARJ '" +
          target + "'");
  } else {
    shell("cd " + scratch + " && arc a PACK.ARC" + names + " >/dev/null && mv PACK.ARC '" + target +
          "'");
  }
  fs::permissions(scratch, fs::perms::owner_all, fs::perm_options::add);
  fs::remove_all(scratch);
}

RunOptions options(bool dos) {
  RunOptions o = onDate(kToday);
  if (dos) o.env["COMSPEC"] = "/bin/sh";
  return o;
}

RunResult run(bool dos, const std::vector<std::string>& args) {
  return runProgram(dos ? vostrandDosBin() : vostrandBin(), args, options(dos));
}

/// Names in a folder that are not ordinary files, hidden ones included.
std::vector<std::string> notFiles(const std::string& dir) {
  std::vector<std::string> odd;
  for (const auto& e : fs::directory_iterator(dir))
    if (!e.is_regular_file() || e.is_symlink()) odd.push_back(e.path().filename().string());
  return odd;
}

/// A folder beside the list folder that no run may touch: a private file in it.
struct Outside {
  std::string secret = "../outside/secret";
  Outside() {
    fs::create_directory("../outside");
    writeFile(secret, "not a difference file\r\n");
    ::chmod(secret.c_str(), 0400);
  }
  ~Outside() {
    ::chmod(secret.c_str(), 0600);
    fs::remove_all("../outside");
  }
  void expectUntouched() const {
    struct stat st;
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u) << "the outside file's mode changed";
    EXPECT_EQ(readFile(secret), "not a difference file\r\n");
    EXPECT_EQ(listFolder("../outside"), std::vector<std::string>{"secret"});
  }
};

/// The difference file of issue 4 with another weekday in its head line.
std::string mondayDiff() {
  std::string d = diffOf(4);
  d.replace(d.find("Friday"), 6, "Monday");
  return d;
}

struct MemberCase {
  const char* name;
  /// The members of NODEDIFF.352's archive.
  std::function<std::vector<Member>()> members;
  /// What the report says of it, for a case-blind unpacker and for the others.
  const char* blindReport;
  const char* exactReport;
  bool needsLinks;  ///< only for packers that store links
};

void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.name; }

const MemberCase kMemberCases[] = {
    {"GoodMember",
     [] {
       return std::vector<Member>{{"NODEDIFF.352", diffOf(4)}};
     },
     "- got NODEDIFF.352 (", "- got NODEDIFF.352 (", false},
    {"MemberIsALinkOutOfTheFolder",
     [] {
       return std::vector<Member>{
           {"NODEDIFF.352", "", 0644, fs::absolute("../outside/secret").string()}};
     },
     "- ok, but no NODEDIFF.352\n", "", true},
    {"MemberTwiceInTwoLetterCases",
     [] {
       return std::vector<Member>{{"NODEDIFF.352", diffOf(4)}, {"nodediff.352", diffOf(4)}};
     },
     "- ok, but no NODEDIFF.352\n", "- got NODEDIFF.352 (", false},
    {"ReadOnlyMemberOfAnotherWeekday",
     [] {
       return std::vector<Member>{{"NODEDIFF.352", mondayDiff(), 0444}};
     },
     ")\nWeekday mismatch\n", ")\nWeekday mismatch\n", false},
    {"ReadOnlyGarbage",
     [] {
       return std::vector<Member>{{"NODEDIFF.352", std::string(200, 'x'), 0444}};
     },
     ")\nNo weekday at first line of NODEDIFF.352\n",
     ")\nNo weekday at first line of NODEDIFF.352\n", false},
    {"MemberOfAnotherName",
     [] {
       return std::vector<Member>{{"NODEDIFF.345", diffOf(4)}};
     },
     "- errorlevel 11\n  caution: filename not matched:", "", false},
};

class HostileMember : public ::testing::TestWithParam<MemberCase> {};

/// Every packer of each program over each kind of member: the run reports what it found,
/// the list folder holds lists and nothing else afterwards, the file outside is as it was,
/// and the next run (with the same archive, then with a good one) does not fail on anything
/// the first left behind.
TEST_P(HostileMember, LeavesNothingStrayAndNoLaterRunFails) {
  const MemberCase& c = GetParam();
  for (const Packer& p : kPackers) {
    if (c.needsLinks && !p.storesLinks) continue;
    for (bool dos : {false, true}) {
      if (p.dosOnly && !dos) continue;
      SCOPED_TRACE(std::string(p.tool) + (dos ? " / vostrand-dos" : " / vostrand"));
      TempDir dir;
      fs::create_directory("lists");
      fs::current_path("lists");
      Outside outside;
      writeFile("NODELIST.345", listOf(3));
      fs::create_directory("in");
      const std::string packed = std::string("in/NODEDIFF.") + p.letter + "52";
      pack(p, packed, c.members());
      const bool good = std::string(c.name) == "GoodMember" ||
                        (!p.caseBlind && std::string(c.name) == "MemberTwiceInTwoLetterCases");
      const std::string report = p.caseBlind ? c.blindReport : c.exactReport;

      RunResult r = run(dos, {"-i", "in"});
      EXPECT_EQ(r.code(), good ? ExitCode::kSuccess : ExitCode::kNothingChanged) << r.out;
      if (!report.empty()) {
        EXPECT_TRUE(contains(r.out, report)) << r.out;
      }
      EXPECT_EQ(notFiles("."), std::vector<std::string>{"in"});
      EXPECT_EQ(listFolder("."),
                (std::vector<std::string>{good ? "NODELIST.352" : "NODELIST.345", "in"}));
      outside.expectUntouched();

      if (!good) {
        // The same inbound again: the same report, never a stuck run.
        r = run(dos, {"-i", "in"});
        EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
        // A good archive of that name now does its work, writing through nothing.
        fs::remove(packed);
        pack(p, packed, {{"NODEDIFF.352", diffOf(4)}});
        r = run(dos, {"-i", "in", "-k"});
        EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
        EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODELIST.352", "in"}));
        outside.expectUntouched();
      }
      fs::current_path("..");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Members, HostileMember, ::testing::ValuesIn(kMemberCases),
                         [](const auto& info) { return std::string(info.param.name); });

/// Something that is not an ordinary file stands at the unpacked name: it is not the run's
/// to delete or replace.
TEST(Inbound, NoFileAtTheUnpackedNameIsLeftAlone) {
  for (const char* kind : {"fifo", "folder"}) {
    for (bool dos : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (dos ? " / vostrand-dos" : " / vostrand"));
      TempDir dir;
      writeFile("NODELIST.345", listOf(3));
      fs::create_directory("in");
      pack(kPackers[0], "in/NODEDIFF.Z52", {{"NODEDIFF.352", diffOf(4)}});
      if (std::string(kind) == "fifo") {
        ASSERT_EQ(::mkfifo("NODEDIFF.352", 0644), 0);
      } else {
        fs::create_directory("NODEDIFF.352");
      }
      RunResult r = run(dos, {"-i", "in"});
      EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
      EXPECT_TRUE(
          contains(r.out, "UnZIPing in/NODEDIFF.Z52 - ok, but can't replace NODEDIFF.352\n"))
          << r.out;
      EXPECT_EQ(std::string(kind) == "fifo", fs::is_fifo("NODEDIFF.352"));
      EXPECT_EQ(std::string(kind) == "folder", fs::is_directory("NODEDIFF.352"));
      EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODEDIFF.352", "NODELIST.345", "in"}));
    }
  }
}

/// Only names whose extension is exactly three digits (a list or an unpacked difference
/// file) or a letter and two digits (a packed one) are the program's; the others are left
/// as they are and stop nothing.
TEST(Inbound, NamesThatOnlyBeginLikeTheProgramsAreNotItsOwn) {
  const std::vector<std::string> strays = {"NODELIST.352~", "NODELIST.352.bak", "NODELIST.0000345",
                                           "NODEDIFF.352~", "NODEDIFF.3520",    "NODELIST.35"};
  for (bool dos : {false, true}) {
    SCOPED_TRACE(dos ? "vostrand-dos" : "vostrand");
    TempDir dir;
    writeFile("NODELIST.345", listOf(3));
    for (const auto& s : strays) writeFile(s, listOf(4));
    fs::create_directory("in");
    pack(kPackers[0], "in/NODEDIFF.Z52", {{"NODEDIFF.352", diffOf(4)}});
    writeFile("in/NODEDIFF.Z52~", "x");
    writeFile("in/NODEDIFF.Z52.bak", "x");
    writeFile("in/NODEDIFF.Z520", "x");
    RunResult r = run(dos, {"-i", "in", "-k"});
    EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
    EXPECT_TRUE(contains(r.out, "Old Friday-list NODELIST.345 ")) << r.out;
    EXPECT_FALSE(contains(r.out, "Misdated")) << r.out;
    EXPECT_EQ(readFile("NODELIST.352"), listOf(4));
    for (const auto& s : strays) EXPECT_TRUE(fileExists(s)) << s;
    EXPECT_EQ(listFolder("in"),
              (std::vector<std::string>{"NODEDIFF.Z52.bak", "NODEDIFF.Z520", "NODEDIFF.Z52~"}));
  }
}

/// Folder names with the characters of wildcards: the unpackers take every name literally.
TEST(Inbound, WildcardsInTheInboundNameAreLiteral) {
  for (bool dos : {false, true}) {
    SCOPED_TRACE(dos ? "vostrand-dos" : "vostrand");
    TempDir dir;
    writeFile("NODELIST.345", listOf(3));
    // A wrong difference file in the folders that the wildcards would match.
    for (const char* other : {"in1", "inx"}) {
      fs::create_directory(other);
      writeFile(std::string(other) + "/NODEDIFF.L52", lzhArchive("NODEDIFF.352", badDiffOf(4)));
    }
    for (const char* in : {"in*", "in?", "in[1]"}) {
      SCOPED_TRACE(in);
      fs::create_directory(in);
      writeFile(std::string(in) + "/NODEDIFF.L52", lzhArchive("NODEDIFF.352", diffOf(4)));
      writeFile("NODELIST.345", listOf(3));
      RunResult r = run(dos, {"-i", in});
      EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
      EXPECT_EQ(readFile("NODELIST.352"), listOf(4));
      fs::remove("NODELIST.352");
    }
  }
}

/// The unpacker's complaint comes after the report line, which stays whole.
TEST(Inbound, UnpackersComplaintFollowsTheReportLine) {
  for (bool dos : {false, true}) {
    SCOPED_TRACE(dos ? "vostrand-dos" : "vostrand");
    TempDir dir;
    writeFile("NODELIST.345", listOf(3));
    fs::create_directory("in");
    pack(kPackers[0], "in/NODEDIFF.Z52", {{"NODEDIFF.352", diffOf(4)}});
    std::string zip = readFile("in/NODEDIFF.Z52");
    writeFile("in/NODEDIFF.Z52", zip.substr(0, zip.size() / 2));  // cut short in transfer
    RunResult r = run(dos, {"-i", "in"});
    EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
    const std::string head = "UnZIPing in/NODEDIFF.Z52 - errorlevel ";
    const size_t at = r.out.find(head);
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t end = r.out.find('\n', at);
    const std::string status = r.out.substr(at + head.size(), end - at - head.size());
    EXPECT_EQ(status.find_first_not_of("0123456789"), std::string::npos) << "split: " << status;
    // Then unzip's own words, indented, a few lines at most.
    const std::string rest = r.out.substr(end + 1);
    EXPECT_EQ(rest.rfind("  ", 0), 0u) << r.out;
    EXPECT_TRUE(contains(rest, "zipfile")) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODELIST.345", "in"}));
  }
}

/// A mistyped inbound, or a file where the folder should be, is named; the run goes on.
TEST(Inbound, MissingOrUnreadableInboundIsNamed) {
  for (bool dos : {false, true}) {
    SCOPED_TRACE(dos ? "vostrand-dos" : "vostrand");
    TempDir dir;
    writeFile("NODELIST.345", listOf(3));
    writeFile("afile", "x");
    RunResult r = run(dos, {"-i", "inn"});
    EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
    EXPECT_TRUE(contains(r.out, "Can't read folder inn/: No such file or directory\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Nothing to do\n")) << r.out;
    r = run(dos, {"-i", "afile"});
    EXPECT_TRUE(contains(r.out, "Can't read folder afile/: Not a directory\n")) << r.out;
    // With the difference file at hand the update is made all the same.
    writeFile(diffName(4), diffOf(4));
    r = run(dos, {"-i", "inn"});
    EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
    EXPECT_TRUE(contains(r.out, "Can't read folder inn/")) << r.out;
  }
}

/// A list folder that cannot be listed for want of handles is no empty folder. (The
/// sanitizers' runtime needs handles of its own; there the in-process fault tests show it.)
TEST(Inbound, ListFolderThatCannotBeListedEndsTheRun) {
  if (builtWithSanitizers()) GTEST_SKIP() << "the sanitizers need handles of their own";
  TempDir dir;
  writeFile("NODELIST.345", listOf(3));
  // Standard streams and the folder lock take the four handles there are: listing the
  // folder needs a fifth.
  RunOptions o = options(false);
  o.maxOpenFiles = 4;
  RunResult r = runProgram(vostrandBin(), {}, o);
  EXPECT_EQ(r.code(), ExitCode::kNoResources) << r.out;
  EXPECT_TRUE(contains(
      r.out, "Can't read folder " + fs::current_path().string() + ": Too many open files\n"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "No NODELIST was found")) << r.out;
}

/// Lists and difference files in two letter cases count as one; the clean-up removes them
/// all, so no later run trips over the other.
TEST(Inbound, CaseVariantsGoTogether) {
  TempDir dir;
  writeFile("NODELIST.338", listOf(2));
  writeFile("nodelist.338", listOf(2));
  writeFile("NODELIST.345", listOf(3));
  writeFile("nodelist.345", listOf(3));
  writeFile("NODEDIFF.352", diffOf(4));
  writeFile("NodeDiff.352", diffOf(4));
  fs::create_directory("in");
  pack(kPackers[0], "in/NODEDIFF.Z52", {{"NODEDIFF.352", diffOf(4)}});
  pack(kPackers[0], "in/nodediff.z52", {{"NODEDIFF.352", diffOf(4)}});
  RunResult r = run(false, {"-i", "in", "-k"});
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODELIST.352", "in"}));
  EXPECT_EQ(listFolder("in"), std::vector<std::string>{});
}

/// Names the program builds are printed in upper case, whatever the disk holds; names of
/// files it found are printed as found.
TEST(Inbound, MessageNames) {
  TempDir dir;
  writeFile("nodelist.345", listOf(3));
  fs::create_directory("in");
  pack(kPackers[0], "in/nodediff.z52", {{"nodediff.352", diffOf(4)}});
  writeFile("in/nodediff.z55", "x");
  RunResult r = run(false, {"-i", "in"});
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_TRUE(contains(r.out, "Old Friday-list NODELIST.345 (dated December 11, 2026)")) << r.out;
  EXPECT_TRUE(contains(r.out, "Misdated in/nodediff.z55\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "UnZIPing in/NODEDIFF.Z52 - got NODEDIFF.352 (")) << r.out;
  EXPECT_TRUE(contains(r.out, "Creating NODELIST.352 (up-to-date) using NODEDIFF.352\n")) << r.out;
  // The new list keeps the letter case of the list it continues.
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"in", "nodelist.352"}));
}

}  // namespace

}  // namespace vostrand::test
