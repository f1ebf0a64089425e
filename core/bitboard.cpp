// Constant square-set tables: masks, attack sets, rays, pawn-structure sets.
#include "core/bitboard.h"
#include <cstdlib>

// Fills global lookup tables of square sets, where bit s stands for square s, a1 is 0 and each
// rank adds 8. BuildBitMasks has to run first, because BuildAttackBoards and BuildPawnMasks both
// read its masks; those two do not depend on each other. Rays, attacks and between-sets come from
// stepping over the board by rank and file, so nothing wraps round an edge. The tables are plain
// globals without a lock, so they must be complete before other threads read them.
u64 set_mask[65], clear_mask[65];
u64 rank_masks[8], file_masks[8];
u64 rank_neighbours[64], side_neighbours[64];
u64 files_a_to_c, files_a_to_d, files_e_to_h, files_f_to_h;
u8 byte_bit_count[256], byte_lowest_bit[256], byte_highest_bit[256];
u64 score_reset_mask;

u64 pawn_attacks[2][64], knight_attacks[64], king_attacks[64];
u64 ray_plus1[65], ray_plus7[65], ray_plus8[65], ray_plus9[65];
u64 ray_minus1[65], ray_minus7[65], ray_minus8[65], ray_minus9[65];
u64 diagonal_lines[64], straight_lines[64];
u64 between_mask[64][64];
i8 direction_table[64][64];

u64 adjacent_files[64];
u64 passed_mask[2][64];
u64 adjacent_file_span[2][64];
u64 flank_left[2][8], flank_right[2][8];
u64 ep_neighbours[64];
u64 dark_squares, inner_files, not_a_file, not_h_file, third_rank, sixth_rank, inner_squares;
u64 pawn_square_masks[2][2][64];
u8 byte_span[256];
u8 outside_passer_table[256][256];

namespace {

// The square must lie in 0 to 63, since a shift by 64 is undefined; BuildBitMasks therefore writes
// entry 64 by hand.
inline u64 Bit(int square) { return u64(1) << square; }
inline bool OnBoard(int rank, int file) { return rank >= 0 && rank < 8 && file >= 0 && file < 8; }

// Walks from the square by (file_step, rank_step) up to the edge or the first
// occupied square, which is included. Uses no table: it runs before any exists.
u64 WalkRay(int square, int file_step, int rank_step, u64 occupancy) {
  u64 set = 0;
  int rank = Rank(square) + rank_step, file = File(square) + file_step;
  while (OnBoard(rank, file)) {
    u64 bit = Bit(Square(rank, file));
    set |= bit;
    if (occupancy & bit) break;
    rank += rank_step;
    file += file_step;
  }
  return set;
}

// The eight steps as (square step, file step, rank step).
struct RayStep {
  int step, file_step, rank_step;
  // Points at the global array this step fills, so one loop over ray_steps builds all eight ray
  // tables.
  u64 *ray;
};
const RayStep ray_steps[8] = {
    {1, 1, 0, ray_plus1},   {7, -1, 1, ray_plus7},   {8, 0, 1, ray_plus8},    {9, 1, 1, ray_plus9},
    {-1, -1, 0, ray_minus1}, {-7, 1, -1, ray_minus7}, {-8, 0, -1, ray_minus8}, {-9, -1, -1, ray_minus9},
};

}  // namespace

// Each ray keeps its first blocker whatever its colour, so a caller that wants moves has to mask
// off its own men.
u64 TraceBishopRays(int square, u64 occupancy) {
  return WalkRay(square, 1, 1, occupancy) | WalkRay(square, -1, 1, occupancy) |
         WalkRay(square, 1, -1, occupancy) | WalkRay(square, -1, -1, occupancy);
}

u64 TraceRookRays(int square, u64 occupancy) {
  return WalkRay(square, 1, 0, occupancy) | WalkRay(square, -1, 0, occupancy) |
         WalkRay(square, 0, 1, occupancy) | WalkRay(square, 0, -1, occupancy);
}

