// The game loop: read and run lines, play the opponent's moves with the
// draw claims, search and play the program's own moves.
#pragma once
#include "core/board.h"

// Services of later parts of the program, called when installed.
// The program's own search (RunIterativeDeepening): without it the program
// plays no moves of its own and says so; moves are entered for both sides.
extern int (*program_searcher)(int wtm, int search_kind, int root_list_ready);
// Pondering: 0 no ponder search ran, 1 the predicted move was played and
// the search went on as the program's own, 2 it ended by itself, 3 input
// stopped it (the line waits in the input layer).
extern int (*opponent_time_searcher)();
// Resignation and draw offers after the program's search: 1 when the
// program resigned.
extern int (*resignation_decider)(SearchBlock *block, int score);
// Book and result learning: value from White's view, depth, explicit flag, kind.
extern void (*book_learner)(int value, int depth, int forced, int kind);

// Both sides lack the material to mate (no pawns on the board).
int InsufficientMaterial(const SearchBlock *block);

// Never returns: the session ends through "end", "quit" or the end of input.
[[noreturn]] void RunMainLoop(SearchBlock *block);
