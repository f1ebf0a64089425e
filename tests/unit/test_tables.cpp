// Constant tables against an independent geometric recomputation, the random
// stream against its fixed sequence, and the keys drawn from it.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>
#include "core/bitboard.h"
#include "core/startup.h"
#include "core/zobrist.h"

namespace {

// Squares by name, so the cases read like the board.
int Sq(const char *name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }
// Bit 0 is a1 and bit 63 is h8, eight squares to a rank.
u64 Set(std::initializer_list<const char *> names) {
  u64 set = 0;
  for (const char *name : names) set |= u64(1) << Sq(name);
  return set;
}

bool OnBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }
u64 Bit(int file, int rank) { return u64(1) << (rank * 8 + file); }

// Slow ray walk by coordinates; stops on (and includes) the first man.
u64 Walk(int square, int df, int dr, u64 occupancy, bool stop_at_men = true) {
  u64 set = 0;
  // The walk starts one step away, so the square itself is never in the set. File and rank are
  // tested separately, which keeps a ray from wrapping from the h-file to the a-file as it could
  // with plain square numbers.
  for (int f = square % 8 + df, r = square / 8 + dr; OnBoard(f, r); f += df, r += dr) {
    set |= Bit(f, r);
    if (stop_at_men && (occupancy & Bit(f, r))) break;
  }
  return set;
}
u64 SlowBishop(int s, u64 occ) { return Walk(s, 1, 1, occ) | Walk(s, -1, 1, occ) | Walk(s, 1, -1, occ) | Walk(s, -1, -1, occ); }
u64 SlowRook(int s, u64 occ) { return Walk(s, 1, 0, occ) | Walk(s, -1, 0, occ) | Walk(s, 0, 1, occ) | Walk(s, 0, -1, occ); }

