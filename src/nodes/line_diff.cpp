#include "nodes/line_diff.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vostrand {

namespace {

/// A 64-bit hash of a line, eight bytes at a step.
uint64_t hashOf(std::string_view s) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = s.size() * kMul;
  const char* p = s.data();
  size_t n = s.size();
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (((h << 5) | (h >> 59)) ^ w) * kMul;
  }
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  h = (((h << 5) | (h >> 59)) ^ w) * kMul;
  return h ^ (h >> 29);
}

/// Numbers the lines of a, then b, so that equal lines get equal numbers: their hashes are
/// sorted (by radix, which keeps the sequences' order among equal ones), each hash gets a
/// number, and a sweep in line order checks that each line equals the first line of its
/// number. The lines of two lists stand in much the same order, so that sweep reads both
/// nearly in order; sorting keeps the lookups of a hash table's random probes away.
std::vector<uint32_t> numberLines(const std::vector<std::string_view>& a,
                                  const std::vector<std::string_view>& b, size_t& count) {
  const size_t n = a.size() + b.size();
  auto text = [&](size_t i) { return i < a.size() ? a[i] : b[i - a.size()]; };
  struct Key {
    uint32_t hash;  ///< 33 bits are sorted by: the low 32 and one more
    uint32_t line;
  };
  std::vector<Key> keys(n), spare(n);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t h = hashOf(text(i));
    keys[i] = {static_cast<uint32_t>(h ^ (h >> 32)), static_cast<uint32_t>(i)};
  }
  for (int shift = 0; shift < 32; shift += 11) {
    std::vector<uint32_t> start(2049, 0);
    for (const Key& k : keys) ++start[((k.hash >> shift) & 0x7FF) + 1];
    for (int d = 0; d < 2048; ++d) start[d + 1] += start[d];
    for (const Key& k : keys) spare[start[(k.hash >> shift) & 0x7FF]++] = k;
    keys.swap(spare);
  }
  std::vector<uint32_t> id(n);
  std::vector<uint32_t> first;  // the first line of each number
  for (size_t i = 0; i < n; ++i) {
    if (i == 0 || keys[i].hash != keys[i - 1].hash) first.push_back(keys[i].line);
    id[keys[i].line] = static_cast<uint32_t>(first.size() - 1);
  }
  // Two different lines with one hash: the later ones get numbers of their own.
  struct Split {
    uint32_t group, number, line;
  };
  std::vector<Split> splits;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t g = id[i];
    if (first[g] == i || text(first[g]) == text(i)) continue;
    uint32_t number = UINT32_MAX;
    for (const Split& sp : splits)
      if (sp.group == g && text(sp.line) == text(i)) number = sp.number;
    if (number == UINT32_MAX) {
      number = static_cast<uint32_t>(first.size());
      first.push_back(static_cast<uint32_t>(i));
      splits.push_back({g, number, static_cast<uint32_t>(i)});
    }
    id[i] = number;
  }
  count = first.size();
  return id;
}

/// The pairs of equal lines (i in a, j in b) that the script keeps.
using Matches = std::vector<std::pair<uint32_t, uint32_t>>;

/// Myers' O(ND) search over a[a0, a1) and b[b0, b1), which have no line in common at either
/// end; false when more than maxD edits are needed (the stretch is then replaced whole).
bool myers(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint32_t a0, uint32_t a1,
           uint32_t b0, uint32_t b1, int maxD, Matches& out) {
  const int n = static_cast<int>(a1 - a0), m = static_cast<int>(b1 - b0);
  const int top = std::min(n + m, maxD);
  std::vector<int> v(2 * static_cast<size_t>(top) + 3, 0);
  const int off = top + 1;
  std::vector<int> trace;  // V after each d, for k = -d..d
  int found = -1;
  for (int d = 0; d <= top && found < 0; ++d) {
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1]
                                                                       : v[off + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[a0 + x] == b[b0 + y]) ++x, ++y;
      v[off + k] = x;
      if (x >= n && y >= m) found = d;
    }
    trace.insert(trace.end(), v.begin() + off - d, v.begin() + off + d + 1);
  }
  if (found < 0) return false;
  // Back from (n, m): each d undoes one edit and the diagonal run before it.
  int x = n, y = m;
  auto at = [&trace](int d, int k) { return trace[static_cast<size_t>(d) * d + (k + d)]; };
  const size_t start = out.size();
  for (int d = found; d > 0; --d) {
    const int k = x - y;
    const int prevK = (k == -d || (k != d && at(d - 1, k - 1) < at(d - 1, k + 1))) ? k + 1 : k - 1;
    const int px = at(d - 1, prevK), py = px - prevK;
    while (x > px && y > py) {
      --x, --y;
      out.emplace_back(a0 + x, b0 + y);
    }
    x = px, y = py;
  }
  while (x > 0 && y > 0) {
    --x, --y;
    out.emplace_back(a0 + x, b0 + y);
  }
  std::reverse(out.begin() + static_cast<long>(start), out.end());
  return true;
}

class Differ {
 public:
  Differ(std::vector<uint32_t> a, std::vector<uint32_t> b, size_t ids)
      : a_(std::move(a)),
        b_(std::move(b)),
        countA_(ids, 0),
        countB_(ids, 0),
        posB_(ids, 0),
        matchOf_(a_.size(), kNone) {}

  static constexpr uint32_t kNone = UINT32_MAX;

