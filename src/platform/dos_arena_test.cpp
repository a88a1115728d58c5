#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "listio/linefile.h"
#include "platform/dos_machine.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

constexpr size_t kPara = DosArena::kParagraph;

/// A machine built from a VOSTRAND_DOS text, under the 16-bit profile.
class DosArenaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setProfile(dosProfile());
    machine("");
  }
  void TearDown() override {
    dosMachineReset();
    setProfile(os2Profile());
  }
  DosMachine& machine(const char* setting) {
    setting_.set(setting);
    dosMachineReset();
    return dosMachine();
  }
  std::vector<DosBlock> chain() {
    std::vector<DosBlock> c;
    EXPECT_TRUE(dosMachine().arena.walk(c));
    return c;
  }
  test::ScopedVar setting_{"VOSTRAND_DOS"};
};

TEST(DosSettingTest, ReadsItemsAndIgnoresBadOnes) {
  struct Case {
    const char* text;
    int mem, ems, emsMajor, emsMinor, xms, dosMajor;
  };
  const Case cases[] = {
      {nullptr, 640, 0, 4, 0, 0, 5},
      {"", 640, 0, 4, 0, 0, 5},
      {"mem=640,ems=4096,xms=8192,dos=2", 640, 4096, 4, 0, 8192, 2},
      {" MEM = 256 , emsver=3.2, ems=64 ", 256, 64, 3, 2, 0, 5},
      {"dos=3.30,xms=0", 640, 0, 4, 0, 0, 3},
      // Out of range, malformed or unknown: the default stays.
      {"mem=2048,ems=-1,dos=1,emsver=x,xms=9q,colour=blue,mem", 640, 0, 4, 0, 0, 5},
      {"mem=63", 640, 0, 4, 0, 0, 5},
      {"mem=1024", 1024, 0, 4, 0, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    DosSetting s = parseDosSetting(c.text);
    EXPECT_EQ(s.memKB, c.mem);
    EXPECT_EQ(s.emsKB, c.ems);
    EXPECT_EQ(s.emsMajor, c.emsMajor);
    EXPECT_EQ(s.emsMinor, c.emsMinor);
    EXPECT_EQ(s.xmsKB, c.xms);
    EXPECT_EQ(s.dosMajor, c.dosMajor);
  }
}

TEST_F(DosArenaTest, StartsWithEnvironmentMainBlockAndOneFreeBlock) {
  DosArena& a = dosMachine().arena;
  ASSERT_EQ(a.byteSize(), 640u * 1024);
  auto c = chain();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].seg, a.envSeg());
  EXPECT_EQ(c[0].owner, a.psp());
  EXPECT_EQ(c[1].seg, a.psp());
  EXPECT_EQ(c[1].paras, DosArena::kMainParas);
  EXPECT_EQ(c[2].owner, 0);
  EXPECT_TRUE(c[2].last);
  EXPECT_EQ(c[2].seg + c[2].paras, a.byteSize() / kPara);
  // The headers are real bytes in front of each block.
  const uint8_t* h = a.bytes() + (a.psp() - 1) * kPara;
  EXPECT_EQ(h[0], 'M');
  EXPECT_EQ(h[1] | h[2] << 8, a.psp());
  EXPECT_EQ(h[3] | h[4] << 8, static_cast<int>(DosArena::kMainParas));
  EXPECT_EQ(a.bytes()[(c[2].seg - 1) * kPara], 'Z');
  // What the heap can give: the free block without its header.
  EXPECT_EQ(memFreeBytes(), static_cast<int64_t>(c[2].paras * kPara));
  EXPECT_EQ(memFreeBytes(), 640 * 1024 - (2 + DosArena::kEnvParas + DosArena::kMainParas + 1) * 16);

  EXPECT_EQ(machine("mem=256").arena.byteSize(), 256u * 1024);
  EXPECT_EQ(memFreeBytes(), 256 * 1024 - (2 + DosArena::kEnvParas + DosArena::kMainParas + 1) * 16);
}

TEST_F(DosArenaTest, HeapBlocksLiveInTheArenaFirstFitAndMergeWhenFreed) {
  DosArena& a = dosMachine().arena;
  const int64_t fresh = memFreeBytes();
  void* p1 = memAllocate(1600);  // 100 paragraphs
  void* p2 = memAllocate(790);   // 50 paragraphs (rounded up)
  void* p3 = memAllocate(1600);
  ASSERT_TRUE(p1 && p2 && p3);
  for (void* p : {p1, p2, p3}) {
    EXPECT_TRUE(a.contains(p));
    const uint8_t* h = static_cast<const uint8_t*>(p) - kPara;
    EXPECT_EQ(h[0], 'M');
    EXPECT_EQ(h[1] | h[2] << 8, a.psp());
  }
  EXPECT_EQ(static_cast<uint8_t*>(p2) - static_cast<uint8_t*>(p1), 101 * 16);
  EXPECT_EQ((static_cast<uint8_t*>(p2) - kPara)[3], 50);
  EXPECT_EQ(memFreeBytes(), fresh - (100 + 50 + 100 + 3) * 16);

  // A hole of 50 paragraphs: 30 fit into it, then 60 do not and go behind the last block.
  std::memset(p2, 0x11, 790);
  memRelease(p2);
  EXPECT_EQ(static_cast<uint8_t*>(p2)[0], DosArena::kFreeFill);
  void* q1 = memAllocate(30 * 16);
  void* q2 = memAllocate(60 * 16);
  EXPECT_EQ(q1, p2);
  EXPECT_GT(q2, p3);
  EXPECT_EQ(chain().size(), 8u);  // environment, main, p1, q1, hole of 19, p3, q2, free

  // A free block of exactly the size asked for is taken whole, in front of larger ones.
  void* exact = memAllocate(19 * 16);
  EXPECT_EQ(exact, static_cast<uint8_t*>(q1) + 31 * 16);
  EXPECT_EQ(chain().size(), 8u);
  memRelease(exact);

  // Everything given back merges into one free block again, filled throughout.
  for (void* p : {q1, p1, q2, p3}) memRelease(p);
  auto c = chain();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(memFreeBytes(), fresh);
  const uint8_t* freeBytes = a.at(c[2].seg);
  EXPECT_TRUE(std::all_of(freeBytes, freeBytes + c[2].paras * kPara,
                          [](uint8_t b) { return b == DosArena::kFreeFill; }));
}