// Relevant occupancy: every ray square except the last one of each ray.
u64 SlowMask(int s, bool rook) {
  static const int dirs[2][4][2] = {{{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
  u64 mask = 0;
  for (const auto &d : dirs[rook]) {
    int f = s % 8 + d[0], r = s / 8 + d[1];
    // A square is taken only while another one follows it on the ray, since a man on the last
    // square cannot change what is attacked. A rook on a1 gets a2 to a7 and b1 to g1, 12 squares.
    while (OnBoard(f + d[0], r + d[1])) {
      mask |= Bit(f, r);
      f += d[0];
      r += d[1];
    }
  }
  return mask;
}

// Each byte is a rank, so swapping the bytes turns the board upside down: a1 becomes a8 and the
// files stay.
u64 Mirror(u64 set) { return __builtin_bswap64(set); }

// The state must not start at 0, because the shifts and xors would then give 0 for good.
u64 NextTestRandom(u64 &state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

class Tables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildStartupTables(); }
};

TEST_F(Tables, SliderLookupsEqualRayWalkForEverySubsetOfEveryMask) {
  u64 noise = 0x243F6A8885A308D3ULL;
  for (int s = 0; s < 64; s++) {
    for (int rook = 0; rook < 2; rook++) {
      u64 mask = rook ? rook_masks[s] : bishop_masks[s];
      ASSERT_EQ(mask, SlowMask(s, rook)) << "square " << s;
      // Enumerate every subset of the mask (carry-rippler).
      u64 subset = 0;
      long count = 0;
      do {
        // Men off the mask, on the slider's own square or at the end of a ray, must not change the
        // answer. The second occupancy adds random ones, so a lookup that forgot to apply the mask
        // would fail.
        u64 outside = NextTestRandom(noise) & ~mask;
        for (u64 occ : {subset, subset | outside}) {
          if (rook) {
            ASSERT_EQ(RookAttacks(s, occ), SlowRook(s, occ)) << "square " << s << " occ " << occ;
          } else {
            ASSERT_EQ(BishopAttacks(s, occ), SlowBishop(s, occ)) << "square " << s << " occ " << occ;
          }
        }
        count++;
        // The subtraction carries through the gaps of the mask. For mask 101 the subsets come as
        // 000, 001, 100, 101, and then 0 again, which ends the loop. It has to be a do loop,
        // because the empty subset comes first and is also the end mark.
        subset = (subset - mask) & mask;
      } while (subset);
      // A mask of n bits has 2 to the power n subsets; this proves that the enumeration missed
      // none.
      EXPECT_EQ(count, 1L << CountSetBits(mask));
    }
  }
}

TEST_F(Tables, QueenAndTracedRaysEqualRayWalkOnRandomBoards) {
  u64 state = 0x9E3779B97F4A7C15ULL;
  for (int trial = 0; trial < 20000; trial++) {
    // The AND of two random words leaves about one square in four occupied, 16 men on average, so
    // that rays have room to run.
    u64 occ = NextTestRandom(state) & NextTestRandom(state);
    int s = int(NextTestRandom(state) % 64);
    ASSERT_EQ(TraceBishopRays(s, occ), SlowBishop(s, occ));
    ASSERT_EQ(TraceRookRays(s, occ), SlowRook(s, occ));
    ASSERT_EQ(QueenAttacks(s, occ), SlowBishop(s, occ) | SlowRook(s, occ));
  }
}

TEST_F(Tables, SliderShiftsAndSlicesFitTheStorage) {
  // A shift leaves as many index bits as the mask has squares. A corner has 6 and shifts by 58,
  // for 64 entries; a centre square has 9 and shifts by 55, for 512.
  static const int bishop_rows[8][8] = {
      {58, 59, 59, 59, 59, 59, 59, 58}, {59, 59, 59, 59, 59, 59, 59, 59}, {59, 59, 57, 57, 57, 57, 59, 59},
      {59, 59, 57, 55, 55, 57, 59, 59}, {59, 59, 57, 55, 55, 57, 59, 59}, {59, 59, 57, 57, 57, 57, 59, 59},
      {59, 59, 59, 59, 59, 59, 59, 59}, {58, 59, 59, 59, 59, 59, 59, 58}};
  struct Slice {
    const u64 *start;
    long entries;
  };
  std::vector<Slice> slices;
  long bishop_total = 0, rook_total = 0;
  for (int s = 0; s < 64; s++) {
    EXPECT_EQ(bishop_shifts[s], bishop_rows[s / 8][s % 8]) << s;
    EXPECT_EQ(bishop_shifts[s], 64 - CountSetBits(bishop_masks[s])) << s;
    int full = 64 - CountSetBits(rook_masks[s]);
    // On these four squares the table may get by with one index bit less, which halves its slice.
    // On the rest the shift must match the mask exactly.
    bool may_be_smaller = s == Sq("a8") || s == Sq("b8") || s == Sq("c8") || s == Sq("h8");
    if (may_be_smaller)
      EXPECT_TRUE(rook_shifts[s] == full || rook_shifts[s] == full + 1) << s;
    else
      EXPECT_EQ(rook_shifts[s], full) << s;
    bishop_total += 1L << (64 - bishop_shifts[s]);
    rook_total += 1L << (64 - rook_shifts[s]);
    slices.push_back({bishop_attacks[s], 1L << (64 - bishop_shifts[s])});
    slices.push_back({rook_attacks[s], 1L << (64 - rook_shifts[s])});
  }
  // The bishop sum is fixed: 4 slices of 64, 44 of 32, 12 of 128 and 4 of 512 make 5248.
  EXPECT_EQ(bishop_total, 5248);
  // Full rook slices add up to 102400. Halving a8 and h8 saves 2048 each, b8 and c8 1024 each,
  // which gives the lower bound of 96256.
  EXPECT_GE(rook_total, 96256);
  EXPECT_LE(rook_total, 102400);
  std::sort(slices.begin(), slices.end(), [](const Slice &a, const Slice &b) { return a.start < b.start; });
  // After sorting by address, a slice must start at or behind the end of the one before it. Gaps
  // are accepted; an overlap would let two squares overwrite each other's attacks.
  for (size_t i = 1; i < slices.size(); i++) EXPECT_GE(slices[i].start, slices[i - 1].start + slices[i - 1].entries);
}

TEST_F(Tables, BitPrimitivesAndSquareMasks) {
  // An empty set answers 64, one past the last square, and the masks have an empty entry at that
  // index. A bit found in an empty set can thus be used as an index without a test.
  EXPECT_EQ(FindLowestBit(0), 64);
  EXPECT_EQ(FindHighestBit(0), 64);
  EXPECT_EQ(CountSetBits(0), 0);
  EXPECT_EQ(set_mask[64], 0u);
  EXPECT_EQ(clear_mask[64], 0u);
  EXPECT_EQ(set_mask[FindLowestBit(0)], 0u);
  EXPECT_EQ(score_reset_mask, 0xE7FFFFFFFFFE0000ULL);
  for (int s = 0; s < 64; s++) {
    u64 bit = u64(1) << s;
    EXPECT_EQ(set_mask[s], bit);
    EXPECT_EQ(clear_mask[s], ~bit);
    // At the edges the second bit falls off: for s = 63 the left shift drops it, and for s = 0 the
    // right shift does below. One bit is left and the answer is still s.
    EXPECT_EQ(FindLowestBit(bit | (bit << 1)), s);
    EXPECT_EQ(FindHighestBit(bit | (bit >> 1)), s);
    EXPECT_EQ(CountSetBits(~u64(0) >> s), 64 - s);
    int f = s % 8, r = s / 8;
    EXPECT_TRUE(rank_masks[r] & bit);
    EXPECT_TRUE(file_masks[f] & bit);
    u64 row = 0, sides = 0;
    // On the first and last rank both sets stay empty. Elsewhere e4, for example, has d4 and f4 in
    // its row and d3, d4, d5, f3, f4, f5 in its sides.
    if (r >= 1 && r <= 6) {
      for (int df : {-1, 1}) {
        if (!OnBoard(f + df, r)) continue;
        row |= Bit(f + df, r);
        for (int dr : {-1, 0, 1}) sides |= Bit(f + df, r + dr);
      }
    }
    EXPECT_EQ(rank_neighbours[s], row) << s;
    EXPECT_EQ(side_neighbours[s], sides) << s;
  }
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(CountSetBits(rank_masks[i]), 8);
    EXPECT_EQ(CountSetBits(file_masks[i]), 8);
  }
  EXPECT_EQ(files_a_to_c, file_masks[0] | file_masks[1] | file_masks[2]);
  EXPECT_EQ(files_a_to_d, files_a_to_c | file_masks[3]);
  EXPECT_EQ(files_e_to_h, ~files_a_to_d);
  EXPECT_EQ(files_f_to_h, file_masks[5] | file_masks[6] | file_masks[7]);
  for (int b = 0; b < 256; b++) {
    EXPECT_EQ(byte_bit_count[b], CountSetBits(u64(b)));
    // An empty byte gives 8, one past the last file, just as an empty board gives 64.
    EXPECT_EQ(byte_lowest_bit[b], b ? FindLowestBit(u64(b)) : 8);
    EXPECT_EQ(byte_highest_bit[b], b ? FindHighestBit(u64(b)) : 8);
  }
}

TEST_F(Tables, AttackSetsRaysAndLinesEqualGeometry) {
  struct Ray {
    // The step is always dr * 8 + df: one file left and one rank up is 8 - 1 = 7. The tables have
    // an empty entry 64, so the square found in an empty set again needs no test.
    const u64 *table;
    int df, dr, step;
  } rays[8] = {{ray_plus1, 1, 0, 1},    {ray_plus7, -1, 1, 7},    {ray_plus8, 0, 1, 8},    {ray_plus9, 1, 1, 9},
               {ray_minus1, -1, 0, -1}, {ray_minus7, 1, -1, -7}, {ray_minus8, 0, -1, -8}, {ray_minus9, -1, -1, -9}};
  for (const Ray &ray : rays) EXPECT_EQ(ray.table[64], 0u);
  for (int s = 0; s < 64; s++) {
    int f = s % 8, r = s / 8;
    u64 knight = 0, king = 0, white_pawn = 0, black_pawn = 0;
    for (int df = -2; df <= 2; df++) {
      for (int dr = -2; dr <= 2; dr++) {
        if (!OnBoard(f + df, r + dr)) continue;
        // Within two steps either way the product is 2 in size only for one step by two, the
        // knight's jumps; (2, 2) gives 4 and straight steps give 0.
        if (abs(df * dr) == 2) knight |= Bit(f + df, r + dr);
        if (abs(df) <= 1 && abs(dr) <= 1 && (df || dr)) king |= Bit(f + df, r + dr);
        if (abs(df) == 1 && dr == 1) white_pawn |= Bit(f + df, r + dr);
        if (abs(df) == 1 && dr == -1) black_pawn |= Bit(f + df, r + dr);
      }
    }
    EXPECT_EQ(knight_attacks[s], knight) << s;
    EXPECT_EQ(king_attacks[s], king) << s;
    // Index 1 is the side whose pawns go up the ranks, index 0 the side whose pawns go down.
    EXPECT_EQ(pawn_attacks[1][s], white_pawn) << s;
    EXPECT_EQ(pawn_attacks[0][s], black_pawn) << s;
    for (const Ray &ray : rays) EXPECT_EQ(ray.table[s], Walk(s, ray.df, ray.dr, 0, false)) << s << " step " << ray.step;

    for (int t = 0; t < 64; t++) {
      int df = t % 8 - f, dr = t / 8 - r;
      bool line = t != s && (df == 0 || dr == 0 || abs(df) == abs(dr));
      // Squares on no common line, and a square paired with itself, keep all bits set. Neighbours
      // on a line have 0, so the two cases can be told apart: "nothing in between" is not the same
      // as "no line".
      u64 between = ~u64(0);
      int direction = 0;
      if (line) {
        int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
        // The signs of the two distances give one step along the line. From a8 to h1 it is one
        // file right and one rank down, -8 + 1 = -7.
        direction = sr * 8 + sf;
        between = 0;
        // Both end squares are left out. From a1 to h8 the distance is 7, and k runs from 1 to 6,
        // b2 to g7.
        for (int k = 1; k < std::max(abs(df), abs(dr)); k++) between |= Bit(f + k * sf, r + k * sr);
      }
      ASSERT_EQ(between_mask[s][t], between) << s << " " << t;
      ASSERT_EQ(direction_table[s][t], direction) << s << " " << t;
    }
  }
}

TEST_F(Tables, LineAndPawnEdgeCases) {
  EXPECT_EQ(between_mask[Sq("a1")][Sq("h8")], Set({"b2", "c3", "d4", "e5", "f6", "g7"}));
  EXPECT_EQ(between_mask[Sq("a1")][Sq("b3")], ~u64(0));
  EXPECT_EQ(between_mask[Sq("e4")][Sq("e4")], ~u64(0));
  EXPECT_EQ(between_mask[Sq("e4")][Sq("e5")], 0u);
  EXPECT_EQ(direction_table[Sq("e1")][Sq("e8")], 8);
  EXPECT_EQ(direction_table[Sq("h8")][Sq("a1")], -9);
  EXPECT_EQ(direction_table[Sq("a1")][Sq("b3")], 0);
  EXPECT_EQ(direction_table[Sq("d4")][Sq("d4")], 0);
  EXPECT_EQ(direction_table[Sq("a8")][Sq("h1")], -7);
  EXPECT_EQ(direction_table[Sq("h1")][Sq("a1")], -1);
  EXPECT_EQ(pawn_attacks[1][Sq("h1")], Set({"g2"}));
  // A pawn on the last rank of its way attacks nothing; the set must not reach over the edge of
  // the board.
  EXPECT_EQ(pawn_attacks[0][Sq("d1")], 0u);
  EXPECT_EQ(pawn_attacks[1][Sq("d8")], 0u);
  EXPECT_EQ(pawn_attacks[0][Sq("a5")], Set({"b4"}));
  // The squares from which a white pawn attacks e5.
  EXPECT_EQ(pawn_attacks[0][Sq("e5")], Set({"d4", "f4"}));
}

TEST_F(Tables, PawnStructureMasksEqualGeometry) {
  for (int s = 0; s < 64; s++) {
    int f = s % 8, r = s / 8;
    u64 side_files = 0, ahead = 0, behind = 0, span_up = 0, span_down = 0, ep = 0;
    for (int t = 0; t < 64; t++) {
      int tf = t % 8, tr = t / 8;
      u64 bit = u64(1) << t;
      if (abs(tf - f) == 1) side_files |= bit;
      if (abs(tf - f) <= 1 && tr > r) ahead |= bit;
      if (abs(tf - f) <= 1 && tr < r) behind |= bit;
      // Spans exist from the second to the seventh rank alone, whereas the passed masks above are
      // filled for every square.
      if (abs(tf - f) == 1 && tr > r && r >= 1 && r <= 6) span_up |= bit;
      if (abs(tf - f) == 1 && tr < r && r >= 1 && r <= 6) span_down |= bit;
      if (abs(tf - f) == 1 && tr == r && (r == 3 || r == 4)) ep |= bit;
    }
    EXPECT_EQ(adjacent_files[s], side_files) << s;
    EXPECT_EQ(passed_mask[1][s], ahead) << s;
    EXPECT_EQ(passed_mask[0][s], behind) << s;
    // The index runs opposite to that of passed_mask: adjacent_file_span[0] looks up the board,
    // while there the upward mask is passed_mask[1]. Mixing the two would look at the pawns
    // behind.
    EXPECT_EQ(adjacent_file_span[0][s], span_up) << s;
    EXPECT_EQ(adjacent_file_span[1][s], span_down) << s;
    EXPECT_EQ(ep_neighbours[s], ep) << s;
  }
  // The second index is a file, so the names on rank 1 serve as file numbers 0 to 7. Side 0 covers
  // ranks 2 and 3, side 1 ranks 6 and 7. A set reaches at most two files in these cases: to the
  // right of e it holds f and g but not h.
  EXPECT_EQ(flank_left[0][Sq("c1")], Set({"a2", "b2", "a3", "b3"}));
  EXPECT_EQ(flank_left[1][Sq("b1")], Set({"a6", "a7"}));
  EXPECT_EQ(flank_left[0][0], 0u);
  EXPECT_EQ(flank_right[1][Sq("e1")], Set({"f6", "g6", "f7", "g7"}));
  EXPECT_EQ(flank_right[0][Sq("g1")], Set({"h2", "h3"}));
  EXPECT_EQ(flank_right[1][7], 0u);
  for (int f = 0; f < 8; f++) {
    EXPECT_EQ(flank_left[1][f], Mirror(flank_left[0][f]));
    EXPECT_EQ(flank_right[1][f], Mirror(flank_right[0][f]));
  }
  // The lowest byte is 0x55, bits 0, 2, 4 and 6, so a1, c1, e1 and g1 are dark and h1 is not.
  EXPECT_EQ(dark_squares, 0xAA55AA55AA55AA55ULL);
  EXPECT_TRUE(dark_squares & set_mask[Sq("a1")]);
  EXPECT_FALSE(dark_squares & set_mask[Sq("h1")]);
  EXPECT_EQ(inner_files, 0x7E7E7E7E7E7E7E7EULL);
  EXPECT_EQ(not_a_file, 0xFEFEFEFEFEFEFEFEULL);
  EXPECT_EQ(not_h_file, 0x7F7F7F7F7F7F7F7FULL);
  EXPECT_EQ(third_rank, 0x0000000000FF0000ULL);
  EXPECT_EQ(sixth_rank, 0x0000FF0000000000ULL);
  EXPECT_EQ(inner_squares, 0x007E7E7E7E7E7E00ULL);
}

TEST_F(Tables, SquareRuleMasks) {
  // The king stops the pawn if its distance to the queening square, the larger of files and ranks,
  // is at most the pawn's steps, plus one if the king's side moves. From e5 the pawn has 3 steps:
  // a4 is 4 from e8 and is enough with Black to move, a3 is 5 and is not. From e2 the double step
  // makes it 5, so b3 holds with White to move and b2 does not.
  struct Case {
    int side, to_move;
    const char *pawn, *king;
    bool stops;
  } cases[] = {
      // White pawn e5, Black to move: the king steps into the square from a4.
      {1, 0, "e5", "a4", true},
      {1, 0, "e5", "a3", false},
      {1, 0, "e5", "h4", true},
      // White to move: the king must already stand in the square.
      {1, 1, "e5", "b5", true},
      {1, 1, "e5", "a5", false},
      {1, 1, "e5", "a4", false},
      // A pawn on its home rank counts one step further on.
      {1, 0, "e2", "a2", true},
      {1, 0, "e2", "a1", false},
      {1, 1, "e2", "b3", true},
      {1, 1, "e2", "b2", false},
      // Black pawn d4: Black (the pawn's side) to move.
      {0, 0, "d4", "h5", false},
      {0, 0, "d4", "g4", true},
      {0, 1, "d4", "h5", true},
      {0, 1, "d4", "h6", false},
      {0, 1, "d7", "h7", true},
      {0, 1, "d7", "h8", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(bool(pawn_square_masks[c.side][c.to_move][Sq(c.pawn)] & set_mask[Sq(c.king)]), c.stops)
        << c.side << c.to_move << " " << c.pawn << " " << c.king;
  for (int s = 0; s < 64; s++) {
    for (int to_move = 0; to_move < 2; to_move++) {
      // No pawn can stand on the first or last rank, so these entries must be empty for both
      // sides.
      if (s < 8 || s > 55) {
        EXPECT_EQ(pawn_square_masks[0][to_move][s], 0u);
        EXPECT_EQ(pawn_square_masks[1][to_move][s], 0u);
        continue;
      }
      // Colours swap under the mirror, and so does the side to move.
      EXPECT_EQ(pawn_square_masks[0][to_move][s], Mirror(pawn_square_masks[1][1 - to_move][s ^ 56])) << s;
      // Having the move can only help the defender.
      EXPECT_EQ(pawn_square_masks[1][1][s] & ~pawn_square_masks[1][0][s], 0u) << s;
    }
  }
  // The pawn on a6 has two steps to a8. A king on c6 is 2 away and in time; one on d6 is 3 away
  // and is in time only when the last argument is 0, which gives it the first move.
  EXPECT_EQ(TestPawnSquareRule(Sq("a6"), Sq("c6"), Sq("a8"), 1), 1);
  EXPECT_EQ(TestPawnSquareRule(Sq("a6"), Sq("d6"), Sq("a8"), 1), 0);
  EXPECT_EQ(TestPawnSquareRule(Sq("a6"), Sq("d6"), Sq("a8"), 0), 1);
}

TEST_F(Tables, ByteSpanAndOutsidePasserTable) {
  EXPECT_EQ(byte_span[0], 0);
  EXPECT_EQ(byte_span[0x10], 0);
  // The value counts the files strictly between the outermost bits: 0x81 has bits 0 and 7, hence
  // 6, and 0x2A has bits 1 and 5 outermost, hence 3. Neighbouring bits, a single bit and an empty
  // byte give 0.
  EXPECT_EQ(byte_span[0x81], 6);
  EXPECT_EQ(byte_span[0x0C], 0);
  EXPECT_EQ(byte_span[0x2A], 3);
  const int a = 1, d = 8, e = 16, h = 128;
  struct Case {
    int p, o, value;
  } cases[] = {
      {a, 0, 1},          // a single file, cut to 1
      {a | h, d | e, 2},  // far outside on both wings
      {a | h, 0, 2},
      {a, d, 1},
      {a, 2, 0},          // b-file pawn beside it
      {a | h, 2 | 64, 0}, {a | h, 4 | 64, 1}, {d, a | h, 0}, {h, a, 1},
      {0, 0, 0},          {0, d, 0},
  };
  // One file of distance is not enough, but two are: a against b gives 0, and a and h against c
  // and g give 1, because the left wing alone is clear. With both wings clear the value is 2.
  for (const Case &c : cases) EXPECT_EQ(outside_passer_table[c.p][c.o], c.value) << c.p << " " << c.o;
  for (int o = 0; o < 256; o++) EXPECT_EQ(outside_passer_table[0][o], 0);
  for (int p = 1; p < 256; p++) {
    for (int o = 0; o < 256; o++) {
      int value = outside_passer_table[p][o];
      // A single file could be outside on both wings at once, as with no opposing bits, and still
      // may not count twice.
      ASSERT_LE(value, CountSetBits(u64(p)) == 1 ? 1 : 2);
      // Mirrored files give the same answer.
      auto flip = [](int b) {
        int flipped = 0;
        // Bit i moves to bit 7 - i, so 1 for the a-file becomes 128 for the h-file.
        for (int i = 0; i < 8; i++)
          if (b & (1 << i)) flipped |= 128 >> i;
        return flipped;
      };
      ASSERT_EQ(value, outside_passer_table[flip(p)][flip(o)]) << p << " " << o;
    }
  }
}

// The generator's fixed sequence, from a state of its own.
const u32 first_ten[10] = {60494271u,   1217451684u, 928226186u, 2816712964u, 2334535705u,
                           3950095883u, 2265551681u, 854564052u, 1770752961u, 2185226958u};

TEST(RandomStream, FirstTenDrawsAndDrawAfterStartup) {
  // A zeroed stream begins at the first value of the sequence, so a test can follow the shared
  // stream with a private copy.
  RandomStream stream = {};
  for (u32 expected : first_ten) EXPECT_EQ(StepRandomStream(&stream), expected);
  // Building the keys takes 838 of them: 768 for pieces, 4 for castling, 64 in ep_keys and 2 for
  // the side. At two draws a key that is 1676, so the next draw is the first one after startup.
  for (int draw = 11; draw <= 1676; draw++) StepRandomStream(&stream);
  EXPECT_EQ(StepRandomStream(&stream), 376100880u);
  // The indices wrap and stay in range through many cycles.
  for (int i = 0; i < 10000; i++) {
    StepRandomStream(&stream);
    ASSERT_GE(stream.j, 0);
    ASSERT_LE(stream.j, 54);
    ASSERT_GE(stream.k, 0);
    ASSERT_LE(stream.k, 54);
    // The two indices keep a fixed distance around the ring of 55. Adding 55 keeps the remainder
    // from going negative: j = 54 and k = 30 give 31 as well.
    ASSERT_EQ((stream.k - stream.j + 55) % 55, 31);
  }
}

TEST_F(Tables, KeysAreDrawnInBookOrder) {
  // These literal keys pin the sequence itself. The loops below recompute the keys with the same
  // generator and would agree with it even if its values changed.
  EXPECT_EQ(piece_keys[1][1][0], 0x4890d6a4039b11bfULL);
  EXPECT_EQ(castle_keys[1][0], 0x557723689550b69bULL);
  EXPECT_EQ(book_side_keys[0], 0xf09e5efd02768135ULL);
  EXPECT_EQ(book_side_keys[1], 0x8fdc91ee2d536ce9ULL);
  EXPECT_EQ(ep_keys[0], 0u);
  RandomStream stream = {};
  auto next_key = [&stream]() {
    // The low half is drawn in a statement of its own, because C++ does not fix the order of two
    // calls within one expression and the halves could come out swapped.
    u64 low = StepRandomStream(&stream);
    return (u64(StepRandomStream(&stream)) << 32) | low;
  };
  for (int square = 0; square < 64; square++) {
    EXPECT_EQ(piece_keys[0][0][square], 0u);
    EXPECT_EQ(piece_keys[1][0][square], 0u);
    // The order of the draws is the contract: by square, then kind, then side 1 before side 0.
    // Kind 0 has key 0 and takes no draw. One draw more or less would shift every key after it.
    for (int kind = 1; kind <= 6; kind++) {
      ASSERT_EQ(piece_keys[1][kind][square], next_key()) << kind << " " << square;
      ASSERT_EQ(piece_keys[0][kind][square], next_key()) << kind << " " << square;
    }
  }
  EXPECT_EQ(castle_keys[1][0], next_key());
  EXPECT_EQ(castle_keys[0][0], next_key());
  EXPECT_EQ(castle_keys[1][1], next_key());
  EXPECT_EQ(castle_keys[0][1], next_key());
  // Entry 0 of ep_keys is zero and not drawn, so the 64 keys go to the indices 1 to 64.
  for (int square = 1; square <= 64; square++) ASSERT_EQ(ep_keys[square], next_key()) << square;
  EXPECT_EQ(book_side_keys[0], next_key());
  EXPECT_EQ(book_side_keys[1], next_key());
}

// The shared stream is global, so these run in a freshly started copy of this
// program (threadsafe death-test style re-executes it) where nothing has drawn.
class SharedStream : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SharedStream, FreshProcessDrawsTheFixedSequence) {
  // The child process reports through its exit status: the number of wrong draws, at most 10, with
  // 0 for success.
  EXPECT_EXIT(
      {
        int bad = 0;
        for (u32 expected : first_ten) bad += DrawRandom32() != expected;
        exit(bad);
      },
      ::testing::ExitedWithCode(0), "");
}

// The lock-free path steps the same stream: mixed with locked draws the
// values still come in the fixed order.
TEST_F(SharedStream, UnsharedDrawsContinueTheSameSequence) {
  // Draws 0, 3, 6 and 9 go through DrawRandom32 and the others through the unshared call. If the
  // two kept separate states, the second value would already differ.
  EXPECT_EXIT(
      {
        int bad = 0;
        for (int i = 0; i < 10; i++) bad += (i % 3 ? DrawRandom32Unshared() : DrawRandom32()) != first_ten[i];
        exit(bad);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SharedStream, FirstDrawAfterStartupIs1677th) {
  EXPECT_EXIT(
      {
        BuildStartupTables();
        u32 value = DrawRandom32();
        exit(value == 376100880u ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SharedStream, DrawRandom64PutsFirstDrawLow) {
  EXPECT_EXIT(
      {
        u64 key = DrawRandom64();
        exit(key == ((u64(first_ten[1]) << 32) | first_ten[0]) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Several threads together draw exactly the values of the sequence, each once,
// and the stream goes on where they left it.
void DrawFromManyThreadsAndExit() {
  const int threads = 8, per_thread = 50000;
  std::vector<std::vector<u32>> drawn(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) {
    // The outer vector has its final size before the threads start, and each thread fills its own
    // inner vector, so they share nothing but the stream. The index t is captured by value because
    // the loop goes on changing it.
    pool.emplace_back([&drawn, t]() {
      drawn[t].reserve(per_thread);
      for (int i = 0; i < per_thread; i++) drawn[t].push_back(DrawRandom32());
    });
  }
  for (std::thread &thread : pool) thread.join();
  std::vector<u32> all, expected;
  for (const auto &values : drawn) all.insert(all.end(), values.begin(), values.end());
  RandomStream stream = {};
  for (int i = 0; i < threads * per_thread; i++) expected.push_back(StepRandomStream(&stream));
  // One more draw is compared after the joins, with the private stream 400000 draws on. A lost or
  // extra step of the shared stream would show here.
  bool continues = DrawRandom32() == StepRandomStream(&stream);
  // How the threads interleave is open, so both lists are sorted before the comparison. A value
  // drawn twice or skipped still makes them differ.
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  exit(all == expected && continues ? 0 : 1);
}

TEST_F(SharedStream, ConcurrentDrawsShareOneSequence) {
  EXPECT_EXIT(DrawFromManyThreadsAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
