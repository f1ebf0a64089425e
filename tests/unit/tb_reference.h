// A slow second numbering of tablebase positions for the tests: every family
// and slot is one formula text read by generic code, with its own geometry,
// king-pair numbering and group offsets. Also legal-position generation.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>
#include "tablebases/tb_descriptors.h"
#include "tablebases/tb_enumeration.h"
#include "tests/unit/test_support.h"

namespace tbref {

typedef uint64_t u64;

inline int F(int s) { return s & 7; }
inline int R(int s) { return s >> 3; }
inline bool Adjacent(int a, int b) { return a != b && std::abs(F(a) - F(b)) <= 1 && std::abs(R(a) - R(b)) <= 1; }
inline u64 Binomial(u64 n, int k) {
  u64 r = 1;
  for (int i = 0; i < k; i++) r = r * (n - i) / (i + 1);
  return k == 0 ? 1 : (n < u64(k) ? 0 : r);
}

// Men of a table: types 1 pawn .. 5 queen, strongest first.
struct Material {
  std::string name;
  std::vector<int> w, b;
};
inline Material ParseMaterial(const std::string &name) {
  Material m{name, {}, {}};
  size_t second = name.find('k', 1);
  auto type = [](char c) { return std::string("pnbrq").find(c) + 1; };
  for (size_t i = 1; i < second; i++) m.w.push_back(int(type(name[i])));
  for (size_t i = second + 1; i < name.size(); i++) m.b.push_back(int(type(name[i])));
  return m;
}

// A position in board squares: men in the table's order, e.p. square or 127.
struct Position {
  int wk = 0, bk = 0;
  std::vector<int> w, b;
  int ep = 127;
  int invert = 0;
};

// ---- Geometry of its own.

// Type 0: pawn without contact rule; 1: pawn moving up; 2-5 N B R Q.
inline bool Allowed(int t, int k, int s) {
  if (s == k) return false;
  int df = std::abs(F(s) - F(k)), dr = R(s) - R(k);
  if (t <= 1 && (R(s) == 0 || R(s) == 7)) return false;
  if (t == 1) return !((F(s) > 0 && s + 7 == k) || (F(s) < 7 && s + 9 == k));
  if (t == 2) return !(df * df + dr * dr == 5);
  if (t == 3) return !(df == 1 && std::abs(dr) == 1);
  if (t == 4) return !(df + std::abs(dr) == 1);
  if (t == 5) return !Adjacent(s, k);
  return true;
}
inline int RankAmongAllowed(int t, int k, int s) {
  int n = 0;
  for (int x = 0; x < s; x++) n += Allowed(t, k, x);
  return n;
}
inline int AllowedCount(int t, int k) { return RankAmongAllowed(t, k, 64); }

// King pair numbers by counting the valid cells before.
inline bool ValidPair(bool pawnless, int a, int b) {
  if (a == b || Adjacent(a, b)) return false;
  if (F(a) > 3) return false;
  if (pawnless && (R(a) > F(a) || (R(a) == F(a) && F(b) < R(b)))) return false;
  return true;
}
inline const std::vector<int> &PairNumbers(bool pawnless) {
  static std::vector<int> tables[2];
  std::vector<int> &t = tables[pawnless];
  if (t.empty()) {
    t.assign(4096, -1);
    int n = 0;
    for (int cell = 0; cell < 4096; cell++)
      if (ValidPair(pawnless, cell / 64, cell % 64)) t[cell] = n++;
  }
  return t;
}
inline int PairNumber(bool pawnless, int a, int b) { return PairNumbers(pawnless)[a * 64 + b]; }

// ---- Groups: classes of like men; with one like class and one single the
// single is the fast digit, otherwise the lowest type.
struct GroupClass {
  int type;
  std::vector<int> squares;
};
inline std::vector<GroupClass> Classes(std::vector<std::pair<int, int>> men) {  // (type, square)
  std::sort(men.begin(), men.end(), [](auto x, auto y) { return x.first > y.first; });
  std::vector<GroupClass> c;
  for (auto [t, s] : men) {
    if (c.empty() || c.back().type != t) c.push_back({t, {}});
    c.back().squares.push_back(s);
  }
  // slowest first
  if (c.size() == 2 && (c[0].squares.size() > 1) != (c[1].squares.size() > 1) && c[0].squares.size() == 1)
    std::swap(c[0], c[1]);
  return c;
}
inline u64 ClassRange(int t, int n, int r, int o) {
  int cnt = AllowedCount(t, r) - (Allowed(t, r, o) ? 1 : 0);
  return Binomial(u64(cnt), n);
}
inline u64 GroupValuesPerPair(const std::vector<GroupClass> &c, int r, int o) {
  u64 v = 1;
  for (auto &g : c) v *= ClassRange(g.type, int(g.squares.size()), r, o);
  return v;
}
// Offsets of a group by king pair: key "types/kind".
inline const std::vector<u64> &GroupOffsets(const std::vector<GroupClass> &c, bool pawnless) {
  // The long tests number sides on several threads at once.
  static std::mutex cache_lock;
  std::lock_guard<std::mutex> hold(cache_lock);
  static std::map<std::string, std::vector<u64>> cache;
  std::string key = pawnless ? "462:" : "1806:";
  for (auto &g : c) key += std::to_string(g.type) + "x" + std::to_string(g.squares.size()) + ",";
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  std::vector<u64> off;
  u64 sum = 0;
  for (int cell = 0; cell < 4096; cell++) {
    if (!ValidPair(pawnless, cell / 64, cell % 64)) continue;
    off.push_back(sum);
    sum += GroupValuesPerPair(c, cell % 64, cell / 64);
  }
  off.push_back(sum);  // the total last
  return cache[key] = off;
}
inline u64 GroupNumber(const std::vector<GroupClass> &c, int r, int o) {
  u64 n = 0;
  for (auto &g : c) {
    std::vector<int> ranks;
    for (int s : g.squares) ranks.push_back(RankAmongAllowed(g.type, r, s) - (Allowed(g.type, r, o) && o < s));
    std::sort(ranks.begin(), ranks.end());
    u64 v = 0;
    for (size_t i = 0; i < ranks.size(); i++) v += Binomial(u64(ranks[i]), int(i) + 1);
    n = n * ClassRange(g.type, int(g.squares.size()), r, o) + v;
  }
  return n;
}

// ---- Formula texts. Pattern: each side's men as letters, pawns p, pieces
// x, y, z by strength within the side: "xp/p", "xyy/x", "pp/".
inline std::string SidePattern(const std::vector<int> &men) {
  std::string s;
  std::vector<int> kinds;
  for (int t : men) {
    if (t == 1) {
      s += 'p';
      continue;
    }
    if (std::find(kinds.begin(), kinds.end(), t) == kinds.end()) kinds.push_back(t);
    s += char('x' + (std::find(kinds.begin(), kinds.end(), t) - kinds.begin()));
  }
  return s;
}

struct Formula {
  std::string normal, ep;
};

// Rows: frame ("462", "m" mirrored, "f" group flipped), then digits from
// the slowest: G[men] group, Gp[men] group of type-p pawns, K king pair,
// Km king pair mirrored, A[men|set] pieces, P[men|set] pawns, C e.p. code,
// N the normal range as an offset.
inline Formula Row(const Material &m, int slot) {
  std::string pat = SidePattern(m.w) + "/" + SidePattern(m.b);
  static const std::map<std::string, Formula> rows0 = {
      // men against a bare king
      {"x/", {"462 G[W]", ""}}, {"xx/", {"462 G[W]", ""}}, {"xy/", {"462 G[W]", ""}}, {"xxx/", {"462 G[W]", ""}},
      {"xxy/", {"462 G[W]", ""}}, {"xyy/", {"462 G[W]", ""}}, {"xyz/", {"462 G[W]", ""}},
      {"p/", {"m G[W]", ""}}, {"pp/", {"m G[W]", ""}}, {"ppp/", {"m G[W]", ""}}, {"xp/", {"m G[W]", ""}},
      {"xpp/", {"m G[W]", ""}}, {"xxp/", {"m G[W]", ""}}, {"xyp/", {"m G[W]", ""}},
      // one against one
      {"p/p", {"m G[W] P[B|Wp]", "N Km C"}}, {"x/p", {"m G[W] P[B|]", ""}}, {"x/x", {"462 G[W] A[B|WK BK W]", ""}},
      // two against one
      {"pp/p", {"m G[W] P[B|Wp]", "N Km P[Wp\\q|q e-8 e e+8] C"}},
      {"xp/p", {"m G[W] P[B|Wp]", "N G[Wx] C"}},
      {"xx/p", {"m G[W] P[B|]", ""}}, {"xy/p", {"m G[W] P[B|]", ""}},
      {"pp/x", {"m G[W] A[B|WK BK W]", ""}}, {"xp/x", {"m G[W] A[B|WK BK W]", ""}},
      {"xx/x", {"462 G[W] A[B|WK BK W]", ""}}, {"xy/x", {"462 G[W] A[B|WK BK W]", ""}},
      // two against two without pawns
      {"xx/xx", {"462 G[W] A[B|WK BK W]", ""}}, {"xy/xx", {"462 G[W] A[B|WK BK W]", ""}},
      {"xx/xy", {"462 G[W] A[B1|WK BK W] A[B2|WK BK W B1]", ""}},
      {"xy/xy", {"462 G[W] A[B1|WK BK W] A[B2|WK BK W B1]", ""}},
      // two against two with pawns
      {"pp/pp", {"m G[W] P[B|Wp]", "N Km P[Bp\\u|e-8 e e+8 Wp] P[Wp\\q|q e-8 e e+8] C"}},
      {"xp/pp", {"m G[W] P[B|Wp]", "N G[Wx] P[Bp\\u|e-8 q e e+8] C"}},
      {"xp/xp", {"m G[W] P[Bp|Wp] A[Bx|WK BK W Bp]", "N G[Wx] A[Bx|WK Wx q BK e-8 e e+8] C"}},
      {"xx/pp", {"m G[W] P[B|]", ""}}, {"xy/pp", {"m G[W] P[B|]", ""}},
      {"xx/xp", {"m G[W] P[Bp|] A[Bx|WK BK W Bp]", ""}}, {"xy/xp", {"m G[W] P[Bp|] A[Bx|WK BK W Bp]", ""}},
      {"xp/xx", {"m G[W] A[B|WK BK W]", ""}}, {"xp/xy", {"m G[W] A[B2|WK BK W] A[B1|WK BK W B2]", ""}},
      // three against one without pawns
      {"xxx/x", {"462 G[W] A[B|WK BK W]", ""}}, {"xxy/x", {"462 G[W] A[B|WK BK W]", ""}},
      {"xyy/x", {"462 G[W] A[B|WK BK W]", ""}}, {"xyz/x", {"462 G[W] A[B|WK BK W]", ""}},
      // three against a pawn
      {"ppp/p", {"m G[W] P[B|Wp]", "N Km P[Wp\\q|q e-8 e e+8] C"}},
      {"xpp/p", {"m G[W] P[B|Wp]", "N G[Wx] P[Wp\\q|q e-8 e e+8] C"}},
      {"xxp/p", {"m G[W] P[B|Wp]", "N G[Wx] C"}}, {"xyp/p", {"m G[W] P[B|Wp]", "N G[Wx] C"}},
      {"xxx/p", {"m G[W] P[B|]", ""}}, {"xxy/p", {"m G[W] P[B|]", ""}}, {"xyy/p", {"m G[W] P[B|]", ""}},
      {"xyz/p", {"m G[W] P[B|]", ""}},
      // three with pawns against a piece
      {"ppp/x", {"m G[W] A[B|WK BK W]", ""}}, {"xpp/x", {"m G[W] A[B|WK BK W]", ""}},
      {"xxp/x", {"m G[W] A[B|WK BK W]", ""}}, {"xyp/x", {"m G[W] A[B|WK BK W]", ""}},
  };
  static const std::map<std::string, Formula> rows1 = {
      {"x/", {"462 K A[W1|WK BK]", ""}}, {"xx/", {"462 K A[W|WK BK]", ""}},
      {"xy/", {"462 K A[W1|WK BK] A[W2|WK BK W1]", ""}}, {"xxx/", {"462 K A[W|WK BK]", ""}},
      {"xxy/", {"462 K A[W1 W2|WK BK W3] A[W3|WK BK]", ""}}, {"xyy/", {"462 K A[W1|WK BK] A[W2 W3|WK BK W1]", ""}},
      {"xyz/", {"462 K A[W1|WK BK] A[W2|WK BK W1] A[W3|WK BK W1 W2]", ""}},
      {"p/", {"f Gp[Wp]", ""}}, {"pp/", {"f Gp[Wp]", ""}}, {"ppp/", {"f Gp[Wp]", ""}},
      {"xp/", {"f Gp[Wp] A[Wx|WK BK Wp]", ""}}, {"xpp/", {"f Gp[Wp] A[Wx|WK BK Wp]", ""}},
      {"xxp/", {"f Gp[Wp] A[Wx|WK BK Wp]", ""}}, {"xyp/", {"f Gp[Wp] A[W1|WK BK Wp] A[W2|WK BK Wp W1]", ""}},
      {"p/p", {"f G[B] P[W|Bp]", "N Km C"}}, {"x/p", {"f G[B] A[W|WK BK B]", ""}},
      {"x/x", {"462 G[B] A[W|WK BK B]", ""}},
      {"pp/p", {"f G[B] P[W|Bp]", "N Km P[Wp\\u|e+8 q e e-8] C"}}, {"pp/x", {"m G[B] P[W|]", ""}},
      {"xp/p", {"f G[B] A[Wx|WK BK B Wp] P[Wp|Bp]", "N Km A[Wx|WK BK e+8 q e e-8] C"}},
      {"xp/x", {"m G[B] A[Wx|WK BK B Wp] P[Wp|]", ""}},
      {"xx/p", {"f G[B] A[W|WK BK B]", ""}}, {"xx/x", {"462 G[B] A[W|WK BK B]", ""}},
      {"xy/p", {"f G[B] A[W1|WK BK B] A[W2|WK BK B W1]", ""}},
      {"xy/x", {"462 G[B] A[W1|WK BK B] A[W2|WK BK B W1]", ""}},
      {"xx/xx", {"462 G[B] A[W|WK BK B]", ""}}, {"xx/xy", {"462 G[B] A[W|WK BK B]", ""}},
      {"xy/xx", {"462 G[B] A[W1|WK BK B] A[W2|WK BK B W1]", ""}},
      {"xy/xy", {"462 G[B] A[W1|WK BK B] A[W2|WK BK B W1]", ""}},
      {"xp/pp", {"f G[B] P[Wp|Bp] A[Wx|WK BK B Wp]", "N Km A[Wx|WK BK e+8 Bp e e-8] P[Bp\\q|q e e-8 e+8] C"}},
      {"xp/xp", {"f G[B] P[Wp|Bp] A[Wx|WK BK B Wp]", "N G[Bx] A[Wx|WK BK Bx q e+8 e e-8] C"}},
      {"xx/pp", {"f G[B] A[W|WK BK B]", ""}}, {"xx/xp", {"f G[B] A[W|WK BK B]", ""}},
      {"xp/xx", {"m G[B] P[Wp|] A[Wx|WK BK B Wp]", ""}}, {"xy/pp", {"f G[B] A[W2|WK BK B] A[W1|WK BK B W2]", ""}},
      {"xy/xp", {"f G[B] A[W2|WK BK B] A[W1|WK BK B W2]", ""}},
      {"xp/xy", {"m G[B] P[Wp|] A[Wx|WK BK B Wp]", ""}},
      {"xxx/x", {"462 G[B] A[W|WK BK B]", ""}}, {"xxy/x", {"462 G[B] A[W1 W2|WK BK B W3] A[W3|WK BK B]", ""}},
      {"xyy/x", {"462 G[B] A[W1|WK BK B] A[W2 W3|WK BK B W1]", ""}},
      {"xyz/x", {"462 G[B] A[W1|WK BK B] A[W2|WK BK B W1] A[W3|WK BK B W1 W2]", ""}},
      {"ppp/p", {"f G[B] P[W|Bp]", "N Km P[Wp\\u|e+8 B e e-8] C"}},
      {"xpp/p", {"f G[B] A[Wx|WK BK B Wp] P[Wp|Bp]", "N Km A[Wx|WK BK B Wp e e-8] P[Wp\\u|e+8 B e e-8] C"}},
      {"xxp/p", {"f G[B] A[Wx|WK BK B Wp] P[Wp|Bp]", "N Km A[Wx|WK BK B Wp e e-8] C"}},
      {"xyp/p", {"f G[B] A[W1|WK BK B Wp] A[W2|WK BK B Wp W1] P[Wp|Bp]",
                 "N Km A[W1|WK BK B Wp e e-8] A[W2|WK BK B Wp e e-8 W1] C"}},
      {"xxx/p", {"f G[B] A[W|WK BK B]", ""}}, {"xyy/p", {"f G[B] A[W1|WK BK B] A[W2 W3|WK BK B W1]", ""}},
      {"xxy/p", {"f G[B] A[W1 W2|WK BK B] A[W3|WK BK B W1 W2]", ""}},
      {"xyz/p", {"f G[B] A[W1|WK BK B] A[W2|WK BK B W1] A[W3|WK BK B W1 W2]", ""}},
      {"ppp/x", {"m G[B] P[W|]", ""}}, {"xpp/x", {"m G[B] A[Wx|WK BK B Wp] P[Wp|]", ""}},
      {"xxp/x", {"m G[B] A[Wx|WK BK B Wp] P[Wp|]", ""}},
      {"xyp/x", {"m G[B] A[W1|WK BK B Wp] A[W2|WK BK B Wp W1] P[Wp|]", ""}},
  };
  const auto &rows = slot == 0 ? rows0 : rows1;
  auto it = rows.find(pat);
  return it == rows.end() ? Formula{"?" + pat, ""} : it->second;
}

// A table with pawns and the same men on both sides numbers Black to move
// through White to move with the colours exchanged.
inline bool SwappedSlot(const Material &m) {
  return m.w == m.b && m.w.size() == 2 && m.w.back() == 1;
}

// ---- Evaluation of a formula for one position.
struct Frame {
  int wk, bk, ep;
  std::vector<int> w, b;
};

struct Evaluation {
  u64 index = 0;
  u64 range = 1;        // of the formula's digits
  u64 first_range = 0;  // of its slowest digit
  bool ok = true;
};

class Evaluator {
 public:
  Evaluator(const Material &m, int slot, const Position &p) : m_(m), slot_(slot), p_(p) {}

