// Constant square-set tables built once at start-up, and the bit primitives.
#pragma once
#include "core/types.h"

// Sliding-piece lookup (multiply-and-shift).
extern u64 bishop_masks[64], rook_masks[64];
extern const u64 bishop_magics[64], rook_magics[64];
extern const i32 bishop_shifts[64], rook_shifts[64];
extern u64 *bishop_attacks[64], *rook_attacks[64];

// Single squares, ranks, files.
extern u64 set_mask[65], clear_mask[65];
extern u64 rank_masks[8], file_masks[8];
extern u64 rank_neighbours[64], side_neighbours[64];
extern u64 files_a_to_c, files_a_to_d, files_e_to_h, files_f_to_h;
extern u8 byte_bit_count[256], byte_lowest_bit[256], byte_highest_bit[256];
extern u64 score_reset_mask;

// Attack sets, rays and lines.
extern u64 pawn_attacks[2][64], knight_attacks[64], king_attacks[64];
extern u64 ray_plus1[65], ray_plus7[65], ray_plus8[65], ray_plus9[65];
extern u64 ray_minus1[65], ray_minus7[65], ray_minus8[65], ray_minus9[65];
extern u64 between_mask[64][64];
// Every square a bishop (a rook) on the square would reach on an empty board:
// a slider off these lines cannot attack the square, whatever stands between.
extern u64 diagonal_lines[64], straight_lines[64];
extern i8 direction_table[64][64];

// Pawn-structure masks.
extern u64 adjacent_files[64];
extern u64 passed_mask[2][64];
extern u64 adjacent_file_span[2][64];
extern u64 flank_left[2][8], flank_right[2][8];
extern u64 ep_neighbours[64];
extern u64 dark_squares, inner_files, not_a_file, not_h_file, third_rank, sixth_rank, inner_squares;
extern u64 pawn_square_masks[2][2][64];
extern u8 byte_span[256];
extern u8 outside_passer_table[256][256];

void BuildMagicTables();
void BuildBitMasks();
void BuildAttackBoards();
void BuildPawnMasks();
u64 TraceBishopRays(int square, u64 occupancy);
u64 TraceRookRays(int square, u64 occupancy);
int TestPawnSquareRule(int pawn, int king, int target, int no_tempo);

#if defined(__POPCNT__)
inline int CountSetBits(u64 set) { return __builtin_popcountll(set); }
#else
// Without the instruction the compiler calls a library routine for every
// count: both halves are counted side by side in registers instead.
inline int CountSetBits(u64 set) {
  u32 low = static_cast<u32>(set), high = static_cast<u32>(set >> 32);
  low -= (low >> 1) & 0x55555555u;
  high -= (high >> 1) & 0x55555555u;
  low = (low & 0x33333333u) + ((low >> 2) & 0x33333333u);
  high = (high & 0x33333333u) + ((high >> 2) & 0x33333333u);
  // A nibble of each half holds at most 4: their sum still fits. A byte's
  // two nibbles may add up to 16, so they are masked before they are added.
  u32 nibbles = low + high;
  u32 bytes = (nibbles & 0x0F0F0F0Fu) + ((nibbles >> 4) & 0x0F0F0F0Fu);
  return static_cast<int>((bytes * 0x01010101u) >> 24);
}
#endif
// Lowest and highest square of a set that is not empty.
#if defined(__x86_64__)
inline int LowestSquare(u64 set) { return __builtin_ctzll(set); }
inline int HighestSquare(u64 set) { return 63 - __builtin_clzll(set); }
#else
// The 32-bit program scans one half with one instruction rather than call
// the compiler's 64-bit library routines.
inline int LowestSquare(u64 set) {
  u32 low = static_cast<u32>(set);
  return low ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<u32>(set >> 32));
}
inline int HighestSquare(u64 set) {
  u32 high = static_cast<u32>(set >> 32);
  return high ? 63 - __builtin_clz(high) : 31 - __builtin_clz(static_cast<u32>(set));
}
#endif
inline int FindLowestBit(u64 set) { return set ? LowestSquare(set) : 64; }
inline int FindHighestBit(u64 set) { return set ? HighestSquare(set) : 64; }

#if defined(__x86_64__)
inline u64 BishopAttacks(int square, u64 occupancy) {
  return bishop_attacks[square][((occupancy & bishop_masks[square]) * bishop_magics[square]) >> bishop_shifts[square]];
}
inline u64 RookAttacks(int square, u64 occupancy) {
  return rook_attacks[square][((occupancy & rook_masks[square]) * rook_magics[square]) >> rook_shifts[square]];
}
#else
// Every shift is 52 or more: the index lies in the product's high half, and
// a 32-bit shift of it spares the 32-bit program a 64-bit variable shift.
inline u64 BishopAttacks(int square, u64 occupancy) {
  const u64 product = (occupancy & bishop_masks[square]) * bishop_magics[square];
  return bishop_attacks[square][static_cast<u32>(product >> 32) >> (bishop_shifts[square] - 32)];
}
inline u64 RookAttacks(int square, u64 occupancy) {
  const u64 product = (occupancy & rook_masks[square]) * rook_magics[square];
  return rook_attacks[square][static_cast<u32>(product >> 32) >> (rook_shifts[square] - 32)];
}
#endif
inline u64 QueenAttacks(int square, u64 occupancy) {
  return BishopAttacks(square, occupancy) | RookAttacks(square, occupancy);
}
