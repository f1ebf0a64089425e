// The evaluation and search terms: one variable (or array) per term.
// The evaluation, the search and the eval-term table (interface/eval_terms.h)
// all read and write these same variables.
//
// Layouts (first index 0 middle game / 1 endgame where a term has both):
//   square table pair   [phase][side][square]   side 0 Black, 1 White
//   per-side board      [side][square]
//   per-rank pair       [phase][side][rank]     absolute ranks
//   rook open file      [phase][open-file count 0..8][file]
#pragma once

// Search.
extern int check_extension;
extern int null_move_reduction;
extern int razoring_margin;
extern int futility_margin;
extern int extended_futility_margin;
extern int lmr_min_distance;
extern int lmr_reduction;

// Raw piece values. Material itself is counted through signed_material
// (core/board.h); these are kept for the table and personality files only.
extern int pawn_value;
extern int knight_value;
extern int bishop_value;
extern int rook_value;
extern int queen_value;

// Miscellaneous.
extern int bad_trade_bonus;
extern int wtm_bonus[2];
extern int draw_score;
extern int skill_level;

// Pawns.
extern int pawn_square_table[2][2][64];
extern int connected_passed_pawn[2];
extern int passed_pawn_value[2][2][8];
extern int blockading_passed_pawn[2][2][8];
extern int pawn_duo[2];
extern int pawn_isolated[2];
extern int pawn_weak[2];
extern int pawn_can_promote;
extern int split_passed_pawn[2];
extern int outside_passed_pawn[2];
extern int hidden_passed_pawn[2];
extern int doubled_pawn[2];

// Knights.
extern int knight_square_table[2][2][64];
extern int knight_outpost[2][64];
extern int knight_king_tropism[8];
extern int knight_mobility[4];

// Bishops.
extern int bishop_square_table[2][2][64];
extern int bishop_king_tropism[8];
extern int bishop_mobility[4];
extern int bishop_pair_mobility[4];
extern int bishop_wing_pawns[2];
extern int bishop_trapped;

// Rooks.
extern int rook_open_file[2][9][8];
extern int rook_king_tropism[8];
extern int rook_mobility[4];
extern int rook_half_open_file[2];
extern int rook_on_7th[2];
extern int rook_behind_passed_pawn[2];
extern int rook_trapped;

// Queens.
extern int queen_square_table[2][2][64];
extern int queen_king_tropism[8];

// Kings.
extern int king_square_normal[2][64];
extern int king_square_kside[2][64];
extern int king_square_qside[2][64];
extern int king_safety_pawn_shield[16];
extern int king_safety_tropism[16];
extern int king_safe_open_file[8];
extern int king_safe_half_open_file[8];
extern int king_king_tropism;
extern int king_safety_trojan_threat;

// Development.
extern int development_thematic;
extern int development_losing_castle;
extern int development_not_castled;

// Puts every term back to its value at load and rebuilds the king-safety
// table. Runs once before main.
void LoadEvalTermDefaults();