void BuildBitMasks() {
  for (int s = 0; s < 64; s++) {
    set_mask[s] = Bit(s);
    clear_mask[s] = ~Bit(s);
  }
  // FindLowestBit and FindHighestBit return 64 for an empty set, so that index must be readable
  // and add no square. clear_mask[64] is 0 too, not all ones: ANDing with it empties the whole
  // set.
  set_mask[64] = 0;
  clear_mask[64] = 0;
  for (int i = 0; i < 8; i++) {
    rank_masks[i] = u64(0xFF) << (8 * i);
    file_masks[i] = u64(0x0101010101010101) << i;
  }
  for (int s = 0; s < 64; s++) {
    rank_neighbours[s] = 0;
    side_neighbours[s] = 0;
    // Squares on the first and last rank keep empty sets, which also keeps the offsets below, from
    // s - 9 to s + 9, inside 0 to 63.
    if (s < 8 || s > 55) continue;
    int file = File(s);
    if (file > 0) {
      rank_neighbours[s] |= Bit(s - 1);
      side_neighbours[s] |= Bit(s - 9) | Bit(s - 1) | Bit(s + 7);
    }
    if (file < 7) {
      rank_neighbours[s] |= Bit(s + 1);
      side_neighbours[s] |= Bit(s - 7) | Bit(s + 1) | Bit(s + 9);
    }
  }
  files_a_to_c = file_masks[0] | file_masks[1] | file_masks[2];
  files_a_to_d = files_a_to_c | file_masks[3];
  files_f_to_h = file_masks[5] | file_masks[6] | file_masks[7];
  files_e_to_h = files_f_to_h | file_masks[4];
  for (int b = 0; b < 256; b++) {
    // 8 marks a byte without bits, one past the last valid index. For b = 0x2C (bits 2, 3 and 5)
    // the loop ends with count 3, lowest 2 and highest 5.
    int count = 0, lowest = 8, highest = 8;
    for (int i = 0; i < 8; i++) {
      if (!(b & (1 << i))) continue;
      count++;
      if (lowest == 8) lowest = i;
      highest = i;
    }
    byte_bit_count[b] = u8(count);
    byte_lowest_bit[b] = u8(lowest);
    byte_highest_bit[b] = u8(highest);
  }
  // Clears the score (bits 0-16) and the bound type (bits 59-60) of an entry.
  score_reset_mask = ~(((u64(1) << 17) - 1) | (u64(3) << 59));
}

void BuildAttackBoards() {
  for (int s = 0; s < 64; s++) {
    int rank = Rank(s), file = File(s);
    pawn_attacks[1][s] = 0;
    pawn_attacks[0][s] = 0;
    // Index 1 attacks towards higher ranks, index 0 towards lower ones. The file tests stop
    // wrapping: from h4 (31), s + 9 would give 40, which is a6.
    if (rank < 7) {
      if (file > 0) pawn_attacks[1][s] |= set_mask[s + 7];
      if (file < 7) pawn_attacks[1][s] |= set_mask[s + 9];
    }
    if (rank > 0) {
      if (file > 0) pawn_attacks[0][s] |= set_mask[s - 9];
      if (file < 7) pawn_attacks[0][s] |= set_mask[s - 7];
    }
    static const int knight_steps[8] = {-17, -15, -10, -6, 6, 10, 15, 17};
    knight_attacks[s] = 0;
    for (int step : knight_steps) {
      int to = s + step;
      if (to < 0 || to > 63) continue;
      // Rejects steps that wrap round the board edge: from h1 (7) the step 10 lands on b3 (17),
      // six files away.
      if (abs(Rank(to) - rank) <= 2 && abs(File(to) - file) <= 2) knight_attacks[s] |= set_mask[to];
    }
    king_attacks[s] = 0;
    for (int dr = -1; dr <= 1; dr++)
      for (int df = -1; df <= 1; df++)
        if ((dr || df) && OnBoard(rank + dr, file + df)) king_attacks[s] |= set_mask[Square(rank + dr, file + df)];
    for (const RayStep &ray : ray_steps) ray.ray[s] = WalkRay(s, ray.file_step, ray.rank_step, 0);
  }
  // Lets the 64 that a bit scan returns for an empty set index a ray table and yield no squares.
  for (const RayStep &ray : ray_steps) ray.ray[64] = 0;
  for (int s = 0; s < 64; s++) {
    diagonal_lines[s] = ray_plus7[s] | ray_plus9[s] | ray_minus7[s] | ray_minus9[s];
    straight_lines[s] = ray_plus1[s] | ray_plus8[s] | ray_minus1[s] | ray_minus8[s];
  }

  for (int from = 0; from < 64; from++) {
    for (int to = 0; to < 64; to++) {
      // All ones marks pairs that share no line, and also from == to. Adjacent squares on a line
      // get 0 instead, so a test for blockers between two squares cannot mistake an unaligned pair
      // for an open line while any man is on the board.
      between_mask[from][to] = ~u64(0);
      direction_table[from][to] = 0;
    }
    for (const RayStep &ray : ray_steps) {
      // Each square on the ray sees the squares walked before it as between.
      u64 walked = 0;
      int rank = Rank(from) + ray.rank_step, file = File(from) + ray.file_step;
      while (OnBoard(rank, file)) {
        int to = Square(rank, file);
        // Stored before the square itself is added, so both ends stay out. From a1 (0) to d4 (27)
        // the set holds b2 and c3, and the direction is 9.
        between_mask[from][to] = walked;
        direction_table[from][to] = i8(ray.step);
        walked |= set_mask[to];
        rank += ray.rank_step;
        file += ray.file_step;
      }
    }
  }
}

// Returns 1 when the king reaches the target no later than the pawn. The king needs the larger of
// its file and rank gaps; no_tempo == 0 grants it one extra move. With a pawn on e5, target e8 and
// king on a5, the king needs 4: 3 + 1 suffices with the extra move, 3 without it does not.
int TestPawnSquareRule(int pawn, int king, int target, int no_tempo) {
  int pawn_distance = abs(Rank(pawn) - Rank(target)) + (no_tempo == 0 ? 1 : 0);
  int file_gap = abs(File(king) - File(target)), rank_gap = abs(Rank(king) - Rank(target));
  int king_distance = file_gap > rank_gap ? file_gap : rank_gap;
  return pawn_distance >= king_distance;
}

