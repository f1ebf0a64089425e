// The PGN reader: a PGN file as a stream of tokens for "read", annotation
// and book creation. One reader at a time (global state); reset it before a
// new file.
#pragma once
#include <cstdio>
#include "core/board.h"

// A line is read whole, whatever its length; a plain word or a tag value is
// kept up to this size.
constexpr int pgn_word_size = 4096;
constexpr int pgn_fen_size = 256;

extern char *pgn_line_buffer;  // the rest of the current line; taken words are cut off its front
extern int pgn_line_number;    // lines read since the last reset
extern int pgn_in_movetext;    // 1 while words of the current line remain
extern int pgn_play_value;     // "{play N}" right after the move just returned, else 0
// The value of the last FEN tag since the reset ("" before any): the
// annotator reads the move number that "setboard" passes over.
extern char pgn_fen_tag[pgn_fen_size];
// 1: the first tag line after movetext (and the first of the file) sets the
// tag strings back to their defaults before its own value is taken, so each
// game has only its own tags (the annotator). 0 keeps the last values.
extern int pgn_tags_per_game;

// Modes of FetchPgnToken.
constexpr int pgn_mode_line_number = -2;  // answer pgn_line_number, read nothing
constexpr int pgn_mode_next_line = -1;    // drop the rest of the line, then as pgn_mode_moves
constexpr int pgn_mode_moves = 0;         // tags and main-line moves
constexpr int pgn_mode_suggestions = 1;   // also the first move of each comment or variation
// Results of FetchPgnToken.
constexpr int pgn_token_end = -1;         // end of the file
constexpr int pgn_token_move = 0;         // a main-line move word in input_line
constexpr int pgn_token_tag = 1;          // a tag line, the whole line in input_line
constexpr int pgn_token_suggestion = 2;   // the first move word of a comment or variation

// The next token of file, returned in input_line. A null file resets the
// reader and answers 0. With file == stdin the lines come through the input
// layer (FetchInputLine), so text it has buffered is not lost. Tag values
// go to the game's tag strings; a FEN tag runs "setboard" on block 0.
int FetchPgnToken(FILE *file, int mode);

// The move a token names in the block's position at ply for side: 0 when it
// names no legal move (results, "*" and other debris), -1 for "exit".
PackedMove ParsePgnMoveToken(SearchBlock *block, const char *text, int ply, int side);

// The text of the last token and the play value after it, for readers
// outside the interface (book creation).
const char *PgnTokenText();
int PgnPlayValue();
