/*
 * Runs dosSwapRun against a simulated 16-bit machine and checks both what the command sees while
 * it runs and what is left afterwards. The fixture fills an arena with known bytes, each case
 * picks the swap space or arranges a fault, and the child callback looks at files, handles and
 * freed memory in the middle of the swap. After the call the tests compare the status, the folder,
 * the handles in use and usually the whole arena with a snapshot. The machine, the Env and the
 * environment variables are shared by the whole process, so a case sets the variables first, then
 * builds the machine, then arranges faults, and the defaults are put back at the end.
 */
#include "platform/dos_swap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_machine.h"
#include "platform/env.h"
#include "platform/fault_env.h"
#include "platform/memory.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "platform/run_exit.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

using test::ScopedVar;

using test::fileExists;
using test::listFolder;
using test::TempDir;
using test::writeFile;

constexpr size_t kPara = DosArena::kParagraph;
// Differs from the program's own owner, so blocks taken under it during a command act as memory
// that something else still holds.
constexpr uint16_t kOtherOwner = 0x0070;

/// Writes of anything but zero bytes fail: the swap file can be made, not filled.
struct DataWriteFailsEnv : Env {
  // sizeFile writes only zeros and passes, so the space opens. put() then hands over a whole piece
  // in one call, and a single non-zero byte fails it. The heap blocks hold such bytes, so the
  // failure comes at the latest with the first of them.
  long write(int fd, const void* buf, size_t n) override {
    const char* p = static_cast<const char*>(buf);
    if (std::any_of(p, p + n, [](char c) { return c != 0; })) return -1;
    return Env::write(fd, buf, n);
  }
};

// Builds a wait status as the host would give it: code 3 becomes 0x0300, from which WEXITSTATUS
// reads 3 again. The second field says that the start itself succeeded.
DosChild exited(int code) { return DosChild{W_EXITCODE(code, 0), 0}; }

/// The program's memory with heap blocks of known bytes and a hole between two of them, in a
/// fresh folder, under the 16-bit profile.
class DosSwapTest : public ::testing::Test {
 public:
  void SetUp() override {
    // With TEMP unset the swap file goes to the current folder, whatever the environment of the
    // test run holds.
    temp_.set(nullptr);
    setProfile(dosProfile());
    here_ = env().currentDir();
  }
  void TearDown() override {
    // setEnv keeps a bare pointer, which may lead to faults_ in this fixture, so the default must
    // be back before the fixture is destroyed.
    setEnv(nullptr);
    dosMachineReset();
    setProfile(os2Profile());
  }

  // Builds a fresh machine from `setting`, which must be in the variable before the reset.
  // Pointers and references from an earlier call are not to be used after it.
  DosMachine& machine(const char* setting) {
    setting_.set(setting);
    dosMachineReset();
    DosMachine& m = dosMachine();
    first_ = static_cast<uint8_t*>(memAllocate(20000));
    uint8_t* hole = static_cast<uint8_t*>(memAllocate(5000));
    // 61505 bytes are one more than 3844 paragraphs, so the block takes 3845 and its last
    // paragraph is used only in part.
    last_ = static_cast<uint8_t*>(memAllocate(64 + 120 * 512 + 1));
    EXPECT_TRUE(first_ && hole && last_);
    // Leaves a free block in the chain between two used ones. It is not swapped, and the two heap
    // blocks must come back on either side of it.
    memRelease(hole);
    // Two different patterns, so that bytes restored to the wrong block or shifted by a few places
    // do not match.
    for (size_t i = 0; i < 20000; ++i) first_[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < 64 + 120 * 512 + 1; ++i) last_[i] = static_cast<uint8_t>(i / 3);
    return m;
  }
  /// Paragraphs that go out: the main block past its resident part and both heap blocks.
  static constexpr uint32_t kSwapParas =
      DosArena::kMainParas - DosArena::kResidentParas + 1250 + 3845;

