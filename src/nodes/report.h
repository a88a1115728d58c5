// The messages about lines of a list that a command cannot use as they stand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/flags.h"
#include "nodes/list_reader.h"

namespace vostrand {

/// "NODELIST.352 line 12: why: the line" (the line cut at 100 characters).
void reportLine(const std::string& file, uint64_t line, const char* why, std::string_view text);
/// One message for each malformed flag of an entry.
void reportFlags(const std::string& file, uint64_t line, const FlagSet& flags);
/// Has the reader report every line that gives no entry.
void reportLinesOf(ListReader& reader, const std::string& file);

/// The message after reading when a read failed: false then, as the entries read are not
/// the whole list. (A cut list is read like a full one: its markers are comments.)
bool readToTheEnd(const ListReader& reader, const std::string& file);

}  // namespace vostrand
