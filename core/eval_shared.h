// State and tables shared by the evaluation driver and the pawn and piece
// scorers, so that the scorers need nothing of the driver.
#pragma once
#include "core/bitboard.h"
#include "core/board.h"
#include "core/eval_terms.h"

extern int trojan_check;  // trojan-horse pattern seen at the root
extern int root_side;     // side the current search runs for (set by the search)

extern const i8 square_colour[64];        // 1 dark (a1), 0 light
extern const int relative_square[2][64];  // Black: mirrored by rank
extern const int relative_rank[2][8];

// Helpers shared by the evaluation modules.
inline int SideSign(int side) { return side ? 1 : -1; }
// King distance between two squares, 0-64: one load instead of the
// arithmetic on every tropism and king-race term.
struct SquareDistances {
  u8 d[65][65];
  constexpr SquareDistances() : d() {
    for (int a = 0; a < 65; a++) {
      for (int b = 0; b < 65; b++) {
        int files = (a & 7) - (b & 7), ranks = (a >> 3) - (b >> 3);
        if (files < 0) files = -files;
        if (ranks < 0) ranks = -ranks;
        int distance = files > ranks ? files : ranks;
        d[a][b] = static_cast<u8>(distance > 7 ? 7 : distance);  // a missing king (64) stays inside the tables
      }
    }
  }
};
extern const SquareDistances square_distances;
inline int SquareDistance(int a, int b) { return square_distances.d[a][b]; }
// One square toward the side's promotion rank.
inline int SquareAhead(int side, int square) { return side ? square + 8 : square - 8; }

// The eight squares of a rank as the low byte.
inline u32 RankByte(u64 set, int rank) {
#if defined(__x86_64__)
  return static_cast<u32>(set >> (8 * rank)) & 0xFF;
#else
  // One half holds the rank: no 64-bit shift.
  const u32 half = rank < 4 ? static_cast<u32>(set) : static_cast<u32>(set >> 32);
  return (half >> (8 * (rank & 3))) & 0xFF;
#endif
}

// The count of a 32-bit set.
inline int CountSetBits32(u32 set) {
  set -= (set >> 1) & 0x55555555u;
  set = (set & 0x33333333u) + ((set >> 2) & 0x33333333u);
  set = (set + (set >> 4)) & 0x0F0F0F0Fu;
  return static_cast<int>((set * 0x01010101u) >> 24);
}

// Ring mobility (ring 1 the edge .. ring 4 the centre; weights[ring - 1] a
// square) from the nested boxes b2-g7, c3-f6 and d4-e5: a box's count less
// the next one's is its ring's. Without the bit-count instruction this is
// cheaper than four counts of 64 bits.
inline int NestedRingMobility(u64 squares, const int *weights) {
  const u32 low = static_cast<u32>(squares), high = static_cast<u32>(squares >> 32);
  const int all = CountSetBits(squares);
  const int box2 = CountSetBits(squares & 0x007E7E7E7E7E7E00ull);
  // c3-f6 lies on bits 2-5 of ranks 3 and 4 (low half) and 5 and 6 (high half).
  const int box3 = CountSetBits32((low & 0x3C3C0000u) | (high & 0x00003C3Cu));
  // d4 and e4 to bits 3 and 4, d5 and e5 to bits 5 and 6.
  const int box4 = byte_bit_count[((low >> 24) & 0x18) | ((high << 2) & 0x60)];
  return weights[0] * (all - box2) + weights[1] * (box2 - box3) + weights[2] * (box3 - box4) + weights[3] * box4;
}

// Rook mobility: rook_mobility by file group (a+h, b+g, c+f, d+e) for each
// square of the reach, which lies on the rook's file and rank only. The
// file's squares all fall in the file's group; the rank's are counted from
// its byte. Without the bit-count instruction this is cheaper than four
// counts of 64 bits.
inline int RookGroupMobility(u64 reach, int square) {
  constexpr int group_of_file[8] = {0, 1, 2, 3, 3, 2, 1, 0};
  const int file = File(square);
  // The file's squares moved to bit 0 of their bytes, the bytes summed by a multiply.
  const u64 on_file = reach & file_masks[file];
  const u32 column = (static_cast<u32>(on_file) >> file) + (static_cast<u32>(on_file >> 32) >> file);
  int m = rook_mobility[group_of_file[file]] * static_cast<int>((column * 0x01010101u) >> 24);
  const u32 row = RankByte(reach, Rank(square)) & ~(1u << file);
  m += rook_mobility[0] * byte_bit_count[row & 0x81] + rook_mobility[1] * byte_bit_count[row & 0x42] +
       rook_mobility[2] * byte_bit_count[row & 0x24] + rook_mobility[3] * byte_bit_count[row & 0x18];
  return m;
}
