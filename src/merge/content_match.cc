#include "merge/content_match.h"

#include <algorithm>
#include <functional>
#include <string>

#include "base/text.h"

namespace tarnel::merge {

namespace {

using base::Side;

// Below this share of content in common, two siblings are different
// elements, not one element edited.
constexpr double kSimilar = 0.5;
// Longer sequences are matched without the table of a longest common
// subsequence, whose size grows with the product of their lengths.
constexpr size_t kMaxTable = size_t{1} << 20;
// Resemblance is weighed between anchors only where the gap is small.
constexpr size_t kMaxGap = size_t{1} << 12;

// The atoms of content two elements can share: each attribute with its
// value, the own text, and each descendant by its depth below the
// element, name, attributes and own text.
void atomsOf(const Node& e, int depth, std::vector<size_t>& out) {
  const std::hash<std::string> hash;
  std::string own = std::to_string(depth);
  own.append(1, '\0').append(e.Name().URI).append(1, '\0').append(e.Name().Local);
  for (const xmltree::Attribute& a : e.Attributes) {
    if (xmltree::IsNamespaceDeclaration(a)) continue;
    std::string atom = own;
    atom.append(1, '@').append(a.Name().URI).append(1, '\0').append(a.Name().Local).append(1, '=').append(a.Value());
    if (depth == 0) out.push_back(hash(atom));
    own.append(1, '\1').append(atom);
  }
  const std::string text(base::TrimSpace(e.DirectText()));
  if (!text.empty()) {
    if (depth == 0) out.push_back(hash(own + '#' + text));
    own.append(1, '#').append(text);
  }
  if (depth > 0) out.push_back(hash(own));
  for (const xmltree::Part& p : e.Parts) {
    if (p.Kind == xmltree::PartKind::Element) atomsOf(*p.Element(), depth + 1, out);
  }
}

std::vector<size_t> atoms(const Node& e) {
  std::vector<size_t> out;
  atomsOf(e, 0, out);
  std::sort(out.begin(), out.end());
  return out;
}

double dice(const std::vector<size_t>& a, const std::vector<size_t>& b) {
  if (a.empty() && b.empty()) return 1;
  size_t common = 0;
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] == b[j]) {
      common++;
      i++;
      j++;
    } else if (a[i] < b[j]) {
      i++;
    } else {
      j++;
    }
  }
  return 2.0 * static_cast<double>(common) / static_cast<double>(a.size() + b.size());
}

