// "egtb" (tablebase set-up, piece limit, tablebase line) and "cache" (the
// tablebase block cache's size).
#pragma once
#include "core/board.h"

int CommandEgtb(SearchBlock *block);
int CommandCache(SearchBlock *block);
