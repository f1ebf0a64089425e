// Index functions of the tables with at most one man on the weaker side and
// at most five men in all: men against a bare king, one against one, two
// against one.
#include "tablebases/tb_index_common.h"
#include "tablebases/tb_members.h"

namespace {
using namespace tb_index;

// Turns a position with at most one man on the second side into a u64 table index. Member takes
// the men's types from the table's name at compile time and picks a White or Black function by the
// side to move. That function maps the squares into a frame fixed by the mover's king, numbers a
// leading group or the king pair, and appends the remaining men as digits of a mixed-radix number.
// En passant positions get a block of their own after the ordinary numbers. GroupIndex and Total
// read runtime tables, so those must be built before the first lookup.
constexpr int Opt(int t) { return t ? t : -1; }

// ---- Men against a bare king.

template <int X, int Y, int Z>
u64 VsKingWhite(const int *w, const int *b, int, int invert) {
  // Types run in non-increasing order, so the last man present has the lowest type, and last == 1
  // means there is a pawn. The frame may then only mirror, because a transpose would turn pawn
  // ranks into files.
  constexpr int last = Z ? Z : Y ? Y : X;
  int wk = w[king_slot], bk = b[king_slot];
  int s1 = Man<X, Y, Z, 0>(w), s2 = Man<X, Y, Z, 1>(w), s3 = Man<X, Y, Z, 2>(w);
  if constexpr (last == 1) {
    int m = PawnMask(wk, invert);
    // Opt matters here because GroupCode takes -1 for no man, while 0 is the enumeration type of a
    // pawn without contact exclusions. For an absent man the square passed on is meaningless, and
    // GroupNumber does not read it.
    return GroupIndex<pair_kind_1806, X, Opt(Y), Opt(Z)>(wk ^ m, bk ^ m, s1 ^ m, s2 ^ m, s3 ^ m);
  } else {
    Frame f = PawnlessFrame(wk, bk);
    return GroupIndex<pair_kind_462, X, Opt(Y), Opt(Z)>(f(wk), f(bk), f(s1), f(s2), f(s3));
  }
}

// The bare king is to move. Without pawns the men are appended straight to the king pair; with
// pawns, the pawns form the group and the pieces follow. Each multiplier must equal the number of
// placements of all that is added after it, or two positions would share an index.
template <int X, int Y, int Z>
u64 VsKingBlack(const int *w, const int *b, int, int invert) {
  constexpr int n = 1 + (Y > 0) + (Z > 0);
  constexpr int pawns = (X == 1) + (Y == 1) + (Z == 1);
  int wk = w[king_slot], bk = b[king_slot];
  int s1 = Man<X, Y, Z, 0>(w), s2 = Man<X, Y, Z, 1>(w), s3 = Man<X, Y, Z, 2>(w);
  if constexpr (pawns == 0) {
    Frame f = PawnlessFrame(bk, wk);
    int A = f(bk), O = f(wk);
    u64 kp = Pair462(A, O);
    s1 = f(s1), s2 = f(s2), s3 = f(s3);
    if constexpr (n == 1) {
      // Two kings leave 64 - 2 = 62 squares. With A = 1, O = 27 and s1 = 30, both kings lie below
      // the man, so its digit is 28.
      return kp * 62 + PieceRd(s1, A, O);
    } else if constexpr (n == 2 && X == Y) {
      // Like men are interchangeable, hence 62 * 61 / 2 = 1891. The highest reduced squares, 60
      // and 61, give 60 + 61 * 60 / 2 = 1890, the last number.
      return kp * 1891 + LikePair(PieceRd(s1, A, O), PieceRd(s2, A, O));
    } else if constexpr (n == 2) {
      return kp * 3782 + u64(PieceRd(s1, A, O)) * 61 + PieceRd(s2, A, O, s1);
    } else if constexpr (X == Y && Y == Z) {
      return kp * 37820 + LikeTriple(PieceRd(s1, A, O), PieceRd(s2, A, O), PieceRd(s3, A, O));
    } else if constexpr (X == Y) {
      // The single man takes one of 62 squares and the pair 61 * 60 / 2 = 1830 placements on the
      // rest; 1830 * 62 = 113460. The two like men are not reduced by each other, since LikePair
      // already counts only distinct squares.
      return kp * 113460 + LikePair(PieceRd(s1, A, O, s3), PieceRd(s2, A, O, s3)) * 62 + PieceRd(s3, A, O);
    } else if constexpr (Y == Z) {
      return kp * 113460 + u64(PieceRd(s1, A, O)) * 1830 + LikePair(PieceRd(s2, A, O, s1), PieceRd(s3, A, O, s1));
    } else {
      return kp * 226920 + u64(PieceRd(s1, A, O)) * 3660 + u64(PieceRd(s2, A, O, s1)) * 60 +
             PieceRd(s3, A, O, s1, s2);
    }
  } else {
    // The pawns, numbered as type p on the flipped board against their own king.
    int m = PawnMask(bk, invert);
    int A = bk ^ m, O = wk ^ m;
    s1 ^= m, s2 ^= m, s3 ^= m;
    if constexpr (pawns == n) {
      // Xor 56 reverses the ranks and keeps the files, so A stays on files a-d, where
      // KingPairTable1806 has its entries.
      return GroupIndex<pair_kind_1806, 0, (n >= 2 ? 0 : -1), (n >= 3 ? 0 : -1)>(A ^ 56, O ^ 56, s1 ^ 56, s2 ^ 56,
                                                                               s3 ^ 56);
    } else if constexpr (n == 2) {
      u64 g = GroupIndex<pair_kind_1806, 0>(A ^ 56, O ^ 56, s2 ^ 56);
      // Only the group call sees flipped squares. The piece and the men it is reduced by must all
      // stay in the unflipped frame, or Below would compare unrelated squares; 64 - 3 = 61 remain.
      return g * 61 + PieceRd(s1, A, O, s2);
    } else if constexpr (pawns == 2) {
      u64 g = GroupIndex<pair_kind_1806, 0, 0>(A ^ 56, O ^ 56, s2 ^ 56, s3 ^ 56);
      return g * 60 + PieceRd(s1, A, O, s2, s3);
    } else if constexpr (X == Y) {
      u64 g = GroupIndex<pair_kind_1806, 0>(A ^ 56, O ^ 56, s3 ^ 56);
      return g * 1830 + LikePair(PieceRd(s1, A, O, s3), PieceRd(s2, A, O, s3));
    } else {
      u64 g = GroupIndex<pair_kind_1806, 0>(A ^ 56, O ^ 56, s3 ^ 56);
      return g * 3660 + u64(PieceRd(s1, A, O, s3)) * 60 + PieceRd(s2, A, O, s3, s1);
    }
  }
}

// ---- One against one: X the first side's man, U the second side's.

template <int X, int U>
u64 OneVsOneWhite(const int *w, const int *b, int ep, int invert) {
  int wk = w[king_slot], bk = b[king_slot];
  int x = w[FirstSlot(X)], u = b[FirstSlot(U)];
  // Only U is tested for a pawn, so a table with a single pawn must have it on the second side.
  if constexpr (U == 1) {
    int m = PawnMask(wk, invert);
    wk ^= m, bk ^= m, x ^= m, u ^= m;
    if constexpr (X == 1) {
      // The test has to come before the xor with m: 127 ^ 7 is 120, which no longer equals
      // no_ep_square.
      if (ep != no_ep_square) {
        // The ordinary indexes end below Total * 47, so this block starts there. The code alone
        // places both pawns: for x = 36 and e = 43, e is x + 7 and the code is 4 - 1 = 3; for e =
        // 45 it is 4 + 7 = 11. The captured pawn stands on e - 8.
        return Total<pair_kind_1806, 1>() * 47 + Pair1806(wk, bk) * 14 + UpCode(x, ep ^ m);
      }
      return GroupIndex<pair_kind_1806, 1>(wk, bk, x) * 47 + PawnRd(u, x);
    } else {
      // Pawns are reduced only by other pawns, never by pieces, so u keeps all 48 squares of ranks
      // 2-7. The number for u on the square of x is simply not reached.
      return GroupIndex<pair_kind_1806, X>(wk, bk, x) * 48 + PawnRd(u);
    }
  } else {
    Frame f = PawnlessFrame(wk, bk);
    wk = f(wk), bk = f(bk), x = f(x), u = f(u);
    return GroupIndex<pair_kind_462, X>(wk, bk, x) * 61 + PieceRd(u, wk, bk, x);
  }
}

template <int X, int U>
u64 OneVsOneBlack(const int *w, const int *b, int ep, int invert) {
  int wk = w[king_slot], bk = b[king_slot];
  int x = w[FirstSlot(X)], u = b[FirstSlot(U)];
  if constexpr (U == 1) {
    int m = PawnMask(bk, invert);
    wk ^= m, bk ^= m, x ^= m, u ^= m;
    if constexpr (X == 1) {
      if (ep != no_ep_square) {
        return Total<pair_kind_1806, 1>() * 47 + Pair1806(bk, wk) * 14 + DownCode(u, ep ^ m);
      }
    }
    // Type 1 is a pawn moving up, while u moves down, so the mover's group is numbered on the
    // flipped board. The appended man below uses unflipped squares.
    u64 g = GroupIndex<pair_kind_1806, 1>(bk ^ 56, wk ^ 56, u ^ 56);
    if constexpr (X == 1) {
      return g * 47 + PawnRd(x, u);
    } else {
      return g * 61 + PieceRd(x, wk, bk, u);
    }
  } else {
    Frame f = PawnlessFrame(bk, wk);
    wk = f(wk), bk = f(bk), x = f(x), u = f(u);
    return GroupIndex<pair_kind_462, U>(bk, wk, u) * 61 + PieceRd(x, wk, bk, u);
  }
}

// ---- Two against one: X >= Y the first side's men, U the second side's.

template <int X, int Y, int U>
u64 TwoVsOneWhite(const int *w, const int *b, int ep, int invert) {
  constexpr bool pawns = Y == 1 || U == 1;
  int wk = w[king_slot], bk = b[king_slot];
  int s1 = Man<X, Y, 0, 0>(w), s2 = Man<X, Y, 0, 1>(w), d = b[FirstSlot(U)];
  if constexpr (!pawns) {
    Frame f = PawnlessFrame(wk, bk);
    wk = f(wk), bk = f(bk), s1 = f(s1), s2 = f(s2), d = f(d);
    return GroupIndex<pair_kind_462, X, Y>(wk, bk, s1, s2) * 60 + PieceRd(d, wk, bk, s1, s2);
  } else {
    int m = PawnMask(wk, invert);
    wk ^= m, bk ^= m, s1 ^= m, s2 ^= m, d ^= m;
    if constexpr (U == 1 && Y == 1) {
      if (ep != no_ep_square) {
        int e = ep ^ m;
        if constexpr (X == 1) {
          Order(s1, s2);
          // Ordering first makes the choice independent of the list order, so when both pawns can
          // capture, the same one is always coded.
          int q = LowerCapturesUp(s1, e) ? s1 : s2, o = q == s1 ? s2 : s1;
          // The other pawn cannot stand on q, on the advanced pawn's square e - 8, or on e and e +
          // 8, which that pawn has just left or crossed. That leaves 48 - 4 = 44 squares, and 44 *
          // 14 = 616. With q = 36 and e = 43, a pawn on 55 becomes 55 - 8 - 4 = 43, the highest
          // digit.
          return Total<pair_kind_1806, 1, 1>() * 46 + Pair1806(wk, bk) * 616 + u64(PawnRd(o, q, e - 8, e, e + 8)) * 14 +
                 UpCode(q, e);
        } else {
          // The piece stays in a one-man group, so its contact exclusions still hold; the pawn
          // needs no digit beyond its code.
          return Total<pair_kind_1806, X, 1>() * 47 + GroupIndex<pair_kind_1806, X>(wk, bk, s1) * 14 + UpCode(s2, e);
        }
      }
    }
    u64 g = GroupIndex<pair_kind_1806, X, Y>(wk, bk, s1, s2);
    if constexpr (U > 1) {
      return g * 60 + PieceRd(d, wk, bk, s1, s2);
    } else if constexpr (X == 1) {
      return g * 46 + PawnRd(d, s1, s2);
    } else if constexpr (Y == 1) {
      return g * 47 + PawnRd(d, s2);
    } else {
      return g * 48 + PawnRd(d);
    }
  }
}

template <int X, int Y, int U>
u64 TwoVsOneBlack(const int *w, const int *b, int ep, int invert) {
  constexpr bool pawns = Y == 1 || U == 1;
  int wk = w[king_slot], bk = b[king_slot];
  int s1 = Man<X, Y, 0, 0>(w), s2 = Man<X, Y, 0, 1>(w), d = b[FirstSlot(U)];
  u64 g;
  if constexpr (!pawns) {
    Frame f = PawnlessFrame(bk, wk);
    wk = f(wk), bk = f(bk), s1 = f(s1), s2 = f(s2), d = f(d);
    g = GroupIndex<pair_kind_462, U>(bk, wk, d);
  } else {
    int m = PawnMask(bk, invert);
    wk ^= m, bk ^= m, s1 ^= m, s2 ^= m, d ^= m;
    if constexpr (U == 1) {
      if constexpr (Y == 1) {
        if (ep != no_ep_square) {
          int e = ep ^ m;
          if constexpr (X == 1) {
            // The pawn on e + 8 has just advanced and follows from the code, so only the other one
            // is numbered.
            int o = s1 == e + 8 ? s2 : s1;
            return Total<pair_kind_1806, 1>() * 1081 + Pair1806(bk, wk) * 616 +
                   u64(PawnRd(o, e + 8, d, e, e - 8)) * 14 + DownCode(d, e);
          } else {
            // Six squares are closed to the piece: both kings, both pawns, and e and e - 8, which
            // must be empty. 64 - 6 = 58, and 58 * 14 = 812.
            return Total<pair_kind_1806, 1>() * 2820 + Pair1806(bk, wk) * 812 +
                   u64(PieceRd(s1, wk, bk, e + 8, d, e, e - 8)) * 14 + DownCode(d, e);
          }
        }
      }
      g = GroupIndex<pair_kind_1806, 1>(bk ^ 56, wk ^ 56, d ^ 56);
    } else {
      g = GroupIndex<pair_kind_1806, U>(bk, wk, d);
    }
  }
  if constexpr (X == 1) {
    if constexpr (U == 1) {
      // 47 * 46 / 2 = 1081 pairs on the squares d leaves free.
      return g * 1081 + LikePair(PawnRd(s1, d), PawnRd(s2, d));
    } else {
      return g * 1128 + LikePair(PawnRd(s1), PawnRd(s2));
    }
  } else if constexpr (Y == 1) {
    if constexpr (U == 1) {
      // The piece is reduced by s2, but s2 is not reduced by the piece, so the pawn keeps a fixed
      // range of 47 and the piece one of 60; 60 * 47 = 2820.
      return g * 2820 + u64(PieceRd(s1, wk, bk, d, s2)) * 47 + PawnRd(s2, d);
    } else {
      return g * 2880 + u64(PieceRd(s1, wk, bk, d, s2)) * 48 + PawnRd(s2);
    }
  } else if constexpr (X == Y) {
    return g * 1830 + LikePair(PieceRd(s1, wk, bk, d), PieceRd(s2, wk, bk, d));
  } else {
    return g * 3660 + u64(PieceRd(s1, wk, bk, d)) * 60 + PieceRd(s2, wk, bk, d, s1);
  }
}

template <size_t T, int S>
u64 Member(const int *w, const int *b, int ep, int invert) {
  constexpr TableMenTypes m = TableMen(table_size_entries[T].name);
  // The last branch takes whatever is left as two against one, so the tables bound here must have
  // no other make-up.
  if constexpr (m.bn == 0) {
    if constexpr (S == 0) {
      return VsKingWhite<m.w[0], m.w[1], m.w[2]>(w, b, ep, invert);
    } else {
      return VsKingBlack<m.w[0], m.w[1], m.w[2]>(w, b, ep, invert);
    }
  } else if constexpr (m.wn == 1) {
    if constexpr (S == 0) {
      return OneVsOneWhite<m.w[0], m.b[0]>(w, b, ep, invert);
    } else {
      return OneVsOneBlack<m.w[0], m.b[0]>(w, b, ep, invert);
    }
  } else {
    if constexpr (S == 0) {
      return TwoVsOneWhite<m.w[0], m.w[1], m.b[0]>(w, b, ep, invert);
    } else {
      return TwoVsOneBlack<m.w[0], m.w[1], m.b[0]>(w, b, ep, invert);
    }
  }
}

}  // namespace

// The ranges join without a gap: 1 + 110 = 111, and 111 + 35 = 146 is where BindPairIndexFunctions
// starts.
void BindSmallIndexFunctions(IndexFunction (*fn)[2]) {
  TB_BIND_MEMBERS(fn, 1, 110, Member);
  TB_BIND_MEMBERS(fn, 111, 35, Member);
}
