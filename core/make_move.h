// Making and retracting moves incrementally.
#pragma once
#include "core/board.h"

void ApplyMove(SearchBlock *block, int ply, PackedMove move, int side);
// Takes back the latest ApplyMove; ply, move and side must be the same.
void RetractMove(SearchBlock *block, int ply, PackedMove move, int side);
void ApplyRootMove(SearchBlock *block, PackedMove move, int side);
