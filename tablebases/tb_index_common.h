// Building blocks of the index functions: frames, adjusted ranks, group
// numbers and reduced squares of appended men. Everything is inline and
// resolved at compile time over the piece types, so each member stays
// straight-line code.
#pragma once
#include <utility>
#include "tablebases/tb_enumeration.h"

namespace tb_index {

inline u64 B2(u64 v) { return v * (v - 1) / 2; }
inline u64 B3(u64 v) { return v * (v - 1) * (v - 2) / 6; }
inline void Order(int &a, int &b) {
  if (a > b) std::swap(a, b);
}
inline void Order(int &a, int &b, int &c) {
  Order(a, b);
  Order(b, c);
  Order(a, b);
}
// Combined number of two or three like men from their reduced squares.
inline u64 LikePair(int a, int b) {
  Order(a, b);
  return u64(a) + B2(u64(b));
}
inline u64 LikeTriple(int a, int b, int c) {
  Order(a, b, c);
  return u64(a) + B2(u64(b)) + B3(u64(c));
}

// Square-list slot of the i-th man of a side whose types are X >= Y >= Z.
constexpr int FirstSlot(int type) { return (type - 1) * 3; }

// The square of the i-th man of a side whose men have types x >= y >= z.
template <int X, int Y, int Z, int I>
inline int Man(const int *list) {
  constexpr int t = I == 0 ? X : I == 1 ? Y : Z;
  if constexpr (t == 0) {
    return 0;
  } else {
    constexpr int before = (I >= 1 && X == t) + (I >= 2 && Y == t);
    return list[FirstSlot(t) + before];
  }
}

// Squares of the set below s.
template <class... S>
inline int Below([[maybe_unused]] int s, S... set) {
  return (0 + ... + int(set < s));
}
template <class... S>
inline int PieceRd(int s, S... set) {
  return s - Below(s, set...);
}
template <class... S>
inline int PawnRd(int s, S... set) {
  return s - 8 - Below(s, set...);
}

// Rank of a man of type T on s against second king r, first king o taken out.
template <int T>
inline u64 Rank(int r, int o, int s) {
  int v = ContactRankTable[T][r * 64 + s];
  if constexpr (T >= 3) {
    return u64(v - (o < s));
  } else {
    return u64(v - (o < s && ContactRankTable[T][r * 64 + o] != 255));
  }
}
template <int T>
inline u64 Count(int r, int o) {
  int c = AllowedCountTable[T][r];
  if constexpr (T >= 3) {
    return u64(c - 1);
  } else {
    return u64(c - (ContactRankTable[T][r * 64 + o] != 255));
  }
}

// Within-pair number of a group of types X >= Y >= Z (-1 for no man).
template <int X, int Y = -1, int Z = -1>
inline u64 GroupNumber(int r, int o, int s1, int s2 = 0, int s3 = 0) {
  if constexpr (Y < 0) {
    return Rank<X>(r, o, s1);
  } else if constexpr (Z < 0) {
    if constexpr (X == Y) {
      Order(s1, s2);
      return Rank<X>(r, o, s1) + B2(Rank<X>(r, o, s2));
    } else {
      return Rank<Y>(r, o, s2) + Count<Y>(r, o) * Rank<X>(r, o, s1);
    }
  } else if constexpr (X == Y && Y == Z) {
    Order(s1, s2, s3);
    return Rank<X>(r, o, s1) + B2(Rank<X>(r, o, s2)) + B3(Rank<X>(r, o, s3));
  } else if constexpr (X == Y) {
    Order(s1, s2);
    return Rank<Z>(r, o, s3) + Count<Z>(r, o) * (Rank<X>(r, o, s1) + B2(Rank<X>(r, o, s2)));
  } else if constexpr (Y == Z) {
    Order(s2, s3);
    return Rank<X>(r, o, s1) + Count<X>(r, o) * (Rank<Y>(r, o, s2) + B2(Rank<Y>(r, o, s3)));
  } else {
    return Rank<Z>(r, o, s3) + Count<Z>(r, o) * (Rank<Y>(r, o, s2) + Count<Y>(r, o) * Rank<X>(r, o, s1));
  }
}

// Group index: first king o, second king r, king pair from the kind's table.
template <int Kind, int X, int Y = -1, int Z = -1>
inline u64 GroupIndex(int o, int r, int s1, int s2 = 0, int s3 = 0) {
  const auto &pairs = Kind == pair_kind_1806 ? KingPairTable1806 : KingPairTable462;
  return u64(BaseOffsetArray[Kind][GroupCode(X, Y, Z)][pairs[o * 64 + r]]) +
         GroupNumber<X, Y, Z>(r, o, s1, s2, s3);
}
template <int Kind, int X, int Y = -1, int Z = -1>
inline u64 Total() {
  return u64(GroupTotal[Kind][GroupCode(X, Y, Z)]);
}
inline u64 Pair1806(int a, int b) { return u64(KingPairTable1806[a * 64 + b]); }
inline u64 Pair462(int a, int b) { return u64(KingPairTable462[a * 64 + b]); }

// Pawnless orientation: quadrant xor, then a transpose unless the first king
// already lies in the triangle with the second king settled.
struct Frame {
  int m;
  bool transpose;
  int operator()(int s) const { return transpose ? TransposeTable[s ^ m] : s ^ m; }
};
inline Frame PawnlessFrame(int first, int second) {
  int m = QuadrantXorTable[first];
  int a = first ^ m, b = second ^ m;
  return {m, !(TriangleTable[a] && (OffDiagonalTable[a] || OnOrBelowDiagonalTable[b]))};
}
// Mirror of tables with pawns: files e-h onto a-d, ranks reversed when inverted.
inline int PawnMask(int king, int invert) { return FileMirrorTable[king] ^ InvertMaskTable[invert]; }

inline int FileOf(int s) { return s & 7; }
// E.p. code of a capturer q moving up (to e = q + 7 or q + 9).
inline u64 UpCode(int q, int e) { return u64(e == q + 7 ? FileOf(q) - 1 : FileOf(q) + 7); }
// E.p. code of a capturer q moving down (from q = e + 9 or e + 7).
inline u64 DownCode(int q, int e) { return u64(q == e + 9 ? FileOf(q) - 1 : FileOf(q) + 7); }
// Of two pawns of the side to move (moving up), the one that captures on e:
// the lower one when it stands beside the advanced pawn, else the other.
inline bool LowerCapturesUp(int lower, int e) {
  return (lower == e - 7 && FileOf(lower) != 0) || (lower == e - 9 && FileOf(lower) != 7);
}
inline bool LowerCapturesDown(int lower, int e) {
  return (lower == e + 9 && FileOf(lower) != 0) || (lower == e + 7 && FileOf(lower) != 7);
}

}  // namespace tb_index
