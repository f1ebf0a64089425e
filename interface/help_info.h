// "info": the version, memory and time-control summary; "help": topics of
// the help file quorin.hlp.
#pragma once
#include "core/board.h"

int CommandInfo(SearchBlock *block);
int CommandHelp(SearchBlock *block);