// sameTextPairs: the longest common subsequence of equal texts, as the
// match of each y (-1 for none); past the table's size, a forward scan.
std::vector<int> sameTextPairs(const std::vector<std::string_view>& x, const std::vector<std::string_view>& y) {
  const size_t n = x.size(), m = y.size();
  std::vector<int> out(m, -1);
  auto equal = [&](size_t i, size_t j) { return x[i] == y[j]; };
  if (n * m > kMaxTable) {
    size_t from = 0;
    for (size_t j = 0; j < m; j++) {
      for (size_t i = from; i < n; i++) {
        if (equal(i, j)) {
          out[j] = static_cast<int>(i);
          from = i + 1;
          break;
        }
      }
    }
    return out;
  }
  std::vector<uint32_t> table((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint32_t& { return table[i * (m + 1) + j]; };
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      at(i, j) = equal(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (equal(i, j) && at(i, j) == at(i + 1, j + 1) + 1) {
      out[j] = static_cast<int>(i);
      i++;
      j++;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      i++;
    } else {
      j++;
    }
  }
  return out;
}

// matchGap pairs the siblings x[xs..xe) and y[ys..ye) that clearly
// resemble each other, in order, into match (the x of each y).
void matchGap(const Siblings& x, size_t xs, size_t xe, const Siblings& y, size_t ys, size_t ye,
              std::vector<int>& match) {
  const size_t gx = xe - xs, gy = ye - ys;
  if (gx == 0 || gy == 0 || gx * gy > kMaxGap) return;
  std::vector<std::vector<size_t>> xa(gx), ya(gy);
  for (size_t i = 0; i < gx; i++) xa[i] = atoms(*x.nodes[xs + i]);
  for (size_t j = 0; j < gy; j++) ya[j] = atoms(*y.nodes[ys + j]);
  std::vector<double> sim(gx * gy);
  for (size_t i = 0; i < gx; i++) {
    for (size_t j = 0; j < gy; j++) sim[i * gy + j] = dice(xa[i], ya[j]);
  }
  // The best of a row or column above the threshold; of equal ones, the
  // one at the same place in the gap, else none.
  auto best = [&](size_t count, size_t self, auto value) -> int {
    double top = -1;
    std::vector<size_t> tops;
    for (size_t k = 0; k < count; k++) {
      const double v = value(k);
      if (v > top) {
        top = v;
        tops.assign(1, k);
      } else if (v == top) {
        tops.push_back(k);
      }
    }
    if (top < kSimilar) return -1;
    if (tops.size() == 1) return static_cast<int>(tops[0]);
    return std::ranges::find(tops, self) != tops.end() ? static_cast<int>(self) : -1;
  };
  size_t lastY = 0;
  bool any = false;
  for (size_t i = 0; i < gx; i++) {
    const int j = best(gy, i, [&](size_t k) { return sim[i * gy + k]; });
    if (j < 0) continue;
    const int back = best(gx, static_cast<size_t>(j), [&](size_t k) { return sim[k * gy + static_cast<size_t>(j)]; });
    if (back != static_cast<int>(i) || (any && static_cast<size_t>(j) <= lastY)) continue;
    match[ys + static_cast<size_t>(j)] = static_cast<int>(xs + i);
    lastY = static_cast<size_t>(j);
    any = true;
  }
}

// matchSide: for each sibling of y, the sibling of x it is, or -1.
std::vector<int> matchSide(const Siblings& x, const Siblings& y) {
  std::vector<int> match = sameTextPairs(x.texts, y.texts);
  // Between consecutive anchors (and before the first, after the last).
  size_t xs = 0, ys = 0;
  for (size_t j = 0; j <= y.nodes.size(); j++) {
    if (j < y.nodes.size() && match[j] < 0) continue;
    const size_t xe = j < y.nodes.size() ? static_cast<size_t>(match[j]) : x.nodes.size();
    matchGap(x, xs, xe, y, ys, j, match);
    xs = xe + 1;
    ys = j + 1;
  }
  return match;
}

}  // namespace

double similarity(const Node& a, const Node& b) { return dice(atoms(a), atoms(b)); }

PerSide<std::vector<int>> matchByContent(const PerSide<Siblings>& siblings) {
  PerSide<std::vector<int>> out;
  const size_t n = siblings[Side::Base].nodes.size();
  for (size_t i = 0; i < n; i++) out[Side::Base].push_back(static_cast<int>(i));
  int next = static_cast<int>(n);
  for (Side s : {Side::Local, Side::Remote}) {
    out[s] = matchSide(siblings[Side::Base], siblings[s]);
  }
  for (int& m : out[Side::Local]) {
    if (m < 0) m = next++;
  }
  // An addition both sides made alike is one addition.
  Siblings localAdded, remoteAdded;
  std::vector<size_t> localAt, remoteAt;
  for (Side s : {Side::Local, Side::Remote}) {
    Siblings& added = s == Side::Local ? localAdded : remoteAdded;
    std::vector<size_t>& at = s == Side::Local ? localAt : remoteAt;
    for (size_t j = 0; j < out[s].size(); j++) {
      if (s == Side::Local ? out[s][j] < static_cast<int>(n) : out[s][j] >= 0) continue;
      added.nodes.push_back(siblings[s].nodes[j]);
      added.texts.push_back(siblings[s].texts[j]);
      at.push_back(j);
    }
  }
  const std::vector<int> shared = sameTextPairs(localAdded.texts, remoteAdded.texts);
  for (size_t j = 0; j < remoteAt.size(); j++) {
    int& m = out[Side::Remote][remoteAt[j]];
    m = shared[j] >= 0 ? out[Side::Local][localAt[static_cast<size_t>(shared[j])]] : next++;
  }
  return out;
}

}  // namespace tarnel::merge