  // Men and squares named by a selector, in frame f.
  std::vector<int> Select(const std::string &sel, const Frame &f, std::vector<int> *types = nullptr) const {
    std::string base = sel, except;
    size_t cut = sel.find('\\');
    if (cut != std::string::npos) base = sel.substr(0, cut), except = sel.substr(cut + 1);
    std::vector<int> out;
    auto add = [&](int s, int t) {
      if (!except.empty() && s == Role(except, f)) return;
      out.push_back(s);
      if (types) types->push_back(t);
    };
    if (base == "WK") return {f.wk};
    if (base == "BK") return {f.bk};
    if (base == "e") return {f.ep};
    if (base == "e-8") return {f.ep - 8};
    if (base == "e+8") return {f.ep + 8};
    if (base == "q" || base == "u") return {Role(base, f)};
    bool white = base[0] == 'W';
    const std::vector<int> &sq = white ? f.w : f.b;
    const std::vector<int> &ty = white ? m_.w : m_.b;
    for (size_t i = 0; i < sq.size(); i++) {
      if (base.size() == 1 || (base[1] == 'p' && ty[i] == 1) || (base[1] == 'x' && ty[i] != 1) ||
          (isdigit(base[1]) && int(i) == base[1] - '1'))
        add(sq[i], ty[i]);
    }
    return out;
  }

