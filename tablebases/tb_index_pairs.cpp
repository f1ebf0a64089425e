// Index functions of the tables with two men on each side.
#include "tablebases/tb_index_common.h"
#include "tablebases/tb_members.h"

namespace {
using namespace tb_index;

template <int X, int Y>
inline void PairSquares(const int *list, int &s1, int &s2) {
  s1 = list[FirstSlot(X)];
  s2 = list[FirstSlot(Y) + (X == Y)];
}

// ---- Two against two without pawns. The side to move's pair (X, Y) is the
// group; the other pair (U, V) is appended, the stronger piece first.
template <int X, int Y, int U, int V>
u64 PairsPawnless(const int *mover, const int *other) {
  int a = mover[king_slot], o = other[king_slot];
  int g1, g2, d1, d2;
  PairSquares<X, Y>(mover, g1, g2);
  PairSquares<U, V>(other, d1, d2);
  Frame f = PawnlessFrame(a, o);
  a = f(a), o = f(o), g1 = f(g1), g2 = f(g2), d1 = f(d1), d2 = f(d2);
  u64 g = GroupIndex<pair_kind_462, X, Y>(a, o, g1, g2);
  if constexpr (U == V) {
    return g * 1770 + LikePair(PieceRd(d1, a, o, g1, g2), PieceRd(d2, a, o, g1, g2));
  } else {
    return g * 3540 + u64(PieceRd(d1, a, o, g1, g2)) * 59 + PieceRd(d2, a, o, g1, g2, d1);
  }
}

// ---- Two against two with pawns. The side to move's pair (X, Y) is the
// group (in the flipped frame for Black when Black has a pawn); the other
// pair (U, V) is appended: pawns, then the weaker piece, then the stronger.
template <int X, int Y, int U, int V, bool flipped>
u64 PairsWithPawns(int a, int o, int g1, int g2, int d1, int d2) {
  constexpr int w = (X == 1) + (Y == 1);
  int f = flipped ? 56 : 0;
  u64 g = GroupIndex<pair_kind_1806, X, Y>(a ^ f, o ^ f, g1 ^ f, g2 ^ f);
  // Pawns of the group, the only men an appended pawn is reduced by.
  int p1 = X == 1 ? g1 : 64, p2 = Y == 1 ? g2 : 64;
  if constexpr (U == 1) {
    return g * B2(48 - w) + LikePair(PawnRd(d1, p1, p2), PawnRd(d2, p1, p2));
  } else if constexpr (V == 1) {
    return g * ((48 - w) * 59) + u64(PawnRd(d2, p1, p2)) * 59 + PieceRd(d1, a, o, g1, g2, d2);
  } else if constexpr (U == V) {
    return g * 1770 + LikePair(PieceRd(d1, a, o, g1, g2), PieceRd(d2, a, o, g1, g2));
  } else {
    return g * 3540 + u64(PieceRd(d2, a, o, g1, g2)) * 59 + PieceRd(d1, a, o, g1, g2, d2);
  }
}

// Both kings and both pairs in the mirrored frame of the given king.
struct PairSquaresMirrored {
  int wk, bk, s1, s2, d1, d2, m;
};
template <int X, int Y, int U, int V>
inline PairSquaresMirrored MirroredPairs(const int *w, const int *b, bool white_to_move, int invert) {
  int m = PawnMask(white_to_move ? w[king_slot] : b[king_slot], invert), s1, s2, d1, d2;
  PairSquares<X, Y>(w, s1, s2);
  PairSquares<U, V>(b, d1, d2);
  return {w[king_slot] ^ m, b[king_slot] ^ m, s1 ^ m, s2 ^ m, d1 ^ m, d2 ^ m, m};
}

template <int X, int Y, int U, int V>
u64 PairsWhite(const int *w, const int *b, int ep, int invert) {
  if constexpr (Y > 1 && V > 1) {
    return PairsPawnless<X, Y, U, V>(w, b);
  } else {
    auto [wk, bk, s1, s2, d1, d2, m] = MirroredPairs<X, Y, U, V>(w, b, true, invert);
    if constexpr (Y == 1 && V == 1) {
      if (ep != no_ep_square) {
        int e = ep ^ m;
        if constexpr (X == 1) {
          Order(s1, s2);
          int q = LowerCapturesUp(s1, e) ? s1 : s2, o = q == s1 ? s2 : s1;
          int pushed = e - 8, bo = d1 == pushed ? d2 : d1;
          return Total<pair_kind_1806, 1, 1>() * 1035 + Pair1806(wk, bk) * 26488 +
                 u64(PawnRd(bo, e - 8, e, e + 8, s1, s2)) * 616 + u64(PawnRd(o, q, e - 8, e, e + 8)) * 14 +
                 UpCode(q, e);
        } else if constexpr (U == 1) {
          int bo = d1 == e - 8 ? d2 : d1;
          return Total<pair_kind_1806, X, 1>() * 1081 + GroupIndex<pair_kind_1806, X>(wk, bk, s1) * 616 +
                 u64(PawnRd(bo, e - 8, s2, e, e + 8)) * 14 + UpCode(s2, e);
        } else {
          return Total<pair_kind_1806, X, 1>() * 2773 + GroupIndex<pair_kind_1806, X>(wk, bk, s1) * 798 +
                 u64(PieceRd(d1, wk, s1, s2, bk, e - 8, e, e + 8)) * 14 + UpCode(s2, e);
        }
      }
    }
    return PairsWithPawns<X, Y, U, V, false>(wk, bk, s1, s2, d1, d2);
  }
}

template <int X, int Y, int U, int V>
u64 PairsBlack(const int *w, const int *b, int ep, int invert) {
  if constexpr (Y > 1 && V > 1) {
    return PairsPawnless<U, V, X, Y>(b, w);
  } else {
    auto [wk, bk, s1, s2, d1, d2, m] = MirroredPairs<X, Y, U, V>(w, b, false, invert);
    if constexpr (Y == 1 && V == 1) {
      if (ep != no_ep_square) {
        int e = ep ^ m;
        if constexpr (U == 1) {
          Order(d1, d2);
          int q = LowerCapturesDown(d1, e) ? d1 : d2, o = q == d1 ? d2 : d1;
          return Total<pair_kind_1806, 1, 1>() * 2714 + Pair1806(bk, wk) * 35112 +
                 u64(PieceRd(s1, wk, bk, e + 8, d1, d2, e, e - 8)) * 616 + u64(PawnRd(o, q, e, e - 8, e + 8)) * 14 +
                 DownCode(q, e);
        } else {
          return Total<pair_kind_1806, U, 1>() * 2773 + GroupIndex<pair_kind_1806, U>(bk, wk, d1) * 798 +
                 u64(PieceRd(s1, wk, bk, d1, d2, e + 8, e, e - 8)) * 14 + DownCode(d2, e);
        }
      }
    }
    return PairsWithPawns<U, V, X, Y, V == 1>(bk, wk, d1, d2, s1, s2);
  }
}

// Slot 1 of a table with the same men on both sides: the slot-0 member with
// the colours exchanged and the board reflected.
template <int X, int Y>
u64 ComputeIndexColourSwapped(const int *first, const int *second, int ep, int invert) {
  return PairsWhite<X, Y, X, Y>(second, first, ep, 1 - invert);
}

template <size_t T, int S>
u64 Member(const int *w, const int *b, int ep, int invert) {
  constexpr TableMenTypes m = TableMen(table_size_entries[T].name);
  constexpr int X = m.w[0], Y = m.w[1], U = m.b[0], V = m.b[1];
  if constexpr (S == 0) {
    return PairsWhite<X, Y, U, V>(w, b, ep, invert);
  } else if constexpr (X == U && Y == V && (Y == 1 || V == 1)) {
    return ComputeIndexColourSwapped<X, Y>(w, b, ep, invert);
  } else {
    return PairsBlack<X, Y, U, V>(w, b, ep, invert);
  }
}

}  // namespace

void BindPairIndexFunctions(IndexFunction (*fn)[2]) { TB_BIND_MEMBERS(fn, 146, 120, Member); }
