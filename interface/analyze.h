// Analyze mode: the search runs without a time limit on the game position
// until a move or a command arrives, position after position.
#pragma once
#include "core/board.h"

// Runs until "exit" or the end of the input.
void RunAnalyzeMode(SearchBlock *block);

int CommandAnalyze(SearchBlock *block);
