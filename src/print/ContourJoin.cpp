#include "ContourJoin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <span>

namespace {

struct tStep {
  int32_t segment;
  bool forward;  // walked from p[0] to p[1]
};

struct tOpenChain {
  size_t begin, end;  // its points in tScratch::openPoints
  double length;
};

// Reused by every cut on the same thread: a cut allocates nothing once they have grown.
struct tScratch {
  std::vector<int32_t> slots, next, link, group;
  std::vector<uint8_t> dead, visited;
  std::vector<tStep> steps, back;
  std::vector<tPlatePoint> points, openPoints;
  std::vector<tOpenChain> open;
  std::vector<int32_t> byHeadX, nextChain;
  std::vector<uint8_t> hasPrevious, placed;
};

uint64_t HashOf(const tEdgeKey& k) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (const uint32_t w : k.bits) {
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 31;
  }
  return h;
}

// A plain root: hypot's guard against overflow costs several times as much, and a cut's
// coordinates are far from it.
double Distance(const tPlatePoint& a, const tPlatePoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

const tEdgeKey& KeyOf(const std::vector<tCutSegment>& s, int32_t endpoint) {
  return s[static_cast<size_t>(endpoint >> 1)].key[endpoint & 1];
}

// Chains the endpoints that share a key: slots hold each key's first endpoint, next the rest.
void GroupEndpoints(const std::vector<tCutSegment>& s, tScratch& sc) {
  const size_t endpoints = 2 * s.size();
  const size_t capacity = std::bit_ceil(std::max<size_t>(16, 2 * endpoints));
  sc.slots.assign(capacity, -1);
  sc.next.assign(endpoints, -1);
  for (int32_t e = 0; e < static_cast<int32_t>(endpoints); ++e) {
    if (sc.dead[static_cast<size_t>(e >> 1)]) continue;
    const tEdgeKey& key = KeyOf(s, e);
    size_t h = HashOf(key) & (capacity - 1);
    while (sc.slots[h] >= 0 && !(KeyOf(s, sc.slots[h]) == key)) h = (h + 1) & (capacity - 1);
    sc.next[static_cast<size_t>(e)] = sc.slots[h];
    sc.slots[h] = e;
  }
}

// The live endpoints of the key group starting at first.
void CollectGroup(int32_t first, tScratch& sc) {
  sc.group.clear();
  for (int32_t e = first; e >= 0; e = sc.next[static_cast<size_t>(e)])
    if (!sc.dead[static_cast<size_t>(e >> 1)]) sc.group.push_back(e);
}

// Two segments on the same pair of edges: the same way round a doubled facet (keep one), the
// opposite way a face between two touching parts of the model (keep neither).
void DropDoubles(const std::vector<tCutSegment>& s, tScratch& sc, tRepairCounts& repairs) {
  for (const int32_t first : sc.slots) {
    if (first < 0) continue;
    CollectGroup(first, sc);
    for (size_t i = 0; i < sc.group.size(); ++i) {
      for (size_t j = i + 1; j < sc.group.size(); ++j) {
        const int32_t a = sc.group[i], b = sc.group[j];
        if (sc.dead[static_cast<size_t>(a >> 1)] || sc.dead[static_cast<size_t>(b >> 1)]) continue;
        if (!(KeyOf(s, a ^ 1) == KeyOf(s, b ^ 1))) continue;
        sc.dead[static_cast<size_t>(b >> 1)] = 1;
        ++repairs.droppedSegments;
        if ((a & 1) != (b & 1)) {
          sc.dead[static_cast<size_t>(a >> 1)] = 1;
          ++repairs.droppedSegments;
        }
      }
    }
  }
}

void Link(tScratch& sc, int32_t a, int32_t b) {
  sc.link[static_cast<size_t>(a)] = b;
  sc.link[static_cast<size_t>(b)] = a;
}

double Turn(const tCutSegment& in, const tCutSegment& out) {
  const double ax = in.p[1].x - in.p[0].x, ay = in.p[1].y - in.p[0].y;
  const double bx = out.p[1].x - out.p[0].x, by = out.p[1].y - out.p[0].y;
  const double cross = ax * by - ay * bx, dot = ax * bx + ay * by;
  // Going straight back along a wall two parts share is the last choice, not the first.
  return cross == 0 && dot < 0 ? -std::numbers::pi : std::atan2(cross, dot);
}

// Where more than two segments meet on one edge (parts of the model touching there), each
// arriving segment goes on with the leaving one that turns most to the left, so touching parts
// stay separate contours.
void PairArrivingWithLeaving(const std::vector<tCutSegment>& s, tScratch& sc) {
  const auto arriving =
      std::stable_partition(sc.group.begin(), sc.group.end(), [](int32_t e) { return e & 1; });
  auto leaving = arriving;
  for (auto a = sc.group.begin(); a != arriving && leaving != sc.group.end(); ++a) {
    auto best = leaving;
    for (auto l = leaving; l != sc.group.end(); ++l)
      if (Turn(s[*a >> 1], s[*l >> 1]) > Turn(s[*a >> 1], s[*best >> 1])) best = l;
    std::iter_swap(best, leaving);
    Link(sc, *a, *leaving);
    *a = *leaving = -1;
    ++leaving;
  }
  std::erase(sc.group, -1);
}

// Pairs the endpoints on each edge; what is left pairwise, a last odd one stays open.
void LinkEndpoints(const std::vector<tCutSegment>& s, tScratch& sc) {
  sc.link.assign(sc.next.size(), -1);
  for (const int32_t first : sc.slots) {
    if (first < 0) continue;
    CollectGroup(first, sc);
    if (sc.group.size() > 2) PairArrivingWithLeaving(s, sc);
    for (size_t i = 0; i + 1 < sc.group.size(); i += 2) Link(sc, sc.group[i], sc.group[i + 1]);
  }
}

// Follows the links from segment s out through its end `exit`; true when the walk comes back
// to s. Steps are recorded as walked from the end they were entered.
bool Walk(int32_t s, int exit, tScratch& sc, std::vector<tStep>& steps) {
  int32_t current = s, out = exit;
  for (;;) {
    const int32_t p = sc.link[static_cast<size_t>(2 * current + out)];
    if (p < 0) return false;
    const int32_t t = p >> 1;
    if (t == s) return true;
    sc.visited[static_cast<size_t>(t)] = 1;
    steps.push_back({t, (p & 1) == 0});
    current = t, out = 1 - (p & 1);
  }
}

// The chain through s as steps in one direction; true when closed.
bool TraceChain(int32_t s, tScratch& sc) {
  sc.visited[static_cast<size_t>(s)] = 1;
  sc.steps.assign(1, {s, true});
  if (Walk(s, 1, sc, sc.steps)) return true;
  sc.back.clear();
  Walk(s, 0, sc, sc.back);
  for (tStep& b : sc.back) b.forward = !b.forward;
  sc.steps.insert(sc.steps.begin(), sc.back.rbegin(), sc.back.rend());
  return false;
}

// Points of the traced chain, turned the way most of its length runs; returns its length.
double OrientChain(const std::vector<tCutSegment>& s, tScratch& sc, tRepairCounts& repairs) {
  double with = 0, against = 0, length = 0;
  int64_t withCount = 0, againstCount = 0;
  sc.points.clear();
  for (const tStep& step : sc.steps) {
    const tCutSegment& g = s[static_cast<size_t>(step.segment)];
    const double len = Distance(g.p[0], g.p[1]);
    length += len;
    if (len > 0)
      (step.forward ? with : against) += len, ++(step.forward ? withCount : againstCount);
    if (sc.points.empty()) sc.points.push_back(g.p[step.forward ? 0 : 1]);
    sc.points.push_back(g.p[step.forward ? 1 : 0]);
  }
  if (against > with) {
    std::reverse(sc.points.begin(), sc.points.end());
    repairs.flippedFacets += withCount;
  } else {
    repairs.flippedFacets += againstCount;
  }
  return length;
}

// A closed contour without repeated points; fewer than three points enclose nothing.
void Emit(std::span<const tPlatePoint> points, std::vector<tContour>& out) {
  tContour c;
  c.reserve(points.size());
  for (const tPlatePoint& p : points)
    if (c.empty() || !(c.back() == p)) c.push_back(p);
  while (c.size() > 1 && c.back() == c.front()) c.pop_back();
  if (c.size() >= 3) out.push_back(std::move(c));
}

// The start of a chain not yet joined to, nearest to p within the join gap; -1 when none.
int32_t NearestStart(const tPlatePoint& p, tScratch& sc) {
  const auto headX = [&](int32_t c) {
    return sc.openPoints[sc.open[static_cast<size_t>(c)].begin].x;
  };
  auto it = std::lower_bound(sc.byHeadX.begin(), sc.byHeadX.end(), p.x - kJoinGapMm,
                             [&](int32_t c, double x) { return headX(c) < x; });
  int32_t best = -1;
  double bestDistance = kJoinGapMm;
  for (; it != sc.byHeadX.end() && headX(*it) <= p.x + kJoinGapMm; ++it) {
    if (sc.hasPrevious[static_cast<size_t>(*it)]) continue;
    const double d = Distance(p, sc.openPoints[sc.open[static_cast<size_t>(*it)].begin]);
    if (d <= bestDistance) best = *it, bestDistance = d;
  }
  return best;
}

// Emits one run of open chains joined end to start; closed marks a run that came round.
void CloseRun(int32_t first, bool closed, tScratch& sc, std::vector<tContour>& out,
              tRepairCounts& repairs) {
  sc.points.clear();
  double length = 0;
  int64_t links = 0;
  int32_t c = first;
  do {
    const tOpenChain& chain = sc.open[static_cast<size_t>(c)];
    if (!sc.points.empty())
      length += Distance(sc.points.back(), sc.openPoints[chain.begin]), ++links;
    sc.points.insert(sc.points.end(),
                     sc.openPoints.begin() + static_cast<std::ptrdiff_t>(chain.begin),
                     sc.openPoints.begin() + static_cast<std::ptrdiff_t>(chain.end));
    length += chain.length;
    sc.placed[static_cast<size_t>(c)] = 1;
    c = sc.nextChain[static_cast<size_t>(c)];
  } while (c >= 0 && c != first);
  if (closed || Distance(sc.points.back(), sc.points.front()) <= 0.5 * length) {
    const size_t before = out.size();
    Emit(sc.points, out);
    if (out.size() > before) {
      repairs.closedChains += links + 1;
      return;
    }
  }
  ++repairs.droppedChains;
}

void CloseOpenChains(tScratch& sc, std::vector<tContour>& out, tRepairCounts& repairs) {
  const auto n = static_cast<int32_t>(sc.open.size());
  if (n == 0) return;
  sc.byHeadX.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) sc.byHeadX[static_cast<size_t>(i)] = i;
  std::sort(sc.byHeadX.begin(), sc.byHeadX.end(), [&](int32_t a, int32_t b) {
    return sc.openPoints[sc.open[static_cast<size_t>(a)].begin].x <
           sc.openPoints[sc.open[static_cast<size_t>(b)].begin].x;
  });
  sc.nextChain.assign(static_cast<size_t>(n), -1);
  sc.hasPrevious.assign(static_cast<size_t>(n), 0);
  sc.placed.assign(static_cast<size_t>(n), 0);
  for (int32_t c = 0; c < n; ++c) {
    const int32_t to = NearestStart(sc.openPoints[sc.open[static_cast<size_t>(c)].end - 1], sc);
    if (to < 0) continue;
    sc.nextChain[static_cast<size_t>(c)] = to;
    sc.hasPrevious[static_cast<size_t>(to)] = 1;
  }
  for (int32_t c = 0; c < n; ++c)
    if (!sc.hasPrevious[static_cast<size_t>(c)]) CloseRun(c, false, sc, out, repairs);
  for (int32_t c = 0; c < n; ++c)
    if (!sc.placed[static_cast<size_t>(c)]) CloseRun(c, true, sc, out, repairs);
}

}  // namespace

