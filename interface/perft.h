// Move-path counting and the move generator speed test.
#pragma once
#include "core/board.h"

// Deepest count "perft" accepts: the plies' lists must fit in move_buffer.
constexpr int perft_depth_limit = 20;

extern u64 perft_count;

// Adds to perft_count the legal move paths of length `depth` from the block's
// position at `ply`, `side` to move first. Ply p's list is built from
// move_ends[p-1] on, so the caller sets move_ends[ply-1].
void CountLegalLeafMoves(SearchBlock *block, int ply, int depth, int side);

int CommandPerft(SearchBlock *block);
int CommandPerf(SearchBlock *block);
