// Difference files as the update reads them: the head line replaced first, counts of at most
// 32767, CR LF, no end byte; and the check with the update's merge, which catches a file
// that would not make the new list.
#include "nodes/export/diff_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace vostrand {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

const std::string kOldHead = headFor(2026, 12, 11, "Testnet");
const std::string kNewHead = headFor(2026, 12, 18, "Testnet");

/// The lines of a list written with makeList and read back as the update reads them.
ListLines listOf(const std::string& name, const std::string& head, const Lines& body) {
  writeFile(name, makeList(head, body));
  ListLines l;
  EXPECT_TRUE(readListLines(name, l));
  return l;
}

std::string crcOf(const ListLines& l) {
  unsigned crc = listCrc(Lines(l.lines.begin(), l.lines.end()));
  return std::to_string(crc);
}

/// The diff from OLD.1 to NEW.1 of the current folder, checked.
std::string checkedDiff(const ListLines& a, const ListLines& b) {
  const std::string d = diffText(a, b);
  EXPECT_EQ(checkDiff("OLD.1", d, b, static_cast<uint16_t>(std::stoul(crcOf(b)))), "");
  return d;
}

TEST(DiffFile, ReplacesTheHeadLineFirstAndEndsLinesWithCrLf) {
  TempDir dir;
  const ListLines a = listOf("OLD.1", kOldHead, {";S", "Zone,1,a", ",1,b", ",2,c", ",3,d"});
  const ListLines b = listOf("NEW.1", kNewHead, {";S", "Zone,1,a", ",2,c", ",3,e", ",4,f"});
  EXPECT_EQ(checkedDiff(a, b), std::string(a.lines[0]) + "\r\nD1\r\nA1\r\n" +
                                   std::string(b.lines[0]) +
                                   "\r\nC2\r\nD1\r\nC1\r\nD1\r\nA2\r\n,3,e\r\n,4,f\r\n");
  // Edits right behind the head line go into its commands.
  const ListLines c = listOf("NEW.2", kNewHead, {"Zone,1,a", ",1,b", ",2,c", ",3,d", ",9,z"});
  const ListLines d = listOf("NEW.3", kNewHead, {";N", ";S", "Zone,1,a", ",1,b", ",2,c", ",3,d"});
  EXPECT_EQ(checkedDiff(a, c), std::string(a.lines[0]) + "\r\nD2\r\nA1\r\n" +
                                   std::string(c.lines[0]) + "\r\nC4\r\nA1\r\n,9,z\r\n");
  EXPECT_EQ(checkedDiff(a, d), std::string(a.lines[0]) + "\r\nD1\r\nA2\r\n" +
                                   std::string(d.lines[0]) + "\r\n;N\r\nC5\r\n");
}

TEST(DiffFile, CountsStayWithin32767) {
  TempDir dir;
  Lines oldBody, newBody;
  for (int i = 0; i < 70000; ++i) {
    oldBody.push_back(",old" + std::to_string(i));
    newBody.push_back(",new" + std::to_string(i));
  }
  for (int i = 0; i < 40000; ++i) {
    oldBody.push_back(",same" + std::to_string(i));
    newBody.push_back(",same" + std::to_string(i));
  }
  const ListLines a = listOf("OLD.1", kOldHead, oldBody);
  const ListLines b = listOf("NEW.1", kNewHead, newBody);
  // A deletion right behind the head line that needs more than one command: the update
  // checks every D before the new head line against the old head line, so it comes after.
  const std::string d = checkedDiff(a, b);
  std::vector<std::string> commands;
  for (const auto& l : linesOf(d))
    if (!l.empty() && (l[0] == 'A' || l[0] == 'C' || l[0] == 'D') && l[1] >= '0' && l[1] <= '9')
      commands.push_back(l);
  EXPECT_EQ(commands, (std::vector<std::string>{"D1", "A32767", "A32767", "A4467", "D32767",
                                                "D32767", "D4466", "C32767", "C7233"}));
  EXPECT_EQ(d.find('\x1a'), std::string::npos);
}

TEST(DiffFile, TheCheckCatchesAFileThatMakesAnotherList) {
  TempDir dir;
  const ListLines a = listOf("OLD.1", kOldHead, {"Zone,1,a", ",1,b", ",2,c"});
  const ListLines b = listOf("NEW.1", kNewHead, {"Zone,1,a", ",1,B", ",2,c"});
  const uint16_t crc = static_cast<uint16_t>(std::stoul(crcOf(b)));
  std::string d = diffText(a, b);
  ASSERT_EQ(checkDiff("OLD.1", d, b, crc), "");
  std::string changed = d;
  changed.replace(changed.find(",1,B"), 4, ",1,X");
  // The update's own CRC check of the new list sees the change first.
  EXPECT_EQ(checkDiff("OLD.1", changed, b, crc), "CRC failed in the difference file");
  std::string shorter = d;
  shorter.replace(shorter.find("C1\r\n"), 4, "");
  EXPECT_NE(checkDiff("OLD.1", shorter, b, crc), "");
  // Against another old list the head line check of the update refuses it.
  listOf("OTHER.1", headFor(2026, 12, 4, "Testnet"), {"Zone,1,a", ",1,b", ",2,c"});
  EXPECT_EQ(checkDiff("OTHER.1", d, b, crc), "head line mismatch in the difference file");
}

TEST(DiffFile, ReadsListsAsTheUpdateDoes) {
  TempDir dir;
  // LF line ends, a CR inside a line, text after the end byte, a cut marker, a long line.
  writeFile("L.1", ";A head\n,1,a\r\n,2,b\rc\r\n;`3\r\n" + std::string(256, 'x') + "\r\n\x1a,9,z");
  ListLines l;
  ASSERT_TRUE(readListLines("L.1", l));
  EXPECT_EQ(std::vector<std::string>(l.lines.begin(), l.lines.end()),
            (Lines{";A head", ",1,a", ",2,b\rc", ";`3", std::string(256, 'x')}));
  EXPECT_TRUE(l.cutSeen);
  EXPECT_EQ(l.longLine, 5u);
  EXPECT_FALSE(readListLines("missing.1", l));
}

}  // namespace
}  // namespace vostrand
