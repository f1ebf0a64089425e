// Test suites: files of positions with the moves to find (or to avoid),
// each searched and the program's choice scored, with a summary.
#pragma once
#include "core/board.h"

// A file whose first line holds "title" is read in the title form, any
// other as EPD records (RunEpdTestSuite).
void RunTestSuite(SearchBlock *block, const char *path);
void RunEpdTestSuite(SearchBlock *block, const char *path);

int CommandTest(SearchBlock *block);
