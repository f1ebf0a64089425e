// Thread commands: the number of search threads and the parallel-search
// options.
#pragma once
#include "core/board.h"

int CommandSmpgroup(SearchBlock *block);
int CommandSmpmin(SearchBlock *block);
// "smpmt" and "mt".
int CommandSmpmt(SearchBlock *block);
int CommandSmpnice(SearchBlock *block);
int CommandSmproot(SearchBlock *block);
