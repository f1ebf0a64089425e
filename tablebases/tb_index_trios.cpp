// Index functions of the tables with three men against one.
#include "tablebases/tb_index_common.h"
#include "tablebases/tb_members.h"

namespace {
using namespace tb_index;

// Numbers positions with three men against one. Member selects a function by whether the lone man
// is a pawn, whether the trio has pawns, and which side moves. With the first side to move, the
// trio is the group and the lone man the last digit; with the second side to move, the lone man is
// the group and the trio is appended. Where there are pawns on both sides, an en passant square
// leads to a separate block above the ordinary numbers. The sizes of these blocks and digits
// depend on one another and must change together.
constexpr int PawnCount(int x, int y, int z) { return (x == 1) + (y == 1) + (z == 1); }

// Three appended pieces of types X >= Y >= Z, each reduced by the three men
// of the set and by the pieces placed before it. The single of a like pair
// and a lower single goes first, unless pair_first.
template <int X, int Y, int Z, bool pair_first>
inline u64 AppendPieceTrio(int s1, int s2, int s3, int a, int b, int c) {
  if constexpr (X == Y && Y == Z) {
    // Three men of the set leave 61 squares, so there are 61 * 60 * 59 / 6 = 35990 trios.
    return LikeTriple(PieceRd(s1, a, b, c), PieceRd(s2, a, b, c), PieceRd(s3, a, b, c));
  } else if constexpr (X == Y && pair_first) {
    // This order and the next cover the same range, 1830 * 59 = 61 * 1770 = 107970, but number the
    // positions differently. A caller must therefore keep its pair_first value for the index to
    // match the stored data.
    return LikePair(PieceRd(s1, a, b, c), PieceRd(s2, a, b, c)) * 59 + PieceRd(s3, a, b, c, s1, s2);
  } else if constexpr (X == Y) {
    return PieceRd(s3, a, b, c) + 61 * LikePair(PieceRd(s1, a, b, c, s3), PieceRd(s2, a, b, c, s3));
  } else if constexpr (Y == Z) {
    return u64(PieceRd(s1, a, b, c)) * 1770 + LikePair(PieceRd(s2, a, b, c, s1), PieceRd(s3, a, b, c, s1));
  } else {
    return u64(PieceRd(s1, a, b, c)) * 3540 + u64(PieceRd(s2, a, b, c, s1)) * 59 + PieceRd(s3, a, b, c, s1, s2);
  }
}
// Size of the range AppendPieceTrio fills, in either order: 61 * 60 * 59 = 215940 for three
// different types, halved for a like pair and divided by six for three like men.
template <int X, int Y, int Z>
constexpr u64 PieceTrioRange() {
  return X == Y && Y == Z ? 35990 : (X == Y || Y == Z) ? 107970 : 215940;
}

// ---- Three pieces against a piece, no pawns.

template <int X, int Y, int Z, int U>
u64 PawnlessWhite(const int *w, const int *b, int, int) {
  int wk = w[king_slot], bk = b[king_slot];
  Frame f = PawnlessFrame(wk, bk);
  int s1 = f(Man<X, Y, Z, 0>(w)), s2 = f(Man<X, Y, Z, 1>(w)), s3 = f(Man<X, Y, Z, 2>(w));
  int d = f(b[FirstSlot(U)]);
  wk = f(wk), bk = f(bk);
  // Five men are already placed, which leaves the lone piece 64 - 5 = 59 squares.
  return GroupIndex<pair_kind_462, X, Y, Z>(wk, bk, s1, s2, s3) * 59 + PieceRd(d, wk, bk, s1, s2, s3);
}

template <int X, int Y, int Z, int U>
u64 PawnlessBlack(const int *w, const int *b, int, int) {
  int wk = w[king_slot], bk = b[king_slot];
  Frame f = PawnlessFrame(bk, wk);
  int s1 = f(Man<X, Y, Z, 0>(w)), s2 = f(Man<X, Y, Z, 1>(w)), s3 = f(Man<X, Y, Z, 2>(w));
  int d = f(b[FirstSlot(U)]);
  wk = f(wk), bk = f(bk);
  return GroupIndex<pair_kind_462, U>(bk, wk, d) * PieceTrioRange<X, Y, Z>() +
         AppendPieceTrio<X, Y, Z, false>(s1, s2, s3, wk, bk, d);
}

// The kings, the trio and the second side's man in the mirrored frame of
// the given king.
struct TrioSquares {
  // The mask m is kept so that callers can bring the en passant square into the same frame.
  int wk, bk, s1, s2, s3, d, m;
};
template <int X, int Y, int Z, int U>
inline TrioSquares MirroredTrio(const int *w, const int *b, bool white_to_move, int invert) {
  int m = PawnMask(white_to_move ? w[king_slot] : b[king_slot], invert);
  return {w[king_slot] ^ m,          b[king_slot] ^ m,          Man<X, Y, Z, 0>(w) ^ m, Man<X, Y, Z, 1>(w) ^ m,
          Man<X, Y, Z, 2>(w) ^ m, b[FirstSlot(U)] ^ m, m};
}

// ---- Three men against a pawn.

template <int X, int Y, int Z>
u64 VsPawnWhite(const int *w, const int *b, int ep, int invert) {
  constexpr int n = PawnCount(X, Y, Z);
  auto [wk, bk, s1, s2, s3, d, m] = MirroredTrio<X, Y, Z, 1>(w, b, true, invert);
  if constexpr (n >= 1) {
    if (ep != no_ep_square) {
      int e = ep ^ m;
      u64 g = Total<pair_kind_1806, X, Y, Z>();
      if constexpr (n == 3) {
        Order(s1, s2, s3);
        // Falls through to s3 without testing it, so an en passant square may be passed only when
        // some pawn can really capture there.
        int q = LowerCapturesUp(s1, e) ? s1 : LowerCapturesUp(s2, e) ? s2 : s3;
        // Picks the two pawns other than q: if q is s1 they are s2 and s3, if it is s2 they are s1
        // and s3, if it is s3 they are s1 and s2.
        int o1 = q == s1 ? s2 : s1, o2 = q == s3 ? s2 : s3;
        // The two remaining pawns share 48 - 4 = 44 squares: 44 * 43 / 2 = 946 pairs, times 14
        // codes gives 13244.
        return g * 45 + Pair1806(wk, bk) * 13244 +
               LikePair(PawnRd(o1, q, e - 8, e, e + 8), PawnRd(o2, q, e - 8, e, e + 8)) * 14 + UpCode(q, e);
      } else if constexpr (n == 2) {
        Order(s2, s3);
        int q = LowerCapturesUp(s2, e) ? s2 : s3, o = q == s2 ? s3 : s2;
        // With two pawns, s1 is the piece, because types are in non-increasing order. It stays in
        // a group so that its contact exclusions still apply.
        return g * 46 + GroupIndex<pair_kind_1806, X>(wk, bk, s1) * 616 + u64(PawnRd(o, q, e - 8, e, e + 8)) * 14 +
               UpCode(q, e);
      } else {
        return g * 47 + GroupIndex<pair_kind_1806, X, Y>(wk, bk, s1, s2) * 14 + UpCode(s3, e);
      }
    }
  }
  // The digit of d shrinks by one for each pawn of the trio, from 48 to 45, and PawnRd must be
  // given exactly those pawns.
  u64 g = GroupIndex<pair_kind_1806, X, Y, Z>(wk, bk, s1, s2, s3);
  if constexpr (n == 3) {
    return g * 45 + PawnRd(d, s1, s2, s3);
  } else if constexpr (n == 2) {
    return g * 46 + PawnRd(d, s2, s3);
  } else if constexpr (n == 1) {
    return g * 47 + PawnRd(d, s3);
  } else {
    return g * 48 + PawnRd(d);
  }
}

template <int X, int Y, int Z>
u64 VsPawnBlack(const int *w, const int *b, int ep, int invert) {
  constexpr int n = PawnCount(X, Y, Z);
  auto [wk, bk, s1, s2, s3, d, m] = MirroredTrio<X, Y, Z, 1>(w, b, false, invert);
  if constexpr (n >= 1) {
    if (ep != no_ep_square) {
      int e = ep ^ m, pushed = e + 8;
      u64 g = Total<pair_kind_1806, 1>(), kp = Pair1806(bk, wk);
      u64 code = DownCode(d, e);
      if constexpr (n == 3) {
        // Leaves out the advanced pawn, which the code already fixes. If it is s2, the defaults s1
        // and s3 are the right two; if it is s1 or s3, s2 takes its place.
        int o1 = s1 == pushed ? s2 : s1, o2 = s3 == pushed ? s2 : s3;
        return g * 16215 + kp * 13244 +
               LikePair(PawnRd(o1, pushed, d, e, e - 8), PawnRd(o2, pushed, d, e, e - 8)) * 14 + code;
      } else if constexpr (n == 2) {
        int o = s2 == pushed ? s3 : s2;
        // Seven squares are closed to the piece: kings, three pawns, and the two squares the
        // advanced pawn left behind. 57 * 44 * 14 = 35112, and 616 = 44 * 14.
        return g * 63779 + kp * 35112 + u64(PieceRd(s1, wk, bk, d, s2, s3, e, e - 8)) * 616 +
               u64(PawnRd(o, pushed, d, e, e - 8)) * 14 + code;
      } else if constexpr (X == Y) {
        // The only pawn of the trio, s3, is the advanced one, so it gets no digit. The pieces have
        // 64 - 6 = 58 squares: 58 * 57 / 2 = 1653 pairs, times 14 gives 23142.
        return g * 83190 + kp * 23142 +
               LikePair(PieceRd(s1, wk, bk, d, s3, e, e - 8), PieceRd(s2, wk, bk, d, s3, e, e - 8)) * 14 + code;
      } else {
        // Two different pieces give 58 * 57 * 14 = 46284; the second, reduced also by s1, has 57
        // squares, so the first is scaled by 57 * 14 = 798.
        return g * 166380 + kp * 46284 + u64(PieceRd(s1, wk, bk, d, s3, e, e - 8)) * 798 +
               u64(PieceRd(s2, wk, bk, d, s3, e, e - 8, s1)) * 14 + code;
      }
    }
  }
  // The black pawn is numbered as one moving up, which needs the flipped board; the trio is
  // appended from unflipped squares.
  u64 g = GroupIndex<pair_kind_1806, 1>(bk ^ 56, wk ^ 56, d ^ 56);
  if constexpr (n == 3) {
    return g * 16215 + LikeTriple(PawnRd(s1, d), PawnRd(s2, d), PawnRd(s3, d));
  } else if constexpr (n == 2) {
    // The pieces are placed after the pawns, so s1 is reduced by s2 and s3 and has 59 squares: 59
    // * 1081 = 63779.
    return g * 63779 + u64(PieceRd(s1, wk, bk, d, s2, s3)) * 1081 + LikePair(PawnRd(s2, d), PawnRd(s3, d));
  } else if constexpr (n == 1 && X == Y) {
    // The pawn is the lowest digit with 47 values, and the like pieces share 60 squares: 47 * 1770
    // = 83190.
    return g * 83190 + PawnRd(s3, d) + 47 * LikePair(PieceRd(s1, wk, bk, d, s3), PieceRd(s2, wk, bk, d, s3));
  } else if constexpr (n == 1) {
    return g * 166380 + u64(PieceRd(s1, wk, bk, d, s3)) * 2773 + u64(PieceRd(s2, wk, bk, d, s3, s1)) * 47 +
           PawnRd(s3, d);
  } else {
    return g * PieceTrioRange<X, Y, Z>() + AppendPieceTrio<X, Y, Z, true>(s1, s2, s3, wk, bk, d);
  }
}

// ---- Three men, at least one a pawn, against a piece.

template <int X, int Y, int Z, int U>
u64 PawnsVsPieceWhite(const int *w, const int *b, int, int invert) {
  auto [wk, bk, s1, s2, s3, d, m] = MirroredTrio<X, Y, Z, U>(w, b, true, invert);
  return GroupIndex<pair_kind_1806, X, Y, Z>(wk, bk, s1, s2, s3) * 59 + PieceRd(d, wk, bk, s1, s2, s3);
}

template <int X, int Y, int Z, int U>
u64 PawnsVsPieceBlack(const int *w, const int *b, int, int invert) {
  constexpr int n = PawnCount(X, Y, Z);
  auto [wk, bk, s1, s2, s3, d, m] = MirroredTrio<X, Y, Z, U>(w, b, false, invert);
  // The mover has no pawn here, so its piece is numbered without a flip.
  u64 g = GroupIndex<pair_kind_1806, U>(bk, wk, d);
  if constexpr (n == 3) {
    // No pawn faces these three, so all 48 squares are open: 48 * 47 * 46 / 6 = 17296.
    return g * 17296 + LikeTriple(PawnRd(s1), PawnRd(s2), PawnRd(s3));
  } else if constexpr (n == 2) {
    return g * 66552 + u64(PieceRd(s1, wk, bk, d, s2, s3)) * 1128 + LikePair(PawnRd(s2), PawnRd(s3));
  } else if constexpr (X == Y) {
    return g * 84960 + PawnRd(s3) + 48 * LikePair(PieceRd(s1, wk, bk, d, s3), PieceRd(s2, wk, bk, d, s3));
  } else {
    // 48 pawn squares, then 60 and 59 for the pieces: 60 * 59 * 48 = 169920, with 59 * 48 = 2832
    // as the step of the first piece.
    return g * 169920 + u64(PieceRd(s1, wk, bk, d, s3)) * 2832 + u64(PieceRd(s2, wk, bk, d, s3, s1)) * 48 +
           PawnRd(s3);
  }
}

template <size_t T, int S>
u64 Member(const int *w, const int *b, int ep, int invert) {
  constexpr TableMenTypes m = TableMen(table_size_entries[T].name);
  constexpr int X = m.w[0], Y = m.w[1], Z = m.w[2], U = m.b[0];
  // The lone pawn is tested before Z, since a trio with pawns facing a pawn needs the en passant
  // handling that PawnsVsPieceWhite and PawnsVsPieceBlack leave out.
  if constexpr (U == 1) {
    if constexpr (S == 0) {
      return VsPawnWhite<X, Y, Z>(w, b, ep, invert);
    } else {
      return VsPawnBlack<X, Y, Z>(w, b, ep, invert);
    }
  } else if constexpr (Z == 1) {
    if constexpr (S == 0) {
      return PawnsVsPieceWhite<X, Y, Z, U>(w, b, ep, invert);
    } else {
      return PawnsVsPieceBlack<X, Y, Z, U>(w, b, ep, invert);
    }
  } else {
    if constexpr (S == 0) {
      return PawnlessWhite<X, Y, Z, U>(w, b, ep, invert);
    } else {
      return PawnlessBlack<X, Y, Z, U>(w, b, ep, invert);
    }
  }
}

}  // namespace

// Starts at 146 + 120 = 266, directly after the tables with two men on each side.
void BindTrioIndexFunctions(IndexFunction (*fn)[2]) { TB_BIND_MEMBERS(fn, 266, 175, Member); }
