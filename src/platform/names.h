// File names on a case-sensitive host whose lists come from case-insensitive systems.
#pragma once

#include <string>
#include <vector>

namespace vostrand {

/// The folder part of a path, with its trailing '/' ("" for a bare name).
std::string dirPart(const std::string& path);
/// The name part of a path.
std::string basePart(const std::string& path);

/// The ordinary file that equals the path ignoring letter case: the path itself when it is
/// an ordinary file as written or when no file matches.
std::string resolveName(const std::string& path);

/// Every ordinary file in the folder of `path` whose name equals path's name ignoring
/// letter case, each with the folder part of `path`.
std::vector<std::string> caseVariants(const std::string& path);

/// The names of the ordinary, non-hidden files in the folder of `prefix` (a folder prefix
/// ending in '/' or '\\', or empty) whose name is `base` + "." + anything, ignoring case.
/// `error` gets 0, or the errno value when the folder cannot be read.
std::vector<std::string> scanMatching(const std::string& prefix, const std::string& base,
                                      int& error);

/// `name` with the letter case of `model` applied character by character, where the two
/// agree ignoring case (so "NODELIST.352" after "nodelist.345" becomes "nodelist.352").
std::string followCase(const std::string& name, const std::string& model);

/// Upper-cases ASCII letters a..z in place.
void upperCase(std::string& s);

/// `s` quoted for the POSIX shell: in single quotes, embedded quotes escaped.
std::string shellQuote(const std::string& s);

}  // namespace vostrand
