// The numbering devices every tablebase index function shares: constant
// orientation and king-pair tables, contact-rank tables, and the base offsets
// of the groups of men numbered together.
#pragma once
#include <array>
#include "core/types.h"

typedef int16_t i16;

// One side's men as the probe hands them to an index function: pawns in
// slots 0-2, knights 3-5, bishops 6-8, rooks 9-11, queens 12-14, king 15.
typedef int SquareList[16];
constexpr int king_slot = 15;
constexpr int no_ep_square = 127;

// (first side's men, second side's men, e.p. square or 127, invert) -> index.
typedef u64 (*IndexFunction)(const int *first, const int *second, int ep_square, int invert);

// Enumeration types: 0 a pawn without contact exclusions, 1 a pawn moving up
// (P), then N B R Q. Types 1-5 equal the piece kinds pawn..queen.
constexpr int enum_type_count = 6;
constexpr int invalid_king_pair = 4000;

// Base-offset kinds: king pairs of tables with pawns, of pawnless tables.
constexpr int pair_kind_1806 = 0;
constexpr int pair_kind_462 = 1;
constexpr int king_pair_count[2] = {1806, 462};

namespace enumeration_rules {
constexpr int FileOf(int s) { return s & 7; }
constexpr int RankOf(int s) { return s >> 3; }
constexpr bool Neighbours(int a, int b) {
  int df = FileOf(a) - FileOf(b), dr = RankOf(a) - RankOf(b);
  return df >= -1 && df <= 1 && dr >= -1 && dr <= 1;
}
template <class T, class Rule>
constexpr std::array<T, 64> SquareTable(Rule rule) {
  std::array<T, 64> t{};
  for (int s = 0; s < 64; s++) t[s] = T(rule(s));
  return t;
}
// The first king over its squares, the second over 0..63, numbered in cell
// order; kings side by side (and, for the pawnless kind, a second king above
// the diagonal while the first stands on it) are left out.
template <bool pawnless>
constexpr std::array<i16, 64 * 64> KingPairs() {
  std::array<i16, 64 * 64> t{};
  for (int i = 0; i < 64 * 64; i++) t[i] = invalid_king_pair;
  int number = 0;
  for (int a = 0; a < 64; a++) {
    bool first_ok = pawnless ? (FileOf(a) <= 3 && RankOf(a) <= FileOf(a)) : FileOf(a) <= 3;
    if (!first_ok) continue;
    for (int b = 0; b < 64; b++) {
      if (b == a || Neighbours(a, b)) continue;
      if (pawnless && FileOf(a) == RankOf(a) && FileOf(b) < RankOf(b)) continue;
      t[a * 64 + b] = i16(number++);
    }
  }
  return t;
}
}  // namespace enumeration_rules

inline constexpr std::array<int, 64> FileMirrorTable =
    enumeration_rules::SquareTable<int>([](int s) { return (s & 7) <= 3 ? 0 : 7; });
inline constexpr std::array<int, 2> InvertMaskTable = {0, 56};
inline constexpr std::array<int, 64> QuadrantXorTable = enumeration_rules::SquareTable<int>(
    [](int s) { return ((s & 7) <= 3 ? 0 : 7) ^ ((s >> 3) <= 3 ? 0 : 56); });
inline constexpr std::array<int, 64> TransposeTable =
    enumeration_rules::SquareTable<int>([](int s) { return (s & 7) * 8 + (s >> 3); });
inline constexpr std::array<u8, 64> TriangleTable =
    enumeration_rules::SquareTable<u8>([](int s) { return (s & 7) <= 3 && (s >> 3) <= (s & 7); });
inline constexpr std::array<u8, 64> OffDiagonalTable =
    enumeration_rules::SquareTable<u8>([](int s) { return (s & 7) != (s >> 3); });
inline constexpr std::array<u8, 64> OnOrBelowDiagonalTable =
    enumeration_rules::SquareTable<u8>([](int s) { return (s & 7) >= (s >> 3); });
inline constexpr std::array<i16, 64 * 64> KingPairTable462 = enumeration_rules::KingPairs<true>();
inline constexpr std::array<i16, 64 * 64> KingPairTable1806 = enumeration_rules::KingPairs<false>();
static_assert(KingPairTable462[27 * 64 + 63] == 461 && KingPairTable1806[59 * 64 + 63] == 1805);

// Built once by BuildEnumerationTables.
extern u8 *ContactRankTable[enum_type_count];  // [king * 64 + square], 255 not allowed
extern u8 AllowedCountTable[enum_type_count][64];

// Groups are written with types in non-increasing order; -1 marks no man.
constexpr int group_code_count = 6 * 7 * 7;
constexpr int GroupCode(int x, int y = -1, int z = -1) { return (x * 7 + (y + 1)) * 7 + (z + 1); }
extern u32 *BaseOffsetArray[2][group_code_count];  // null for groups that do not exist
extern u32 GroupTotal[2][group_code_count];

// True for a square a man of type t may occupy against king square k.
bool SquareAllowed(int type, int king, int square);

void BuildEnumerationTables();
void BuildContactRankTable(int type);
void BuildSinglePieceOffsets(int kind, int x);
void BuildPiecePairOffsets(int kind, int x, int y);
void BuildPieceTripleOffsets(int kind, int x, int y, int z);
