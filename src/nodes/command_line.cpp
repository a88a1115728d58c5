/*
 * Turns the words of the command line into settings and finds the list file that a command reads.
 * The parser goes over the words once and stores each option's value as it meets it. What depends
 * on the command is checked only after the last word, because options may stand before the
 * command. chooseList works on the finished settings; with a folder given, it moves the run there
 * for the search and back again afterwards.
 */
#include "nodes/command_line.h"

#include <cstring>
#include <string_view>

#include "listio/probe.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/run_exit.h"
#include "run/options.h"
#include "run/plan.h"
#include "run/run.h"

namespace vostrand {

namespace {

struct OptionInfo {
  char letter;       ///< 0: long only
  const char* name;  ///< long name
  bool takesValue;
};

// optionOf finds a row by letter or long name, but setOption and allowed() go by the long name
// alone. A new row needs a branch in setOption, whose last branch takes any name it does not know
// for version, and a place in allowed(), or every command refuses it.
constexpr OptionInfo kOptions[] = {
    {'n', "names", true},  {'d', "dir", true},   {'f', "file", true},
    {'o', "output", true}, {0, "domain", true},  {0, "tsv", false},
    {0, "zip", false},     {'h', "help", false}, {0, "version", false},
};

// The result is false in every case, so that setOption can report an error and fail in one
// statement.
bool usageError(const std::string& message) {
  std::fprintf(stderr, "nodelist: %s\n", message.c_str());
  printNodelistUsage(stderr);
  return false;
}

ParseOutcome refuse(const std::string& message) {
  usageError(message);
  return ParseOutcome::kError;
}

/// The option a word names ("-o", "-oFILE", "--output", "--output=FILE"), with its attached
/// value; nullptr when it names none.
const OptionInfo* optionOf(const std::string& word, std::string& value, bool& attached) {
  attached = false;
  if (word.rfind("--", 0) == 0) {
    const size_t eq = word.find('=');
    // With no "=", the count stays npos and the name is all that follows the dashes. In
    // "--output=FILE" eq is 8, so the name is the 6 characters from position 2.
    const std::string name = word.substr(2, eq == std::string::npos ? eq : eq - 2);
    for (const auto& o : kOptions) {
      if (name == o.name) {
        if (eq != std::string::npos) {
          value = word.substr(eq + 1);
          attached = true;
        }
        return &o;
      }
    }
    return nullptr;
  }
  for (const auto& o : kOptions) {
    // The caller passes only words of two or more characters, so word[1] exists. Short options
    // cannot be bundled: "-hx" is -h with the attached value "x", which the caller then refuses.
    if (o.letter != 0 && word[1] == o.letter) {
      if (word.size() > 2) {
        value = word.substr(2);
        attached = true;
      }
      return &o;
    }
  }
  return nullptr;
}

// Stores the value of one option, or reports a bad one and gives false. An option given twice
// keeps its later value.
bool setOption(const OptionInfo& o, const std::string& value, NodelistSettings& s, bool& help,
               bool& version) {
  const std::string name = o.name;
  if (name == "names") {
    // diff starts from the base name in force, so a value without a slash leaves it alone: "-n A/B
    // -n C" ends with list C and difference file B.
    std::string list = value, diff = s.diffBase;
    if (value.find('/') != std::string::npos && !splitListDiff(value, list, diff))
      return usageError("bad LIST/DIFF names: " + value);
    // An empty value has no slash and so never reaches splitListDiff; it is caught here.
    if (list.empty()) return usageError("bad LIST/DIFF names: " + value);
    upperCase(list);
    upperCase(diff);
    s.listBase = list;
    s.diffBase = diff;
  } else if (name == "dir") {
    s.folder = value;
  } else if (name == "file") {
    s.file = value;
  } else if (name == "output") {
    s.output = value;
  } else if (name == "domain") {
    // The name goes unchanged into a line such as "node 2:5020/1@NAME host;host", where a space,
    // "@" and ";" separate the parts.
    if (value.empty() || value.find_first_of(" \t@;") != std::string::npos)
      return usageError("bad domain name: " + value);
    s.domain = value;
  } else if (name == "tsv") {
    s.tsv = true;
  } else if (name == "zip") {
    s.zip = true;
  } else if (name == "help") {
    help = true;
  } else {
    version = true;
  }
  return true;
}

/// The options that a command takes beyond -n.
bool allowed(NodelistCommand c, const std::string& option) {
  if (option == "names" || option == "help" || option == "version") return true;
  switch (c) {
    case NodelistCommand::kShow:
      return option == "dir" || option == "file" || option == "tsv";
    case NodelistCommand::kBinkd:
      return option == "dir" || option == "file" || option == "output" || option == "domain";
    case NodelistCommand::kSqlite:
      return option == "dir" || option == "file";
    case NodelistCommand::kDiff:
      return option == "output" || option == "zip";
  }
  return false;
}

}  // namespace

ParseOutcome parseNodelistCommandLine(int argc, char** argv, NodelistSettings& out) {
  // Filled here and moved to out only at the very end, so that help, version and every error leave
  // the caller's settings as they were.
  NodelistSettings s;
  bool help = false, version = false, haveCommand = false, optionsEnd = false;
  std::vector<std::string> given;  // long names of the options given, for the check below
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (!optionsEnd && word == "--") {
      optionsEnd = true;
      continue;
    }
    // A lone "-" is too short for an option and counts as a plain word. The first plain word must
    // be the command, even after "--"; the later ones are its arguments.
    if (optionsEnd || word.size() < 2 || word[0] != '-') {
      if (haveCommand) {
        s.args.push_back(word);
        continue;
      }
      static constexpr struct {
        const char* name;
        NodelistCommand command;
      } kCommands[] = {{"show", NodelistCommand::kShow},
                       {"binkd", NodelistCommand::kBinkd},
                       {"sqlite", NodelistCommand::kSqlite},
                       {"diff", NodelistCommand::kDiff}};
      bool known = false;
      for (const auto& c : kCommands) {
        if (word == c.name) {
          s.command = c.command;
          known = true;
        }
      }
      if (!known) return refuse("unknown command: " + word);
      haveCommand = true;
      continue;
    }
    std::string value;
    bool attached = false;
    const OptionInfo* o = optionOf(word, value, attached);
    if (!o) return refuse("unknown option: " + word);
    if (o->takesValue && !attached) {
      if (i + 1 >= argc) return refuse(word + " needs a value");
      // The next word is taken whatever it looks like: "-o -" gives "-", and "-o --zip" makes
      // "--zip" the file name.
      value = argv[++i];
    } else if (!o->takesValue && attached) {
      return refuse(word + " takes no value");
    }
    if (!setOption(*o, value, s, help, version)) return ParseOutcome::kError;
    given.push_back(o->name);
  }
  // Help and version come before the checks of command and arguments, so "show -h" works without
  // an address. An unknown option or command anywhere in the line has already been refused by
  // then.
  if (help) return ParseOutcome::kHelp;
  if (version) return ParseOutcome::kVersion;
  if (!haveCommand) return refuse("no command");
  // A command takes only its own options: "-o x show" passes the loop and is refused here.
  for (const auto& name : given)
    if (!allowed(s.command, name)) return refuse("--" + name + " is no option of this command");
  if (!s.folder.empty() && !s.file.empty()) return refuse("-d and -f exclude each other");
  const size_t n = s.args.size();
  switch (s.command) {
    case NodelistCommand::kShow:
      if (n == 0) return refuse("show needs an address or a text");
      break;
    case NodelistCommand::kBinkd:
      if (n != 0) return refuse("binkd takes no argument: " + s.args[0]);
      break;
    case NodelistCommand::kSqlite:
      if (n != 1) return refuse("sqlite needs one database file");
      break;
    case NodelistCommand::kDiff:
      if (n != 2) return refuse("diff needs OLD and NEW");
      if (s.zip && s.output == "-") return refuse("--zip makes a file, not standard output");
      break;
  }
  out = std::move(s);
  return ParseOutcome::kRun;
}

