// Simple settings: pondering, display classes, batch mode, console colours,
// move notation, output noise level and line length.
#pragma once
#include "core/board.h"
#include "core/search_settings.h"

// ponder_enabled, output_node_threshold and line_length: core/search_settings.h.
extern int batch_mode;              // no input polling during a search

// The root position of the search that is running, saved by whoever starts
// it, so that "display" during a search shows the game position.
extern BoardState search_root_position;

int CommandPonder(SearchBlock *block);
int CommandHard(SearchBlock *block);
int CommandEasy(SearchBlock *block);
int CommandDisplay(SearchBlock *block);
int CommandBatch(SearchBlock *block);
int CommandAnsi(SearchBlock *block);
int CommandOutput(SearchBlock *block);
int CommandNoise(SearchBlock *block);
int CommandLinelength(SearchBlock *block);
