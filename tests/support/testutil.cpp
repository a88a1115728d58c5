#include "support/testutil.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vostrand::test {

TempDir::TempDir() {
  previous_ = fs::current_path().string();
  std::string tmpl = (fs::temp_directory_path() / "vostrand-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
  fs::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
  // Restore write permission on anything a test made read-only so removal succeeds.
  for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("writeFile " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> listFolder(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::string drain(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

}  // namespace

RunOptions onDate(const std::string& date) {
  RunOptions o;
  o.fakeDate = date;
  return o;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& opt) {
  std::vector<std::string> argv;
  if (!opt.fakeDate.empty()) {
    argv = {"faketime", "-f", "@" + opt.fakeDate + " 12:00:00"};
  }
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());

  char outName[] = "/tmp/vostrand-out-XXXXXX";
  char errName[] = "/tmp/vostrand-err-XXXXXX";
  int outFd = ::mkstemp(outName);
  int errFd = ::mkstemp(errName);
  ::unlink(outName);
  ::unlink(errName);

  pid_t pid = ::fork();
  if (pid == 0) {
    if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0) _exit(126);
    // faketime preloads its library ahead of the sanitizer runtime.
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=1", 0);
    for (const auto& [k, v] : opt.env) ::setenv(k.c_str(), v.c_str(), 1);
    for (const auto& k : opt.unsetEnv) ::unsetenv(k.c_str());
    if (opt.maxOpenFiles > 0) {
      struct rlimit rl{static_cast<rlim_t>(opt.maxOpenFiles), static_cast<rlim_t>(opt.maxOpenFiles)};
      ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    if (opt.maxFileSize > 0) {
      struct rlimit rl{static_cast<rlim_t>(opt.maxFileSize), static_cast<rlim_t>(opt.maxFileSize)};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    int nul = ::open("/dev/null", O_RDONLY);
    ::dup2(nul, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    // No controlling terminal: progress texts written to /dev/tty go nowhere.
    ::setsid();
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    ::execvp(cargv[0], cargv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::lseek(outFd, 0, SEEK_SET);
  ::lseek(errFd, 0, SEEK_SET);
  r.out = drain(outFd);
  r.err = drain(errFd);
  ::close(outFd);
  ::close(errFd);
  return r;
}

std::string vostrandBin() { return VOSTRAND_BIN; }
std::string vostrandDosBin() { return VOSTRAND_DOS_BIN; }
std::string listgenBin() { return LISTGEN_BIN; }

std::string realData(const std::string& rel) {
  return std::string(VOSTRAND_SOURCE_DIR) + "/../shared/realdata/" + rel;
}

unsigned listCrc(const std::vector<std::string>& bodyLines) {
  unsigned crc = 0;
  auto feed = [&crc](unsigned char b) {
    crc ^= static_cast<unsigned>(b) << 8;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  };
  for (const auto& l : bodyLines) {
    for (unsigned char c : l) feed(c);
    feed('\r');
    feed('\n');
  }
  return crc;
}

std::string makeList(const std::string& headWithoutCrc, const std::vector<std::string>& body,
                     bool eof) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05u", listCrc(body));
  std::string s = headWithoutCrc + digits + "\r\n";
  for (const auto& l : body) s += l + "\r\n";
  if (eof) s += '\x1a';
  return s;
}

std::vector<std::string> linesOf(const std::string& data) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : data) {
    if (c == '\x1a') break;
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::string makeDiff(const std::string& from, const std::string& to) {
  std::vector<std::string> a = linesOf(from), b = linesOf(to);
  size_t pre = 0;
  while (pre + 1 < a.size() && pre + 1 < b.size() && a[pre + 1] == b[pre + 1]) ++pre;
  size_t suf = 0;
  while (suf + pre + 1 < a.size() && suf + pre + 1 < b.size() &&
         a[a.size() - 1 - suf] == b[b.size() - 1 - suf])
    ++suf;
  std::string d = a[0] + "\r\nD1\r\nA1\r\n" + b[0] + "\r\n";
  if (pre) d += "C" + std::to_string(pre) + "\r\n";
  size_t delA = a.size() - 1 - pre - suf, addB = b.size() - 1 - pre - suf;
  if (delA) d += "D" + std::to_string(delA) + "\r\n";
  if (addB) {
    d += "A" + std::to_string(addB) + "\r\n";
    for (size_t i = 0; i < addB; ++i) d += b[1 + pre + i] + "\r\n";
  }
  if (suf) d += "C" + std::to_string(suf) + "\r\n";
  return d;
}

std::string headFor(int year, int month, int day, const std::string& net) {
  using namespace std::chrono;
  static const char* const days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
  static const char* const months[] = {"",        "January",  "February", "March",  "April",
                                       "May",     "June",     "July",     "August", "September",
                                       "October", "November", "December"};
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  weekday wd{sys_days{ymd}};
  int doy = (sys_days{ymd} - sys_days{std::chrono::year{year} / January / 1}).count() + 1;
  char buf[160];
  std::snprintf(buf, sizeof buf, ";A %s Nodelist for %s, %s %d, %d -- Day number %03d : ",
                net.c_str(), days[wd.c_encoding()], months[month], day, year, doy);
  return buf;
}

}  // namespace vostrand::test
