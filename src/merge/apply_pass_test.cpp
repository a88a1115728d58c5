#include "merge/apply_pass.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "support/merge_testing.h"

namespace vostrand {

inline bool operator==(const PassResult& a, const PassResult& b) {
  return a.kind == b.kind && a.level == b.level;
}
inline void PrintTo(const PassResult& r, std::ostream* os) {
  if (r.kind == PassResult::Kind::kWritten) *os << "written";
  if (r.kind == PassResult::Kind::kGiveUp) *os << "give up";
  if (r.kind == PassResult::Kind::kBlame) *os << "blame level " << r.level;
}

}  // namespace vostrand

namespace vostrand::test {
namespace {

/// The hidden name a pass of this process first writes the list `name` under.
std::string tempOf(const std::string& name) {
  return "." + name + "." + std::to_string(::getpid()) + ".1";
}

TEST(BufferPlan, SizingRules) {
  struct Case {
    bool fromFree;
    int64_t memory;
    int diffs;
    bool announce, tooLow;
    unsigned shares;
    uint32_t shown;
    int oldBlocks, newBlocks, diffBlocks;
  } cases[] = {
      // 32-bit: 1024 KB over 1 + 4 shares, less 10240 bytes each.
      {false, 1024 * 1024, 1, true, false, 5, 199475, 778, 778, 389},
      // -m128 with 9 difference files: the share is negative.
      {false, 128 * 1024, 9, true, true, 13, 0, 0, 0, 0},
      // Just enough and just too little: a share of 2048 bytes is 4 blocks.
      {false, (2048 + 10240) * 5, 1, true, false, 5, 2048, 8, 8, 4},
      {false, (2047 + 10240) * 5, 1, true, true, 5, 2047, 0, 0, 0},
      // 16-bit: what the heap can give over diffs + 5, less 2048, at most 120 blocks a file.
      {true, (136 * 512 + 2048) * 6, 1, true, false, 5, 120 * 512, 120, 120, 120},
      {true, (10 * 512 + 2048) * 7, 2, true, false, 6, 10 * 512, 20, 40, 10},
      {true, (40 * 512 + 2048) * 7, 2, true, false, 6, 40 * 512, 80, 120, 40},
      {true, (2047 + 2048) * 6, 1, false, true, 5, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fromFree << " " << c.memory << " " << c.diffs);
    BufferPlan p = planBuffers(c.fromFree, c.memory, c.diffs);
    EXPECT_EQ(p.announce, c.announce);
    EXPECT_EQ(p.tooLow, c.tooLow);
    EXPECT_EQ(p.shares, c.shares);
    EXPECT_EQ(p.shownBytes, c.shown);
    EXPECT_EQ(p.oldBlocks, c.oldBlocks);
    EXPECT_EQ(p.newBlocks, c.newBlocks);
    EXPECT_EQ(p.diffBlocks, c.diffBlocks);
  }
}

/// An Env whose writes to the new list fall short, whose creation of the new list fails a
/// number of times, whose rename fails, or whose clock follows a script.
class FaultyEnv : public Env {
 public:
  int createFailures = 0;
  long long writeLimit = -1;  ///< bytes the new list may take; -1 no limit
  bool renameFails = false;
  std::vector<std::time_t> clock;

  int createExclusive(const std::string& path, unsigned mode) override {
    if (createFailures > 0) {
      --createFailures;
      errno = EACCES;
      return -1;
    }
    newFd_ = Env::createExclusive(path, mode);
    return newFd_;
  }
  long write(int fd, const void* buf, size_t n) override {
    if (fd != newFd_ || writeLimit < 0) return Env::write(fd, buf, n);
    size_t room = static_cast<size_t>(writeLimit - written_);
    long w = Env::write(fd, buf, n < room ? n : room);
    if (w > 0) written_ += w;
    return w;
  }
  int rename(const std::string& from, const std::string& to) override {
    if (renameFails) return errno = EACCES, -1;
    return Env::rename(from, to);
  }
  std::time_t now() override {
    if (clock.empty()) return Env::now();
    std::time_t t = clock.front();
    if (clock.size() > 1) clock.erase(clock.begin());
    return t;
  }