void JoinSegments(std::vector<tCutSegment>& segments, std::vector<tContour>& out,
                  tRepairCounts& repairs) {
  thread_local tScratch sc;
  const size_t n = segments.size();
  sc.dead.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (segments[i].key[0] == segments[i].key[1]) sc.dead[i] = 1, ++repairs.droppedSegments;
  }
  GroupEndpoints(segments, sc);
  DropDoubles(segments, sc, repairs);
  LinkEndpoints(segments, sc);
  sc.visited.assign(n, 0);
  sc.open.clear();
  sc.openPoints.clear();
  for (size_t i = 0; i < n; ++i) {
    if (sc.dead[i] || sc.visited[i]) continue;
    const bool closed = TraceChain(static_cast<int32_t>(i), sc);
    const double length = OrientChain(segments, sc, repairs);
    if (closed) {
      sc.points.pop_back();  // the first point again
      Emit(sc.points, out);
      continue;
    }
    if (length == 0) {  // a degenerate facet's piece on its own: nothing to mend
      repairs.droppedSegments += static_cast<int64_t>(sc.steps.size());
      continue;
    }
    sc.open.push_back({sc.openPoints.size(), sc.openPoints.size() + sc.points.size(), length});
    sc.openPoints.insert(sc.openPoints.end(), sc.points.begin(), sc.points.end());
  }
  CloseOpenChains(sc, out, repairs);
}
