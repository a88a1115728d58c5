#include "service/network.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <thread>

#include "calendar/calendar.h"
#include "platform/env.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "run/exit_meaning.h"
#include "run/outcome.h"
#include "service/child.h"
#include "service/complete_list.h"
#include "service/config.h"
#include "service/files.h"
#include "service/mail.h"
#include "service/record.h"
#include "service/report.h"
#include "service/state.h"

namespace vostrand {

namespace {

/// Runs again after exit code 5 (the open-file limit cut the chain) at most.
constexpr int kReruns = 10;
/// A file changed this recently is still arriving.
constexpr long long kArrivingSeconds = 60;
/// Arrivals are waited for this long at most; a file still changing after it is left for
/// the next run.
constexpr long long kArrivalWaitSeconds = 600;

/// What the runs of the program gave.
struct Runs {
  bool ran = false;    ///< the last run handed back its record
  RunOutcome outcome;  ///< of the last run
  bool wroteList = false;
  std::string firstList;  ///< the list before the first run
  int status = -1;        ///< the last run's exit status
  std::string failure;    ///< why the last run did not run
};

/// The network's last run and the one before, for the verdict and the mail.
struct Verdict {
  std::string outcome;  ///< as LastRun::outcome
  std::string subject;  ///< "" when nothing needs a mail
  std::string reason;   ///< what the state compares; "" when fine
  std::string closing;  ///< the closing line, less what it says about the mail
  int status = 0;
};

long long nowSeconds() { return static_cast<long long>(env().now()); }

/// A moment as local time in a strftime format.
std::string localText(long long when, const char* format) {
  std::time_t t = static_cast<std::time_t>(when);
  struct tm tm {};
  ::localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

std::string dateOf(long long when) { return localText(when, "%Y-%m-%d"); }

/// One run of the program in a child process in the list folder.
void runOnce(const NetworkConfig& c, const std::vector<std::string>& args, Report& report,
             Runs& runs) {
  const ChildResult r = runProgramInChild(c, args);
  report.raw(r.output);
  runs.status = r.status;
  runs.failure = r.failure;
  runs.ran = r.started && decodeOutcome(r.record, runs.outcome);
  if (runs.ran && wroteNewList(runs.outcome.code)) runs.wroteList = true;
}

/// Runs the update, and again while the open-file limit cuts the chain.
void update(const NetworkConfig& c, const std::vector<std::string>& args, Report& report,
            Runs& runs) {
  for (int i = 0; i <= kReruns; ++i) {
    runOnce(c, args, report, runs);
    if (runs.firstList.empty() && runs.ran) runs.firstList = runs.outcome.listBefore;
    if (!runs.ran || runs.outcome.code != ExitCode::kRunAgain) return;
  }
}

/// Waits while packed files or complete lists are still arriving in the inbound: files
/// changed within the last minute. The names still changing after the longest wait.
std::set<std::string> waitForArrivals(const NetworkConfig& c, const NetworkState& state,
                                      Report& report) {
  const std::string& dir = c.arrivalFolder();
  const long long started = nowSeconds();
  std::map<std::string, std::pair<long long, long long>> seen;  // name: mtime, size
  for (;;) {
    std::set<std::string> arriving;
    long long youngest = kArrivingSeconds;
    const long long now = nowSeconds();
    for (const auto& n : inboundFiles(c)) {
      struct stat st;
      if (::lstat((dir + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const long long age = now - static_cast<long long>(st.st_mtime);
      // A time ahead of the clock is no arrival that waiting could see end.
      if (age < 0 || age >= kArrivingSeconds) continue;
      arriving.insert(n);
      youngest = std::min(youngest, age);
      const std::pair<long long, long long> mark{st.st_mtime, st.st_size};
      if (seen.count(n) && seen[n] == mark) continue;
      seen[n] = mark;
      report.note(formatText("%s/%s is still arriving (changed %lld seconds ago)", dir.c_str(),
                             n.c_str(), age));
    }
    if (arriving.empty()) return arriving;
    if (now - started >= kArrivalWaitSeconds) {
      for (const auto& n : arriving)
        report.note(dir + "/" + n + " is still changing; it is left for the next run");
      return arriving;
    }
    if (state.usable()) {
      std::string names, why;
      for (const auto& n : arriving) names += n + "\n";
      writeWhole(state.path() + "/arriving", names, 0644, why);
    }
    const long long wait = kArrivingSeconds - youngest;
    report.note(formatText("looking again in %lld seconds", wait));
    std::this_thread::sleep_for(std::chrono::seconds(wait));
    if (forwardedSignal()) return arriving;
  }
}

/// Whether a name of the findings is a file still arriving.
bool arrivingFile(const std::string& path, const std::set<std::string>& arriving) {
  const size_t slash = path.find_last_of('/');
  return arriving.count(slash == std::string::npos ? path : path.substr(slash + 1)) > 0;
}

/// Runs the compile command in the list folder; its output goes into the report.
bool compile(const NetworkConfig& c, const std::string& name, const std::string& list,
             Report& report) {
  Variables vars = {
      {"VOSTRAND_NETWORK", name}, {"VOSTRAND_LIST", list}, {"VOSTRAND_FOLDER", c.folder}};
  const Variables shared = commandVariables(c);
  vars.insert(vars.end(), shared.begin(), shared.end());
  const ChildResult r = runShell(c.compile, "nodelist-compile", {}, c.folder, vars, "", 0);
  report.raw(r.output);
  if (r.started && r.status == 0) return true;
  if (!r.started)
    report.note("the compile command could not be started: " + r.failure);
  else
    report.note(formatText("the compile command failed with exit code %d: %s", r.status,
                           c.compile.c_str()));
  return false;
}

/// The findings as one text, for the reason the state compares.
std::string findingsText(const RunFindings& f, const std::set<std::string>& arriving) {
  std::vector<std::string> all;
  for (const auto& m : f.missing) all.push_back("missed " + m);
  for (const auto& w : f.waiting) all.push_back("waiting " + w);
  for (const auto& b : f.badFiles)
    if (!arrivingFile(b, arriving)) all.push_back("bad " + b);
  if (f.passFailed) all.push_back("nothing can be done");
  std::sort(all.begin(), all.end());
  std::string out;
  for (const auto& a : all) out += "; " + a;
  return out;
}

/// What the runs mean for the network.
Verdict judge(const NetworkConfig& c, const Runs& runs, const std::vector<std::string>& badLists,
              bool newList, bool compiled, bool compileFailed,
              const std::set<std::string>& arriving) {
  Verdict v;
  if (!runs.ran) {
    v.outcome = "failed";
    v.subject =
        runs.status == 126 ? "the list folder cannot be entered" : "the update could not be run";
    v.closing = "FAILED: " + v.subject;
    if (!runs.failure.empty())
      v.closing += ": " + runs.failure;
    else if (runs.status > 128)
      v.closing += formatText(" (signal %d)", runs.status - 128);
    v.reason = v.subject;
    v.status = 1;
    return v;
  }
  const RunOutcome& o = runs.outcome;
  const ExitCode code = o.code;
  const bool sound = code == ExitCode::kSuccess || code == ExitCode::kNothingChanged ||
                     code == ExitCode::kRunAgain || code == ExitCode::kLeftOut;
  std::string findings = findingsText(o.findings, arriving);
  for (const auto& b : badLists) findings += "; bad complete list " + b;
  if (!sound) {
    v.outcome = "failed";
    v.subject = formatText("%s ended with exit code %d", c.program.c_str(), static_cast<int>(code));
    v.closing = "FAILED: " + v.subject + ", " + exitMeaning(code);
    v.reason = v.subject + findings;
    v.status = 1;
    return v;
  }
  if (compileFailed) {
    v.outcome = "failed";
    v.subject = "the compile command failed";
    v.closing = "FAILED: " + v.subject;
    v.reason = v.subject + "; " + o.listAfter;
    v.status = 1;
    return v;
  }
  const int weeks = o.weeksAfter;
  const bool leftOut = code == ExitCode::kLeftOut;
  const bool current = weeks == 0 || (weeks > 0 && weeks <= c.staleWeeks && findings.empty());
  std::string state = o.listAfter + " is " + ageOf(weeks);
  if (!current) {
    v.outcome = "failed";
    v.subject = leftOut ? "a difference file was left out, the nodelist is not current"
                        : "the nodelist is not current";
    v.closing = "FAILED: " + state + " and not current" +
                (leftOut ? ", a difference file was left out" : "");
    v.reason = v.subject + "; " + o.listAfter + findings;
    v.status = 1;
    return v;
  }
  if (weeks > 0) state += formatText(", within %d weeks", c.staleWeeks);
  if (compiled) state += ", compiled";
  if (leftOut) {
    v.outcome = "notice";
    v.subject = "a difference file was left out";
    v.closing = "current: " + state + "; a difference file was left out";
    v.reason = v.subject + "; " + o.listAfter + findings;
    return v;
  }
  v.outcome = newList ? "updated" : "current";
  v.closing = (newList ? "updated: " : "current: ") + state;
  return v;
}

/// Mails (or saves for the mail unit) and says so on standard error when it fails.
bool deliver(const NetworkConfig& c, const ServiceSettings& s, const NetworkState& state,
             const std::string& name, const std::string& subject, const std::string& body) {
  std::string why;
  const bool ok = s.saveMail ? state.saveMail(subject, body, why) : sendMail(c, subject, body, why);
  if (!ok) {
    std::fflush(stdout);
    std::fprintf(stderr, "nodelist-update: %s: could not %s the report to %s%s%s\n", name.c_str(),
                 s.saveMail ? "save the mail of" : "mail", c.sysop.c_str(), why.empty() ? "" : ": ",
                 why.c_str());
  }
  return ok;
}

/// Ends the network: the closing line, the mail the state calls for, the state saved.
int finish(const NetworkConfig& c, const ServiceSettings& s, const NetworkState& state,
           const std::string& name, Verdict v, Report& report) {
  const LastRun before = state.last();
  const long long now = nowSeconds();
  LastRun after;
  after.outcome = v.outcome;
  after.reason = v.reason;
  after.time = now;
  std::string subject;
  std::string closing = v.closing;
  const bool bad = !v.reason.empty();
  if (bad) {
    after.since = before.bad() ? before.since : now;
    after.mailed = before.mailed;
    const bool remind = c.remindDays > 0 && now - before.mailed >= c.remindDays * 86400ll;
    if (!state.usable() || before.reason != v.reason || remind) {
      subject = "nodelist-update: " + name + ": " + v.subject;
      if (state.usable() && before.reason == v.reason)
        subject += formatText(" (still, since %s)", dateOf(before.since).c_str());
      closing += "; mailing the report to " + c.sysop;
      after.mailed = now;
    } else {
      closing += "; mailed to " + c.sysop + " on " + dateOf(before.mailed) +
                 (c.remindDays > 0 ? formatText(", again after %d days", c.remindDays) : "");
    }
  } else if (state.usable() && before.bad()) {
    subject = "nodelist-update: " + name + ": current again";
    closing += "; mailing the news to " + c.sysop;
  }
  report.note(name + ": " + closing);
  after.closing = closing;
  const std::string& text = report.text();
  after.digest = digestOf(text.substr(text.find('\n') + 1));
  int status = v.status;
  if (!subject.empty() && !deliver(c, s, state, name, subject, text)) {
    status = 3;
    after.mailed = before.mailed;  // the next run tries again
    if (!bad) after.outcome = before.outcome, after.reason = before.reason;
  }
  std::string why;
  if (state.usable()) {
    state.save(after, why);
    state.saveReport(text);
  }
  return status;
}

}  // namespace

std::string stamp(long long when) {
  std::string s = localText(when, "%Y-%m-%dT%H:%M:%S%z");
  if (s.size() >= 2) s.insert(s.size() - 2, ":");
  return s;
}

std::string ageOf(int weeks) {
  if (weeks < 0) return "of unknown age";
  // The calendar's own texts, for a calendar whose list is `weeks` issues behind.
  IssueCalendar calendar;
  calendar.slotCount = weeks + 1;
  return calendar.ageText(0);
}

void becomeProgram(const NetworkConfig& c) {
  setProfile(c.dosProgram ? dosProfile() : os2Profile());
  // Without COMSPEC the 16-bit build looks for COMMAND.COM in the list folder.
  if (c.dosProgram && !std::getenv("COMSPEC")) ::setenv("COMSPEC", "/bin/sh", 1);
}

int runProgramCode(const NetworkConfig& c, const std::vector<std::string>& args, RunOutcome& o) {
  becomeProgram(c);
  std::vector<std::string> words{c.program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return runWithOutcome(static_cast<int>(words.size()), argv.data(), profile(), &o);
}

ChildResult runProgramInChild(const NetworkConfig& c, const std::vector<std::string>& args) {
  return runInChild(c.folder, [&](std::string& record) {
    RunOutcome o;
    const int code = runProgramCode(c, args, o);
    record = encodeOutcome(o);
    return code;
  });
}

std::vector<std::string> programArgs(const NetworkConfig& c) {
  std::vector<std::string> args = c.options;
  if (!c.inbound.empty()) {
    args.push_back("-i");
    args.push_back(c.inbound);
  }
  if (c.namesGiven) args.push_back(c.listBase + "/" + c.diffBase);
  return args;
}

int updateNetwork(const std::string& conf, const std::string& name, const ServiceSettings& s) {
  Report report;
  report.line(stamp(nowSeconds()) + " " + name);
  const ConfigResult loaded = loadConfig(conf);
  const NetworkConfig& c = loaded.config;
  NetworkState state;
  std::string why;
  if (!state.open(name, why))
    report.note("cannot keep the state of " + name + ": " + why + "; every failure is mailed");

  if (!loaded.errors.empty()) {
    std::string all;
    for (const auto& e : loaded.errors) {
      report.note("configuration error: " + e);
      all += "; " + e;
    }
    Verdict v;
    v.outcome = "config";
    v.subject = "configuration error";
    v.reason = v.subject + all;
    v.closing = "FAILED: configuration error in " + conf;
    v.status = 2;
    return finish(c, s, state, name, v, report);
  }

  const std::set<std::string> arriving = waitForArrivals(c, state, report);
  if (state.usable()) ::unlink((state.path() + "/arriving").c_str());
  // A signal while waiting ends the service before anything is run.
  if (const int sig = forwardedSignal()) return 128 + sig;
  const std::vector<std::string> args = programArgs(c);
  state.keepLists(c.folder, c.listBase);
  Runs runs;
  update(c, args, report, runs);
  // A signal ends the service after the step in hand: no more runs, no compile, no mail.
  auto stopped = [&] {
    const int sig = forwardedSignal();
    if (sig) report.note(formatText("%s: stopped by signal %d", name.c_str(), sig));
    return sig;
  };
  if (const int sig = stopped()) return 128 + sig;
  bool newList = runs.wroteList;
  std::vector<std::string> badLists;
  if (runs.ran) {
    const CompleteListScene scene{c, runs.outcome, args, arriving};
    if (runs.outcome.weeksAfter != 0 && c.fullList) {
      if (useCompleteLists(scene, report, badLists)) {
        newList = true;
        const std::string first = runs.firstList;
        update(c, args, report, runs);
        runs.firstList = first;
      }
    } else if (c.fullList) {
      pruneCompleteLists(scene, report);
    }
  }
  if (newList && runs.ran) state.noteReplaced(runs.firstList, runs.outcome.listAfter);
  state.dropKept();
  if (const int sig = stopped()) return 128 + sig;

  bool compiled = false, compileFailed = false;
  const std::string list =
      runs.ran && !runs.outcome.listAfter.empty() ? c.folder + "/" + runs.outcome.listAfter : "";
  if (c.compile.empty()) {
    state.clearCompilePending();
  } else if (!list.empty() && (newList || !state.compilePending().empty())) {
    if (!newList) report.note("running the compile command again, which failed before");
    state.setCompilePending(list);
    if (compile(c, name, list, report)) {
      state.clearCompilePending();
      compiled = true;
    } else {
      compileFailed = true;
    }
  }
  return finish(c, s, state, name,
                judge(c, runs, badLists, newList, compiled, compileFailed, arriving), report);
}

}  // namespace vostrand
