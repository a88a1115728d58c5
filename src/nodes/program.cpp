/*
 * Runs one nodelist command and turns its outcome into the process exit code. nodelistMain parses
 * the arguments into settings and hands them to one function per command. Those that read a single
 * list open a reader with problem reporting on, pass it to an exporter, and check for a failed
 * read before they report success, because next() returns false for a failure just as it does at
 * the end. Diff passes its two paths on and opens no reader here. A RunExit from any command is
 * caught in nodelistMain.
 */
#include "nodes/program.h"

#include <memory>
#include <string>

#include "nodes/command_line.h"
#include "nodes/export/binkd.h"
#include "nodes/export/diff_file.h"
#include "nodes/export/show.h"
#include "nodes/export/sqlite_db.h"
#include "nodes/list_reader.h"
#include "nodes/report.h"
#include "nodes/text_sink.h"
#include "platform/console.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/run_exit.h"
#include "run/version.h"

namespace vostrand {

namespace {

int code(NodelistExit e) { return static_cast<int>(e); }

/// Opens the list a command reads, with its lines that give no entry reported.
std::unique_ptr<ListReader> openList(const std::string& file) {
  std::unique_ptr<ListReader> list = ListReader::open(file);
  if (!list) {
    say("Can't read %s\n", file.c_str());
    // This call must not return: list is null here and is dereferenced right below.
    endRun(ExitCode::kBadList);
  }
  reportLinesOf(*list, file);
  return list;
}

int show(const NodelistSettings& s, std::FILE* data) {
  const std::string file = chooseList(s);
  std::unique_ptr<ListReader> list = openList(file);
  std::unique_ptr<TextSink> out = TextSink::toStream(data);
  const uint64_t shown = showNodes(*list, ShowQuery::of(s.args, s.tsv), file, *out);
  // Leaving before commit() drops the text still pending, but what was flushed at the sink's 1 MiB
  // mark has already gone to the stream.
  if (!readToTheEnd(*list, file)) return code(NodelistExit::kBadList);
  if (!out->commit()) return code(NodelistExit::kNotWritten);
  return code(shown > 0 ? NodelistExit::kOk : NodelistExit::kNotFound);
}

int binkd(const NodelistSettings& s, std::FILE* data) {
  const std::string file = chooseList(s);
  std::unique_ptr<ListReader> list = openList(file);
  // An empty name and "-" both mean the stream. For a file, a return before commit() lets the
  // sink's destructor remove the hidden file, so an existing s.output stays as it was.
  const bool toFile = !s.output.empty() && s.output != "-";
  std::unique_ptr<TextSink> out = toFile ? TextSink::toFile(s.output) : TextSink::toStream(data);
  if (!out) return code(NodelistExit::kNotWritten);
  const uint64_t nodes = writeBinkd(*list, s.domain, file, *out);
  if (!readToTheEnd(*list, file)) return code(NodelistExit::kBadList);
  if (!out->commit()) return code(NodelistExit::kNotWritten);
  if (toFile)
    say("%s: %llu nodes from %s\n", s.output.c_str(), static_cast<unsigned long long>(nodes),
        basePart(file).c_str());
  return code(NodelistExit::kOk);
}

int sqlite(const NodelistSettings& s) {
  const std::string file = chooseList(s);
  std::unique_ptr<ListReader> list = openList(file);
  uint64_t nodes = 0;
  if (!writeDatabase(*list, file, s.args[0], nodes)) {
    // writeDatabase returns the same false for both kinds of failure; the reader's own flag tells
    // a list that broke off from a database that could not be written.
    return code(list->failed() ? NodelistExit::kBadList : NodelistExit::kNotWritten);
  }
  say("%s: %llu nodes from %s\n", s.args[0].c_str(), static_cast<unsigned long long>(nodes),
      basePart(file).c_str());
  return code(NodelistExit::kOk);
}

int diff(const NodelistSettings& s, std::FILE* data) {
  DiffRequest r;
  r.oldPath = s.args[0];
  r.newPath = s.args[1];
  r.output = s.output;
  r.diffBase = s.diffBase;
  r.zip = s.zip;
  return makeDiffFile(r, data);
}

}  // namespace

int nodelistMain(int argc, char** argv, std::FILE* data) {
  NodelistSettings s;
  switch (parseNodelistCommandLine(argc, argv, s)) {
    case ParseOutcome::kHelp:
      if (data) printNodelistUsage(data);
      return code(NodelistExit::kOk);
    case ParseOutcome::kVersion:
      if (data) std::fprintf(data, "nodelist (Vostrand) %s\n", kVersion);
      return code(NodelistExit::kOk);
    case ParseOutcome::kError:
      return code(NodelistExit::kUsage);
    case ParseOutcome::kRun:
      break;
  }
  // Leaving by exception runs the destructors of sinks and readers on the way out. With a signal
  // noted the result is 128 plus its number, so SIGINT, which is 2, gives 130.
  try {
    switch (s.command) {
      case NodelistCommand::kShow:
        return show(s, data);
      case NodelistCommand::kBinkd:
        return binkd(s, data);
      case NodelistCommand::kSqlite:
        return sqlite(s);
      case NodelistCommand::kDiff:
        return diff(s, data);
    }
  } catch (const RunExit& e) {
    // A signal ends a command at its next safe point; what it was writing is gone.
    if (const int sig = pendingSignal()) return 128 + sig;
    return static_cast<int>(e.code);
  }
  return code(NodelistExit::kUsage);
}

}  // namespace vostrand
