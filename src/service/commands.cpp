/*
 * Turns the command line into one command and a list of networks, carries the command out and
 * gives the exit status. serviceMain first settles the configuration folder, the options and the
 * networks, then sets the signal handlers, and after that calls status, restore or sendSaved, or
 * hands the networks one by one to updateNetwork. What has to last between runs (the last outcome,
 * a replaced list, a pending compile, saved mails) is reached through a NetworkState opened by the
 * network's name. Restoring happens in a child process standing in the list folder, and the parent
 * changes the state after the child has ended with 0.
 */
#include "service/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "run/outcome.h"
#include "run/version.h"
#include "service/child.h"
#include "service/complete_list.h"
#include "service/config.h"
#include "service/files.h"
#include "service/mail.h"
#include "service/network.h"
#include "service/record.h"
#include "service/state.h"

namespace vostrand {

namespace {

constexpr const char* kMe = "nodelist-update";

void usage(FILE* to, const std::string& confDir) {
  std::fprintf(to,
               "Usage: nodelist-update [-h|--help] [--version] [NETWORK...]\n"
               "       nodelist-update --status [NETWORK...]\n"
               "       nodelist-update --restore NETWORK\n"
               "       nodelist-update --send-mail [NETWORK...]\n"
               "Brings the nodelist of each network up to date with the program vostrand,\n"
               "and mails the sysop when a list goes bad, changes its reason, recovers,\n"
               "or stays bad for remind_days.\n"
               "\n"
               "  NETWORK      a configuration file (any argument holding a '/'), or NAME for\n"
               "               %s/NAME.conf; none: every %s/*.conf in name order\n"
               "  --status     print each network's list, last run, pending compile and the\n"
               "               files waiting in its inbound\n"
               "  --restore    put back the list that the last update of NETWORK replaced\n"
               "  --save-mail  save each mail in the state folder instead of sending it\n"
               "  --send-mail  send the saved mails\n"
               "  --version    print the version and exit\n"
               "  -h, --help   print this text and exit\n"
               "\n"
               "Exit status: 0 every list is current, 1 a list is not current or its update\n"
               "failed, 2 a configuration error, 3 a report could not be mailed, 8 usage.\n",
               confDir.c_str(), confDir.c_str());
}

/// A network argument as its configuration file and name.
struct Network {
  std::string conf, name;
};

// A slash makes the argument a path, used as it stands; otherwise it is looked up in confDir. With
// confDir "/c", "net" gives the file "/c/net.conf" and the name "net". The name also selects the
// network's state.
Network networkOf(const std::string& arg, const std::string& confDir) {
  Network n;
  n.conf = arg.find('/') != std::string::npos ? arg : confDir + "/" + arg + ".conf";
  n.name = basePart(n.conf);
  // More than five characters, so that a file called just ".conf" does not end up with an empty
  // name.
  if (n.name.size() > 5 && n.name.compare(n.name.size() - 5, 5, ".conf") == 0)
    n.name.resize(n.name.size() - 5);
  return n;
}

/// Every NAME.conf of the configuration folder, in name order.
std::vector<Network> configured(const std::string& confDir, int& error) {
  std::vector<std::string> names;
  // The error number goes back to the caller, which can so tell an unreadable folder from one
  // without networks.
  error = env().listDir(confDir, names);
  std::sort(names.begin(), names.end());
  std::vector<Network> out;
  for (const auto& n : names)
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".conf") == 0)
      out.push_back(networkOf(confDir + "/" + n, confDir));
  return out;
}

/// The list of the folder by the program's own check (-c): its name, date and age.
bool inspect(const NetworkConfig& c, RunOutcome& o) {
  // The child's exit code is not looked at: a list that fails the check still has a name and date
  // to show, as long as the record can be decoded.
  const ChildResult r = runProgramInChild(c, {"-c", c.listBase});
  return r.started && decodeOutcome(r.record, o);
}

