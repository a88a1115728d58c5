// The manual pages against the programs: every option of the usage text and every exit code
// is documented, nothing more, and groff renders the pages without a warning.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace vostrand::test {
namespace {

/// The exit codes of the programs. This table is the reference the manual pages and the
/// README's table are checked against.
const std::set<std::string> kExitCodes = {"0", "1", "2", "3", "4", "5", "6", "8", "9"};
/// The 16-bit build adds one: its memory was not brought back after an unpacker ran.
const std::set<std::string> kDosOnlyExitCodes = {"255"};

struct Program {
  std::string bin;
  std::string page;  ///< below the source folder
  std::string name;  ///< as the NAME section gives it, in roff
  std::set<std::string> exitCodes;
  std::set<std::string> environment;
};

std::vector<Program> programs() {
  std::set<std::string> dosCodes = kExitCodes;
  dosCodes.insert(kDosOnlyExitCodes.begin(), kDosOnlyExitCodes.end());
  return {
      {vostrandBin(),
       "man/vostrand.1",
       "vostrand",
       kExitCodes,
       {"COMSPEC", "PATH", "VOSTRAND_UNPACK_SECONDS"}},
      {vostrandDosBin(),
       "man/vostrand-dos.1",
       "vostrand\\-dos",
       dosCodes,
       {"COMSPEC", "PATH", "TEMP", "VOSTRAND_DOS", "VOSTRAND_UNPACK_SECONDS"}},
  };
}

/// The option letters of a usage text: the letters of the usage line's words ("-acfkls"
/// gives each letter, "-iPATH" only the letter before the value) and of the option lines.
struct UsageOptions {
  std::set<char> fromUsageLine;
  std::set<char> fromOptionLines;
};

UsageOptions usageOptions(const std::string& usage) {
  UsageOptions u;
  const std::regex word(R"([\[{]-([a-z]+)([^\]}]*)[\]}])");
  const std::regex optionLine(R"(^\t-(\S)\s)");
  for (const auto& l : linesOf(usage)) {
    std::smatch m;
    if (l.rfind("Usage:", 0) == 0) {
      for (std::sregex_iterator it(l.begin(), l.end(), word), end; it != end; ++it) {
        std::string letters = (*it)[1];
        if ((*it)[2].length() > 0) letters = letters.substr(0, 1);
        u.fromUsageLine.insert(letters.begin(), letters.end());
      }
    } else if (std::regex_search(l, m, optionLine)) {
      u.fromOptionLines.insert(m[1].str()[0]);
    }
  }
  return u;
}

/// The roff lines of one section, from its .SH line to the next one.
std::vector<std::string> section(const std::string& page, const std::string& title) {
  std::vector<std::string> out;
  bool in = false;
  for (const auto& l : linesOf(page)) {
    if (l.rfind(".SH", 0) == 0) {
      std::string t = l.size() > 4 ? l.substr(4) : "";
      if (!t.empty() && t.front() == '"') t = t.substr(1, t.size() - 2);
      in = t == title;
      continue;
    }
    if (in) out.push_back(l);
  }
  return out;
}

/// The tags of a section's .TP paragraphs: the line after each .TP with its font macro
/// taken off (".B \-a" gives "\-a", ".BI \-i \" path\"" gives "\-i \" path\"").
std::vector<std::string> tags(const std::vector<std::string>& sec) {
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < sec.size(); ++i) {
    if (sec[i] != ".TP") continue;
    std::string t = sec[i + 1];
    static const std::regex fontMacro(R"(^\.(B|I|BI|IB|BR|RB|IR|RI)\s+)");
    out.push_back(std::regex_replace(t, fontMacro, ""));
  }
  return out;
}

/// Option letters among the tags ("\-a" and the like).
std::set<char> optionTags(const std::vector<std::string>& t) {
  std::set<char> out;
  for (const auto& tag : t)
    if (tag.size() > 2 && tag.rfind("\\-", 0) == 0) out.insert(tag[2]);
  return out;
}

std::set<std::string> matching(const std::vector<std::string>& t, const std::regex& re) {
  std::set<std::string> out;
  for (const auto& tag : t)
    if (std::regex_match(tag, re)) out.insert(tag);
  return out;
}

/// Option letters of the SYNOPSIS: "\-acfkls" in brackets gives each letter, "\-i" before a
/// value its letter. Only a "\-" that opens a word starts options; the one inside the name
/// "vostrand\-dos" does not.
std::set<char> synopsisOptions(const std::vector<std::string>& sec) {
  std::set<char> out;
  const std::regex opt(R"((?:^|[\s\[{])\\-([a-z]+))");
  for (const auto& l : sec)
    for (std::sregex_iterator it(l.begin(), l.end(), opt), end; it != end; ++it) {
      std::string letters = (*it)[1];
      out.insert(letters.begin(), letters.end());
    }
  return out;
}

std::string joined(const std::set<char>& s) { return std::string(s.begin(), s.end()); }

}  // namespace

