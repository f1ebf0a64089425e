// Shared set-up for unit tests: tables built once, block 0 allocated.
#pragma once
#include <string>
#include <vector>
#include "core/board.h"

SearchBlock *EngineBlock();  // block 0, tables built, start position
// Sets block 0 from a FEN text (split at blanks) through ParseFenSetup.
SearchBlock *SetFen(const std::string &fen);
