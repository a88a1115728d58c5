/*
 * Checks reading and writing of line files through the buffered API, with small buffers so that
 * refills, cut lines and flushes happen on little data. The fixture installs an Env that passes
 * calls on to the real one while logging sizes, offsets and counts, so a test can judge both the
 * text that comes out and the system calls behind it. The tests write a file, open it with a
 * chosen number of units, drive it and close it. Closing belongs to each test's checks, because
 * the logs and the count of live blocks are read afterwards.
 */
#include "listio/linefile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/fault_env.h"
#include "platform/profile.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Reads to the end through the overload that gives a length, then asks once more through the plain
// one, so both overloads and the lasting end are checked by each caller. The lines are built from
// the NUL-terminated pointer, which is why the size comparison also proves the length right for
// lines that hold a NUL.
std::vector<std::string> readAll(const std::string& name, int units) {
  std::vector<std::string> lines;
  LineFilePtr f = lfOpen(name, units);
  if (!f) {
    // The function returns a value, so a fatal ASSERT cannot be used here; the caller gets an
    // empty list and the test goes on as failed.
    ADD_FAILURE() << "cannot open " << name;
    return lines;
  }
  uint32_t length = 0;
  while (char* line = lfReadLine(f.get(), length)) {
    lines.emplace_back(line);
    EXPECT_EQ(length, lines.back().size()) << "the length is that of the text up to its NUL";
  }
  EXPECT_EQ(lfReadLine(f.get()), nullptr) << "the end of the data stays the end";
  EXPECT_EQ(lfClose(std::move(f)), 0);
  return lines;
}

/// Counts allocations and refuses blocks above a size; records reads, writes and closes.
class RecordingEnv : public Env {
 public:
  // A request above this is logged and then refused with nullptr, without counting as live.
  size_t allocLimit = SIZE_MAX;
  std::vector<size_t> allocRequests;
  int live = 0;
  long writeCap = -1;  ///< > 0: at most this many bytes per write (a full disk)
  std::vector<std::pair<long long, size_t>> reads;  ///< offset, bytes asked
  std::vector<size_t> writes;
  std::vector<std::pair<long long, long long>> writebacks;  ///< offset, length
  int syncs = 0;
  int closes = 0;

  void* allocate(size_t n) override {
    allocRequests.push_back(n);
    if (n > allocLimit) return nullptr;
    ++live;
    return Env::allocate(n);
  }
  void release(void* p) override {
    if (p) --live;
    Env::release(p);
  }
  long read(int fd, void* buf, size_t n) override {
    // The handle's offset is taken before the read moves it, so the log shows where each read
    // starts.
    reads.emplace_back(::lseek(fd, 0, SEEK_CUR), n);
    return Env::read(fd, buf, n);
  }
  long write(int fd, const void* buf, size_t n) override {
    // The size is logged before the cap shortens it: the log holds what the code asked for, not
    // what reached the file.
    writes.push_back(n);
    // A capped write returns a short count rather than an error, so the code under test has to
    // compare the result with the size it asked for.
    if (writeCap > 0 && n > static_cast<size_t>(writeCap)) n = static_cast<size_t>(writeCap);
    return Env::write(fd, buf, n);
  }
  int close(int fd) override {
    ++closes;
    return Env::close(fd);
  }
  int sync(int fd) override {
    ++syncs;
    return Env::sync(fd);
  }
  int startWriteback(int fd, long long offset, long long length) override {
    writebacks.emplace_back(offset, length);
    return Env::startWriteback(fd, offset, length);
  }
};

class LineFileTest : public ::testing::Test {
 protected:
  void SetUp() override { setEnv(&rec); }
  void TearDown() override {
    setEnv(nullptr);
    // One test switches to the DOS profile; setting this one after each test keeps that choice
    // from leaking into the next.
    setProfile(os2Profile());
    EXPECT_EQ(rec.live, 0) << "every block is freed";
  }
  TempDir dir;
  RecordingEnv rec;
};

