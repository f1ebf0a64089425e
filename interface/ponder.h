// Pondering: searching the position after the opponent's expected move
// while the opponent thinks; and the lines that arrive during any search.
#pragma once
#include "core/board.h"

constexpr int hint_text_size = 32;
extern char hint_text[hint_text_size];  // SAN of the move pondered on, "none" when there is none
extern int ponder_score;                // score of the last ponder search

// Ponder outcomes.
enum {
  ponder_not_run = 0,      // no ponder search ran
  ponder_became_real = 1,  // the predicted move came: the search went on as the program's own
  ponder_ended = 2,        // the ponder search ended by itself
  ponder_interrupted = 3,  // input stopped it; the line waits for the main loop
};

// Called by the main loop after the program has moved; returns an outcome.
int SearchOnOpponentTime();

// Installed as the search's input handler: status requests, commands, the
// opponent's move while pondering, "?" while thinking.
void HandleInputDuringSearch(int ply);