 private:
  int newFd_ = -1;
  long long written_ = 0;
};

const char* const kDiffNames[] = {"NODEDIFF.107", "NODEDIFF.114", "NODEDIFF.121",
                                  "NODEDIFF.128", "NODEDIFF.135", "NODEDIFF.142"};

PassResult written() { return PassResult::written(); }
PassResult giveUp() { return PassResult::giveUp(); }
PassResult blame(int level) { return PassResult::blame(level); }

class Pass : public ::testing::Test {
 protected:
  void SetUp() override {
    setProfile(os2Profile());
    clearPendingSignal();
  }
  void TearDown() override {
    setEnv(nullptr);
    setProfile(os2Profile());
    clearPendingSignal();
  }
  /// A new run: its merge context and settings as at the start.
  void fresh() {
    mc_ = std::make_unique<MergeContext>();
    options_ = PassOptions{};
  }
  void setLevelName(int level, const std::string& name) { mc_->setLevelName(level, name); }

  /// Writes the old list and the difference files under the usual names and names the
  /// levels and the output.
  void files(const ListText& old, const std::vector<std::vector<std::string>>& diffs,
             const std::string& oldName = "NODELIST.100") {
    writeFile(oldName, old.bytes());
    setLevelName(0, "NODELIST.100");
    for (size_t k = 0; k < diffs.size(); ++k) {
      writeFile(kDiffNames[k], joinLines(diffs[k]) + "\x1a");
      setLevelName(static_cast<int>(k + 1), kDiffNames[k]);
    }
    setLevelName(-1, "NODELIST.107");
  }

  /// Runs a pass and keeps what it printed.
  PassResult pass(int diffCount) {
    out_ = printedBy([&] { last_ = applyPass(*mc_, diffCount, options_); });
    return last_;
  }
  /// The printed text after the line on buffers.
  std::string tail() const { return out_.substr(out_.find('\n') + 1); }

