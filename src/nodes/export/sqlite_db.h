// nodelist sqlite: the list as an SQLite database, for searches and routing by other
// programs. The file appears under its name only when it is complete.
#pragma once

#include <cstdint>
#include <string>

#include "nodes/list_reader.h"

namespace vostrand {

/// The statements that make the tables; the indexes come after the rows.
extern const char* const kDatabaseTables;
extern const char* const kDatabaseIndexes;

/// Writes every entry of the list into a new database that replaces `dbPath` when it is
/// complete; false, reported, when it cannot be made (nothing is left behind). Malformed
/// flags are reported.
bool writeDatabase(ListReader& list, const std::string& file, const std::string& dbPath,
                   uint64_t& nodes);

}  // namespace vostrand