TEST_F(DosArenaTest, RunsOutAndRefusesDamagedChain) {
  machine("mem=64");
  std::vector<void*> got;
  while (void* p = memAllocate(4096)) got.push_back(p);
  EXPECT_EQ(got.size(), 3u);  // 64 KB less environment and the 48 KB main block
  EXPECT_LT(memFreeBytes(), 4096);
  EXPECT_EQ(memAllocate(64 * 1024), nullptr);
  for (void* p : got) memRelease(p);

  // A header whose signature was overwritten: nothing more is given out.
  DosArena& a = dosMachine().arena;
  void* p = memAllocate(100);
  ASSERT_NE(p, nullptr);
  static_cast<uint8_t*>(p)[-16] = 'X';
  EXPECT_EQ(memAllocate(16), nullptr);
  EXPECT_EQ(memFreeBytes(), 0);
  std::vector<DosBlock> c;
  EXPECT_FALSE(a.walk(c));
  static_cast<uint8_t*>(p)[-16] = 'M';
  // A size that runs past the end.
  static_cast<uint8_t*>(p)[-16 + 4] = 0xFF;
  EXPECT_FALSE(a.walk(c));
  static_cast<uint8_t*>(p)[-16 + 4] = 0;
  memRelease(p);

  // A last block that ends before the end of the arena.
  ASSERT_TRUE(a.walk(c));
  uint8_t* last = a.at(c.back().seg - 1);
  ASSERT_EQ(last[0], 'Z');
  const unsigned shorter = (last[3] | last[4] << 8) - 1u;
  last[3] = static_cast<uint8_t>(shorter);
  last[4] = static_cast<uint8_t>(shorter >> 8);
  EXPECT_FALSE(a.walk(c));
  EXPECT_EQ(memAllocate(16), nullptr);
}

TEST_F(DosArenaTest, BlocksOutliveAProfileSwitchAndAMachineReset) {
  void* dosBlock = memAllocate(100);
  setProfile(os2Profile());
  void* hostBlock = memAllocate(100);
  EXPECT_FALSE(dosMachine().arena.contains(hostBlock));
  setProfile(dosProfile());
  const int64_t before = memFreeBytes();
  memRelease(dosBlock);
  EXPECT_EQ(memFreeBytes(), before + 7 * 16 + 16);
  memRelease(hostBlock);  // back to the host's heap, whatever the profile

  void* stale = memAllocate(100);
  machine("mem=128");
  memRelease(stale);  // a block of the old machine: released harmlessly
  EXPECT_EQ(chain().size(), 3u);
}

TEST_F(DosArenaTest, LineFileBuffersLiveInTheArena) {
  test::TempDir dir;
  DosArena& a = dosMachine().arena;
  const int64_t before = memFreeBytes();
  LineFilePtr f = lfOpen("NEW.TXT", -120);
  if (!f) GTEST_SKIP() << "line files are not built in";
  EXPECT_TRUE(a.contains(f.get()));
  EXPECT_TRUE(a.contains(f->start));
  EXPECT_TRUE(a.contains(f->start + 120 * 512));
  EXPECT_LE(memFreeBytes(), before - 120 * 512);
  EXPECT_EQ(lfWriteLine(f.get(), "x"), 0);
  EXPECT_EQ(lfClose(std::move(f)), 0);
  EXPECT_EQ(memFreeBytes(), before);
  EXPECT_EQ(lfOpen("NEW.TXT", 128), nullptr);  // 64 KB or more is refused outright
}

// The pass shares what the heap can give among diffCount + 5 and caps files at 120 blocks of
// 512 bytes; every buffer it asks for must then fit, so none is halved on 640 KB.
TEST_F(DosArenaTest, PassBuffersFitOnDefaultMemory) {
  constexpr size_t kRecord = 64;  // a line file's record, generously
  for (int diffCount = 1; diffCount <= 15; ++diffCount) {
    SCOPED_TRACE(diffCount);
    int64_t share = memFreeBytes() / (diffCount + 5) - 2048;
    ASSERT_GE(share, 2048);
    int64_t blocks = std::min<int64_t>(share / 512, 120);
    int64_t oldBlocks = std::min<int64_t>(2 * blocks, 120);
    int64_t newBlocks = std::min<int64_t>(2 * oldBlocks, 120);
    if (diffCount <= 3) {
      EXPECT_EQ(blocks, 120);
    }
    std::vector<int64_t> units{oldBlocks, newBlocks};
    for (int i = 0; i < diffCount; ++i) units.push_back(blocks);
    std::vector<void*> got;
    for (int64_t u : units) {
      ASSERT_LT(u, profile().bufferUnitLimit);
      void* p = memAllocate(kRecord + static_cast<size_t>(u) * 512 + 1);
      EXPECT_NE(p, nullptr) << u << " units";
      got.push_back(p);
    }
    for (void* p : got) memRelease(p);
  }
}

}  // namespace
}  // namespace vostrand