  TempDir dir_;
  std::string out_;
  std::unique_ptr<MergeContext> mc_ = std::make_unique<MergeContext>();
  PassOptions options_;
  PassResult last_;
};

const ListText kOld = makeListText(";A list -- Day number 100 : ", {"Zone,1,a", ",1,b", ",2,c"});
const ListText kNew =
    makeListText(";A list -- Day number 107 : ", {"Zone,1,a", ",1,b", ",2,c", ",3,d"});
const std::vector<std::string> kDiff = diffLines(kOld, kNew, {"C3", "A1", ",3,d"});

TEST_F(Pass, WritesTheNewList) {
  files(kOld, {kDiff});
  EXPECT_EQ(pass(1), written());
  EXPECT_EQ(out_, "Using 5 buffers of 194Kb each\n" + std::to_string(kNew.bytes().size() - 1) +
                      "b written - ok (0\")\n");
  EXPECT_EQ(readFile("NODELIST.107"), kNew.bytes());
  EXPECT_EQ(readFile("NODELIST.100"), kOld.bytes());
  EXPECT_EQ(listFolder("."),
            (std::vector<std::string>{"NODEDIFF.107", "NODELIST.100", "NODELIST.107"}));
}

TEST_F(Pass, NewListFollowsTheLetterCaseOnDisk) {
  files(kOld, {kDiff}, "nodelist.100");
  EXPECT_EQ(pass(1), written());
  EXPECT_EQ(readFile("nodelist.107"), kNew.bytes());
  EXPECT_EQ(listFolder("."),
            (std::vector<std::string>{"NODEDIFF.107", "nodelist.100", "nodelist.107"}));

  // An existing list of the new name, in any case, is replaced.
  std::remove("nodelist.107");
  writeFile("NodeList.107", "stale");
  EXPECT_EQ(pass(1), written());
  EXPECT_EQ(readFile("NodeList.107"), kNew.bytes());
  EXPECT_EQ(listFolder("."),
            (std::vector<std::string>{"NODEDIFF.107", "NodeList.107", "nodelist.100"}));
}

TEST_F(Pass, TimingAndSpeeds) {
  FaultyEnv fe;
  setEnv(&fe);
  files(kOld, {kDiff});
  fe.clock = {1000, 1003};
  EXPECT_EQ(pass(1), written());
  EXPECT_NE(tail().find("written - ok (3\")\n"), std::string::npos) << out_;
  EXPECT_EQ(tail().find("speed"), std::string::npos);
  fe.clock = {1000, 1065};
  EXPECT_EQ(pass(1), written());
  EXPECT_NE(tail().find("written - ok (1'05\")\nWrite speed: 0b/sec\nTotal speed: 3b/sec\n"),
            std::string::npos)
      << out_;
}

TEST_F(Pass, CrcFailureBlamesTheLevelAboveTheHighestMatch) {
  ListText l1 = makeListText(";L1 : ", kNew.body);
  ListText l2 = makeListText(";L2 : ", kNew.body);
  ListText l3 = makeListText(";L3 : ", kNew.body);
  l3.head = ";L3 : 00001";
  files(kOld, {diffLines(kOld, l1, {"C3", "A1", ",3,d"}), diffLines(l1, l2, {"C4"}),
               diffLines(l2, l3, {"C4"})});
  setLevelName(-1, "NODELIST.121");
  EXPECT_EQ(pass(3), blame(3));
  EXPECT_EQ(tail().substr(tail().find(" - ")),
            " - CRC failed in NODEDIFF.121, NODELIST.121 discarded\n");
  EXPECT_EQ(listFolder(".").size(), 4u);  // the inputs only
}

TEST_F(Pass, MergeFailureNamesTheFailingFile) {
  files(kOld, {{kOld.head, "D1", "A1", kNew.head, "C3", "Q1"}});
  EXPECT_EQ(pass(1), blame(1));
  EXPECT_NE(tail().find(" - invalid line 6 in NODEDIFF.107, NODELIST.107 discarded\n"),
            std::string::npos)
      << out_;
  EXPECT_EQ(listFolder(".").size(), 2u);
}

TEST_F(Pass, MissingFiles) {
  files(kOld, {kDiff, kDiff});
  std::remove("NODEDIFF.114");
  EXPECT_EQ(pass(2), blame(2));
  EXPECT_EQ(tail(), "Can't open NODEDIFF.114\n");
  std::remove("NODELIST.100");
  EXPECT_EQ(pass(2), giveUp());
  EXPECT_EQ(tail(), "Can't open NODELIST.100\n");
  for (const MergeLevel& lv : mc_->levels) EXPECT_EQ(lv.file, nullptr);
}

TEST_F(Pass, TooLowMemory) {
  options_.bufferKB = 128;
  EXPECT_EQ(pass(9), giveUp());
  EXPECT_EQ(out_, "Using 13 buffers of 0b each\nToo low memory\n");

  // The 16-bit rule says nothing about buffers when memory is short.
  setProfile(dosProfile());
  std::vector<void*> hog;
  while (void* p = memAllocate(16 * 1024)) hog.push_back(p);
  EXPECT_EQ(pass(1), giveUp());
  EXPECT_EQ(out_, "Too low memory\n");
  for (void* p : hog) memRelease(p);
}

TEST_F(Pass, SixteenBitBuffersFromFreeMemory) {
  setProfile(dosProfile());
  files(kOld, {kDiff});
  EXPECT_EQ(pass(1), written());
  EXPECT_EQ(out_.substr(0, out_.find('\n')), "Using 5 buffers of 60Kb each");
  EXPECT_EQ(readFile("NODELIST.107"), kNew.bytes());
}

TEST_F(Pass, CannotCreateTheNewList) {
  FaultyEnv fe;
  setEnv(&fe);
  files(kOld, {kDiff, diffLines(kNew, kNew, {"C4"})});
  setLevelName(-1, "NODELIST.114");
  fe.createFailures = 2;
  // The cause follows on a line of its own: the hidden file's creation was refused.
  const std::string refused = "Can't create new NODELIST\n  can't create " +
                              tempOf("NODELIST.114") + ": Permission denied\n";
  EXPECT_EQ(pass(2), giveUp());
  EXPECT_EQ(tail(), refused);
  fe.createFailures = 1;
  EXPECT_EQ(pass(2), blame(2));
  EXPECT_EQ(tail(), refused);
  EXPECT_EQ(listFolder(".").size(), 3u);  // nothing but the inputs
  for (const MergeLevel& lv : mc_->levels) EXPECT_EQ(lv.file, nullptr);
}

TEST_F(Pass, WriteErrorsLeaveNothing) {
  // A long list, so that the new list's buffer fills during the loop with -m128.
  std::vector<std::string> body;
  for (int i = 0; i < 3000; ++i) body.push_back("," + std::to_string(i) + ",Some_Node,Place");
  ListText big = makeListText(";Big : ", body);
  ListText bigNew = makeListText(";Big new : ", body);
  options_.bufferKB = 128;
  for (long long limit : {0LL, 100LL, 40000LL, static_cast<long long>(bigNew.bytes().size() - 1)}) {
    SCOPED_TRACE(limit);
    FaultyEnv fe;
    setEnv(&fe);
    files(big, {diffLines(big, bigNew, {"C3000"})});
    fe.writeLimit = limit;
    EXPECT_EQ(pass(1), giveUp());
    // A write cut short without a reason of the system's found the disk full.
    EXPECT_NE(tail().find(" - write error (disk full?), NODELIST.107 discarded\n  can't write " +
                          tempOf("NODELIST.107") + ": No space left on device\n"),
              std::string::npos)
        << out_;
    EXPECT_EQ(listFolder(".").size(), 2u);
    setEnv(nullptr);
  }
  FaultyEnv fe;
  setEnv(&fe);
  fe.renameFails = true;
  EXPECT_EQ(pass(1), giveUp());
  EXPECT_NE(tail().find(" - write error (disk full?), NODELIST.107 discarded\n  can't rename " +
                        tempOf("NODELIST.107") + " to NODELIST.107: Permission denied\n"),
            std::string::npos)
      << out_;
  EXPECT_EQ(listFolder(".").size(), 2u);
  // Only an ordinary file is ever replaced: a folder at the name stays, and is named.
  setEnv(nullptr);
  std::filesystem::create_directory("NODELIST.107");
  EXPECT_EQ(pass(1), giveUp());
  EXPECT_NE(tail().find(" - write error (disk full?), NODELIST.107 discarded\n  NODELIST.107 is "
                        "a folder\n"),
            std::string::npos)
      << out_;
  EXPECT_TRUE(std::filesystem::is_directory("NODELIST.107"));
  EXPECT_EQ(listFolder(".").size(), 3u);
}

TEST_F(Pass, SignalCancels) {
  files(kOld, {kDiff});
  {
    SignalHandlers handlers;
    ::raise(SIGTERM);
    EXPECT_EQ(pass(1), giveUp());
  }
  EXPECT_NE(tail().find(" - cancelled, NODELIST.107 discarded\n"), std::string::npos) << out_;
  EXPECT_EQ(listFolder(".").size(), 2u);
}

// A list with zones, a region and nets, for cutting with -o.
const ListText kZoned =
    makeListText(";A zoned list : ", {";a comment", ",0,before_zones", "Zone,1,z1", ",1,a",
                                      "Down,7,d", "Zone,2,z2", ",1,c", "Region,24,r24", ",1,d",
                                      "Host,50,h50", ",1,e", ",2,f", "Host,51,h51", ",1,g"});

TEST_F(Pass, CutsChosenZonesRegionsAndNets) {
  struct Case {
    int64_t zone, net;
    std::vector<std::string> body;
  } cases[] = {
      {2,
       50,
       {";", ",0,before_zones", "Zone,1,z1", ";`2", "Zone,2,z2", ";", "Region,24,r24", ";",
        "Host,50,h50", ",1,e", ",2,f", "Host,51,h51", ";`1"}},
      {2,
       24,
       {";", ",0,before_zones", "Zone,1,z1", ";`2", "Zone,2,z2", ";", "Region,24,r24", ",1,d",
        "Host,50,h50", ",1,e", ",2,f", "Host,51,h51", ",1,g"}},
      {2,
       2,
       {";", ",0,before_zones", "Zone,1,z1", ";`2", "Zone,2,z2", ",1,c", "Region,24,r24", ";",
        "Host,50,h50", ";`2", "Host,51,h51", ";`1"}},
  };
  ListText to = makeListText(";Cut : ", kZoned.body);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << ":" << c.net);
    fresh();
    options_.crcCheck = false;
    options_.cutList.pairCount = 1;
    options_.cutList.pairs[0] = {c.zone, c.net};
    files(kZoned, {diffLines(kZoned, to, {"C14"})});
    ASSERT_EQ(pass(1), written()) << out_;
    std::vector<std::string> lines{to.head};
    lines.insert(lines.end(), c.body.begin(), c.body.end());
    EXPECT_EQ(readFile("NODELIST.107"), joinLines(lines) + "\x1a");
  }
}

