// The evaluation: centipawns from the side to move's view.
//
// Every term adds from White's view into the block's two accumulators
// (eval_mid, eval_end); ScorePosition blends them over 62 phase units.
#pragma once
#include "core/board.h"
#include "core/eval_shared.h"

int ScorePosition(SearchBlock *block, int ply, int side_wtm, int alpha, int beta);
void PrepareRootEvaluation(SearchBlock *block);

// Driver state.
extern int trojan_check_previous;  // trojan_check at the previous search
extern int side_draw_value[2];     // draw score per side (set by the search)

// Constant tables shared by the evaluation modules.
extern const int mate_drive_table[64];
extern const i8 bishop_knight_tables[2][64];  // [square_colour of the bishop]: [1] dark corners, [0] light
extern int king_safety_table[16][16];  // [shelter defect][enemy tropism]

// Winning-chances bits of one evaluation.
constexpr int white_can_win = 1;
constexpr int black_can_win = 2;

// Driver terms (also run one by one by the "score" command).
void ComputeAttackMaterial(SearchBlock *block);
void ScoreMaterial(SearchBlock *block, int side_wtm);
void AdjustMaterialByPawns(SearchBlock *block, int side);
int AssessWinningChances(SearchBlock *block, int side);
int ComputeWinningChances(SearchBlock *block);
void LoadPawnEntry(SearchBlock *block);
// After a change of a term that the pawn entries hold: forget every stored
// pawn structure (the table and the blocks' copies).
void ForgetPawnScores();
void ScoreMatingDrive(SearchBlock *block, int side);
void ScoreDevelopment(SearchBlock *block, int ply, int side);
int ScaleDrawishScore(SearchBlock *block, int ply, int can_win, int score, int fifty_only);

// Pawns.
void ScorePawnStructure(SearchBlock *block, int side);
void ScorePassedPawns(SearchBlock *block, int side);
void ScorePawnRaces(SearchBlock *block, int side_wtm);
int TestKingOpposition(int flag, int king, int other_king);

// Pieces and kings.
void ScoreKnights(SearchBlock *block, int side);
void ScoreBishops(SearchBlock *block, int side);
void ScoreRooks(SearchBlock *block, int side);
void ScoreQueens(SearchBlock *block, int side);
void ScoreKingSafety(SearchBlock *block, int ply, int side);
void BuildKingSafetyTable();
