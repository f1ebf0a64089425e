// The probe: a search block's position turned into a table, an index and a
// score, and the best line the tables give from the game position.
#pragma once
#include "core/board.h"

extern int tb_enabled;          // "egtb" has set the tables up
extern void *tb_cache_memory;   // the block cache's area ("cache", "egtb")

// 1 with *score (side to move's view, the search's mate scale) when the
// position is in a registered table and its value is known, else 0.
int ProbeEndgameTable(SearchBlock *block, int ply, int side_wtm, int *score);
// Prints the tablebase line from the game position (block 0).
void ShowTablebaseLine(SearchBlock *block);
