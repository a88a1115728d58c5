/*
 * Writes a node list into a new SQLite database with tables for the list, its nodes, their flags
 * and their endpoints. writeDatabase creates a temporary file, has fill load it in one
 * transaction, closes it and only then moves it to its final name. In fill the order is fixed: the
 * tables must exist before Writer prepares its statements, and the indexes follow the last row. On
 * failure the reason travels back in `why` and the temporary file is removed.
 */
#include "nodes/export/sqlite_db.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>

#include "merge/apply_pass.h"
#include "nodes/endpoints.h"
#include "nodes/report.h"
#include "nodes/text_sink.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"

namespace vostrand {

// Writer's INSERT statements name no columns, so the order and number of columns here must match
// their parameters. In flags and endpoints the primary key itself holds the rows, which keeps
// those of one node together and in order.
const char* const kDatabaseTables = R"(CREATE TABLE lists (
  id INTEGER PRIMARY KEY,
  network TEXT,
  day INTEGER,
  date TEXT,
  crc INTEGER,
  head TEXT NOT NULL,
  file TEXT NOT NULL
);
CREATE TABLE nodes (
  id INTEGER PRIMARY KEY,
  zone INTEGER NOT NULL,
  net INTEGER NOT NULL,
  node INTEGER NOT NULL,
  address TEXT NOT NULL,
  keyword TEXT NOT NULL,
  region INTEGER,
  hub INTEGER,
  name TEXT NOT NULL,
  location TEXT NOT NULL,
  sysop TEXT NOT NULL,
  phone TEXT NOT NULL,
  speed TEXT NOT NULL,
  flags TEXT NOT NULL,
  line INTEGER NOT NULL
);
CREATE TABLE flags (
  node INTEGER NOT NULL REFERENCES nodes(id),
  seq INTEGER NOT NULL,
  flag TEXT NOT NULL,
  value TEXT,
  user INTEGER NOT NULL,
  PRIMARY KEY (node, seq)
) WITHOUT ROWID;
CREATE TABLE endpoints (
  node INTEGER NOT NULL REFERENCES nodes(id),
  seq INTEGER NOT NULL,
  protocol TEXT NOT NULL,
  host TEXT NOT NULL,
  port INTEGER NOT NULL,
  PRIMARY KEY (node, seq)
) WITHOUT ROWID;
)";

// Built after the rows are in, which costs less than updating them with each insert. A search by
// sysop must compare lower(sysop) to use the second one.
const char* const kDatabaseIndexes = R"(CREATE INDEX nodes_address ON nodes (zone, net, node);
CREATE INDEX nodes_sysop ON nodes (lower(sysop));
)";

namespace {

/// One prepared statement, finalized when it goes.
class Statement {
 public:
  // On failure s_ stays null, which sqlite3_finalize accepts, so the destructor needs no test.
  Statement(sqlite3* db, const char* sql) {
    ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK;
  }
  ~Statement() { sqlite3_finalize(s_); }
  // A copy would finalize the same statement a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return ok_; }

  // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the text must stay alive
  // and unchanged until run() is done. Parameters count from 1.
  void text(int i, std::string_view v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  }
  void number(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
  /// A number, or NULL when it is below 0.
  void numberOrNull(int i, int64_t v) {
    if (v < 0)
      sqlite3_bind_null(s_, i);
    else
      sqlite3_bind_int64(s_, i, v);
  }
  void null(int i) { sqlite3_bind_null(s_, i); }
  /// Runs it once; false on failure.
  bool run() {
    // The reset makes the statement ready for the next row but keeps its bound values. A caller
    // therefore binds every parameter each time, NULL included, or the former row's value would be
    // written again.
    const bool done = sqlite3_step(s_) == SQLITE_DONE;
    sqlite3_reset(s_);
    return done;
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  bool ok_ = false;
};

/// The database being written: the open connection and its statements.
class Writer {
 public:
  explicit Writer(sqlite3* db)
      : db_(db),
        list_(db, "INSERT INTO lists VALUES (1, ?, ?, ?, ?, ?, ?)"),
        node_(db, "INSERT INTO nodes VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        flag_(db, "INSERT INTO flags VALUES (?, ?, ?, ?, ?)"),
        endpoint_(db, "INSERT INTO endpoints VALUES (?, ?, ?, ?, ?)") {}

  bool ok() const { return list_.ok() && node_.ok() && flag_.ok() && endpoint_.ok(); }

  // The row's id is always 1, as a database holds one list. What the head line does not give is
  // stored as NULL.
  bool addList(const ListHead& h, const std::string& file) {
    if (h.network.empty())
      list_.null(1);
    else
      list_.text(1, h.network);
    list_.numberOrNull(2, h.day);
    // Declared outside the branch because the bound text must still exist when the statement runs
    // at the end.
    char date[48];
    if (h.date.year > 0) {
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", h.date.year, h.date.month, h.date.day);
      list_.text(3, date);
    } else {
      list_.null(3);
    }
    list_.numberOrNull(4, h.crc);
    list_.text(5, h.text);
    list_.text(6, file);
    return list_.run();
  }

  bool addNode(int64_t id, const Entry& e, const NodeDetails& d) {
    // One string serves all nodes to save allocations. It may change here because the row that was
    // bound to it has already been run.
    address_.clear();
    appendAddress(address_, e.address);
    node_.number(1, id);
    node_.number(2, e.address.zone);
    node_.number(3, e.address.net);
    node_.number(4, e.address.node);
    node_.text(5, address_);
    node_.text(6, keywordText(e.keyword));
    node_.numberOrNull(7, e.region);
    node_.numberOrNull(8, e.hub);
    node_.text(9, e.name);
    node_.text(10, e.location);
    node_.text(11, e.sysop);
    node_.text(12, e.phone);
    node_.text(13, e.speed);
    node_.text(14, e.flags);
    node_.number(15, static_cast<int64_t>(e.line));
    if (!node_.run()) return false;
    // Numbers the flags from 1 in the order they were read, which together with the node's id
    // makes the key. The endpoints start again from 1 below.
    int64_t seq = 0;
    for (const Flag& f : d.flags.flags) {
      flag_.number(1, id);
      flag_.number(2, ++seq);
      flag_.text(3, f.name);
      // A flag without a value gets NULL, which keeps it apart from one whose value is empty.
      if (f.hasValue)
        flag_.text(4, f.value);
      else
        flag_.null(4);
      flag_.number(5, f.user ? 1 : 0);
      if (!flag_.run()) return false;
    }
    seq = 0;
    for (const Endpoint& ep : d.endpoints) {
      endpoint_.number(1, id);
      endpoint_.number(2, ++seq);
      endpoint_.text(3, protocolInfo(ep.protocol).name);
      endpoint_.text(4, ep.host);
      endpoint_.number(5, ep.port);
      if (!endpoint_.run()) return false;
    }
    return true;
  }

  // Describes the latest failed call on the connection, so it must be read before another call is
  // made there.
  const char* error() const { return sqlite3_errmsg(db_); }

 private:
  sqlite3* db_;
  Statement list_, node_, flag_, endpoint_;
  std::string address_;
};

bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

/// Fills an open, empty database; false with the reason in `why`.
bool fill(sqlite3* db, ListReader& list, const std::string& file, std::string& why,
          uint64_t& nodes) {
  // The file is new and private until renamed: no journal, and one sync at the end.
  if (!exec(db,
            "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
            "PRAGMA locking_mode = EXCLUSIVE; PRAGMA cache_size = -65536;") ||
      !exec(db, kDatabaseTables) || !exec(db, "BEGIN")) {
    why = sqlite3_errmsg(db);
    return false;
  }
  // Its statements are finalized when this function is left, by return or exception. The caller's
  // sqlite3_close needs that, as it refuses a connection with open statements.
  Writer w(db);
  if (!w.ok() || !w.addList(list.head(), basePart(file))) {
    why = w.error();
    return false;
  }
  Entry e;
  NodeDetails d;
  // Raised before each insert, so the first node gets 1 and the last id is also the number of
  // nodes.
  int64_t id = 0;
  while (list.next(e)) {
    d.read(e);
    reportFlags(file, e.line, d.flags);
    if (!w.addNode(++id, e, d)) {
      why = w.error();
      return false;
    }
    if ((id & 4095) == 0) checkInterrupt();
  }
  // The loop also ends when reading breaks off, so the list's end is confirmed before the rows are
  // committed.
  if (!readToTheEnd(list, file)) {
    why = "the list could not be read";
    return false;
  }
  if (!exec(db, kDatabaseIndexes) || !exec(db, "COMMIT")) {
    why = sqlite3_errmsg(db);
    return false;
  }
  nodes = static_cast<uint64_t>(id);
  return true;
}

}  // namespace

bool writeDatabase(ListReader& list, const std::string& file, const std::string& dbPath,
                   uint64_t& nodes) {
  // The hidden file is made here, exclusively, so that the database goes into a file of
  // this run's own and no other.
  const std::string temp = tempName(dbPath);
  const int fd = env().createExclusive(temp, 0666);
  // The descriptor only served to create the file; SQLite opens it by name. If closing fails, the
  // file exists and is removed, but if creating failed, nothing here belongs to this run.
  if (fd < 0 || env().close(fd) != 0) {
    if (fd >= 0) env().remove(temp);
    say("Can't create %s\n", temp.c_str());
    return false;
  }
  sqlite3* db = nullptr;
  std::string why;
  // Without SQLITE_OPEN_CREATE a file that has gone missing is an error and not made anew, and
  // SQLITE_OPEN_NOFOLLOW refuses a symbolic link in its place.
  bool ok = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                            nullptr) == SQLITE_OK;
  try {
    // A failed open normally still yields a connection that holds the message; it is null only
    // when there was no memory for one.
    if (!ok) why = db ? sqlite3_errmsg(db) : "out of memory";
    ok = ok && fill(db, list, file, why, nodes);
  } catch (...) {
    // The statements are already finalized by the unwinding, so the connection can close before
    // its file is removed and the exception goes on.
    sqlite3_close(db);
    env().remove(temp);
    throw;
  }
  // Closing comes before the move, so that the file is complete when it gets its name. It is also
  // needed after a failed open, and an earlier reason in `why` is kept.
  if (sqlite3_close(db) != SQLITE_OK && ok) {
    ok = false;
    why = "it could not be closed";
  }
  if (ok && !placeWhole(temp, dbPath)) {
    ok = false;
    why = "disk full?";
  }
  if (!ok) {
    env().remove(temp);
    say("Can't write %s: %s\n", dbPath.c_str(), why.c_str());
  }
  return ok;
}

}  // namespace vostrand
