// The "book" command: books on and off, the choice settings, and book
// creation from a PGN collection through sorted run files and a merge.
#pragma once
#include <cstdio>
#include "core/board.h"

// The program's PGN reader, installed at start-up; creation reads its
// games through it.
struct PgnTokenSource {
  int (*fetch)(FILE *file, int mode);  // 1 tag line, 0 move word, -1 end of file; file null resets
  const char *(*token)();              // the text the last fetch returned
  int (*play_value)();                 // "play" value after the last move word
  PackedMove (*parse)(SearchBlock *block, const char *text, int ply, int side);  // 0 no legal move
};
extern PgnTokenSource pgn_source;

// Records one run file holds (the run buffer's size); tests lower it to
// force several runs.
extern int book_run_capacity;

// Annotation bits of a suffix such as "?!" (10) or "!!" (16).
u32 ParseMoveSuffixFlags(const char *text);
// words[0] the command word, words[1] the option.
int HandleBookCommand(SearchBlock *block, int word_count, char **words);
