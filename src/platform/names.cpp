/*
 * Paths are split by hand at either kind of slash, and names are matched without regard to case by
 * listing the folder through env() and comparing entries. The remaining helpers are plain string
 * transformations that touch no files.
 */
#include "platform/names.h"

#include <strings.h>

#include "platform/env.h"

namespace vostrand {

std::string dirPart(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string basePart(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string resolveName(const std::string& path) {
  if (env().kindOf(path) == FileKind::kRegular) return path;
  // With several variants the first in file system order wins, so the choice is not sorted.
  std::vector<std::string> found = caseVariants(path);
  return found.empty() ? path : found.front();
}

std::vector<std::string> caseVariants(const std::string& path) {
  std::vector<std::string> out;
  const std::string dir = dirPart(path);
  const std::string base = basePart(path);
  std::vector<std::string> names;
  // The error is dropped: an unreadable folder looks like one without a match.
  env().listDir(dir, names);
  for (const auto& n : names)
    if (::strcasecmp(n.c_str(), base.c_str()) == 0) out.push_back(dir + n);
  return out;
}

std::vector<std::string> scanMatching(const std::string& prefix, const std::string& base,
                                      int& error) {
  std::vector<std::string> out;
  std::string dir = prefix;
  if (!dir.empty() && dir.back() == '\\') dir.back() = '/';
  std::string head = base + ".";
  std::vector<std::string> names;
  error = env().listDir(dir, names);
  for (const auto& n : names) {
    // The dot is part of the compared head, so base "nodelist" takes "NODELIST.352" but not
    // "nodelist2.352".
    if (n.size() >= head.size() && ::strncasecmp(n.c_str(), head.c_str(), head.size()) == 0)
      out.push_back(n);
  }
  return out;
}

std::string followCase(const std::string& name, const std::string& model) {
  std::string out = name;
  for (size_t i = 0; i < out.size() && i < model.size(); ++i) {
    char a = out[i], b = model[i];
    // Setting bit 0x20 folds letter case but also makes '@' equal '`', hence the extra test that
    // `a` is a letter.
    if ((a | 0x20) == (b | 0x20) && ((a >= 'A' && a <= 'Z') || (a >= 'a' && a <= 'z'))) out[i] = b;
  }
  return out;
}

void upperCase(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += "'";
  return out;
}

}  // namespace vostrand