TEST_F(Pass, RegionLineEndsASelectedNet) {
  // The nodes after a Region line belong to the region, not to the net before it.
  ListText list = makeListText(";Regions : ", {"Zone,2,z2", "Host,50,h50", ",1,e", "Region,25,r25",
                                               ",1,r", "Host,60,h60", ",1,s"});
  ListText to = makeListText(";Cut : ", list.body);
  options_.crcCheck = false;
  options_.cutList.pairCount = 1;
  options_.cutList.pairs[0] = {2, 50};
  files(list, {diffLines(list, to, {"C7"})});
  ASSERT_EQ(pass(1), written()) << out_;
  EXPECT_EQ(readFile("NODELIST.107"), joinLines({to.head, "Zone,2,z2", "Host,50,h50", ",1,e",
                                                 "Region,25,r25", ";", "Host,60,h60", ";`1"}) +
                                          "\x1a");
}

TEST_F(Pass, ZoneNumbersAtTheProfileWidth) {
  // 65538 is zone 2 at 16 bits; a Zone line without a comma is zone 0.
  ListText list =
      makeListText(";Wide : ", {"Zone,65538,z", ",1,a", "Host,50,h", ",1,n", "Zone", ",1,b"});
  ListText to = makeListText(";Cut : ", list.body);
  struct Case {
    const Profile& profile;
    std::vector<std::string> body;
  } cases[] = {
      {dosProfile(), {to.head, "Zone,65538,z", ";", "Host,50,h", ",1,n", "Zone", ",1,b"}},
      {os2Profile(), {to.head, "Zone,65538,z", ";", "Host,50,h", ";", "Zone", ",1,b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile.name);
    fresh();
    setProfile(c.profile);
    options_.crcCheck = false;
    options_.cutList.pairCount = 2;
    options_.cutList.pairs[0] = {0, 0};
    options_.cutList.pairs[1] = {2, 50};
    files(list, {diffLines(list, to, {"C6"})});
    ASSERT_EQ(pass(1), written()) << out_;
    EXPECT_EQ(readFile("NODELIST.107"), joinLines(c.body) + "\x1a");
  }
}

TEST_F(Pass, CutListWithoutOptionFoldsComments) {
  ListText cut;
  cut.head = ";Cut : 00000";
  cut.body = {";`2", "Zone,2,z2", ",1,a", ";note", ";", ",2,b"};
  std::string newHead = ";Next : 12345";
  files(cut, {{cut.head, "D1", "A1", newHead, "C7"}});
  ASSERT_EQ(pass(1), written()) << out_;
  EXPECT_EQ(readFile("NODELIST.107"),
            joinLines({newHead, ";`2", "Zone,2,z2", ",1,a", ";`2", ",2,b"}) + "\x1a");
  EXPECT_TRUE(last_.cutSeen);
}

/// Random lists with zones and a chain of random edits between them.
std::vector<ListText> randomChain(unsigned seed, int diffs,
                                  std::vector<std::vector<std::string>>& diffFiles,
                                  bool endWithLine) {
  std::mt19937 rng(seed);
  std::vector<std::string> body;
  for (int z = 1; z <= 3; ++z) {
    body.push_back("Zone," + std::to_string(z) + ",zone");
    for (int h = 0; h < 8; ++h) {
      body.push_back((h % 3 ? "Host," : "Region,") + std::to_string(z * 100 + h) + ",x");
      for (int n = 0, nodes = static_cast<int>(rng() % 200); n < nodes; ++n)
        body.push_back("," + std::to_string(n) + ",Node_" + std::to_string(rng() % 1000));
    }
  }
  std::vector<ListText> lists{makeListText(";Day 0 : ", body)};
  diffFiles.clear();
  for (int k = 1; k <= diffs; ++k) {
    std::vector<std::string> next, commands;
    randomEdit(rng, lists.back().body, next, commands, k, endWithLine);
    lists.push_back(makeListText(";Day " + std::to_string(k) + " : ", next));
    diffFiles.push_back(diffLines(lists[k - 1], lists[k], commands));
  }
  return lists;
}

TEST_F(Pass, ChainInOnePassEqualsOneFileAtATime) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    options_.bufferKB = seed == 2 ? 128 : 1024;
    std::vector<std::vector<std::string>> diffs;
    // Seed 3 leaves trailing deletes: lower levels are then not read to their ends, and only
    // the top level's CRC covers its whole list.
    std::vector<ListText> lists = randomChain(seed, 5, diffs, seed != 3);
    files(lists[0], diffs);
    setLevelName(-1, "ONEPASS.LST");
    ASSERT_EQ(pass(5), written()) << out_;
    for (int k = 1; k <= 5; ++k)
      if (seed != 3) {
        EXPECT_EQ(mc_->levels[k].crcComputed, listCrc(lists[k].body)) << k;
      }
    std::string onePass = readFile("ONEPASS.LST");

    // The same chain, one difference file per pass.
    for (int k = 1; k <= 5; ++k) {
      setLevelName(0, k == 1 ? "NODELIST.100" : "STEP." + std::to_string(k - 1));
      setLevelName(1, kDiffNames[k - 1]);
      setLevelName(-1, "STEP." + std::to_string(k));
      ASSERT_EQ(pass(1), written()) << out_;
    }
    EXPECT_EQ(readFile("STEP.5"), onePass);
    EXPECT_EQ(onePass, lists[5].bytes());
  }
}

