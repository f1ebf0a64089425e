// After each searched move: resign, offer a draw, or go on; and the one
// report routine through which search results reach a chess server
// (kibitz, whisper, channel tells) and an interface (the thinking line).
#pragma once
#include "core/board.h"

extern int resign_counter;        // bad scores in a row
extern int draw_counter;          // drawish scores in a row
extern int program_offered_draw;  // the program's own offer stands

// Called after the program's search with its score (program's view), while
// wtm is still the program's side. 1 when the program resigned, else 0.
int DecideResignationOrDrawOffer(SearchBlock *block, int score);
// 1 when two minor pieces against two minor pieces, no pawns, and the score
// is exactly the draw score: an offer at once, without counting.
int ClassifyMaterialDraw(SearchBlock *block, int score);

// Report kinds: 1 mate announcement (score = moves, negative when mated),
// 2 summary after a searched move, 4 book move or note, 5 variation of a
// completed iteration, 6 fail-high line or new best move.
void PostKibitzOutput(int kind, int side, int iteration, u32 elapsed, int score, u64 nodes, int tb_hits,
                      const char *text);

// A new game starts both counts afresh and withdraws an offer.
void ClearGameEndCounters();
