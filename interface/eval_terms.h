// The eval-term table behind "personality": every evaluation and search
// term by number, with its printed name, shape and variables; and the
// personality files, which are lists of "personality" commands.
#pragma once
#include <cstdio>
#include "core/board.h"

// Term shapes.
enum EvalTermType {
  term_heading = 0,      // section heading, no values
  term_single = 1,       // one value
  term_pair = 2,         // middle game, endgame
  term_sided_board = 3,  // [phase][side][64]: two square tables per phase
  term_board_pair = 4,   // [2][64]
  term_file_rows = 5,    // rook open file [phase][9][8]
  term_rank_pair = 6,    // [phase][side][8]
  term_five_rows = 7,    // two rows of five (no term has this shape)
  term_vector = 8,       // plain list of values
};

struct EvalTerm {
  const char *name;  // padded with blanks to 37 characters; null = empty slot
  int type;
  int size;    // number of values for the shapes with more than one, else 0
  int *value;  // the first of the term's variables; null for a heading
};

constexpr int eval_term_slots = 256;
extern EvalTerm eval_terms[eval_term_slots];

// Set while a personality file runs: setting a single value prints nothing.
extern int personality_loading;

int CommandPersonality(SearchBlock *block);
// The values a single-value term takes: the search terms whose meaning has
// a natural range keep to it, so that no setting can make a search endless;
// every other term is bounded so that no sum in the evaluation overflows.
void EvalTermRange(int n, int *low, int *high);
// A value brought into the term's range.
int BoundToTermRange(int n, int value);
// 1 when the open file is a personality file being loaded right now.
int PersonalityFileLoading(int fd);

// Runs a personality file's lines as commands. "exit" ends the file; a
// file already being loaded (directly or through another) is refused.
void LoadPersonalityFile(SearchBlock *block, const char *path);
// 1 when the file was written ("saving to file" is printed once it is open).
int SavePersonalityFile(const char *path);
// The listing of "personality list", to a stream.
void ListEvalTerms(FILE *stream);

// Printers of the listing, by shape.
void ShowTermRow4(FILE *stream, const int *values);
void ShowTermPairs5(FILE *stream, const int *mg, const int *eg);
void ShowTermPairs8(FILE *stream, const int *mg, const int *eg);
void ShowTermRowsPair(FILE *stream, const int *mg, const int *eg, int rows);
void ShowTermBoardPair(FILE *stream, const int *mg, const int *eg);
void ShowSidedBoardPair(FILE *stream, const int *mg, const int *eg);
