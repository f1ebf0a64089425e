/*
 * Holds the storage for the evaluation and search terms and fills it with default values. Square
 * boards are written as a reader sees them, rank 8 first, and the loaders turn them into tables
 * indexed from a1, with Black's half mirrored by rank. A static initialiser at the end runs
 * LoadEvalTermDefaults before main, and a later call restores the same values. The terms are plain
 * globals without a lock, so they must not be changed while other threads are evaluating.
 */
#include "core/eval_terms.h"
#include <cstring>
#include "core/evaluate.h"

// No term has an initialiser of its own, so each is zero until defaults_loaded runs. A static
// initialiser in another source file may run earlier and must not rely on these values.
int check_extension;
int null_move_reduction;
int razoring_margin;
int futility_margin;
int extended_futility_margin;
int lmr_min_distance;
int lmr_reduction;

int pawn_value;
int knight_value;
int bishop_value;
int rook_value;
int queen_value;

int bad_trade_bonus;
int wtm_bonus[2];
int draw_score;
int skill_level;

int pawn_square_table[2][2][64];
int connected_passed_pawn[2];
int passed_pawn_value[2][2][8];
int blockading_passed_pawn[2][2][8];
int pawn_duo[2];
int pawn_isolated[2];
int pawn_weak[2];
int pawn_can_promote;
int split_passed_pawn[2];
int outside_passed_pawn[2];
int hidden_passed_pawn[2];
int doubled_pawn[2];

int knight_square_table[2][2][64];
int knight_outpost[2][64];
int knight_king_tropism[8];
int knight_mobility[4];

int bishop_square_table[2][2][64];
int bishop_king_tropism[8];
int bishop_mobility[4];
int bishop_pair_mobility[4];
int bishop_wing_pawns[2];
int bishop_trapped;

int rook_open_file[2][9][8];
int rook_king_tropism[8];
int rook_mobility[4];
int rook_half_open_file[2];
int rook_on_7th[2];
int rook_behind_passed_pawn[2];
int rook_trapped;

int queen_square_table[2][2][64];
int queen_king_tropism[8];

int king_square_normal[2][64];
int king_square_kside[2][64];
int king_square_qside[2][64];
int king_safety_pawn_shield[16];
int king_safety_tropism[16];
int king_safe_open_file[8];
int king_safe_half_open_file[8];
int king_king_tropism;
int king_safety_trojan_threat;

int development_thematic;
int development_losing_castle;
int development_not_castled;