TEST_F(Pass, LinesOfEveryFormComeOutAsTheyAreRead) {
  // An old list whose lines end in LF alone, hold a CR inside or before the CR LF, or reach
  // the longest length, among ordinary ones, and one line that holds a NUL: the new list is
  // what reading each line by the line rules and writing it with CR LF gives, whole runs of
  // lines passing at once.
  std::vector<std::string> body;
  std::string raw;
  for (int i = 0; i < 3000; ++i) {
    std::string text = "," + std::to_string(i) + ",";
    std::string end = "\r\n";
    switch (i % 9) {
      case 1:
        end = "\n";
        break;
      case 2:
        if (i == 1001) end = std::string("\0tail\r\n", 7);
        break;
      case 3:
        text += std::string(255 - text.size(), 'w');
        break;
      case 4:
        text += "a\rb";
        break;
      case 5:
        text += "x\r";
        break;
      default:
        text += "plain_node,City";
        break;
    }
    body.push_back(text);
    raw += text + end;
  }
  std::mt19937 rng(11);
  std::vector<ListText> lists{makeListText(";Day 0 : ", body)};
  std::vector<std::vector<std::string>> diffs;
  for (int k = 1; k <= 2; ++k) {
    std::vector<std::string> next, commands;
    randomEdit(rng, lists.back().body, next, commands, k, true);
    lists.push_back(makeListText(";Day " + std::to_string(k) + " : ", next));
    diffs.push_back(diffLines(lists[k - 1], lists[k], commands));
  }
  for (int kb : {128, 1024}) {
    SCOPED_TRACE(kb);
    options_.bufferKB = kb;
    files(lists[0], diffs);
    writeFile("NODELIST.100", lists[0].head + "\r\n" + raw + "\x1a");
    ASSERT_EQ(pass(2), written()) << out_;
    EXPECT_EQ(mc_->levels[1].crcComputed, listCrc(lists[1].body));
    EXPECT_TRUE(readFile("NODELIST.107") == lists[2].bytes());
  }
  // A line one longer than the longest is refused where it stands, inside a copied run too
  // (in a buffer away from the line with the NUL, which goes line by line).
  options_.bufferKB = 128;
  const size_t at = raw.find(",2001,");
  writeFile("NODELIST.100", lists[0].head + "\r\n" + raw.substr(0, at) + std::string(256, 'L') +
                                "\r\n" + raw.substr(at) + "\x1a");
  writeFile(kDiffNames[0], joinLines(diffLines(lists[0], lists[1], {"C3001"})));
  EXPECT_EQ(pass(1), giveUp());
  EXPECT_TRUE(contains(out_, "too long line 2003 in NODELIST.100")) << out_;
}