  /// For each line of a, the line of b it is kept as, or kNone.
  std::vector<uint32_t> run() {
    std::vector<Range> work{
        {0, static_cast<uint32_t>(a_.size()), 0, static_cast<uint32_t>(b_.size())}};
    while (!work.empty()) {
      Range r = work.back();
      work.pop_back();
      step(r, work);
    }
    return std::move(matchOf_);
  }

 private:
  struct Range {
    uint32_t a0, a1, b0, b1;
  };

  /// Keeps the ends that agree, anchors on lines found once on both sides, and leaves the
  /// stretches between anchors as new work; without an anchor, Myers.
  void step(Range r, std::vector<Range>& work) {
    while (r.a0 < r.a1 && r.b0 < r.b1 && a_[r.a0] == b_[r.b0]) matchOf_[r.a0++] = r.b0++;
    while (r.a0 < r.a1 && r.b0 < r.b1 && a_[r.a1 - 1] == b_[r.b1 - 1]) matchOf_[--r.a1] = --r.b1;
    if (r.a0 == r.a1 || r.b0 == r.b1) return;

    for (uint32_t i = r.a0; i < r.a1; ++i) ++countA_[a_[i]];
    for (uint32_t j = r.b0; j < r.b1; ++j) {
      ++countB_[b_[j]];
      posB_[b_[j]] = j;
    }
    std::vector<std::pair<uint32_t, uint32_t>> unique;  // (i, j) in the order of a
    for (uint32_t i = r.a0; i < r.a1; ++i) {
      const uint32_t id = a_[i];
      if (countA_[id] == 1 && countB_[id] == 1) unique.emplace_back(i, posB_[id]);
    }
    for (uint32_t i = r.a0; i < r.a1; ++i) countA_[a_[i]] = 0;
    for (uint32_t j = r.b0; j < r.b1; ++j) countB_[b_[j]] = 0;

    if (unique.empty()) {
      // A budget of about 10^8 steps for the stretch; a bigger change is replaced whole.
      const uint64_t size = (r.a1 - r.a0) + (r.b1 - r.b0);
      const int maxD = static_cast<int>(std::clamp<uint64_t>(100000000 / size, 64, 20000));
      Matches found;
      myers(a_, b_, r.a0, r.a1, r.b0, r.b1, maxD, found);
      for (const auto& [i, j] : found) matchOf_[i] = j;
      return;
    }
    // The longest run of anchors increasing on both sides (patience sorting).
    std::vector<uint32_t> tails;                   // index into unique of each pile's top
    std::vector<int32_t> back(unique.size(), -1);  // the pile top before it
    for (uint32_t u = 0; u < unique.size(); ++u) {
      const uint32_t j = unique[u].second;
      auto pile = std::lower_bound(tails.begin(), tails.end(), j,
                                   [&](uint32_t t, uint32_t v) { return unique[t].second < v; });
      if (pile != tails.begin()) back[u] = static_cast<int32_t>(*(pile - 1));
      if (pile == tails.end())
        tails.push_back(u);
      else
        *pile = u;
    }
    std::vector<std::pair<uint32_t, uint32_t>> anchors;
    for (int32_t u = static_cast<int32_t>(tails.back()); u >= 0; u = back[u])
      anchors.push_back(unique[u]);
    std::reverse(anchors.begin(), anchors.end());
    uint32_t pa = r.a0, pb = r.b0;
    for (const auto& [i, j] : anchors) {
      matchOf_[i] = j;
      if (pa < i || pb < j) work.push_back({pa, i, pb, j});
      pa = i + 1, pb = j + 1;
    }
    if (pa < r.a1 || pb < r.b1) work.push_back({pa, r.a1, pb, r.b1});
  }

  std::vector<uint32_t> a_, b_;
  std::vector<uint32_t> countA_, countB_, posB_;
  std::vector<uint32_t> matchOf_;
};

void addRun(std::vector<EditRun>& out, EditRun::Kind kind, uint32_t count, uint32_t from = 0) {
  if (count == 0) return;
  if (!out.empty() && out.back().kind == kind &&
      (kind != EditRun::Kind::kAdd || out.back().from + out.back().count == from)) {
    out.back().count += count;
    return;
  }
  out.push_back({kind, count, from});
}

}  // namespace

std::vector<EditRun> diffLines(const std::vector<std::string_view>& a,
                               const std::vector<std::string_view>& b) {
  size_t count = 0;
  std::vector<uint32_t> ids = numberLines(a, b, count);
  std::vector<uint32_t> ib(ids.begin() + static_cast<long>(a.size()), ids.end());
  ids.resize(a.size());
  const std::vector<uint32_t> matchOf = Differ(std::move(ids), std::move(ib), count).run();

  std::vector<EditRun> out;
  uint32_t i = 0, j = 0;
  for (uint32_t mi = 0; mi < matchOf.size(); ++mi) {
    const uint32_t mj = matchOf[mi];
    if (mj == Differ::kNone) continue;
    addRun(out, EditRun::Kind::kDelete, mi - i);
    addRun(out, EditRun::Kind::kAdd, mj - j, j);
    addRun(out, EditRun::Kind::kCopy, 1);
    i = mi + 1, j = mj + 1;
  }
  addRun(out, EditRun::Kind::kDelete, static_cast<uint32_t>(a.size()) - i);
  addRun(out, EditRun::Kind::kAdd, static_cast<uint32_t>(b.size()) - j, j);
  return out;
}

}  // namespace vostrand