  std::vector<uint8_t> arenaBytes() {
    // Copies free bytes as well, which is stricter than imageSum: that skips the data of free
    // blocks, while a comparison of two copies also shows a changed hole.
    DosArena& a = dosMachine().arena;
    return std::vector<uint8_t>(a.bytes(), a.bytes() + a.byteSize());
  }
  /// The program's memory from the end of its resident part to the end of its last heap block
  /// holds only the free fill.
  bool swappedOutAndFilled() {
    DosArena& a = dosMachine().arena;
    std::vector<DosBlock> chain;
    // Three blocks are left when the heap blocks, the hole and the tail of the main block have
    // merged into one free block: the one before the main block, the main block itself and the
    // free rest.
    if (!a.walk(chain) || chain.size() != 3 || chain[1].paras != DosArena::kResidentParas)
      return false;
    // The paragraph right behind the resident part is the free block's header, not fill, hence the
    // extra 1.
    const uint8_t* from = a.at(a.psp() + DosArena::kResidentParas + 1);
    const uint8_t* to = last_ + 64 + 120 * 512 + 1;
    return std::all_of(from, to, [](uint8_t b) { return b == DosArena::kFreeFill; });
  }
  /// Runs a command whose child notes the folder's files, then does `act`.
  int run(const std::function<DosChild()>& act = [] { return exited(0); }) {
    childRan_ = false;
    return dosSwapRun([&] {
      childRan_ = true;
      // Listed before `act` runs, so that `act` can find the swap file by name in during_.
      during_ = listFolder(dir_.path());
      return act();
    });
  }

  TempDir dir_;
  /// A disk with little room, or reads that fail, as a case arranges it.
  FaultEnv faults_;
  ScopedVar setting_{"VOSTRAND_DOS"};
  ScopedVar temp_{"TEMP"};
  std::string here_;
  // Both point into the arena's bytes. While a command runs, the blocks they belong to are
  // released.
  uint8_t* first_ = nullptr;
  uint8_t* last_ = nullptr;
  bool childRan_ = false;
  std::vector<std::string> during_;
};