struct ReadCase {
  const char* name;
  std::string data;
  int units;
  std::vector<std::string> lines;
};

TEST_F(LineFileTest, LineEndsCtrlZAndPieces) {
  // The lengths lie around the 1024-byte buffer of 2 units: 1021 characters with CR LF leave one
  // byte for the next line, 1022 fill the buffer exactly, and 1023 put the CR in the last byte and
  // the LF in the next read.
  const std::string x511(511, 'x'), x976(976, 'x'), x1021(1021, 'x'), x1023(1023, 'x'),
      x1024(1024, 'x');
  const std::string exactly1024 = std::string(1022, 'q') + "\r\n";
  // The cut points follow from the buffer. After "a" and CR LF, 1021 bytes of the long line are
  // buffered and only 3 are free, so that tail is handed out and 1500 - 1021 = 479 remain. After
  // 700 characters with CR LF the tail is 322 bytes, which leaves room for another 512-byte block,
  // so the 511-character line stays whole. In the last NUL case the first piece takes the NUL and
  // 1023 characters, leaving 77 of 1100.
  const ReadCase cases[] = {
      {"empty", "", 2, {}},
      {"no line end", "xyz", 2, {"xyz"}},
      {"CR LF, LF, empty", "a\r\nb\n\r\n", 2, {"a", "b", ""}},
      {"lone CR stays", "a\rb\n", 2, {"a\rb"}},
      {"one CR removed", "a\r\r\n", 2, {"a\r"}},
      {"trailing CR at end", "a\r", 2, {"a\r"}},
      {"Ctrl-Z ends data",
       "a\r\n\x1a"
       "b\r\n",
       2,
       {"a"}},
      {"Ctrl-Z in a later read",
       x1021 + "\r\n" +
           "b\r\nc\x1a"
           "d\r\n",
       2,
       {x1021, "b", "c"}},
      {"exactly size bytes", exactly1024, 2, {exactly1024.substr(0, 1022)}},
      {"exactly size bytes then Ctrl-Z", exactly1024 + "\x1a", 2, {exactly1024.substr(0, 1022)}},
      {"511 + CR LF whole",
       std::string(700, 'p') + "\r\n" + x511 + "\r\n" + x511 + "\r\n",
       2,
       {std::string(700, 'p'), x511, x511}},
      {"2000 chars in pieces", std::string(2000, 'x') + "\r\nb\r\n", 2, {x1024, x976, "b"}},
      {"piece ends between CR and LF", x1023 + "\r\nb\r\n", 2, {x1023 + "\r", "", "b"}},
      {"under 512 free: tail handed out",
       "a\r\n" + std::string(1500, 'x') + "\r\n",
       2,
       {"a", x1021, std::string(479, 'x')}},
      {"NUL ends a text", std::string("ab\0cd\r\nef\r\n", 11), 2, {"ab", "ef"}},
      {"NUL in the tail kept over a refill",
       std::string(1000, 'a') + "\r\n" + std::string("b\0c", 3) + std::string(30, 'd') +
           "\r\ne\r\n",
       2,
       {std::string(1000, 'a'), "b", "e"}},
      {"NUL only in a piece handed out",
       std::string("\0", 1) + std::string(1100, 'x') + "\r\nlast\r\n",
       2,
       {"", std::string(77, 'x'), "last"}},
      {"unit 0 is 16 units",
       std::string(9000, 'y') + "\n",
       0,
       {std::string(8192, 'y'), std::string(808, 'y')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("T.TXT", c.data);
    EXPECT_EQ(readAll("T.TXT", c.units), c.lines);
  }
}

TEST_F(LineFileTest, TakingLinesAtOnceEqualsReadingThemOneByOne) {
  // The fixed seed gives the same files on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::string data;
    while (data.size() < 20000) {
      // One text in four may reach 299 characters, past the limit of 255 given to lfTakeLines
      // below; the others stay under 90. Both lines that can be taken and lines that must stop the
      // taking therefore occur.
      std::string text(static_cast<size_t>(pick(4) == 0 ? pick(300) : pick(90)), 'a');
      for (char& c : text) c = static_cast<char>('a' + pick(26));
      switch (pick(12)) {
        case 0:
          data += text + "\n";
          break;
        case 1:
          data += ";`" + std::to_string(pick(9)) + "\r\n";
          break;
        case 2:
          data += ";" + text + "\r\n";
          break;
        case 3:
          data += text + "\r\r\n";
          break;
        case 4:
          data += text.substr(0, text.size() / 2) + "\r" + text + "\r\n";
          break;
        case 5:
          data += "\r\n";
          break;
        default:
          data += text + "\r\n";
          break;
      }
    }
    // Rounds 9, 19 and so on to 59 get one NUL. The loop above ends only at 20000 bytes or more,
    // so the index is in range. These rounds are odd, so they run without the marker stop.
    if (round % 10 == 9) data[static_cast<size_t>(pick(20000))] = '\0';
    writeFile("T.TXT", data);
    const int units = 2 + pick(15);
    // The expected lines are read with the same number of units, because the places where an
    // overlong line is cut depend on the buffer size. A NUL that replaces an LF can join two lines
    // into such a line.
    const std::vector<std::string> expect = readAll("T.TXT", units);

    const bool markers = round % 2 == 0;
    LineFilePtr f = lfOpen("T.TXT", units);
    ASSERT_NE(f, nullptr);
    std::vector<std::string> got;
    // The three ways of taking lines alternate on one open file, so each must leave the position
    // right for the next. Only the lfReadLine step may end the loop: a 0 from the other two can
    // also mean that the next line is not one they take.
    for (int step = 0;; ++step) {
      if (step % 3 == 1) {
        uint32_t length = 0;
        const char* line = lfReadLine(f.get(), length);
        if (!line) break;
        got.emplace_back(line, length);
        continue;
      }
      if (step % 3 == 2) {
        // Every whole line buffered: split here as lfReadLine would.
        const char* block = nullptr;
        for (uint32_t bytes = lfTakeBuffered(f.get(), block); bytes > 0;) {
          const char* lf = static_cast<const char*>(std::memchr(block, '\n', bytes));
          ASSERT_NE(lf, nullptr);
          // One CR at most is dropped, as lfReadLine does: "a", CR, CR, LF gives "a" and a CR. The
          // test lf > block keeps an empty line ended by LF alone from looking at the byte before
          // the block.
          const char* end = lf > block && lf[-1] == '\r' ? lf - 1 : lf;
          got.emplace_back(block, end);
          ASSERT_EQ(got.back().find('\0'), std::string::npos);
          bytes -= static_cast<uint32_t>(lf + 1 - block);
          block = lf + 1;
        }
        continue;
      }
      const char* block = nullptr;
      uint32_t bytes = 0;
      // One time in four the limit is 1 to 3 lines, so the count stops the taking; otherwise it
      // goes up to 400, so the buffer's end or an unsuitable line can stop it first.
      const uint32_t most = 1 + static_cast<uint32_t>(pick(4) == 0 ? pick(3) : pick(400));
      const uint32_t n = lfTakeLines(f.get(), most, 255, markers, block, bytes);
      ASSERT_LE(n, most);
      for (uint32_t i = 0; i < n; ++i) {
        const char* lf = static_cast<const char*>(std::memchr(block, '\n', bytes));
        ASSERT_NE(lf, nullptr);
        ASSERT_TRUE(lf > block && lf[-1] == '\r');
        std::string text(block, static_cast<size_t>(lf - 1 - block));
        ASSERT_LE(text.size(), 255u);
        ASSERT_EQ(text.find('\0'), std::string::npos);
        if (markers) {
          ASSERT_NE(text.compare(0, 2, ";`"), 0);
        }
        got.push_back(text);
        bytes -= static_cast<uint32_t>(lf + 1 - block);
        block = lf + 1;
      }
      // The n lines must use up the reported bytes exactly, with no part of a further line
      // included.
      ASSERT_EQ(bytes, 0u);
    }
    EXPECT_EQ(got, expect);
    EXPECT_EQ(lfClose(std::move(f)), 0);
  }
}

TEST_F(LineFileTest, ReadsAreWholeBlocksFromBlockBoundaries) {
  std::string data;
  for (int i = 0; i < 400; ++i) data += "line " + std::to_string(i * 7919) + "\r\n";
  writeFile("T.TXT", data);
  std::vector<std::string> lines = readAll("T.TXT", 3);
  // The 400 lines make 5455 bytes, more than three buffers of 1536, so at least four reads are
  // needed.
  ASSERT_EQ(lines.size(), 400u);
  EXPECT_EQ(lines[399], "line " + std::to_string(399 * 7919));
  ASSERT_GT(rec.reads.size(), 2u);
  EXPECT_EQ(rec.reads[0], std::make_pair(0LL, size_t{1536}));
  for (auto [offset, n] : rec.reads) {
    // A partial line carried over a refill must not shift the next read off a block boundary. The
    // file's length is 335 past a multiple of 512, so another read after the one that met the end
    // would fail here as well.
    EXPECT_EQ(offset % 512, 0);
    EXPECT_EQ(n % 512, 0u);
  }
}

TEST_F(LineFileTest, TellFollowsHandedOutBytes) {
  writeFile("T.TXT", "a\r\nb");
  LineFilePtr f = lfOpen("T.TXT", 2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(lfTell(f.get()), 0);
  EXPECT_EQ(lfLength(f.get()), 4);
  EXPECT_STREQ(lfReadLine(f.get()), "a");
  EXPECT_EQ(lfTell(f.get()), 3);
  EXPECT_STREQ(lfReadLine(f.get()), "b");
  EXPECT_EQ(lfTell(f.get()), 4);
  EXPECT_EQ(lfClose(std::move(f)), 0);

  // Behind a refill the position still counts from the file's start.
  writeFile("T.TXT", std::string(1100, 'x') + "\r\nend\r\n");
  f = lfOpen("T.TXT", 2);
  ASSERT_NE(f, nullptr);
  // The piece has no line end, so the position moves by its 1024 characters alone. The remaining
  // 76 characters and CR LF bring it to 1102, and "end" with its CR LF to 1107.
  EXPECT_EQ(std::string(lfReadLine(f.get())).size(), 1024u);
  EXPECT_EQ(lfTell(f.get()), 1024);
  EXPECT_EQ(std::string(lfReadLine(f.get())).size(), 76u);
  EXPECT_EQ(lfTell(f.get()), 1102);
  EXPECT_STREQ(lfReadLine(f.get()), "end");
  EXPECT_EQ(lfTell(f.get()), 1107);
  EXPECT_EQ(lfClose(std::move(f)), 0);
}

TEST_F(LineFileTest, OpenResolvesLetterCaseAndFailsQuietly) {
  writeFile("nodelist.122", "x\r\n");
  EXPECT_EQ(readAll("NODELIST.122", 2), std::vector<std::string>{"x"});
  EXPECT_EQ(lfOpen("MISSING.TXT", 2), nullptr);
  EXPECT_EQ(lfClose(nullptr), -1);
  EXPECT_EQ(lfCreateNew("nodelist.122", -2), nullptr) << "an existing name is refused";
}

TEST_F(LineFileTest, BufferHalvesUntilTheHeapGives) {
  writeFile("T.TXT", "x\r\n");
  // 120 units need 61440 bytes and 60 need 30720, both above the limit; 30 need 15360 plus the
  // record and fit, hence three requests.
  rec.allocLimit = 20000;
  LineFilePtr f = lfOpen("T.TXT", 120);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, 30u * 512);
  ASSERT_EQ(rec.allocRequests.size(), 3u);
  EXPECT_GT(rec.allocRequests[0], 120u * 512);
  EXPECT_GT(rec.allocRequests[1], 60u * 512);
  EXPECT_EQ(lfClose(std::move(f)), 0);

  rec.allocLimit = 1000;  // not even 2 units: 3 -> 1 gives none
  EXPECT_EQ(lfOpen("T.TXT", 3), nullptr);
  rec.allocLimit = SIZE_MAX;
  f = lfOpen("T.TXT", 3);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, 1536u);
  EXPECT_EQ(lfClose(std::move(f)), 0);

  // Emptied so that the checks below see only the two refused opens: a count of one unit must fail
  // before memory or the file is touched.
  rec.allocRequests.clear();
  rec.reads.clear();
  EXPECT_EQ(lfOpen("T.TXT", 1), nullptr);
  EXPECT_EQ(lfOpen("NEW.TXT", -1), nullptr);
  EXPECT_TRUE(rec.allocRequests.empty());
  EXPECT_FALSE(test::fileExists("NEW.TXT")) << "the file is not touched";
  EXPECT_TRUE(rec.reads.empty());
}

