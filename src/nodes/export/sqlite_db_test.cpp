// The database of a list: its tables hold every entry, flag and endpoint as read; two runs
// on one list give the same file; a failed write leaves nothing behind.
#include "nodes/export/sqlite_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/fault_env.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

using namespace test;

/// Runs a query and gives its rows, fields joined by '|', NULL as "NULL".
std::vector<std::string> query(const std::string& db, const std::string& sql) {
  // Read-only mode makes the open fail when there is no such database, where a plain sqlite3_open
  // would create an empty one.
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<std::string> rows;
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
  // When the prepare fails, s stays null: the step then returns an error instead of a row, the
  // loop ends at once and the finalize does nothing.
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      if (i) row += '|';
      // SQLite turns numbers into text here, so tests compare integers as strings. The pointer is
      // good until the next step, hence the copy into row.
      const unsigned char* t = sqlite3_column_text(s, i);
      row += t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(s);
  sqlite3_close(h);
  return rows;
}

bool writeFixture(const std::string& db) {
  auto r = ListReader::open(sourcePath("tests/data/nodelist/TESTNET.352"));
  uint64_t nodes = 0;
  // The count is checked too, so a run that drops or doubles an entry of the fixture fails.
  return r && writeDatabase(*r, "TESTNET.352", db, nodes) && nodes == 15;
}

TEST(Sqlite, TablesHoldTheList) {
  TempDir dir;
  bool written = false;
  const std::string said = printedBy([&] { written = writeFixture("n.db"); });
  ASSERT_TRUE(written);
  // The malformed flags are named as the rows are written.
  EXPECT_NE(said.find("TESTNET.352 line 16: malformed flag ITN:99999"), std::string::npos);
  using V = std::vector<std::string>;
  // Day 352 of 2026 is 18 December: 334 days to the end of November, and 18.
  EXPECT_EQ(query("n.db", "SELECT network, day, date, crc, file FROM lists"),
            V{"Testnet|352|2026-12-18|54507|TESTNET.352"});
  // An entry without a keyword gives empty text, but a missing region or hub is NULL.
  EXPECT_EQ(query("n.db",
                  "SELECT address, keyword, region, hub, name, sysop, speed, line FROM nodes "
                  "WHERE zone = 2 AND net IN (2, 50) AND node IN (5, 101)"),
            (V{"2:2/5||NULL|NULL|Zone_Mail|Zelda_Zone|9600|5",
               "2:50/101||24|100|Under_The_Hub|Uwe_Under|9600|11"}));
  EXPECT_EQ(query("n.db",
                  "SELECT flag, value, user FROM flags JOIN nodes ON flags.node = nodes.id "
                  "WHERE address = '2:60/1' ORDER BY seq"),
            (V{"CM|NULL|0", "XA|NULL|0", "ENC|NULL|1"}));
  // endpoints.node is the row id of the entry while nodes.node is its node number, so the column
  // must be qualified. IPv6 hosts are stored without brackets, and two hosts of one protocol make
  // two rows.
  EXPECT_EQ(query("n.db",
                  "SELECT address, protocol, host, port FROM endpoints JOIN nodes "
                  "ON endpoints.node = nodes.id WHERE net = 50 AND nodes.node IN (1, 100) "
                  "ORDER BY nodes.id, seq"),
            (V{"2:50/1|binkp|2001:db8::51|24554", "2:50/100|binkp|hub100.example.net|24554",
               "2:50/100|binkp|hub100.example.org|24554"}));
  EXPECT_EQ(query("n.db",
                  "SELECT name FROM sqlite_master WHERE type = 'index' AND name "
                  "LIKE 'nodes_%' ORDER BY name"),
            (V{"nodes_address", "nodes_sysop"}));
  // The sysop index serves a search in any letter case.
  EXPECT_EQ(query("n.db",
                  "EXPLAIN QUERY PLAN SELECT id FROM nodes WHERE lower(sysop) = "
                  "'jan_jansen'")[0]
                    .find("nodes_sysop") != std::string::npos,
            true);
  EXPECT_EQ(query("n.db", "PRAGMA integrity_check"), V{"ok"});
}

TEST(Sqlite, TheSameListGivesTheSameFile) {
  TempDir dir;
  bool written = false;
  printedBy([&] { written = writeFixture("a.db") && writeFixture("b.db"); });
  ASSERT_TRUE(written);
  // Compared byte for byte, so a time stamp or an unstable row order in the file would show here.
  EXPECT_EQ(readFile("a.db"), readFile("b.db"));
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"a.db", "b.db"}));
}

TEST(Sqlite, AFailedWriteLeavesTheOldDatabase) {
  TempDir dir;
  // The old content need not be a database, as it must merely survive.
  writeFile("n.db", "the old one");
  for (FaultOp op : {FaultOp::kRename, FaultOp::kSync, FaultOp::kOpen}) {
    FaultEnv fe;
    fe.failCall(op, 1, ".n.db.");
    Env* previous = setEnv(&fe);
    // Starts as true, so the check below fails unless writeFixture really returned false.
    bool written = true;
    const std::string said = printedBy([&] { written = writeFixture("n.db"); });
    // Put back before fe goes out of scope, as the environment would otherwise point to a dead
    // object.
    setEnv(previous);
    EXPECT_FALSE(written) << faultOpName(op);
    EXPECT_NE(said.find("Can't "), std::string::npos) << faultOpName(op);
    EXPECT_EQ(readFile("n.db"), "the old one") << faultOpName(op);
    EXPECT_EQ(listFolder("."), std::vector<std::string>{"n.db"}) << faultOpName(op);
  }
}

}  // namespace
}  // namespace vostrand
