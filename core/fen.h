// Position set-up from FEN-like words.
#pragma once
#include "core/board.h"

void ParseFenSetup(SearchBlock *block, int word_count, char **words, int from_setup_fen);
int VerifySetupPosition(SearchBlock *block);