  // The capturer q and the pawn u that has just advanced, in the mirrored frame.
  int Role(const std::string &role, const Frame &f) const {
    const std::vector<int> &mover = slot_ == 0 ? f.w : f.b, &other = slot_ == 0 ? f.b : f.w;
    const std::vector<int> &mover_t = slot_ == 0 ? m_.w : m_.b, &other_t = slot_ == 0 ? m_.b : m_.w;
    if (role == "u") {
      int pushed = slot_ == 0 ? f.ep - 8 : f.ep + 8;
      for (size_t i = 0; i < other.size(); i++)
        if (other_t[i] == 1 && other[i] == pushed) return pushed;
      return -1;
    }
    std::vector<int> pawns;
    for (size_t i = 0; i < mover.size(); i++)
      if (mover_t[i] == 1) pawns.push_back(mover[i]);
    std::sort(pawns.begin(), pawns.end());
    for (int q : pawns) {
      bool beside = slot_ == 0 ? ((q + 7 == f.ep && F(q) > 0) || (q + 9 == f.ep && F(q) < 7))
                               : ((q - 9 == f.ep && F(q) > 0) || (q - 7 == f.ep && F(q) < 7));
      if (beside) return q;
    }
    return pawns.empty() ? -1 : pawns.back();
  }

  // Words of a formula; blanks inside brackets belong to the word.
  static std::vector<std::string> Words(const std::string &text) {
    std::vector<std::string> words(1);
    int depth = 0;
    for (char c : text) {
      depth += (c == '[') - (c == ']');
      if (c == ' ' && depth == 0) {
        words.push_back("");
      } else {
        words.back() += c;
      }
    }
    return words;
  }