TEST_F(Pass, UpdatingACutListEqualsCuttingTheFullList) {
  std::vector<std::vector<std::string>> diffs;
  std::vector<ListText> lists = randomChain(7, 2, diffs, false);
  options_.crcCheck = false;
  options_.cutList.pairCount = 3;
  options_.cutList.pairs[0] = {1, 1};
  options_.cutList.pairs[1] = {2, 203};
  options_.cutList.pairs[2] = {3, 304};
  // The cut list of day 1, made from day 0.
  files(lists[0], diffs);
  setLevelName(-1, "CUT.1");
  ASSERT_EQ(pass(1), written()) << out_;
  // Day 2 from the cut list of day 1, and day 2 cut straight from the full list of day 1.
  writeFile("FULL.1", lists[1].bytes());
  setLevelName(0, "CUT.1");
  setLevelName(1, kDiffNames[1]);
  setLevelName(-1, "CUT.2");
  ASSERT_EQ(pass(1), written()) << out_;
  setLevelName(0, "FULL.1");
  setLevelName(-1, "DIRECT.2");
  ASSERT_EQ(pass(1), written()) << out_;
  EXPECT_EQ(readFile("CUT.2"), readFile("DIRECT.2"));
  EXPECT_NE(readFile("CUT.2").find(";`"), std::string::npos);
}

