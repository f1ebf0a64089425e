// Time-control commands: the control itself, both clocks and the limits of
// a search (rows of the command table).
#pragma once
#include "core/board.h"

int CommandTime(SearchBlock *block);
int CommandOtime(SearchBlock *block);
int CommandLevel(SearchBlock *block);
int CommandSt(SearchBlock *block);
int CommandSd(SearchBlock *block);  // "sd" and "depth"
int CommandSn(SearchBlock *block);
int CommandSettc(SearchBlock *block);
int CommandTimeleft(SearchBlock *block);
int CommandClock(SearchBlock *block);
int CommandOperator(SearchBlock *block);
int CommandSurplus(SearchBlock *block);
int CommandUsage(SearchBlock *block);
int CommandTimebook(SearchBlock *block);
int CommandFlag(SearchBlock *block);
int CommandTt(SearchBlock *block);

// A base time of "level": minutes, or minutes:seconds as xboard sends it;
// the result is in centiseconds.
int ParseLevelBase(const char *text);