  Evaluation Run(const std::string &text, u64 offset) const {
    std::vector<std::string> words = Words(text);
    std::string frame = words[0];
    bool pawnless = frame == "462";
    Frame mirrored = MakeFrame(pawnless, false), group = MakeFrame(pawnless, frame == "f");
    Evaluation ev;
    ev.index = 0;
    for (size_t w = 1; w < words.size(); w++) {
      const std::string &tok = words[w];
      u64 value = 0, range = 1;
      if (tok == "N") {
        continue;
      } else if (tok == "K" || tok == "Km") {
        const Frame &f = tok == "K" ? group : mirrored;
        int a = slot_ == 0 ? f.wk : f.bk, o = slot_ == 0 ? f.bk : f.wk;
        int n = PairNumber(pawnless, a, o);
        if (n < 0) ev.ok = false;
        value = u64(n), range = pawnless ? 462 : 1806;
      } else if (tok == "C") {
        int q = Role("q", mirrored), e = mirrored.ep;
        bool first_digit = slot_ == 0 ? e == q + 7 : q == e + 9;
        value = u64(first_digit ? F(q) - 1 : F(q) + 7), range = 14;
      } else if (tok[0] == 'G') {
        bool type_p = tok[1] == 'p';
        std::string sel = tok.substr(type_p ? 3 : 2, tok.size() - (type_p ? 4 : 3));
        const Frame &f = text[0] == 'N' ? mirrored : group;
        std::vector<int> types;
        std::vector<int> sq = Select(sel, f, &types);
        std::vector<std::pair<int, int>> men;
        for (size_t i = 0; i < sq.size(); i++) men.push_back({type_p ? 0 : types[i], sq[i]});
        auto c = Classes(men);
        int a = slot_ == 0 ? f.wk : f.bk, o = slot_ == 0 ? f.bk : f.wk;
        int kp = PairNumber(pawnless, a, o);
        if (kp < 0) {
          ev.ok = false;
          kp = 0;
        }
        const std::vector<u64> &off = GroupOffsets(c, pawnless);
        value = off[size_t(kp)] + GroupNumber(c, o, a), range = off.back();
      } else {
        bool pawn = tok[0] == 'P';
        size_t bar = tok.find('|');
        // Men and set members are separated by blanks inside the brackets.
        auto gather = [&](const std::string &list) {
          std::vector<int> out;
          std::istringstream items(list);
          std::string item;
          while (items >> item)
            for (int s : Select(item, mirrored)) out.push_back(s);
          return out;
        };
        std::vector<int> men = gather(tok.substr(2, bar - 2));
        std::vector<int> set = gather(tok.substr(bar + 1, tok.size() - bar - 2));
        std::vector<int> v;
        for (int s : men) {
          int below = 0;
          for (int t : set) below += t < s;
          v.push_back(s - (pawn ? 8 : 0) - below);
        }
        std::sort(v.begin(), v.end());
        for (size_t i = 0; i < v.size(); i++) value += Binomial(u64(v[i]), int(i) + 1);
        range = Binomial(u64((pawn ? 48 : 64) - int(set.size())), int(men.size()));
      }
      ev.index = ev.index * range + value;
      ev.range *= range;
      if (!ev.first_range) ev.first_range = range;
    }
    ev.index += offset;
    return ev;
  }

