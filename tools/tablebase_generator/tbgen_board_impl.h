// Templates of tbgen_board.h: the move and retracted-move loops, on a 0x88
// mailbox for the steps and a square-pair table for attack tests.
#pragma once
#include <cstdint>

namespace tbgen {

struct Geometry {
  uint64_t between[64][64];  // squares strictly between two squares on a line
  uint8_t line[64][64];      // 1 diagonal, 2 rank or file, 0 none
  // Pawn attacks are indexed by the pawn's colour, then by the square it stands on, and hold its
  // capture squares only.
  uint64_t knight[64], king[64], pawn_attacks[2][64];
  Geometry();
};
extern const Geometry geometry;

// The rank is doubled into the high nibble, which leaves a spare bit beside rank and file: e4 is
// 28 and becomes 28 + 24 = 52 (0x34), and From88 gives (52 + 4) >> 1 = 28. A step over any edge
// sets bit 3 or bit 7, which Off88 tests.
inline int To88(int s) { return s + (s & ~7); }
inline int From88(int x) { return (x + (x & 7)) >> 1; }
inline bool Off88(int x) { return (x & 0x88) != 0; }

constexpr int knight_steps[8] = {33, 31, 18, 14, -33, -31, -18, -14};
constexpr int king_steps[8] = {1, -1, 16, -16, 15, 17, -15, -17};
constexpr int diagonal_steps[4] = {15, 17, -15, -17};
constexpr int straight_steps[4] = {1, -1, 16, -16};

inline uint64_t Bit(int s) { return uint64_t(1) << s; }

inline uint64_t Occupancy(const Material &m, const int *sq) {
  uint64_t occ = 0;
  for (int i = 0; i < m.men; i++)
    if (sq[i] >= 0) occ |= Bit(sq[i]);
  return occ;
}

// Only sliders look at occ. The target is not part of between, so it may be empty or occupied, and
// a square never attacks itself because its line entry is 0. Any type without its own case counts
// as a queen.
inline bool Attacks(int type, int colour, int from, int to, uint64_t occ) {
  switch (type) {
    case man_pawn:
      return geometry.pawn_attacks[colour][from] >> to & 1;
    case man_knight:
      return geometry.knight[from] >> to & 1;
    case man_king:
      return geometry.king[from] >> to & 1;
    case man_bishop:
      return geometry.line[from][to] == 1 && !(geometry.between[from][to] & occ);
    case man_rook:
      return geometry.line[from][to] == 2 && !(geometry.between[from][to] & occ);
    default:
      return geometry.line[from][to] != 0 && !(geometry.between[from][to] & occ);
  }
}

// Is square s attacked by a man of the colour (men off the board skipped)?
inline bool SquareAttacked(const Material &m, const int *sq, uint64_t occ, int s, int colour) {
  // The squares and occ are passed separately and must describe the same position. A captured man
  // has square -1 and must be skipped before its square is used as a table index.
  for (int i = 0; i < m.men; i++)
    if (m.colour[i] == colour && sq[i] >= 0 && Attacks(m.type[i], colour, sq[i], s, occ)) return true;
  return false;
}

inline int ManOn(const Material &m, const int *sq, int s) {
  for (int i = 0; i < m.men; i++)
    if (sq[i] == s) return i;
  return -1;
}

// Calls f(to, step_index) for each square a piece reaches from `from`,
// stopping a ray at the first occupied square (which is reported).
template <class F>
inline void PieceTargets(int type, int from, uint64_t occ, F f) {
  // The callback receives one argument, the target square. Pawns match none of the types below and
  // give no targets, so callers handle them on their own.
  int x = To88(from);
  auto leap = [&](const int *steps, int n) {
    for (int i = 0; i < n; i++)
      if (!Off88(x + steps[i])) f(From88(x + steps[i]));
  };
  auto slide = [&](const int *steps) {
    for (int i = 0; i < 4; i++)
      for (int y = x + steps[i]; !Off88(y); y += steps[i]) {
        f(From88(y));
        if (occ & Bit(From88(y))) break;
      }
  };
  if (type == man_knight) leap(knight_steps, 8);
  if (type == man_king) leap(king_steps, 8);
  if (type == man_bishop || type == man_queen) slide(diagonal_steps);
  if (type == man_rook || type == man_queen) slide(straight_steps);
}

template <class F>
void ForEachMove(const Material &m, const Placement &p, F f) {
  int s = p.stm, o = 1 - s;
  int after[max_men];
  uint64_t occ = Occupancy(m, p.sq);
  const int king_man = s;  // the white king is man 0, the black king man 1
  // Out of check, a move other than the king's or an e.p. capture can only
  // expose the king by leaving a line between it and an enemy slider: the
  // other moves need no test.
  int king = p.sq[king_man];
  bool in_check = SquareAttacked(m, p.sq, occ, king, o);
  uint64_t pin_lines = 0;
  for (int i = 0; i < m.men; i++) {
    int t = m.type[i], line = geometry.line[king][p.sq[i]];
    if (m.colour[i] == o && line && (t == man_queen || (t == man_bishop && line == 1) || (t == man_rook && line == 2)))
      pin_lines |= geometry.between[king][p.sq[i]];
  }
  auto offer = [&](int man, int to, int captured, int promotion, bool double_step) {
    for (int i = 0; i < m.men; i++) after[i] = p.sq[i];
    after[man] = to;
    if (captured >= 0) after[captured] = -1;
    bool safe = !in_check && man != king_man && !(pin_lines & Bit(p.sq[man])) && (captured < 0 || p.sq[captured] == to);
    if (!safe) {
      uint64_t occ2 = (occ & ~Bit(p.sq[man])) | Bit(to);
      if (captured >= 0 && p.sq[captured] != to) occ2 &= ~Bit(p.sq[captured]);
      if (SquareAttacked(m, after, occ2, after[king_man], o)) return;
    }
    f(Move{man, to, captured, promotion, double_step}, static_cast<const int *>(after));
  };
  for (int i = 0; i < m.men; i++) {
    if (m.colour[i] != s) continue;
    int from = p.sq[i];
    if (m.type[i] != man_pawn) {
      PieceTargets(m.type[i], from, occ, [&](int to) {
        int c = ManOn(m, p.sq, to);
        if (c < 0) {
          offer(i, to, -1, 0, false);
        } else if (m.colour[c] == o && m.type[c] != man_king) {
          offer(i, to, c, 0, false);
        }
      });
      continue;
    }
    int dir = s == men_white ? 8 : -8;
    int last = s == men_white ? 7 : 0;
    auto pawn_to = [&](int to, int captured) {
      if (RankOf(to) == last) {
        for (int t = man_queen; t >= man_knight; t--) offer(i, to, captured, t, false);
      } else {
        offer(i, to, captured, 0, false);
      }
    };
    int one = from + dir;
    if (!(occ & Bit(one))) {
      pawn_to(one, -1);
      int two = one + dir;
      if (RankOf(from) == (s == men_white ? 1 : 6) && !(occ & Bit(two))) offer(i, two, -1, 0, true);
    }
    for (int df = -1; df <= 1; df += 2) {
      if (FileOf(from) + df < 0 || FileOf(from) + df > 7) continue;
      int to = one + df;
      int c = ManOn(m, p.sq, to);
      if (c >= 0 && m.colour[c] == o && m.type[c] != man_king) pawn_to(to, c);
      if (p.pushed >= 0 && p.sq[p.pushed] == from + df) offer(i, to, p.pushed, 0, false);
    }
  }
}

template <class F>
void ForEachPredecessor(const Material &m, const Placement &p, F f) {
  int s = p.stm, x = 1 - s;  // x made the last move
  uint64_t occ = Occupancy(m, p.sq);
  Placement q;
  q.stm = x;
  // The retracted man lands on an empty square of its own ranks, so only
  // the kings' distance and the check on the side to move's king remain to
  // be tested of the placement's legality.
  auto emit = [&](int man, int from) {
    for (int i = 0; i < m.men; i++) q.sq[i] = p.sq[i];
    q.sq[man] = from;
    q.pushed = -1;
    if (man < 2 && (geometry.king[q.sq[0]] >> q.sq[1] & 1)) return;
    if (SquareAttacked(m, q.sq, (occ & ~Bit(p.sq[man])) | Bit(from), q.sq[s], x)) return;
    f(static_cast<const Placement &>(q));
    if (!m.pawns[0] || !m.pawns[1]) return;
    for (int j = 0; j < m.men; j++) {
      if (m.type[j] != man_pawn || m.colour[j] != s || !EpCandidate(m, q, j)) continue;
      q.pushed = j;
      f(static_cast<const Placement &>(q));
      q.pushed = -1;
    }
  };
  for (int i = 0; i < m.men; i++) {
    if (m.colour[i] != x) continue;
    if (p.pushed >= 0 && i != p.pushed) continue;
    int to = p.sq[i];
    if (m.type[i] != man_pawn) {
      PieceTargets(m.type[i], to, occ, [&](int from) {
        if (!(occ & Bit(from))) emit(i, from);
      });
      continue;
    }
    int back = x == men_white ? -8 : 8;
    int one = to + back;
    if (p.pushed < 0 && RankOf(one) >= 1 && RankOf(one) <= 6 && !(occ & Bit(one))) emit(i, one);
    if (RankOf(to) != (x == men_white ? 3 : 4)) continue;
    int two = one + back;
    if ((occ & Bit(one)) || (occ & Bit(two))) continue;
    // A double step beside a pawn of the side to move leads to the e.p.
    // node, never to the plain placement.
    bool capturer = false;
    for (int j = 0; j < m.men; j++)
      capturer |= m.type[j] == man_pawn && m.colour[j] == s && RankOf(p.sq[j]) == RankOf(to) &&
                  (FileOf(p.sq[j]) - FileOf(to) == 1 || FileOf(to) - FileOf(p.sq[j]) == 1);
    if (capturer == (p.pushed >= 0)) emit(i, two);
  }
}

}  // namespace tbgen