namespace {

// White's tables as a board is read: rank 8 first, files a to h.
const int white_pawn_board[64] = {
    0,  0,  0,  0,   0,   0,  0,  0,   //
    70, 70, 70, 70,  70,  70, 70, 70,  //
    10, 10, 10, 30,  30,  10, 10, 10,  //
    6,  6,  6,  16,  16,  6,  6,  6,   //
    3,  3,  3,  13,  13,  3,  3,  3,   //
    1,  1,  1,  10,  10,  1,  1,  1,   //
    0,  0,  0,  -12, -12, 0,  0,  0,   //
    0,  0,  0,  0,   0,   0,  0,  0};

const int white_knight_board[64] = {
    -30, -20, -20, -10, -10, -20, -20, -30,  //
    0,   10,  16,  20,  20,  16,  10,  0,    //
    0,   12,  20,  24,  24,  20,  12,  0,    //
    0,   12,  20,  24,  24,  20,  12,  0,    //
    0,   10,  18,  20,  20,  18,  10,  0,    //
    0,   0,   16,  14,  14,  16,  0,   0,    //
    0,   0,   0,   0,   0,   0,   0,   0,    //
    -20, -20, -20, -20, -20, -20, -20, -20};

// Only ranks 4 to 6 on files b to g score, with the peak of 8 on d5 and e5; after mirroring,
// Black's peak is on d4 and e4.
const int white_knight_outpost_board[64] = {
    0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 1, 4, 4, 4, 4, 1, 0,  //
    0, 2, 6, 8, 8, 6, 2, 0,  //
    0, 1, 4, 4, 4, 4, 1, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0};

const int white_bishop_board[64] = {
    0,   0,   2,  4,  4,  2,  0,   0,    //
    0,   8,   6,  8,  8,  6,  8,   0,    //
    2,   6,   12, 10, 10, 12, 6,   2,    //
    4,   8,   10, 16, 16, 10, 8,   4,    //
    4,   8,   10, 16, 16, 10, 8,   4,    //
    2,   6,   12, 10, 10, 12, 6,   2,    //
    0,   8,   6,  8,  8,  6,  8,   0,    //
    -10, -10, -8, -6, -6, -8, -10, -10};

const int white_queen_board[64] = {
    0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 4, 4, 4, 4, 0, 0,  //
    0, 4, 4, 6, 6, 4, 4, 0,  //
    0, 4, 6, 8, 8, 6, 4, 0,  //
    0, 4, 6, 8, 8, 6, 4, 0,  //
    0, 4, 4, 6, 6, 4, 4, 0,  //
    0, 0, 4, 4, 4, 4, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0};

const int white_king_normal_board[64] = {
    -40, -40, -40, -40, -40, -40, -40, -40,  //
    -40, -10, -10, -10, -10, -10, -10, -40,  //
    -40, -10, 60,  60,  60,  60,  -10, -40,  //
    -40, -10, 60,  60,  60,  60,  -10, -40,  //
    -40, -10, 40,  40,  40,  40,  -10, -40,  //
    -40, -10, 20,  20,  20,  20,  -10, -40,  //
    -40, -10, -10, -10, -10, -10, -10, -40,  //
    -40, -40, -40, -40, -40, -40, -40, -40};

// The queenside board below is this one mirrored by file, so an edit here needs the matching edit
// there to keep the wings equal.
const int white_king_kside_board[64] = {
    -60, -40, -20, -20, -20, -20, -20, -20,  //
    -60, -40, -20, 20,  40,  40,  40,  40,   //
    -60, -40, -20, 20,  60,  60,  60,  40,   //
    -60, -40, -20, 20,  60,  60,  60,  40,   //
    -60, -40, -20, 20,  40,  40,  40,  40,   //
    -60, -40, -20, 20,  20,  20,  20,  20,   //
    -60, -40, -20, 0,   0,   0,   0,   0,    //
    -60, -40, -20, -20, -20, -20, -20, -20};

const int white_king_qside_board[64] = {
    -20, -20, -20, -20, -20, -20, -40, -60,  //
    40,  40,  40,  40,  20,  -20, -40, -60,  //
    40,  60,  60,  60,  20,  -20, -40, -60,  //
    40,  60,  60,  60,  20,  -20, -40, -60,  //
    40,  40,  40,  40,  20,  -20, -40, -60,  //
    20,  20,  20,  20,  20,  -20, -40, -60,  //
    0,   0,   0,   0,   0,   -20, -40, -60,  //
    -20, -20, -20, -20, -20, -20, -40, -60};

// White's value of a square from a board read rank 8 first.
int WhiteEntry(const int *board, int square) { return board[(7 - (square >> 3)) * 8 + (square & 7)]; }

// Black's half is White's mirrored by rank (square ^ 56).
void LoadSidedBoard(int table[2][64], const int *board) {
  for (int square = 0; square < 64; square++) {
    // For the pawn board, e2 is square 12 and reads board[6 * 8 + 4], which is -12. White gets it
    // at 12 and Black at 12 ^ 56 = 52, e7.
    table[1][square] = WhiteEntry(board, square);
    table[0][square ^ 56] = WhiteEntry(board, square);
  }
}

// Middle game and endgame start equal.
void LoadSquareTablePair(int table[2][2][64], const int *board) {
  // Each phase gets its own copy, so a later change to one leaves the other alone.
  LoadSidedBoard(table[0], board);
  LoadSidedBoard(table[1], board);
}

// Both sides are indexed by absolute rank counted from 0, so White's entry for rank index 6 lands
// at index 1 for Black, each one step from promotion.
void LoadRankPair(int table[2][2][8], const int *white_by_rank) {
  for (int phase = 0; phase < 2; phase++)
    for (int rank = 0; rank < 8; rank++) {
      table[phase][1][rank] = white_by_rank[rank];
      table[phase][0][7 - rank] = white_by_rank[rank];
    }
}

// Both parameters deduce n, so a list whose length differs from the term's array does not compile.
// The target is a reference to an array, which makes sizeof cover all its elements.
template <int n>
void LoadVector(int (&target)[n], const int (&source)[n]) {
  memcpy(target, source, sizeof target);
}

}  // namespace