TEST_F(DosSwapTest, SwapFileInCurrentFolderWhileTheChildRuns) {
  machine("");
  const auto before = arenaBytes();
  ::mkdir("sub", 0755);
  long long swapSize = -1;
  bool filled = false;
  int status = run([&] {
    // An ASSERT_ cannot stand in a lambda that returns a value, so the size is tested here to keep
    // the indexing in range and asserted after the run.
    if (during_.size() == 2)
      swapSize = env().fileSize(dir_.file(during_[0] == "sub" ? during_[1] : during_[0]));
    filled = swappedOutAndFilled();
    env().changeDir("sub");  // an unpacker that leaves another folder current
    return exited(0);
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(during_.size(), 2u);  // "sub" and the swap file
  EXPECT_EQ(swapSize, static_cast<long long>(kSwapParas * kPara));
  EXPECT_TRUE(filled) << "bytes given up for the command keep their old contents";
  EXPECT_EQ(listFolder(dir_.path()), std::vector<std::string>{"sub"});
  EXPECT_EQ(env().currentDir(), here_);
  EXPECT_TRUE(arenaBytes() == before) << "memory not brought back byte for byte";
}

TEST_F(DosSwapTest, SwapFileNames) {
  struct Case {
    const char* setting;
    const char* temp;  // relative to the test folder; nullptr: unset
    std::vector<std::string> present;
    const char* expected;  // nullptr: a unique name of eight hexadecimal digits
  };
  std::vector<std::string> upToSwz;
  // Takes the eleven names from SWP to SWZ. The walk then leaves the last Z alone and steps the
  // letter before it, W to X, which gives SXZ.
  for (char c = 'P'; c <= 'Z'; ++c) upToSwz.push_back(std::string("BDEFGADD.SW") + c);
  const Case cases[] = {
      {"dos=2", nullptr, {}, "BDEFGADD.SWP"},
      {"dos=2", nullptr, {"BDEFGADD.SWP"}, "BDEFGADD.SWQ"},
      {"dos=2", nullptr, {"bdefgadd.swp"}, "BDEFGADD.SWQ"},
      {"dos=2", nullptr, upToSwz, "BDEFGADD.SXZ"},
      {"dos=2", "tmp", {}, "BDEFGADD.SWP"},
      {"dos=3.3", "tmp/", {}, nullptr},
      {"", nullptr, {"BDEFGADD.SWP"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " TEMP=" + (c.temp ? c.temp : "(unset)"));
    TempDir dir;
    std::string folder = dir.path();
    if (c.temp) {
      ::mkdir("tmp", 0755);
      folder += "/tmp";
      temp_.set(c.temp);
    } else {
      temp_.set(nullptr);
    }
    for (const auto& n : c.present) writeFile(folder + "/" + n, "keep");
    machine(c.setting);
    std::vector<std::string> seen;
    std::map<std::string, unsigned> modes;
    // Calls dosSwapRun directly because run() lists the fixture's folder, not the one of this
    // case.
    EXPECT_EQ(dosSwapRun([&] {
                seen = listFolder(folder);
                for (const auto& n : seen) {
                  struct stat st;
                  // The mode has to be read while the command runs, since the file is deleted
                  // before dosSwapRun returns.
                  if (::stat((folder + "/" + n).c_str(), &st) == 0) modes[n] = st.st_mode & 0777;
                }
                return exited(0);
              }),
              0);
    std::vector<std::string> added;
    for (const auto& n : seen) {
      if (std::find(c.present.begin(), c.present.end(), n) == c.present.end()) added.push_back(n);
    }
    ASSERT_EQ(added.size(), 1u);
    if (c.expected) {
      EXPECT_EQ(added[0], c.expected);
    } else {
      EXPECT_EQ(added[0].size(), 8u);
      EXPECT_EQ(added[0].find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
    // It holds the program's memory: only its owner may read it.
    EXPECT_EQ(modes[added[0]], 0600u);
    EXPECT_FALSE(fileExists(folder + "/" + added[0]));
    for (const auto& n : c.present) EXPECT_EQ(test::readFile(folder + "/" + n), "keep");
    temp_.set(nullptr);  // the next temporary folder is made without it
  }
}

/// Takes the first swap-file name tried, just before it is created: a FIFO, a folder or a
/// dangling link comes to stand there.
struct TakenFirstNameEnv : Env {
  std::string kind;
  std::string taken;
  int createExclusive(const std::string& path, unsigned mode) override {
    // Only the first call plants something; later names go through untouched. Under DOS 2 this
    // happens after kindOf found the name missing, so it is the exclusive creation that must
    // notice, with EEXIST.
    if (taken.empty()) {
      taken = path;
      if (kind == "fifo")
        ::mkfifo(path.c_str(), 0644);
      else if (kind == "folder")
        ::mkdir(path.c_str(), 0755);
      else
        ::symlink("/nonexistent/target", path.c_str());
    }
    return Env::createExclusive(path, mode);
  }
};

// Whatever takes a name, another one is tried, under the system's unique names and the
// DOS 2 walk alike; what took it stays.
TEST_F(DosSwapTest, NameTakenByAnythingTriesAnother) {
  for (const char* setting : {"", "dos=2"}) {
    for (const char* kind : {"fifo", "folder", "link"}) {
      SCOPED_TRACE(std::string(setting) + " / " + kind);
      TempDir dir;
      machine(setting);
      // A new one for each round, since `taken` must start empty for the first name to be blocked.
      TakenFirstNameEnv e;
      e.kind = kind;
      setEnv(&e);
      std::vector<std::string> seen;
      EXPECT_EQ(dosSwapRun([&] {
                  seen = listFolder(dir.path());
                  return exited(0);
                }),
                0);
      setEnv(nullptr);
      EXPECT_EQ(seen.size(), 2u);  // what took the first name, and the swap file
      EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{basePart(e.taken)});
    }
  }
  // Under DOS 2 a name taken before the run is passed over the same way.
  TempDir dir;
  machine("dos=2");
  // Here kindOf already reports a FIFO, so the walk moves on to SWQ without trying to create SWP.
  ASSERT_EQ(::mkfifo("BDEFGADD.SWP", 0644), 0);
  std::vector<std::string> seen;
  EXPECT_EQ(dosSwapRun([&] {
              seen = listFolder(dir.path());
              return exited(0);
            }),
            0);
  EXPECT_EQ(seen, (std::vector<std::string>{"BDEFGADD.SWP", "BDEFGADD.SWQ"}));
}

TEST(DosSwapNameTest, WalksFromTheLastLetter) {
  EXPECT_EQ(dosNextSwapName("BDEFGADD.SWP"), "BDEFGADD.SWQ");
  EXPECT_EQ(dosNextSwapName("BDEFGADD.SWZ"), "BDEFGADD.SXZ");
  EXPECT_EQ(dosNextSwapName("BDEFGADD.SYZ"), "BDEFGADD.SZZ");
  // The letter before the last is Z too and cannot be stepped, so the walk ends.
  EXPECT_EQ(dosNextSwapName("BDEFGADD.SZZ"), "");
  // Stepping back from the last Z lands on the dot, which is skipped, and C becomes D.
  EXPECT_EQ(dosNextSwapName("ABC.Z"), "ABD.Z");
}

TEST_F(DosSwapTest, SwapSpaceOrder) {
  enum Where { ems, xms, file };
  struct Case {
    const char* setting;
    std::function<void(DosMachine&)> tweak;
    Where where;
  };
  // Rounded up as in SwapSpace::open: a page holds 1024 paragraphs and a kilobyte 64, so one
  // paragraph too many costs a whole further unit.
  const int emsPages = (kSwapParas + 1023) / 1024;
  const int xmsKB = (kSwapParas + 63) / 64;
  const Case cases[] = {
      {"ems=4096,xms=8192", nullptr, ems},
      {"ems=4096,emsver=3.0", nullptr, ems},
      {"ems=4096,emsver=2.9,xms=8192", nullptr, xms},
      {"ems=4096,xms=8192", [](DosMachine& m) { m.ems.pageFrame = 0; }, xms},
      {"ems=4096,xms=8192", [](DosMachine& m) { m.ems.statusError = true; }, xms},
      {"ems=112,xms=8192", nullptr, xms},  // seven pages, one short
      {"ems=128,xms=8192", nullptr, ems},
      {"xms=8192", nullptr, xms},
      {"xms=126", nullptr, file},
      {"ems=4096,emsver=2.0", nullptr, file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    DosMachine& m = machine(c.setting);
    // Must follow machine(), which builds the machine anew and would drop the change.
    if (c.tweak) c.tweak(m);
    const auto before = arenaBytes();
    const int emsFree = m.ems.freePages(), xmsFree = m.xms.freeKB();
    int emsUsed = 0, xmsUsed = 0;
    EXPECT_EQ(run([&] {
                // Measured inside the child, the only time the swap space is held; afterwards the
                // free counts are back.
                emsUsed = emsFree - m.ems.freePages();
                xmsUsed = xmsFree - m.xms.freeKB();
                return exited(0);
              }),
              0);
    EXPECT_EQ(emsUsed, c.where == ems ? emsPages : 0);
    EXPECT_EQ(xmsUsed, c.where == xms ? xmsKB : 0);
    EXPECT_EQ(during_.size(), c.where == file ? 1u : 0u)
        << "a swap file is made only as the last resort";
    EXPECT_EQ(m.ems.handlesInUse() + m.xms.handlesInUse(), 0u);
    EXPECT_TRUE(listFolder(dir_.path()).empty());
    EXPECT_TRUE(arenaBytes() == before);
  }
}

// Every way the command is not run: nothing started, the swap space released, the memory as
// it was.
TEST_F(DosSwapTest, CommandNotRun) {
  struct Case {
    const char* name;
    const char* setting;
    std::function<void(DosSwapTest&, DosMachine&)> arrange;
    int status;
  };
  // Static, so that the lambda in the table can name it without a capture.
  static DataWriteFailsEnv dataWriteFails;
  const Case cases[] = {
      {"disk full", "",
       [](DosSwapTest& t, DosMachine&) {
         t.faults_.limitWrites(0);
         setEnv(&t.faults_);
       },
       kDosSwapNoSpace},
      {"too little room on the disk", "",
       [](DosSwapTest& t, DosMachine&) {
         // The heap blocks alone need 5095 paragraphs, 81520 bytes, so the room runs out while the
         // file is being sized. That is why the status is no space and not a failed write.
         t.faults_.limitWrites(50000);
         setEnv(&t.faults_);
       },
       kDosSwapNoSpace},
      {"TEMP folder missing", "",
       [](DosSwapTest& t, DosMachine&) { t.temp_.set("/nonexistent-folder/"); }, kDosSwapNoSpace},
      {"every DOS 2 name taken", "dos=2",
       [](DosSwapTest&, DosMachine&) {
         std::string n = "BDEFGADD.SWP";
         // Fills all fourteen names of the walk: SWP to SWZ, then SXZ, SYZ and SZZ.
         for (; !n.empty(); n = dosNextSwapName(n)) writeFile(n, "");
       },
       kDosSwapNoSpace},
      {"damaged signature", "",
       [](DosSwapTest& t, DosMachine&) { t.last_[-static_cast<int>(kPara)] = 'X'; },
       kDosSwapChainDamaged},
      {"damaged size", "ems=4096",
       [](DosSwapTest& t, DosMachine&) { t.first_[-static_cast<int>(kPara) + 4] = 0xFF; },
       kDosSwapChainDamaged},
      {"main block lost", "",
       [](DosSwapTest&, DosMachine& m) { m.arena.at(m.arena.psp() - 1)[1] ^= 0x55; },
       kDosSwapChainDamaged},
      {"swap file write", "", [](DosSwapTest&, DosMachine&) { setEnv(&dataWriteFails); },
       kDosSwapWriteFailed},
      {"EMS write", "ems=4096,xms=8192",
       [](DosSwapTest&, DosMachine& m) { m.ems.failWrites = true; }, kDosSwapWriteFailed},
      {"XMS write", "xms=8192", [](DosSwapTest&, DosMachine& m) { m.xms.failWrites = true; },
       kDosSwapWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DosMachine& m = machine(c.setting);
    c.arrange(*this, m);
    // Both snapshots come after `arrange`, so planted files and damaged headers count as the state
    // to be kept.
    const auto files = listFolder(dir.path());
    const auto before = arenaBytes();
    bool ran = false;
    EXPECT_EQ(dosSwapRun([&] {
                ran = true;
                return exited(0);
              }),
              c.status);
    setEnv(nullptr);
    temp_.set(nullptr);
    EXPECT_FALSE(ran);
    EXPECT_EQ(listFolder(dir.path()), files);
    EXPECT_EQ(m.ems.handlesInUse() + m.xms.handlesInUse(), 0u);
    EXPECT_TRUE(arenaBytes() == before);
  }
}

// The memory cannot be brought back: the run ends with 255, and the swap space is released.
TEST_F(DosSwapTest, LostMemoryEndsTheRun) {
  struct Case {
    const char* name;
    const char* setting;
    std::function<void(DosSwapTest&, DosMachine&)> child;
  };
  const Case cases[] = {
      {"EMS read", "ems=4096", [](DosSwapTest&, DosMachine& m) { m.ems.failReads = true; }},
      {"XMS read", "xms=8192", [](DosSwapTest&, DosMachine& m) { m.xms.failReads = true; }},
      {"swap file read", "",
       [](DosSwapTest& t, DosMachine&) {
         t.faults_.failCall(FaultOp::kRead, 1, "", -1);
         // Set only once the child runs, so the swap out works and the fault meets the way back.
         setEnv(&t.faults_);
       }},
      {"swap file overwritten", "",
       [](DosSwapTest& t, DosMachine&) {
         // Entry 0 must be the swap file and not "sub"; its name starts with a digit or A to F,
         // which sort before 's'. The lock on the file is advisory and does not stop this stream.
         std::fstream f(t.dir_.file(t.during_.at(0)),
                        std::ios::in | std::ios::out | std::ios::binary);
         // The length stays the same and the reads succeed, so only the checksum can tell that the
         // bytes differ.
         f.seekp(1000);
         f.write("scribble", 8);
       }},
      {"memory taken behind the resident part", "ems=4096",
       [](DosSwapTest&, DosMachine& m) { EXPECT_NE(m.arena.allocate(100, kOtherOwner), 0u); }},
      {"memory taken where a heap block was", "xms=8192",
       [](DosSwapTest& t, DosMachine& m) {
         // Ten paragraphs into the former block, so the main block can grow back but allocateAt
         // for this heap block finds its place taken.
         uint32_t seg = static_cast<uint32_t>((t.last_ - m.arena.bytes()) / kPara);
         EXPECT_TRUE(m.arena.allocateAt(seg + 10, 10, kOtherOwner));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosMachine& m = machine(c.setting);
    ::mkdir("sub", 0755);
    // Stays empty when no RunExit comes, so a run that wrongly goes on cannot match the expected
    // code.
    std::optional<ExitCode> code;
    try {
      run([&] {
        c.child(*this, m);
        env().changeDir("sub");
        return exited(0);
      });
    } catch (const RunExit& e) {
      code = e.code;
    }
    setEnv(nullptr);
    EXPECT_TRUE(childRan_);
    EXPECT_EQ(code, ExitCode::kMemoryLost);
    EXPECT_EQ(listFolder(dir_.path()), std::vector<std::string>{"sub"});
    EXPECT_EQ(m.ems.handlesInUse() + m.xms.handlesInUse(), 0u);
    EXPECT_EQ(env().currentDir(), here_);
  }
}

TEST_F(DosSwapTest, ExceptionFromTheChildPassesOnceMemoryIsBack) {
  machine("");
  const auto before = arenaBytes();
  EXPECT_THROW(run([]() -> DosChild { throw RunExit{ExitCode::kNoResources}; }), RunExit);
  // One file in the folder shows that the memory was out when the exception was thrown.
  EXPECT_EQ(during_.size(), 1u);
  EXPECT_TRUE(listFolder(dir_.path()).empty());
  EXPECT_TRUE(arenaBytes() == before);
}

TEST_F(DosSwapTest, ChildStatus) {
  struct Case {
    const char* shell;  // nullptr: the start fails with `startError`
    int startError;
    int status;
  };
  const Case cases[] = {
      {"exit 0", 0, 0},    {"exit 3", 0, 3},    {"exit 255", 0, 255}, {"kill -9 $$", 0, 0x100 + 9},
      {nullptr, 2, 0x302}, {nullptr, 8, 0x308},
  };
  // One machine serves all the cases, so each run has to leave the memory whole for the next.
  machine("ems=4096");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell ? c.shell : "no start");
    const auto before = arenaBytes();
    EXPECT_EQ(dosSwapRun([&] {
                // The wait status of 0 would read as a clean exit; dosChildStatus looks at the
                // start error first, so 2 gives 0x302.
                if (!c.shell) return DosChild{0, c.startError};
                return DosChild{env().spawn("/bin/sh", {"-c", c.shell}, {}).waitStatus, 0};
              }),
              c.status);
    EXPECT_TRUE(arenaBytes() == before);
  }
}

}  // namespace
}  // namespace vostrand
