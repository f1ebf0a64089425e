// Memory commands: the transposition and pawn table sizes, and the
// adaptive sizing parameters that "level" uses.
#pragma once
#include "core/board.h"

// "adaptive": estimated nodes per second and the size bounds in bytes.
extern u64 adaptive_nps;
extern u64 adaptive_hash_min, adaptive_hash_max;
extern u64 adaptive_pawn_min, adaptive_pawn_max;

// Size of the tablebase block cache ("cache").
extern u64 tb_cache_bytes;

int CommandHash(SearchBlock *block);
int CommandHashp(SearchBlock *block);
int CommandAdaptive(SearchBlock *block);
