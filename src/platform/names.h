// File names on a case-sensitive host whose lists come from case-insensitive systems.
#pragma once

#include <string>
#include <vector>

namespace vostrand {

/// The folder part of a path, with its trailing '/' ("" for a bare name).
std::string dirPart(const std::string& path);
/// The name part of a path.
std::string basePart(const std::string& path);

/// The directory entry that equals the path ignoring letter case: the path itself when it
/// exists as written or when no entry matches.
std::string resolveName(const std::string& path);

/// The names of the ordinary, non-hidden files in the folder of `prefix` (a folder prefix
/// ending in '/' or '\\', or empty) whose name is `base` + "." + anything, ignoring case.
std::vector<std::string> scanMatching(const std::string& prefix, const std::string& base);

/// `name` with the letter case of `model` applied character by character, where the two
/// agree ignoring case (so "NODELIST.352" after "nodelist.345" becomes "nodelist.352").
std::string followCase(const std::string& name, const std::string& model);

/// Upper-cases ASCII letters a..z in place.
void upperCase(std::string& s);

/// `s` quoted for the POSIX shell: in single quotes, embedded quotes escaped.
std::string shellQuote(const std::string& s);

}  // namespace vostrand