// Goes through all networks even after a fault and returns the worst result: 2 for a configuration
// error, 1 for a list that is not current, 0 otherwise.
int status(const std::vector<Network>& networks) {
  int worst = 0;
  for (const Network& n : networks) {
    const ConfigResult loaded = loadConfig(n.conf);
    if (!loaded.errors.empty()) {
      std::printf("%s: configuration error\n", n.name.c_str());
      for (const auto& e : loaded.errors) std::printf("  %s\n", e.c_str());
      worst = std::max(worst, 2);
      continue;
    }
    const NetworkConfig& c = loaded.config;
    RunOutcome o;
    bool current = false;
    // Either the check gave no record or it found no list; current stays false, so the network
    // counts as 1.
    if (!inspect(c, o) || o.listBefore.empty()) {
      std::printf("%s: no %s list in %s\n", n.name.c_str(), c.listBase.c_str(), c.folder.c_str());
    } else {
      std::printf("%s: %s/%s of %s %d, %d is %s\n", n.name.c_str(), c.folder.c_str(),
                  o.listBefore.c_str(), monthNames[o.listDate.month], o.listDate.day,
                  o.listDate.year, ageOf(o.weeksBefore).c_str());
      // A negative age means that it is not known, which is not current. With staleWeeks 2, ages 0
      // to 2 pass and 3 does not.
      current = o.weeksBefore >= 0 && o.weeksBefore <= c.staleWeeks;
    }
    NetworkState state;
    std::string why;
    // A state that cannot be opened is reported but leaves current alone; the list's age then
    // decides.
    if (!state.open(n.name, why)) {
      std::printf("  no state: %s\n", why.c_str());
    } else {
      const LastRun last = state.last();
      if (last.outcome.empty()) {
        std::printf("  last run: none\n");
      } else {
        std::printf("  last run: %s, %s\n", stamp(last.time).c_str(), last.closing.c_str());
        // A list young enough still counts as not current when the last run went bad.
        if (last.bad()) current = false;
      }
      const std::string pending = state.compilePending();
      if (!pending.empty()) std::printf("  compile: pending, it failed for %s\n", pending.c_str());
      std::string by;
      const std::string replaced = state.replacedList(by);
      if (!replaced.empty())
        std::printf("  replaced list: %s, replaced by %s (--restore puts it back)\n",
                    basePart(replaced).c_str(), by.c_str());
    }
    // The outcome tells which arrivals are newer than the list; when it gives no current issue,
    // the inbound's arrivals are listed without that filter.
    const std::vector<std::string> waiting = waitingFiles(c, o);
    const std::string& dir = c.arrivalFolder();
    if (waiting.empty()) {
      std::printf("  waiting in %s: nothing\n", dir.c_str());
    } else {
      std::printf("  waiting in %s:", dir.c_str());
      for (const auto& w : waiting) std::printf(" %s", w.c_str());
      std::printf("\n");
    }
    worst = std::max(worst, current ? 0 : 1);
  }
  return worst;
}

// Returns 2 for a configuration error and 1 for any other failure, each before the state is
// changed.
int restore(const Network& n) {
  const ConfigResult loaded = loadConfig(n.conf);
  if (!loaded.errors.empty()) {
    for (const auto& e : loaded.errors)
      std::fprintf(stderr, "%s: %s: configuration error: %s\n", kMe, n.name.c_str(), e.c_str());
    return 2;
  }
  const NetworkConfig& c = loaded.config;
  NetworkState state;
  std::string why;
  if (!state.open(n.name, why)) {
    std::fprintf(stderr, "%s: %s: %s\n", kMe, n.name.c_str(), why.c_str());
    return 1;
  }
  std::string by;
  const std::string replaced = state.replacedList(by);
  if (replaced.empty()) {
    std::fprintf(stderr, "%s: %s: no replaced list is kept in %s\n", kMe, n.name.c_str(),
                 state.path().c_str());
    return 1;
  }
  // A bare name, because the child works inside the list folder; the kept copy is read by its full
  // path.
  const std::string name = basePart(replaced);
  const ChildResult r = runInChild(c.folder, [&](std::string&) {
    // Taken before the copy starts and held until the replacing list has been dealt with; on the
    // failing return, the child's exit closes the descriptor.
    const int lock = env().lockFolder("");
    std::string reason;
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives the
    // restored list mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // In the same folder as the list, so that the rename can replace it in one step; a leftover of
    // that name is removed first.
    const std::string temp = "." + name + ".restore";
    ::unlink(temp.c_str());
    // The list's mode, synced, then renamed into place; only then does the newer one go.
    if (!copyFile(replaced, temp, 0666 & ~mask, reason) ||
        ::rename(temp.c_str(), name.c_str()) != 0) {
      // The copy brings its own reason; an empty one is taken as a failed rename, whose errno is
      // still current here.
      if (reason.empty())
        reason = formatText("cannot rename %s: %s", temp.c_str(), std::strerror(errno));
      std::printf("%s: %s: cannot restore %s: %s\n", kMe, n.name.c_str(), name.c_str(),
                  reason.c_str());
      ::unlink(temp.c_str());
      return 1;
    }
    std::printf("%s: %s: restored %s in %s\n", kMe, n.name.c_str(), name.c_str(), c.folder.c_str());
    struct stat st;
    // Only a name of the list folder itself, as the state folder recorded it.
    if (!by.empty() && by != name && by.find('/') == std::string::npos &&
        ::lstat(by.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(by.c_str()) == 0)
      std::printf("%s: %s: deleted %s, which had replaced it\n", kMe, n.name.c_str(), by.c_str());
    if (lock >= 0) env().close(lock);
    return 0;
  });
  // The child's output was captured, so it is printed here, before the result is tested, and its
  // error text shows as well.
  std::fputs(r.output.c_str(), stdout);
  if (!r.started || r.status != 0) {
    if (!r.failure.empty())
      std::fprintf(stderr, "%s: %s: %s\n", kMe, n.name.c_str(), r.failure.c_str());
    return 1;
  }
  // Reached only after the child ended with 0: a failed restore keeps the record and can be tried
  // again.
  state.forgetReplaced();
  if (!c.compile.empty()) {
    // The compile command is not run here; the mark carries the list's full path over to the next
    // update.
    state.setCompilePending(c.folder + "/" + name);
    std::printf("%s: %s: the compile command runs with the next update\n", kMe, n.name.c_str());
  }
  return 0;
}

int sendSaved(const std::vector<Network>& networks) {
  int worst = 0;
  for (const Network& n : networks) {
    NetworkState state;
    std::string why;
    if (!state.open(n.name, why)) continue;
    // A configuration that cannot be trusted gives no mail command: the default one, to root.
    const ConfigResult loaded = loadConfig(n.conf);
    // A configuration with errors is still used when its folder was read; with errors and no
    // folder, the defaults of NetworkConfig stand in.
    const NetworkConfig c =
        loaded.errors.empty() || !loaded.config.folder.empty() ? loaded.config : NetworkConfig{};
    for (const SavedMail& m : state.savedMails()) {
      // The file goes only after the mail was sent, so an interruption between the two may repeat
      // a mail but does not lose it.
      if (sendMail(c, m.subject, m.body, why)) {
        ::unlink(m.path.c_str());
        continue;
      }
      std::fprintf(stderr, "%s: %s: could not mail the report to %s: %s\n", kMe, n.name.c_str(),
                   c.sysop.c_str(), why.c_str());
      worst = 3;
      // The network's remaining mails stay saved for a later try; the next network still gets its
      // turn.
      break;
    }
  }
  return worst;
}

}  // namespace

