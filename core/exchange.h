// Static exchange evaluation on one square.
#pragma once
#include "core/board.h"

int ComputeExchangeGain(const SearchBlock *block, int from, int to, int side);