TEST(ManPage, DocumentsExactlyTheOptionsOfTheUsageText) {
  for (const auto& p : programs()) {
    SCOPED_TRACE(p.page);
    auto r = runProgram(p.bin, {"-h"});
    ASSERT_EQ(r.exitCode, 8);
    UsageOptions u = usageOptions(r.err);
    ASSERT_FALSE(u.fromOptionLines.empty()) << r.err;
    // The usage line and the option lines must agree before a page can match them.
    ASSERT_EQ(joined(u.fromUsageLine), joined(u.fromOptionLines)) << r.err;

    std::string page = readFile(sourcePath(p.page));
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(joined(optionTags(tags(section(page, "OPTIONS")))), joined(u.fromOptionLines));
    EXPECT_EQ(joined(synopsisOptions(section(page, "SYNOPSIS"))), joined(u.fromOptionLines));
  }
  // The 16-bit build has no -m; its page must not offer one.
  EXPECT_EQ(usageOptions(runProgram(vostrandDosBin(), {"-h"}).err).fromOptionLines.count('m'), 0u);
}

TEST(ManPage, DocumentsExactlyTheExitCodesAndTheEnvironment) {
  const std::regex number(R"([0-9]+)");
  const std::regex variable(R"([A-Z][A-Z_]*)");
  for (const auto& p : programs()) {
    SCOPED_TRACE(p.page);
    std::string page = readFile(sourcePath(p.page));
    EXPECT_EQ(matching(tags(section(page, "EXIT STATUS")), number), p.exitCodes);
    EXPECT_EQ(matching(tags(section(page, "ENVIRONMENT")), variable), p.environment);
    auto name = section(page, "NAME");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name[0].rfind(p.name + " \\- ", 0), 0u) << name[0];
    for (const char* title : {"SYNOPSIS", "DESCRIPTION", "FILES", "EXAMPLES", "HOST CONVENTIONS"})
      EXPECT_FALSE(section(page, title).empty()) << title;
  }
  // The items of the DOS-profile setting are documented with it.
  std::string dosEnv;
  for (const auto& l : section(readFile(sourcePath("man/vostrand-dos.1")), "ENVIRONMENT"))
    dosEnv += l + "\n";
  for (const char* item : {"mem=", "ems=", "xms=", "dos="})
    EXPECT_NE(dosEnv.find(item), std::string::npos) << item;
}

TEST(ManPage, ReadmeExitCodeTableMatches) {
  // A row whose meaning opens with "`vostrand-dos` only" documents a code of the 16-bit
  // build alone; every other row a code of both programs.
  std::set<std::string> both, dosOnly;
  const std::regex row(R"(^\| ([0-9]+) \| (.*)\|$)");
  bool inTable = false;
  for (const auto& l : linesOf(readFile(sourcePath("README.md")))) {
    if (l.rfind("## ", 0) == 0) inTable = l == "## Exit codes";
    std::smatch m;
    if (!inTable || !std::regex_search(l, m, row)) continue;
    (m[2].str().rfind("`vostrand-dos` only", 0) == 0 ? dosOnly : both).insert(m[1]);
  }
  EXPECT_EQ(both, kExitCodes);
  EXPECT_EQ(dosOnly, kDosOnlyExitCodes);
}

/// Every page of the package, the update command's included.
std::vector<std::string> pages() {
  return {"man/vostrand.1", "man/vostrand-dos.1", "man/nodelist-update.8"};
}

TEST(ManPage, GroffRendersWithoutWarnings) {
  for (const auto& page : pages()) {
    SCOPED_TRACE(page);
    auto r = runProgram("groff", {"-ww", "-man", "-Tutf8", "-z", sourcePath(page)});
    ASSERT_NE(r.exitCode, 127) << "groff is missing: install the Debian package groff";
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // groff takes a .TP without a tag silently, and the next paragraph loses its tag.
    auto lines = linesOf(readFile(sourcePath(page)));
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      EXPECT_FALSE(lines[i] == ".TP" && lines[i + 1] == ".TP") << "line " << i + 1;
  }
}

/// apropos nodelist finds every page by its NAME line.
TEST(ManPage, NameLinesSayNodelist) {
  for (const auto& page : pages()) {
    auto name = section(readFile(sourcePath(page)), "NAME");
    ASSERT_FALSE(name.empty()) << page;
    EXPECT_NE(name[0].find(" nodelist"), std::string::npos) << page << ": " << name[0];
  }
}

/// The exit status of nodelist-update: its page and its usage text give the same codes.
TEST(ManPage, UpdateCommandExitStatusMatchesItsUsage) {
  auto r = runProgram(nodelistUpdateBin(), {"--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto at = r.out.find("Exit status:");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::set<std::string> usage;
  const std::string text = r.out.substr(at);
  const std::regex code(R"((?:^|[:,] |\s)([0-9]+) )");
  for (std::sregex_iterator it(text.begin(), text.end(), code), end; it != end; ++it)
    usage.insert((*it)[1]);
  const std::regex number(R"([0-9]+)");
  EXPECT_EQ(
      matching(tags(section(readFile(sourcePath("man/nodelist-update.8")), "EXIT STATUS")), number),
      usage);
}

}  // namespace vostrand::test
