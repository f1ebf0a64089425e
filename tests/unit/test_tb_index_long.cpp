// Exhaustive runs over the tablebase numbering: every position of every 3-
// and 4-man side, the last king pairs of every 5- and 6-man side, and
// complete slices of two men for the injectivity of the larger tables.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>
#include "tablebases/tb_descriptors.h"
#include "tablebases/tb_enumeration.h"
#include "tests/unit/tb_reference.h"

namespace {

using tbref::Material;
using tbref::Position;

void Ready() { tbref::ReadyNumbering(); }

struct Side {
  int table, slot;
};

// Runs work over the sides on a few threads; failures are collected as text.
template <class Work>
std::vector<std::string> ForSides(const std::vector<Side> &sides, Work work) {
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::vector<std::string> failures;
  auto run = [&] {
    for (size_t i; (i = next++) < sides.size();) {
      std::string failure = work(sides[i]);
      if (!failure.empty()) {
        std::lock_guard<std::mutex> hold(lock);
        failures.push_back(failure);
      }
    }
  };
  std::vector<std::thread> pool;
  unsigned n = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
  for (unsigned i = 0; i < n; i++) pool.emplace_back(run);
  for (auto &t : pool) t.join();
  return failures;
}

std::vector<Side> SidesOf(int first, int last) {
  std::vector<Side> sides;
  for (int t = first; t <= last; t++)
    for (int slot = 0; slot < 2; slot++) sides.push_back({t, slot});
  return sides;
}

// A position's key with like men in square order.
u64 Key(const Material &m, const Position &p) {
  u64 key = u64(p.wk) | u64(p.bk) << 6 | u64(p.ep) << 12;
  int shift = 19;
  for (int side = 0; side < 2; side++) {
    const std::vector<int> &men = side ? p.b : p.w, &types = side ? m.b : m.w;
    for (size_t i = 0; i < men.size(); i++) {
      int rank = 0;  // place among the like men of the side
      for (size_t j = 0; j < men.size(); j++) rank += types[j] == types[i] && men[j] < men[i];
      size_t first = 0;
      while (types[first] != types[i]) first++;
      key |= u64(men[i]) << (shift + 6 * int(first + size_t(rank)));
    }
    shift += 6 * int(men.size());
  }
  return key;
}

Position Mapped(Position p, int (*map)(int)) {
  p.wk = map(p.wk), p.bk = map(p.bk);
  for (int &s : p.w) s = map(s);
  for (int &s : p.b) s = map(s);
  if (p.ep != 127) p.ep = map(p.ep);
  return p;
}
int Transpose(int s) { return (s & 7) * 8 + (s >> 3); }
int MirrorFile(int s) { return s ^ 7; }
int MirrorRank(int s) { return s ^ 56; }

// The least key over the position's images: the board's eight symmetries
// without pawns, the file mirror with them.
u64 CanonicalKey(const Material &m, const Position &p, bool pawns) {
  u64 best = ~u64(0);
  for (int v = 0; v < (pawns ? 2 : 8); v++) {
    Position q = p;
    if (v & 1) q = Mapped(q, MirrorFile);
    if (v & 2) q = Mapped(q, MirrorRank);
    if (v & 4) q = Mapped(q, Transpose);
    best = std::min(best, Key(m, q));
  }
  return best;
}

bool HasPawns(const Material &m) {
  return std::count(m.w.begin(), m.w.end(), 1) + std::count(m.b.begin(), m.b.end(), 1) > 0;
}

u64 Index(const TablebaseDescriptor &d, const Material &m, int slot, const Position &p) {
  return tbref::TableIndex(d, m, slot, p);
}

// Every legal position with the side to move's king in the orientation's
// region (files a-d; the a1-d1-d4 triangle without pawns): the index lies
// below the size, the largest is size - 1, and equal indices come only from
// images of one position.
std::string ExhaustSide(Side side) {
  const TablebaseDescriptor &d = tablebase_descriptors[side.table];
  Material m = tbref::ParseMaterial(d.name);
  int slot = side.slot;
  u64 size = u64(d.size[slot]);
  bool pawns = HasPawns(m);
  std::vector<u64> owner(size, ~u64(0));
  Position p;
  p.w.assign(m.w.size(), 0), p.b.assign(m.b.size(), 0);
  std::vector<int *> men;
  std::vector<int> types;
  for (size_t i = 0; i < m.w.size(); i++) men.push_back(&p.w[i]), types.push_back(m.w[i]);
  for (size_t i = 0; i < m.b.size(); i++) men.push_back(&p.b[i]), types.push_back(m.b[i]);
  u64 max = 0, count = 0;
  std::string failure;
  auto visit = [&] {
    if (!tbref::Legal(m, slot, p)) return;
    u64 idx = Index(d, m, slot, p);
    count++;
    if (idx >= size) {
      if (failure.empty()) failure = std::string(d.name) + " index beyond size";
      return;
    }
    max = std::max(max, idx);
    u64 key = Key(m, p);
    int a = slot == 0 ? p.wk : p.bk;
    if (!pawns && (a & 7) == (a >> 3)) key = std::min(key, Key(m, Mapped(p, Transpose)));
    if (owner[idx] == ~u64(0)) {
      owner[idx] = key;
    } else if (owner[idx] != key && failure.empty()) {
      failure = std::string(d.name) + " slot " + std::to_string(slot) + ": two positions share " + std::to_string(idx);
    }
  };
  int *stm = slot == 0 ? &p.wk : &p.bk, *other = slot == 0 ? &p.bk : &p.wk;
  for (int a = 0; a < 64; a++) {
    bool region = pawns ? (a & 7) <= 3 : ((a & 7) <= 3 && (a >> 3) <= (a & 7));
    if (!region) continue;
    *stm = a;
    for (int o = 0; o < 64; o++) {
      *other = o;
      int n = int(men.size());
      int lo0 = types[0] == 1 ? 8 : 0, hi0 = types[0] == 1 ? 56 : 64;
      int lo1 = n > 1 && types[1] == 1 ? 8 : 0, hi1 = n > 1 && types[1] == 1 ? 56 : 64;
      for (int s0 = lo0; s0 < hi0; s0++) {
        *men[0] = s0;
        for (int s1 = lo1; s1 < (n > 1 ? hi1 : lo1 + 1); s1++) {
          if (n > 1) *men[1] = s1;
          p.ep = 127;
          visit();
          // The same placement just after a double step, where one is possible.
          if (tbref::HasEp(m, slot)) {
            for (int i = 0; i < n; i++) {
              bool pushed_side_white = slot == 1;
              bool is_white = i < int(m.w.size());
              if (types[size_t(i)] != 1 || is_white != pushed_side_white) continue;
              int s = *men[size_t(i)];
              if (slot == 0 && (s >> 3) == 4) p.ep = s + 8, visit();
              if (slot == 1 && (s >> 3) == 3) p.ep = s - 8, visit();
            }
          }
        }
      }
    }
  }
  if (failure.empty() && max + 1 != size)
    failure = std::string(d.name) + " slot " + std::to_string(slot) + ": largest index " + std::to_string(max) +
              " for size " + std::to_string(size);
  if (failure.empty() && count == 0) failure = std::string(d.name) + ": no position";
  return failure;
}

TEST(TbIndexLong, EveryPositionOfTheThreeAndFourManTables) {
  Ready();
  std::vector<std::string> failures = ForSides(SidesOf(1, 35), ExhaustSide);
  for (const std::string &f : failures) ADD_FAILURE() << f;
}

// The men of a side that a formula's slowest digit numbers as its group.
std::vector<size_t> GroupMen(const Material &m, int slot, const std::string &normal) {
  std::vector<size_t> group;  // indices into white men then black men
  size_t open = normal.find('[');
  std::string first = normal.substr(normal.find(' ') + 1, 2);
  if (first[0] != 'G') return group;
  std::string sel = normal.substr(open + 1, normal.find(']') - open - 1);
  bool white = sel[0] == 'W';
  const std::vector<int> &types = white ? m.w : m.b;
  for (size_t i = 0; i < types.size(); i++)
    if (sel.size() == 1 || (sel[1] == 'p' && types[i] == 1)) group.push_back(white ? i : m.w.size() + i);
  (void)slot;
  return group;
}

// Calls place(squares) for every placement of the given men on distinct
// free squares, like men of a side in increasing order only.
template <class Place>
void Placements(const Material &m, const std::vector<size_t> &chosen, u64 taken, Place place) {
  std::vector<int> squares(chosen.size());
  auto type = [&](size_t man) { return man < m.w.size() ? m.w[man] : m.b[man - m.w.size()]; };
  std::function<void(size_t, u64)> step = [&](size_t i, u64 used) {
    if (i == chosen.size()) {
      place(squares);
      return;
    }
    int t = type(chosen[i]);
    int lo = t == 1 ? 8 : 0, hi = t == 1 ? 56 : 64;
    if (i > 0 && type(chosen[i - 1]) == t && (chosen[i - 1] < m.w.size()) == (chosen[i] < m.w.size()))
      lo = std::max(lo, squares[i - 1] + 1);
    for (int s = lo; s < hi; s++) {
      if (used >> s & 1) continue;
      squares[i] = s;
      step(i + 1, used | u64(1) << s);
    }
  };
  step(0, taken);
}

void SetMan(const Material &m, Position *p, size_t man, int square) {
  if (man < m.w.size()) {
    p->w[man] = square;
  } else {
    p->b[man - m.w.size()] = square;
  }
}

// The largest index of a side over legal positions with its kings on the
// last king pair of the slowest digit's frame: the group placements from
// the highest group number down, each with every completion, until one is
// legal; for sides with an e.p. region every e.p. position of the last pair.
std::string LastKingPairs(Side side) {
  const TablebaseDescriptor &d = tablebase_descriptors[side.table];
  Material m = tbref::ParseMaterial(d.name);
  int slot = side.slot;
  tbref::Formula row = tbref::Row(m, slot);
  Position p;
  p.w.assign(m.w.size(), 0), p.b.assign(m.b.size(), 0);
  size_t total_men = m.w.size() + m.b.size();
  auto kings = [&](int stm, int other) {
    (slot == 0 ? p.wk : p.bk) = stm;
    (slot == 0 ? p.bk : p.wk) = other;
  };
  u64 best = 0;
  bool found = false;
  if (!row.ep.empty()) {
    kings(59, 63);  // d8 and h8: the last pair of the mirrored frame
    std::vector<size_t> all;
    for (size_t i = 0; i < total_men; i++) all.push_back(i);
    // Pushed pawn and capturer first, the rest over every free square.
    for (int file = 0; file < 8; file++) {
      int e = slot == 0 ? 40 + file : 16 + file, pushed = slot == 0 ? e - 8 : e + 8;
      for (int beside : {pushed - 1, pushed + 1}) {
        if ((beside >> 3) != (pushed >> 3)) continue;
        size_t pushed_man = 0, capturer = 0;
        const std::vector<int> &ptypes = slot == 0 ? m.b : m.w, &ctypes = slot == 0 ? m.w : m.b;
        size_t poff = slot == 0 ? m.w.size() : 0, coff = slot == 0 ? 0 : m.w.size();
        while (ptypes[pushed_man] != 1) pushed_man++;
        while (ctypes[capturer] != 1) capturer++;
        pushed_man += poff, capturer += coff;
        std::vector<size_t> rest;
        for (size_t i : all)
          if (i != pushed_man && i != capturer) rest.push_back(i);
        u64 taken = u64(1) << p.wk | u64(1) << p.bk | u64(1) << pushed | u64(1) << beside;
        SetMan(m, &p, pushed_man, pushed);
        SetMan(m, &p, capturer, beside);
        p.ep = e;
        Placements(m, rest, taken, [&](const std::vector<int> &sq) {
          for (size_t i = 0; i < rest.size(); i++) SetMan(m, &p, rest[i], sq[i]);
          if (!tbref::Legal(m, slot, p)) return;
          best = std::max(best, Index(d, m, slot, p)), found = true;
        });
      }
    }
  } else {
    char frame = row.normal[0];
    if (frame == '4') {
      kings(27, 63);  // d4 and h8
    } else if (frame == 'm') {
      kings(59, 63);
    } else {
      kings(3, 7);  // d1 and h1: d8 and h8 on the flipped board
    }
    p.ep = 127;
    std::vector<size_t> group = GroupMen(m, slot, row.normal), rest;
    for (size_t i = 0; i < total_men; i++)
      if (std::find(group.begin(), group.end(), i) == group.end()) rest.push_back(i);
    u64 kings_taken = u64(1) << p.wk | u64(1) << p.bk;
    // The appended digits' range, to read the group number off an index.
    tbref::Evaluation ev = tbref::Evaluator(m, slot, p).Run(row.normal, 0);
    u64 appended_range = group.empty() ? ev.range : ev.range / ev.first_range;
    std::vector<std::pair<u64, std::vector<int>>> placements;
    Placements(m, group, kings_taken, [&](const std::vector<int> &sq) {
      u64 taken = kings_taken;
      for (size_t i = 0; i < group.size(); i++) SetMan(m, &p, group[i], sq[i]), taken |= u64(1) << sq[i];
      int s = 8;
      for (size_t i : rest) {
        while (taken >> s & 1) s++;
        SetMan(m, &p, i, s), taken |= u64(1) << s;
      }
      placements.push_back({Index(d, m, slot, p) / appended_range, sq});
    });
    std::sort(placements.begin(), placements.end(), [](auto &x, auto &y) { return x.first > y.first; });
    for (auto &[g, sq] : placements) {
      u64 taken = kings_taken;
      for (size_t i = 0; i < group.size(); i++) SetMan(m, &p, group[i], sq[i]), taken |= u64(1) << sq[i];
      Placements(m, rest, taken, [&](const std::vector<int> &rsq) {
        for (size_t i = 0; i < rest.size(); i++) SetMan(m, &p, rest[i], rsq[i]);
        if (!tbref::Legal(m, slot, p)) return;
        best = std::max(best, Index(d, m, slot, p)), found = true;
      });
      if (found) break;
    }
  }
  if (!found) return std::string(d.name) + ": no legal position on the last king pair";
  if (best + 1 != u64(d.size[slot]))
    return std::string(d.name) + " slot " + std::to_string(slot) + ": largest index " + std::to_string(best) +
           " for size " + std::to_string(d.size[slot]);
  return "";
}

TEST(TbIndexLong, LargestIndexOfEveryFiveAndSixManSide) {
  Ready();
  std::vector<Side> sides;
  for (Side s : SidesOf(36, tablebase_count)) {
    // Slot 1 of a symmetric table with pawns is slot 0 with the colours
    // exchanged, a bijection checked elsewhere.
    if (s.slot == 1 && tbref::SwappedSlot(tbref::ParseMaterial(tablebase_descriptors[s.table].name))) continue;
    sides.push_back(s);
  }
  std::vector<std::string> failures = ForSides(sides, LastKingPairs);
  for (const std::string &f : failures) ADD_FAILURE() << f;
}

// Complete slices: random kings and men, then two of the men over every
// pair of squares; within a slice equal indices come only from images.
std::string Slices(Side side) {
  const TablebaseDescriptor &d = tablebase_descriptors[side.table];
  Material m = tbref::ParseMaterial(d.name);
  int slot = side.slot;
  bool pawns = HasPawns(m);
  u64 rng = 0x2545F4914F6CDD1DULL * u64(side.table * 2 + slot + 1);
  size_t total_men = m.w.size() + m.b.size();
  for (int slice = 0; slice < 6; slice++) {
    Position base;
    if (!tbref::RandomPosition(m, slot, &rng, slice % 3 == 2, &base)) continue;
    size_t a = NextTestRandom(&rng) % total_men, b = NextTestRandom(&rng) % total_men;
    if (a == b) b = (a + 1) % total_men;
    std::unordered_map<u64, u64> owner;
    Position p = base;
    for (int sa = 0; sa < 64; sa++) {
      for (int sb = 0; sb < 64; sb++) {
        SetMan(m, &p, a, sa), SetMan(m, &p, b, sb);
        if (!tbref::Legal(m, slot, p)) continue;
        u64 idx = Index(d, m, slot, p);
        if (idx >= u64(d.size[slot])) return std::string(d.name) + ": index beyond size";
        u64 key = CanonicalKey(m, p, pawns);
        auto [it, fresh] = owner.emplace(idx, key);
        if (!fresh && it->second != key)
          return std::string(d.name) + " slot " + std::to_string(slot) + ": two positions share " +
                 std::to_string(idx);
      }
    }
  }
  return "";
}

TEST(TbIndexLong, CompleteSlicesOfEveryFiveAndSixManSide) {
  Ready();
  std::vector<std::string> failures = ForSides(SidesOf(36, tablebase_count), Slices);
  for (const std::string &f : failures) ADD_FAILURE() << f;
}

}  // namespace
