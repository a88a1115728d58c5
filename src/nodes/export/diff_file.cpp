/*
 * Builds the difference file that turns an old list into a new one: both lists are read into
 * memory and compared, the edits are written as D, A and C commands, and these are replayed over
 * the old list before any output is stored. makeDiffFile runs the steps, and their order matters:
 * diffText takes a first line in both lists for granted, which unusable has made certain by then.
 * The CRC of the new list's body is computed once and serves twice, against the number in its head
 * line and as part of the CRC that the replayed list must have.
 */
#include "nodes/export/diff_file.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstring>

#include "calendar/calendar.h"
#include "listio/crc16.h"
#include "listio/linefile.h"
#include "listio/probe.h"
#include "listio/text_scan.h"
#include "merge/crc_fold.h"
#include "merge/merge.h"
#include "merge/merge_context.h"
#include "nodes/command_line.h"
#include "nodes/line_diff.h"
#include "nodes/list_reader.h"
#include "nodes/text_sink.h"
#include "platform/archive.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"

namespace vostrand {

namespace {

/// The most lines one command of a difference file takes, so that 16-bit readers can too.
constexpr uint32_t kMaxCount = 32767;

void command(std::string& out, char c, uint32_t n) {
  out += c;
  out += std::to_string(n);
  out += "\r\n";
}

// Splits a count that is too long for one command: 70000 becomes 32767, 32767 and 4466. Exactly
// 32767 stays one command, and 0 writes nothing.
void counts(std::string& out, char c, uint32_t n) {
  for (; n > kMaxCount; n -= kMaxCount) command(out, c, kMaxCount);
  if (n > 0) command(out, c, n);
}

void line(std::string& out, std::string_view s) {
  out += s;
  out += "\r\n";
}

/// "A n" and the lines, in blocks of at most kMaxCount, the head line first when given.
void adds(std::string& out, const std::string_view* head, const ListLines& b, uint32_t from,
          uint32_t n) {
  // The head line takes one of the places in the first block. With a head line and n = 70000 the
  // total is 70001, so the blocks are 32767 (the head line and 32766 others), 32767 and 4467.
  uint32_t total = n + (head ? 1 : 0);
  bool headDue = head != nullptr;
  while (total > 0) {
    const uint32_t block = std::min(total, kMaxCount);
    command(out, 'A', block);
    uint32_t k = block;
    if (headDue) {
      line(out, *head);
      headDue = false;
      --k;
    }
    for (; k > 0; --k) line(out, b.lines[1 + from++]);
    total -= block;
  }
}

/// CRC-16 of the lines from `first` on, each with CR LF, and their length.
uint16_t crcOfLines(const std::vector<std::string_view>& lines, size_t first, uint64_t& length) {
  uint16_t crc = 0;
  length = 0;
  for (size_t i = first; i < lines.size(); ++i) {
    crc = crcLine(lines[i].data(), lines[i].size(), crc);
    // The 2 stands for CR LF, which the views leave out but the CRC covers. crcOfList needs the
    // length with them.
    length += lines[i].size() + 2;
  }
  return crc;
}

/// The CRC of a whole list from its head line and the CRC and length of the rest.
uint16_t crcOfList(const ListLines& b, uint16_t bodyCrc, uint64_t bodyLength) {
  const uint16_t head = crcLine(b.lines[0].data(), b.lines[0].size(), 0);
  // The CRC starts at 0, so that of two joined texts is the first one's CRC carried over the
  // length of the second, XORed with the second one's CRC. This spares another pass over the whole
  // list.
  return crcShift(head, bodyLength) ^ bodyCrc;
}

}  // namespace

bool readListLines(const std::string& path, ListLines& out) {
  // The flags below are only ever set, so an `out` used before must be cleared first.
  out = ListLines{};
  LineFilePtr f = lfOpen(path, 2048);
  if (!f) return false;
  const int64_t size = lfLength(f.get());
  out.text.reserve(size > 0 ? static_cast<size_t>(size) : 0);
  // Places are kept as offsets while reading, because an append may move the text to another
  // buffer and leave pointers into it dangling.
  std::vector<std::pair<size_t, size_t>> spans;
  uint32_t len = 0;
  for (const char* s; (s = lfReadLine(f.get(), len)) != nullptr;) {
    if ((spans.size() & 4095) == 0) checkInterrupt();
    // The current line is not in `spans` yet, so its number, counted from 1, is the size plus one.
    // Later long lines leave the first number as it is.
    if (len > kMaxLineLength && out.longLine == 0) out.longLine = spans.size() + 1;
    if (len > 1 && s[0] == ';' && s[1] == kCutMarkerChar) out.cutSeen = true;
    spans.emplace_back(out.text.size(), len);
    out.text.append(s, len);
  }
  // A null line ends the loop both at the end of the list and on a read error; this tells them
  // apart, so that a list read in part is not taken for a whole one.
  if (f->eofOrError == kReadFailed) return false;
  out.lines.reserve(spans.size());
  // The views point into out.text, which must not change from here on. A copy of the struct would
  // still view the text of the original.
  for (const auto& [at, n] : spans) out.lines.emplace_back(out.text.data() + at, n);
  return true;
}

// Both lists need at least one line. The head lines stay out of the comparison, so the runs count
// body lines only and the head line's replacement is added by hand.
std::string diffText(const ListLines& a, const ListLines& b) {
  const std::vector<std::string_view> bodyA(a.lines.begin() + 1, a.lines.end());
  const std::vector<std::string_view> bodyB(b.lines.begin() + 1, b.lines.end());
  const std::vector<EditRun> runs = diffLines(bodyA, bodyB);
  std::string out;
  line(out, a.lines[0]);
  // The head line is always replaced; edits right behind it go into the same commands. Up
  // to the new head line, every D command is checked against the old head line, so a
  // deletion too long for one command is left for after it.
  size_t r = 0;
  uint32_t deleted = 0;
  if (r < runs.size() && runs[r].kind == EditRun::Kind::kDelete) deleted = runs[r++].count;
  // The head line's own deletion takes one place in the command: 32766 deleted lines still fit as
  // D32767, but 32767 would need 32768, so D1 goes out alone.
  const bool together = deleted < kMaxCount;
  command(out, 'D', together ? 1 + deleted : 1);
  uint32_t from = 0, added = 0;
  // Taken here when it follows the deletion or is the very first run, so that the new head line
  // and the lines behind it share their A commands.
  if (r < runs.size() && runs[r].kind == EditRun::Kind::kAdd) {
    from = runs[r].from;
    added = runs[r++].count;
  }
  adds(out, &b.lines[0], b, from, added);
  // Putting the deletion behind the added lines makes the same list, since an A command uses up no
  // old lines: the next D still starts at the first old body line.
  if (!together) counts(out, 'D', deleted);
  for (; r < runs.size(); ++r) {
    const EditRun& run = runs[r];
    switch (run.kind) {
      case EditRun::Kind::kCopy:
        counts(out, 'C', run.count);
        break;
      case EditRun::Kind::kDelete:
        counts(out, 'D', run.count);
        break;
      case EditRun::Kind::kAdd:
        adds(out, nullptr, b, run.from, run.count);
        break;
    }
  }
  return out;
}

std::string checkDiff(const std::string& oldPath, const std::string& diff, const ListLines& b,
                      uint16_t listCrc) {
  // Level 0 is the old list and level 1 the difference file laid over it. The names set here end
  // up in the error texts.
  MergeContext mc;
  mc.setLevelName(0, oldPath);
  mc.setLevelName(1, "the difference file");
  mc.topLevel = 1;
  mc.levels[0].file = lfOpen(oldPath, 2048);
  mc.levels[1].file = lfOpenText(diff.data(), diff.size());
  if (!mc.levels[0].file) return "can't open " + oldPath;
  if (!mc.levels[1].file) return "no memory for the difference file";
  PassOptions options;
  // The merge then also checks the new list against the CRC in its own head line, and a mismatch
  // is reported from there before the comparisons at the end.
  options.crcCheck = true;
  Merge merge(mc, options);
  uint16_t crc = 0;
  uint64_t lines = 0;
  LineBlock block;
  for (;;) {
    const MergeResult r = merge.lines(block);
    if (r.kind == MergeResult::Kind::kComplete) break;
    if (r.kind == MergeResult::Kind::kFailed)
      return mc.errorText + " in " + mc.levels[r.level].name;
    // The merge hands over either a block of several lines or one current line. Both carry on the
    // same CRC and line count, so the way the lines are grouped makes no difference to the result.
    if (block.data) {
      crc = crcContinue(block.data, block.bytes, crc);
      lines += block.lines;
    } else {
      crc = crcLine(mc.currentLine, mc.currentLength, crc);
      ++lines;
    }
  }
  mc.closeLevels();
  // Only the number of lines is taken from b; their content is compared through listCrc.
  if (lines != b.lines.size()) return "it makes a list of another length";
  if (crc != listCrc) return "it makes a list with another CRC";
  return "";
}

namespace {

/// Checks what the update needs of OLD and NEW; "" when both will do, else why not.
std::string unusable(const std::string& oldPath, const ListLines& a, const std::string& newPath,
                     const ListLines& b, uint16_t bodyCrc) {
  for (const auto* l : {&a, &b}) {
    const std::string& name = l == &a ? oldPath : newPath;
    // This comes first because the head line checks below read lines[0] of both lists.
    if (l->lines.empty()) return name + " is empty";
    if (l->cutSeen) return name + " is a cut list: a difference file is made of full lists";
    if (l->longLine)
      return name + " line " + std::to_string(l->longLine) + " has " +
             std::to_string(kMaxLineLength + 1) + " characters or more, which the update refuses";
  }
  if (a.lines[0].empty() || a.lines[0][0] != ';')
    return oldPath + " has no head line: its first line must begin with a semicolon";
  const ListHead head = parseHead(b.lines[0]);
  if (head.crc < 0) return newPath + " has an illegal head line: it must end in five digits";
  // The CRC in the head line covers the lines behind it and not the head line itself, so it is
  // compared with the body's CRC. A negative head.crc, meaning none was found, has been turned
  // away above.
  if (bodyCrc != head.crc) {
    return formatText("%s announces CRC %05d in its head line, but its lines give %05u",
                      newPath.c_str(), head.crc, static_cast<unsigned>(bodyCrc));
  }
  return "";
}

/// Packs the text as `member` into the ZIP archive `archive` with the zip program, in a
/// private folder beside it; the archive takes its name when complete.
bool writeZip(const std::string& text, const std::string& member, const std::string& archive) {
  const std::string zip = searchProgram("zip");
  if (zip.empty()) {
    say("Can't find zip in path\n");
    return false;
  }
  const std::string folder = env().makePrivateFolder(dirPart(archive) + ".nodelist-zip.");
  if (folder.empty()) {
    say("Can't create a folder beside %s\n", archive.c_str());
    return false;
  }
  const std::string inside = folder + "/" + basePart(archive);
  bool ok = false;
  {
    // The text is written under the member's final name, because zip stores the name it is given.
    // It runs inside the folder, so no path gets into the archive.
    std::unique_ptr<TextSink> sink = TextSink::toFile(folder + "/" + member);
    if (sink) {
      sink->append(text);
      ok = sink->commit();
    }
  }
  if (ok) {
    SpawnOptions o;
    o.dir = folder;
    const SpawnResult r = env().spawn(zip, {"-q", "-X", basePart(archive), member}, o);
    // A negative status means there is no exit state to decode, so it is ruled out before the
    // macros. A zip ended by a signal counts as failed too.
    ok = r.waitStatus >= 0 && WIFEXITED(r.waitStatus) && WEXITSTATUS(r.waitStatus) == 0;
    if (!ok) {
      say("zip failed to make %s\n", archive.c_str());
      if (!r.errors.empty()) say("  %s\n", r.errors.c_str());
    }
  }
  if (ok && !placeWhole(inside, archive)) {
    say("Can't write %s (disk full?)\n", archive.c_str());
    ok = false;
  }
  // Runs after success and failure alike, so the member and any unplaced archive go with the
  // folder.
  env().removeTree(folder);
  return ok;
}

}  // namespace

int makeDiffFile(const DiffRequest& r, std::FILE* data) {
  const int oldDay = probeFirstLine(r.oldPath, ProbeKind::kList, false);
  if (oldDay < 0) return static_cast<int>(NodelistExit::kBadList);
  const int newDay = probeFirstLine(r.newPath, ProbeKind::kList, false);
  if (newDay < 0) return static_cast<int>(NodelistExit::kBadList);
  // Both values are 0 or more here, as the probe gives a negative one for a list it cannot use.
  if (oldDay != newDay) {
    say("%s and %s name other weekdays: the update would refuse the difference file\n",
        r.oldPath.c_str(), r.newPath.c_str());
    return static_cast<int>(NodelistExit::kBadList);
  }
  ListLines a, b;
  for (const auto& [path, lines] : {std::pair{&r.oldPath, &a}, std::pair{&r.newPath, &b}}) {
    if (!readListLines(*path, *lines)) {
      say("Can't read %s\n", path->c_str());
      return static_cast<int>(NodelistExit::kBadList);
    }
  }
  uint64_t bodyLength = 0;
  const uint16_t bodyCrc = b.lines.empty() ? 0 : crcOfLines(b.lines, 1, bodyLength);
  if (const std::string why = unusable(r.oldPath, a, r.newPath, b, bodyCrc); !why.empty()) {
    say("%s\n", why.c_str());
    return static_cast<int>(NodelistExit::kBadList);
  }
  const std::string text = diffText(a, b);
  const uint16_t listCrc = crcOfList(b, bodyCrc, bodyLength);
  // No output has been opened up to this point, so a failed check leaves an existing file of that
  // name untouched.
  if (const std::string why = checkDiff(r.oldPath, text, b, listCrc); !why.empty()) {
    say("The difference file failed its check (%s); nothing was written\n", why.c_str());
    return static_cast<int>(NodelistExit::kNotWritten);
  }

  const int day = parseHead(b.lines[0]).day;
  std::string name = r.output;
  if (name.empty()) {
    // The day number is needed only to make up a name; with a name given, a plain difference file
    // can do without it.
    if (day < 0) {
      say("%s names no day number: give the file's name with -o\n", r.newPath.c_str());
      return static_cast<int>(NodelistExit::kBadList);
    }
    // The archive's name keeps the last two digits of the day: 352 gives .Z52 and 5 gives .Z05.
    name = r.zip ? formatText("%s.Z%02d", r.diffBase.c_str(), day % 100)
                 : issueFileName(r.diffBase, day);
  }
  bool ok;
  if (name == "-") {
    std::unique_ptr<TextSink> sink = TextSink::toStream(data);
    sink->append(text);
    ok = sink->commit();
  } else if (r.zip) {
    // Reached only when the archive's name was given, since a missing day has already ended the
    // run otherwise.
    if (day < 0) {
      say("%s names no day number, which the archive's member is named after\n", r.newPath.c_str());
      return static_cast<int>(NodelistExit::kBadList);
    }
    ok = writeZip(text, issueFileName(r.diffBase, day), name);
  } else {
    std::unique_ptr<TextSink> sink = TextSink::toFile(name);
    ok = sink != nullptr;
    if (ok) {
      sink->append(text);
      ok = sink->commit();
    }
  }
  if (!ok) return static_cast<int>(NodelistExit::kNotWritten);
  if (name != "-") say("%s: %zu bytes\n", name.c_str(), text.size());
  return static_cast<int>(NodelistExit::kOk);
}

}  // namespace vostrand