void printNodelistUsage(std::FILE* f) {
  // The defaults named in this text repeat those of NodelistSettings and have to change with them.
  std::fputs(
      "Usage: nodelist [-n LIST[/DIFF]] [-d FOLDER | -f FILE] COMMAND [ARGUMENTS]\n"
      "Commands:\n"
      "  show [--tsv] ADDRESS|TEXT...   the nodes at z:n/f or in net z:n, or whose\n"
      "                                 system name, sysop or location holds TEXT\n"
      "  binkd [-o FILE] [--domain NAME]\n"
      "                                 a binkd node line for each node reached by binkp\n"
      "  sqlite FILE.db                 the list as an SQLite database\n"
      "  diff [-o FILE] [--zip] OLD NEW the difference file that turns list OLD into NEW,\n"
      "                                 DIFF.nnn (DIFF.Znn with --zip; -o - for stdout)\n"
      "Options:\n"
      "  -n, --names LIST[/DIFF]  base names of lists and difference files\n"
      "                           (default NODELIST/NODEDIFF)\n"
      "  -d, --dir FOLDER         read the newest list of FOLDER (default: the current one)\n"
      "  -f, --file FILE          read the list FILE instead\n"
      "  -o, --output FILE        where binkd or diff writes (binkd: standard output)\n"
      "      --domain NAME        the binkd domain of the node lines (default fidonet)\n"
      "  -h, --help               this text\n"
      "      --version            the version\n",
      f);
}

std::string chooseList(const NodelistSettings& s) {
  if (!s.file.empty()) {
    if (env().kindOf(resolveName(s.file)) != FileKind::kRegular) {
      say("Can't open %s\n", s.file.c_str());
      endRun(ExitCode::kNoList);
    }
    if (probeFirstLine(s.file, ProbeKind::kList, false) < 0) endRun(ExitCode::kBadList);
    return resolveName(s.file);
  }
  // The slash lets the folder and the name be joined at the end: "/lists" and "NODELIST.352" give
  // "/lists/NODELIST.352". An empty folder must stay empty, since "/" would mean the root.
  std::string folder = s.folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // Noted before the change of folder, as it is the way back.
  const std::string here = env().currentDir();
  if (!folder.empty() && env().changeDir(folder) != 0) {
    say("Can't read folder %s: %s\n", s.folder.c_str(), std::strerror(errno));
    endRun(ExitCode::kNoList);
  }
  // The search is handed a base name but no folder, which is why the current folder is changed
  // around it.
  RunState run;
  run.settings.listBase = s.listBase;
  std::string name;
  try {
    name = resolveName(findNewestList(run));
  } catch (const RunExit&) {
    // When the search ends the run, the starting folder is restored on this path too; the rethrow
    // passes the same exit on to the caller.
    if (!folder.empty()) env().changeDir(here);
    throw;
  }
  if (!folder.empty()) env().changeDir(here);
  return folder + name;
}

}  // namespace vostrand
