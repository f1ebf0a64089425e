// "read" and "reada": moves of a PGN game from a file or the console played
// into the game.
#pragma once
#include <cstdio>
#include "core/board.h"

// Plays the move words of the PGN reader's input on the game position,
// writing each into the game file: from file, or from the program's input
// when file is stdin (with a prompt before each word). Ends at the end of
// the input or at the word "exit".
void ReadGameMoves(SearchBlock *block, FILE *file);

int CommandRead(SearchBlock *block);  // "read" and "reada"