// Assigns every term declared in the header, so a new term needs a line here too or a reset will
// leave it changed. Pawn scores already cached are not touched; ForgetPawnScores drops those.
void LoadEvalTermDefaults() {
  check_extension = 1;
  null_move_reduction = 3;
  razoring_margin = 300;
  futility_margin = 125;
  extended_futility_margin = 300;
  lmr_min_distance = 1;
  lmr_reduction = 1;

  pawn_value = 100;
  knight_value = 325;
  bishop_value = 325;
  rook_value = 500;
  queen_value = 970;

  bad_trade_bonus = 90;
  // ScoreMaterialFrom adds these for White to move and subtracts them for Black.
  wtm_bonus[0] = 5;
  wtm_bonus[1] = 8;
  draw_score = 1;
  // At exactly 100 ScorePosition leaves the score as it is; at other values it scales the score
  // and adds random noise.
  skill_level = 100;

  LoadSquareTablePair(pawn_square_table, white_pawn_board);
  connected_passed_pawn[0] = 1;
  connected_passed_pawn[1] = 3;
  static const int passed_by_rank[8] = {0, 0, 0, 20, 80, 120, 200, 0};
  // Half the passed pawn's value at each rank, for example 60 against 120 at index 5.
  static const int blockade_by_rank[8] = {0, 0, 0, 10, 40, 60, 100, 0};
  LoadRankPair(passed_pawn_value, passed_by_rank);
  LoadRankPair(blockading_passed_pawn, blockade_by_rank);
  pawn_duo[0] = 4;
  pawn_duo[1] = 8;
  pawn_isolated[0] = 12;
  pawn_isolated[1] = 18;
  pawn_weak[0] = 16;
  pawn_weak[1] = 24;
  pawn_can_promote = 525;
  split_passed_pawn[0] = 0;
  split_passed_pawn[1] = 50;
  outside_passed_pawn[0] = 20;
  outside_passed_pawn[1] = 60;
  hidden_passed_pawn[0] = 0;
  hidden_passed_pawn[1] = 40;
  doubled_pawn[0] = 5;
  doubled_pawn[1] = 6;

  LoadSquareTablePair(knight_square_table, white_knight_board);
  LoadSidedBoard(knight_outpost, white_knight_outpost_board);
  LoadVector(knight_king_tropism, {0, 3, 3, 2, 1, 0, 0, 0});
  LoadVector(knight_mobility, {1, 2, 3, 4});

  LoadSquareTablePair(bishop_square_table, white_bishop_board);
  LoadVector(bishop_king_tropism, {0, 2, 2, 1, 0, 0, 0, 0});
  LoadVector(bishop_mobility, {1, 2, 3, 4});
  LoadVector(bishop_pair_mobility, {2, 3, 4, 5});
  bishop_wing_pawns[0] = 18;
  bishop_wing_pawns[1] = 36;
  bishop_trapped = 174;

  static const int one_open_file[8] = {12, 16, 24, 24, 24, 24, 16, 12};
  static const int more_open_files[8] = {12, 16, 20, 20, 20, 20, 16, 12};
  // With no open file the term is 0. The c-file gives 24 when the count is one and 20 for counts
  // of two to eight.
  for (int phase = 0; phase < 2; phase++)
    for (int count = 0; count < 9; count++)
      for (int file = 0; file < 8; file++)
        rook_open_file[phase][count][file] = count == 0 ? 0 : count == 1 ? one_open_file[file] : more_open_files[file];
  LoadVector(rook_king_tropism, {0, 4, 3, 2, 1, 1, 1, 1});
  // Ordered by file group from a+h to d+e. On an empty board a rook on d4 gets 7 * 4 for its file
  // and 2 + 4 + 6 + 4 for its rank, 44 in all.
  LoadVector(rook_mobility, {1, 2, 3, 4});
  rook_half_open_file[0] = 10;
  rook_half_open_file[1] = 10;
  rook_on_7th[0] = 20;
  rook_on_7th[1] = 40;
  rook_behind_passed_pawn[0] = 10;
  rook_behind_passed_pawn[1] = 36;
  rook_trapped = 60;

  LoadSquareTablePair(queen_square_table, white_queen_board);
  LoadVector(queen_king_tropism, {0, 6, 5, 4, 3, 2, 2, 2});

  LoadSidedBoard(king_square_normal, white_king_normal_board);
  LoadSidedBoard(king_square_kside, white_king_kside_board);
  LoadSidedBoard(king_square_qside, white_king_qside_board);
  LoadVector(king_safety_pawn_shield, {0, 7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, 84, 91, 98, 105});
  // Rises by 1 up to index 5, then by 6, 9, 12 and so on up to 33. An index must stay within 0 to
  // 15.
  LoadVector(king_safety_tropism, {0, 1, 2, 3, 4, 5, 11, 20, 32, 47, 65, 86, 110, 137, 167, 200});
  LoadVector(king_safe_open_file, {6, 5, 4, 4, 4, 4, 5, 6});
  LoadVector(king_safe_half_open_file, {4, 4, 3, 3, 3, 3, 4, 4});
  // ScoreMatingDrive measures from distance 3: adjacent kings add 20, and kings 7 apart lose 40.
  king_king_tropism = 10;
  king_safety_trojan_threat = 600;

  development_thematic = 12;
  // ScoreDevelopment triples this while the opponent has a queen and halves the result if some
  // castling right remains: 60 or 30 with a queen, 20 or 10 without.
  development_losing_castle = 20;
  development_not_castled = 20;

  // Kept after the king-safety assignments, so that the rebuild cannot see values from before this
  // call.
  BuildKingSafetyTable();
}

// The values at load: the terms hold them before main runs.
[[maybe_unused]] static const int defaults_loaded = (LoadEvalTermDefaults(), 1);