  Frame MakeFrame(bool pawnless, bool flipped) const {
    int a = slot_ == 0 ? p_.wk : p_.bk, o = slot_ == 0 ? p_.bk : p_.wk;
    auto map = [&](int s) {
      if (s < 0 || s > 63) return s;
      if (pawnless) {
        int x = F(s), y = R(s);
        if (F(a) > 3) x = 7 - x;
        if (R(a) > 3) y = 7 - y;
        return y * 8 + x;
      }
      int x = F(s), y = R(s);
      if (F(a) > 3) x = 7 - x;
      if (p_.invert) y = 7 - y;
      if (flipped) y = 7 - y;
      return y * 8 + x;
    };
    Frame f{map(p_.wk), map(p_.bk), p_.ep == 127 ? 127 : map(p_.ep), {}, {}};
    for (int s : p_.w) f.w.push_back(map(s));
    for (int s : p_.b) f.b.push_back(map(s));
    if (pawnless) {
      int fa = map(a), fo = map(o);
      bool keep = (F(fa) <= 3 && R(fa) <= F(fa)) && (F(fa) != R(fa) || F(fo) >= R(fo));
      if (!keep) {
        auto t = [](int s) { return F(s) * 8 + R(s); };
        f.wk = t(f.wk), f.bk = t(f.bk);
        for (int &s : f.w) s = t(s);
        for (int &s : f.b) s = t(s);
      }
    }
    (void)o;
    return f;
  }