TEST_F(Pass, RealDifferenceFiles) {
  setLevelName(0, realData("fidonet-1996/in/nodelist.362"));
  setLevelName(1, realData("fidonet-1996/in/nodediff.003"));
  setLevelName(-1, "NODELIST.003");
  ASSERT_EQ(pass(1), written()) << out_;
  EXPECT_EQ(linesOf(readFile("nodelist.003")),
            linesOf(readFile(realData("fidonet-1996/expect/nodelist.003"))));

  // A chain whose sixth file was made against a regenerated list.
  const char* days[] = {"332", "339", "346", "353", "360", "002"};
  setLevelName(0, realData("tqwnet-2025/in/tqwnet.325"));
  for (int k = 0; k < 6; ++k)
    setLevelName(k + 1, realData(std::string("tqwnet-2025/in/tqwdiff.") + days[k]));
  setLevelName(-1, "TQWNET.002");
  EXPECT_EQ(pass(6), blame(6));
  EXPECT_NE(tail().find(" - head line mismatch in "), std::string::npos) << out_;
  setLevelName(-1, "TQWNET.360");
  ASSERT_EQ(pass(5), written()) << out_;
  EXPECT_EQ(linesOf(readFile("tqwnet.360")),
            linesOf(readFile(realData("tqwnet-2025/expect/tqwnet.360"))));
}

}  // namespace
}  // namespace vostrand::test