void BuildPawnMasks() {
  for (int s = 0; s < 64; s++) {
    int rank = Rank(s), file = File(s);
    u64 files = 0;
    if (file > 0) files |= file_masks[file - 1];
    if (file < 7) files |= file_masks[file + 1];
    adjacent_files[s] = files;
    u64 above = 0, below = 0;
    for (int r = rank + 1; r < 8; r++) above |= rank_masks[r];
    for (int r = 0; r < rank; r++) below |= rank_masks[r];
    u64 three_files = files | file_masks[file];
    // Here index 1 looks up the board and index 0 down; the square's own rank is in neither set.
    passed_mask[1][s] = three_files & above;
    passed_mask[0][s] = three_files & below;
    bool inner_rank = rank > 0 && rank < 7;
    // The side index runs the other way from passed_mask: 0 holds the ranks above the square and 1
    // those below. Swapping one for the other reverses the direction.
    adjacent_file_span[0][s] = inner_rank ? files & above : 0;
    adjacent_file_span[1][s] = inner_rank ? files & below : 0;
    // Only the ranks where a double pawn step lands have neighbours; elsewhere the set is empty.
    ep_neighbours[s] = (rank == 3 || rank == 4) ? rank_masks[rank] & files : 0;
  }
  for (int f = 0; f < 8; f++) {
    u64 left = 0, right = 0;
    for (int d = 1; d <= 2; d++) {
      if (f - d >= 0) left |= file_masks[f - d];
      if (f + d < 8) right |= file_masks[f + d];
    }
    u64 low_ranks = rank_masks[1] | rank_masks[2], high_ranks = rank_masks[5] | rank_masks[6];
    flank_left[0][f] = left & low_ranks;
    flank_left[1][f] = left & high_ranks;
    flank_right[0][f] = right & low_ranks;
    flank_right[1][f] = right & high_ranks;
  }
  dark_squares = 0;
  for (int s = 0; s < 64; s++)
    if ((Rank(s) + File(s)) % 2 == 0) dark_squares |= set_mask[s];
  not_a_file = ~file_masks[0];
  not_h_file = ~file_masks[7];
  inner_files = not_a_file & not_h_file;
  third_rank = rank_masks[2];
  sixth_rank = rank_masks[5];
  inner_squares = inner_files & ~rank_masks[0] & ~rank_masks[7];

  for (int s = 0; s < 64; s++) {
    for (int side = 0; side < 2; side++) pawn_square_masks[side][0][s] = pawn_square_masks[side][1][s] = 0;
    if (s < 8 || s > 55) continue;
    // A pawn on its starting rank is counted from one square further on, because its double step
    // saves a move: e2 is treated as e3, five steps from e8.
    int white_pawn = Rank(s) == 1 ? s + 8 : s, white_target = Square(7, File(s));
    int black_pawn = Rank(s) == 6 ? s - 8 : s, black_target = File(s);
    for (int k = 0; k < 64; k++) {
      // The second index works as the side to move: the king gets the extra move when it differs
      // from the pawn's side. That is why the last argument is 0 then 1 for White but 1 then 0 for
      // Black.
      if (TestPawnSquareRule(white_pawn, k, white_target, 0)) pawn_square_masks[1][0][s] |= set_mask[k];
      if (TestPawnSquareRule(white_pawn, k, white_target, 1)) pawn_square_masks[1][1][s] |= set_mask[k];
      if (TestPawnSquareRule(black_pawn, k, black_target, 1)) pawn_square_masks[0][0][s] |= set_mask[k];
      if (TestPawnSquareRule(black_pawn, k, black_target, 0)) pawn_square_masks[0][1][s] |= set_mask[k];
    }
  }

  // Counts the positions strictly between the outermost bits, set or not: bits 0 and 5 give 4.
  // Without the test for two bits the subtraction would give -1, stored as 255.
  for (int b = 0; b < 256; b++)
    byte_span[b] = byte_bit_count[b] >= 2 ? u8(byte_highest_bit[b] - byte_lowest_bit[b] - 1) : 0;
  // Scores one point for each wing where p reaches at least two files beyond o. With p = 0x81 and
  // o = 0x18 both wings count and the value is 2. An empty o is tested apart, since its 8 is a
  // marker and not a file.
  for (int p = 0; p < 256; p++) {
    for (int o = 0; o < 256; o++) {
      int value = 0;
      if (p) {
        if (!o || byte_lowest_bit[o] - byte_lowest_bit[p] > 1) value++;
        if (!o || byte_highest_bit[p] - byte_highest_bit[o] > 1) value++;
        // A single file can win both points only when o is empty, and it still counts once.
        if (byte_bit_count[p] == 1 && value > 1) value = 1;
      }
      outside_passer_table[p][o] = u8(value);
    }
  }
}