  Evaluation Index() const {
    if (slot_ == 1 && SwappedSlot(m_)) {
      Position q;
      q.wk = p_.bk, q.bk = p_.wk, q.w = p_.b, q.b = p_.w, q.ep = p_.ep, q.invert = 1 - p_.invert;
      return Evaluator(m_, 0, q).Index();
    }
    Formula row = Row(m_, slot_);
    Evaluation normal = Run(row.normal, 0);
    if (p_.ep == 127 || row.ep.empty()) return normal;
    return Run(row.ep, normal.range);
  }

 private:
  const Material &m_;
  int slot_;
  const Position &p_;
};

inline u64 ReferenceIndex(const Material &m, int slot, const Position &p) { return Evaluator(m, slot, p).Index().index; }

// The full index space of a side: the normal range plus the e.p. region.
// The ranges do not depend on the squares; a generated position gives them.
inline bool RandomPosition(const Material &m, int slot, u64 *rng, bool want_ep, Position *out);
inline bool HasEp(const Material &m, int slot);
inline u64 ReferenceSpace(const Material &m, int slot) {
  if (slot == 1 && SwappedSlot(m)) return ReferenceSpace(m, 0);
  Formula row = Row(m, slot);
  u64 rng = 99;
  Position p;
  RandomPosition(m, slot, &rng, false, &p);
  u64 normal = Evaluator(m, slot, p).Run(row.normal, 0).range;
  if (row.ep.empty()) return normal;
  RandomPosition(m, slot, &rng, true, &p);
  return normal + Evaluator(m, slot, p).Run(row.ep, 0).range;
}

}  // namespace tbref