int serviceMain(int argc, char** argv) {
  ServiceSettings settings;
  // An empty variable counts as unset. This comes before the options because the usage text shows
  // the folder.
  if (const char* dir = std::getenv("VOSTRAND_CONFIG_DIR"); dir && *dir) settings.confDir = dir;
  enum class Command { kRun, kStatus, kRestore, kSendMail } command = Command::kRun;
  std::vector<std::string> args;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An empty argument and a lone "-" count as networks too; after "--", "-x" means the network
    // "-x", not an option.
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      args.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "-h" || a == "--help") {
      // Arguments are taken in order, so "--help --bad" ends with 0 and "--bad --help" with 8. Of
      // several commands, the last one wins.
      usage(stdout, settings.confDir);
      return 0;
    } else if (a == "--version") {
      std::printf("nodelist-update %s\n", kVersion);
      return 0;
    } else if (a == "--status") {
      command = Command::kStatus;
    } else if (a == "--restore") {
      command = Command::kRestore;
    } else if (a == "--send-mail") {
      command = Command::kSendMail;
    } else if (a == "--save-mail") {
      settings.saveMail = true;
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", kMe, a.c_str());
      usage(stderr, settings.confDir);
      return 8;
    }
  }
  // Tested before an empty argument list is filled with the configured networks, so a restore
  // needs its network named, and networks[0] below is that one.
  if (command == Command::kRestore && args.size() != 1) {
    std::fprintf(stderr, "%s: --restore takes one network\n", kMe);
    usage(stderr, settings.confDir);
    return 8;
  }
  std::vector<Network> networks;
  for (const auto& a : args) networks.push_back(networkOf(a, settings.confDir));
  if (networks.empty()) {
    int error = 0;
    networks = configured(settings.confDir, error);
    if (error != 0) {
      std::fprintf(stderr, "%s: cannot read %s: %s\n", kMe, settings.confDir.c_str(),
                   std::strerror(error));
      return 2;
    }
    if (networks.empty()) {
      std::fprintf(stderr, "%s: no network is configured: %s holds no *.conf\n", kMe,
                   settings.confDir.c_str());
      return 2;
    }
  }
  // Set before the first child is started, so that a signal is passed on to it and noted here
  // instead of ending this process.
  forwardSignals();
  switch (command) {
    case Command::kStatus:
      return status(networks);
    case Command::kRestore:
      return restore(networks[0]);
    case Command::kSendMail:
      return sendSaved(networks);
    case Command::kRun:
      break;
  }
  int worst = 0;
  for (const Network& n : networks) {
    worst = std::max(worst, updateNetwork(n.conf, n.name, settings));
    // Asked after each network, so the one in hand is finished first. SIGTERM, 15, gives 143,
    // whatever the networks before returned.
    if (const int sig = forwardedSignal()) return 128 + sig;
  }
  return worst;
}

}  // namespace vostrand