TEST_F(LineFileTest, SixteenBitBuildRefuses64KBuffersAtOnce) {
  setProfile(dosProfile());
  writeFile("T.TXT", "x\r\n");
  // 128 units are 65536 bytes, one more than 16 bits can count, while 127 give 65024. The empty
  // request log shows that the size is refused outright instead of being halved.
  EXPECT_EQ(lfOpen("T.TXT", 128), nullptr);
  EXPECT_EQ(lfOpen("T.TXT", -200), nullptr);
  EXPECT_TRUE(rec.allocRequests.empty());
  LineFilePtr f = lfOpen("T.TXT", 127);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, 65024u);
  EXPECT_EQ(lfClose(std::move(f)), 0);
}

TEST_F(LineFileTest, WritesWholeBuffersAndCrLfLines) {
  LineFilePtr f = lfOpen("OUT.TXT", -2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(lfWriteLine(f.get(), "x"), 0);
  EXPECT_EQ(lfTell(f.get()), 3);
  EXPECT_EQ(lfClose(std::move(f)), 0);
  EXPECT_EQ(readFile("OUT.TXT"), "x\r\n");

  // Truncates an existing file; every write but the last is a whole buffer.
  rec.writes.clear();
  std::string expect;
  f = lfOpen("OUT.TXT", -2);
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 300; ++i) {
    std::string line = "node " + std::to_string(i);
    expect += line + "\r\n";
    ASSERT_EQ(lfWriteLine(f.get(), line.c_str()), 0);
  }
  // The 300 lines are 2890 bytes, 842 into the third buffer, so 182 characters bring the total to
  // 3072. Two buffers have gone out by then and the third is full but unwritten; the single byte
  // that follows pushes it out and is itself written at the close.
  const std::string exact(1024 - (expect.size() % 1024), 'e');  // fills the buffer exactly
  ASSERT_EQ(lfWrite(f.get(), exact.c_str()), 0);
  expect += exact;
  EXPECT_EQ(lfTell(f.get()), static_cast<int64_t>(expect.size()));
  size_t before = rec.writes.size();
  EXPECT_EQ(lfWrite(f.get(), ""), 0);
  EXPECT_EQ(rec.writes.size(), before) << "a full buffer waits for the next text";
  ASSERT_EQ(lfWrite(f.get(), "\x1a"), 0);
  expect += '\x1a';
  EXPECT_EQ(lfClose(std::move(f)), 0);
  EXPECT_EQ(readFile("OUT.TXT"), expect);
  ASSERT_FALSE(rec.writes.empty());
  for (size_t i = 0; i + 1 < rec.writes.size(); ++i) EXPECT_EQ(rec.writes[i], 1024u);
  EXPECT_EQ(rec.writes.back(), 1u);

  f = lfCreateNew(".hidden", -2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(lfWriteLine(f.get(), "y"), 0);
  EXPECT_EQ(lfClose(std::move(f)), 0);
  EXPECT_EQ(readFile(".hidden"), "y\r\n");
}

TEST_F(LineFileTest, ShortWritesAreReported) {
  rec.writeCap = 100;
  LineFilePtr f = lfOpen("OUT.TXT", -2);
  ASSERT_NE(f, nullptr);
  const std::string line(600, 'z');
  EXPECT_EQ(lfWriteLine(f.get(), line.c_str()), 0);
  // The first line takes 602 of 1024 bytes and needs no write. The second fills the buffer, and of
  // the 1024 bytes then written only 100 are accepted.
  EXPECT_EQ(lfWriteLine(f.get(), line.c_str()), -1) << "the buffer went out short";
  EXPECT_EQ(f->eofOrError, 1);
  EXPECT_EQ(lfWriteLine(f.get(), "a"), -1) << "and stays failed";
  int closes = rec.closes;
  EXPECT_EQ(lfClose(std::move(f)), -1) << "the final write falls short too";
  EXPECT_EQ(rec.closes, closes + 1);

  // Only the final write fails: the close reports it.
  f = lfOpen("OUT.TXT", -2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(lfWriteLine(f.get(), line.c_str()), 0);
  EXPECT_EQ(lfClose(std::move(f)), -1);
}

TEST_F(LineFileTest, WritebackStartsForFinishedStretchesAndTheSyncStays) {
  // 5 MB through a buffer of 120 units: whole buffers still, writeback behind them.
  const std::string line(98, 'w');
  LineFilePtr f = lfOpen("OUT.TXT", -120);
  ASSERT_NE(f, nullptr);
  // 52428 lines of 100 bytes make 85 whole buffers and a rest of 20400 bytes. A stretch of at
  // least 2 MB in whole buffers is 35 of them, 2150400 bytes, so two stretches fit and a third
  // does not.
  const int lines = 5 * 1024 * 1024 / 100;
  for (int i = 0; i < lines; ++i) ASSERT_EQ(lfWriteLine(f.get(), line.c_str(), line.size()), 0);
  EXPECT_EQ(lfClose(std::move(f)), 0);
  EXPECT_EQ(readFile("OUT.TXT").size(), size_t{lines} * 100);
  for (size_t i = 0; i + 1 < rec.writes.size(); ++i) ASSERT_EQ(rec.writes[i], 61440u);
  ASSERT_EQ(rec.writebacks.size(), 2u);
  long long next = 0;
  for (auto [offset, length] : rec.writebacks) {
    EXPECT_EQ(offset, next) << "stretches follow each other";
    EXPECT_GE(length, 2 << 20);
    EXPECT_EQ(length % 61440, 0) << "only whole buffers that went out";
    next = offset + length;
  }
  EXPECT_EQ(rec.syncs, 1) << "the file is still brought to stable storage at the close";

  // A writeback the storage refuses is a failed write from then on.
  FaultEnv fe;
  fe.failCall(FaultOp::kWriteback, 1, "OUT.TXT");
  setEnv(&fe);
  f = lfOpen("OUT.TXT", -120);
  ASSERT_NE(f, nullptr);
  int result = 0;
  // The loop stops at the first failed line, since the refused writeback surfaces in whichever
  // write finished the stretch.
  for (int i = 0; i < lines && result == 0; ++i)
    result = lfWriteLine(f.get(), line.c_str(), line.size());
  EXPECT_EQ(result, -1);
  EXPECT_EQ(f->eofOrError, 1);
  EXPECT_EQ(lfWriteLine(f.get(), "a"), -1) << "and stays failed";
  lfClose(std::move(f));
  // Still one after the close: a file that has failed starts no further writeback.
  EXPECT_EQ(fe.calls(FaultOp::kWriteback), 1);
  // Set back only after the close, so the block obtained under the other Env is also released
  // there and the live count stays balanced.
  setEnv(&rec);
}

}  // namespace
}  // namespace vostrand
