/*
 * Builds the lookup tables for numbering groups of one to three men relative to a king pair.
 * BuildEnumerationTables first ranks the allowed squares of each man type for each king square,
 * because the group counts are computed from those ranks. BuildOffsets then adds up the counts
 * over the valid king pairs, storing where each pair's positions begin and the group's total.
 */
#include "tablebases/tb_enumeration.h"
#include <cstdlib>
#include "tablebases/tb_memory.h"

namespace {

bool enumeration_built = false;
u64 B2(u64 v) { return v * (v - 1) / 2; }
u64 B3(u64 v) { return v * (v - 1) * (v - 2) / 6; }

// Adjusted count of type t against second king r with first king o.
u64 AdjustedCount(int t, int r, int o) {
  // The first king takes one square away, but only if that square was allowed for the type; rank
  // 255 marks one that was not.
  return AllowedCountTable[t][r] - (ContactRankTable[t][r * 64 + o] != 255);
}

// Positions of a group per king pair, by the group's shape.
u64 GroupValues(int x, int y, int z, int r, int o) {
  // Men of one type are interchangeable, so they count as combinations: two with 10 squares each
  // give 45, while two different types give 100. Equal types must be adjacent in x, y, z, or the
  // comparisons miss them.
  u64 cx = AdjustedCount(x, r, o);
  if (y < 0) return cx;
  u64 cy = AdjustedCount(y, r, o);
  if (z < 0) return x == y ? B2(cx) : cx * cy;
  u64 cz = AdjustedCount(z, r, o);
  if (x == y && y == z) return B3(cx);
  if (x == y) return cz * B2(cx);
  if (y == z) return cx * B2(cy);
  return cx * cy * cz;
}

void BuildOffsets(int kind, int x, int y, int z) {
  int code = GroupCode(x, y, z);
  const i16 *pairs = kind == pair_kind_1806 ? KingPairTable1806.data() : KingPairTable462.data();
  u32 *offsets = (u32 *)AllocateTableMemory(sizeof(u32) * king_pair_count[kind]);
  u32 sum = 0;
  for (int cell = 0; cell < 64 * 64; cell++) {
    if (pairs[cell] == invalid_king_pair) continue;
    // Each pair gets the sum before its own positions are added: counts of 45 and 36 give offsets
    // 0 and 45, and the next pair starts at 81.
    offsets[pairs[cell]] = sum;
    sum += u32(GroupValues(x, y, z, cell & 63, cell >> 6));
  }
  BaseOffsetArray[kind][code] = offsets;
  GroupTotal[kind][code] = sum;
}

}  // namespace

u8 *ContactRankTable[enum_type_count];
u8 AllowedCountTable[enum_type_count][64];
u32 *BaseOffsetArray[2][group_code_count];
u32 GroupTotal[2][group_code_count];

// Rules out the king's own square and, for types 1 and up, squares next to the king or a knight's
// move away from which the man would attack it. With the king on square 0, type 2 loses squares 0,
// 10 and 17, leaving 61.
bool SquareAllowed(int type, int king, int square) {
  if (square == king) return false;
  int df = (square & 7) - (king & 7), dr = (square >> 3) - (king >> 3);
  int adf = df < 0 ? -df : df, adr = dr < 0 ? -dr : dr;
  switch (type) {
    case 0:
      return square >= 8 && square < 56;
    case 1:
      if (square < 8 || square >= 56) return false;
      return !(dr == -1 && adf == 1);  // a pawn below the king, one file aside, attacks it
    case 2:
      return !((adf == 1 && adr == 2) || (adf == 2 && adr == 1));
    case 3:
      return !(adf == 1 && adr == 1);
    case 4:
      return !(adf + adr == 1);
    default:
      return !(adf <= 1 && adr <= 1);
  }
}

void BuildContactRankTable(int type) {
  u8 *table = (u8 *)AllocateTableMemory(64 * 64);
  for (int k = 0; k < 64; k++) {
    int count = 0;
    for (int s = 0; s < 64; s++) {
      table[k * 64 + s] = 255;
      // Ranks run without gaps from 0 and stay below 64, so they cannot collide with the 255
      // marker.
      if (SquareAllowed(type, k, s)) table[k * 64 + s] = u8(count++);
    }
    AllowedCountTable[type][k] = u8(count);
  }
  ContactRankTable[type] = table;
}

void BuildSinglePieceOffsets(int kind, int x) { BuildOffsets(kind, x, -1, -1); }
void BuildPiecePairOffsets(int kind, int x, int y) { BuildOffsets(kind, x, y, -1); }
void BuildPieceTripleOffsets(int kind, int x, int y, int z) { BuildOffsets(kind, x, y, z); }

void BuildEnumerationTables() {
  if (enumeration_built) return;
  enumeration_built = true;
  for (int t = 0; t < enum_type_count; t++) BuildContactRankTable(t);
  // Type p stands alone; types P..Q mix freely, written highest first.
  BuildSinglePieceOffsets(pair_kind_1806, 0);
  BuildPiecePairOffsets(pair_kind_1806, 0, 0);
  BuildPieceTripleOffsets(pair_kind_1806, 0, 0, 0);
  for (int x = 1; x <= 5; x++) {
    for (int kind = 0; kind < 2; kind++) {
      // Type 1, the pawn, appears only in groups of pair_kind_1806; the other kind starts at type
      // 2.
      int low = kind == pair_kind_1806 ? 1 : 2;
      if (x < low) continue;
      BuildSinglePieceOffsets(kind, x);
      for (int y = low; y <= x; y++) {
        BuildPiecePairOffsets(kind, x, y);
        for (int z = low; z <= y; z++) BuildPieceTripleOffsets(kind, x, y, z);
      }
    }
  }
}