namespace tbref {

// ---- Legal positions, in the table's own view (its first side moves up).
inline bool Attacks(int type, bool white, int from, int to, u64 occupied) {
  int df = F(to) - F(from), dr = R(to) - R(from);
  switch (type) {
    case 1:
      return std::abs(df) == 1 && dr == (white ? 1 : -1);
    case 2:
      return df * df + dr * dr == 5;
    case 6:
      return Adjacent(from, to);
    default:
      break;
  }
  bool diagonal = std::abs(df) == std::abs(dr) && df != 0;
  bool straight = (df == 0) != (dr == 0);
  if (!((type == 3 && diagonal) || (type == 4 && straight) || (type == 5 && (diagonal || straight)))) return false;
  int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
  for (int s = from + sr * 8 + sf; s != to; s += sr * 8 + sf)
    if (occupied >> s & 1) return false;
  return true;
}

// Distinct squares, pawns on ranks 2-7, kings apart, the side not to move
// not in check, and for an e.p. square the pawn that advanced with both
// squares it crossed empty and a capturer beside it.
inline bool Legal(const Material &m, int slot, const Position &p) {
  u64 occupied = 0;
  int all[8], n = 0;
  all[n++] = p.wk, all[n++] = p.bk;
  for (int s : p.w) all[n++] = s;
  for (int s : p.b) all[n++] = s;
  for (int i = 0; i < n; i++) {
    int s = all[i];
    if (s < 0 || s > 63 || (occupied >> s & 1)) return false;
    occupied |= u64(1) << s;
  }
  for (size_t i = 0; i < p.w.size(); i++)
    if (m.w[i] == 1 && (R(p.w[i]) == 0 || R(p.w[i]) == 7)) return false;
  for (size_t i = 0; i < p.b.size(); i++)
    if (m.b[i] == 1 && (R(p.b[i]) == 0 || R(p.b[i]) == 7)) return false;
  if (Adjacent(p.wk, p.bk)) return false;
  // The side not to move is slot 0's Black or slot 1's White.
  bool victim_white = slot == 1;
  int king = victim_white ? p.wk : p.bk;
  const std::vector<int> &att = victim_white ? p.b : p.w;
  const std::vector<int> &att_t = victim_white ? m.b : m.w;
  for (size_t i = 0; i < att.size(); i++)
    if (Attacks(att_t[i], !victim_white, att[i], king, occupied)) return false;
  if (p.ep != 127) {
    int e = p.ep, pushed = slot == 0 ? e - 8 : e + 8, origin = slot == 0 ? e + 8 : e - 8;
    if (R(e) != (slot == 0 ? 5 : 2)) return false;
    if ((occupied >> e & 1) || (occupied >> origin & 1)) return false;
    const std::vector<int> &other = slot == 0 ? p.b : p.w, &other_t = slot == 0 ? m.b : m.w;
    const std::vector<int> &mover = slot == 0 ? p.w : p.b, &mover_t = slot == 0 ? m.w : m.b;
    bool found = false, capturer = false;
    for (size_t i = 0; i < other.size(); i++) found |= other_t[i] == 1 && other[i] == pushed;
    for (size_t i = 0; i < mover.size(); i++)
      capturer |= mover_t[i] == 1 && R(mover[i]) == R(pushed) && std::abs(F(mover[i]) - F(pushed)) == 1;
    if (!found || !capturer) return false;
  }
  return true;
}

inline bool HasEp(const Material &m, int slot) {  // both sides have pawns
  bool wp = std::count(m.w.begin(), m.w.end(), 1) > 0, bp = std::count(m.b.begin(), m.b.end(), 1) > 0;
  (void)slot;
  return wp && bp;
}

// A random legal position; with want_ep an e.p. position when the table
// has pawns on both sides. False when the tries ran out.
inline bool RandomPosition(const Material &m, int slot, u64 *rng, bool want_ep, Position *out) {
  for (int tries = 0; tries < 10000; tries++) {
    Position p;
    auto pick = [&](bool pawn) {
      return pawn ? int(8 + NextTestRandom(rng) % 48) : int(NextTestRandom(rng) % 64);
    };
    p.wk = pick(false), p.bk = pick(false);
    for (int t : m.w) p.w.push_back(pick(t == 1));
    for (int t : m.b) p.b.push_back(pick(t == 1));
    if (want_ep && HasEp(m, slot)) {
      int file = int(NextTestRandom(rng) % 8);
      int e = slot == 0 ? 40 + file : 16 + file;
      int pushed = slot == 0 ? e - 8 : e + 8;
      std::vector<int> &other = slot == 0 ? p.b : p.w, &mover = slot == 0 ? p.w : p.b;
      const std::vector<int> &other_t = slot == 0 ? m.b : m.w, &mover_t = slot == 0 ? m.w : m.b;
      std::vector<size_t> op, mp;
      for (size_t i = 0; i < other.size(); i++)
        if (other_t[i] == 1) op.push_back(i);
      for (size_t i = 0; i < mover.size(); i++)
        if (mover_t[i] == 1) mp.push_back(i);
      other[op[NextTestRandom(rng) % op.size()]] = pushed;
      int side = NextTestRandom(rng) % 2 ? 1 : -1;
      if (F(pushed) + side < 0 || F(pushed) + side > 7) side = -side;
      mover[mp[NextTestRandom(rng) % mp.size()]] = pushed + side;
      p.ep = e;
    }
    if (Legal(m, slot, p)) {
      *out = p;
      return true;
    }
  }
  return false;
}

// The same position on the real board: files mirrored and, with invert,
// colours swapped by the caller's lists and ranks reflected.
inline Position Transformed(Position p, bool mirror, bool invert) {
  int x = (mirror ? 7 : 0) ^ (invert ? 56 : 0);
  p.wk ^= x, p.bk ^= x;
  for (int &s : p.w) s ^= x;
  for (int &s : p.b) s ^= x;
  if (p.ep != 127) p.ep ^= x;
  p.invert = invert;
  return p;
}

// The square lists an index function takes; like men in the order given.
inline void FillLists(const Material &m, const Position &p, int *first, int *second) {
  for (int i = 0; i < 16; i++) first[i] = second[i] = 0;
  int used[2][6] = {};
  for (size_t i = 0; i < p.w.size(); i++) first[(m.w[i] - 1) * 3 + used[0][m.w[i]]++] = p.w[i];
  for (size_t i = 0; i < p.b.size(); i++) second[(m.b[i] - 1) * 3 + used[1][m.b[i]]++] = p.b[i];
  first[15] = p.wk, second[15] = p.bk;
}

// The numbering under test: tables built, and one function called with the
// square lists of a position.
inline void ReadyNumbering() {
  BuildEnumerationTables();
  InitTablebaseDescriptors();
}
inline u64 TableIndex(const TablebaseDescriptor &d, const Material &m, int slot, const Position &p) {
  int first[16], second[16];
  FillLists(m, p, first, second);
  return d.fn[slot](first, second, p.ep, p.invert);
}

}  // namespace tbref
