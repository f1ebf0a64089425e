// Book move choice: the book moves among the root moves are screened,
// weighted and either drawn at random by weight or searched.
#pragma once
#include "core/board.h"

// Choice settings ("book", "bookw", "mode", "computer").
extern float book_weight_freq;   // weight of the played count
extern float book_weight_learn;  // weight of the learn value
extern float book_weight_eval;   // weight of the static evaluation
extern u32 book_accept_mask;     // annotation bits of preferred moves
extern u32 book_reject_mask;     // annotation bits of moves never played
extern int book_random;          // 1 draw by weight, 0 search the candidates
extern int book_trigger;         // tournament mode: search when the most played count is below this
extern int book_width;           // how many of the best-weighted candidates are considered
extern int show_book;            // print the screening tables

// What the last choice found, copied into the game's book history after a
// book move is played (offset -1: book.bin had no cluster).
extern int book_cluster_offset;
extern u64 book_choice_key;
extern int book_choice_count;

// 1 with the book move as pv_paths[1].moves[1] of the block (and the
// expected reply as moves[2] when the book knows one), else 0.
int ChooseBookMove(SearchBlock *block, int side, int root_ready);
// With the book move made at ply 1: side's most played reply, or 0.
PackedMove PickPopularBookReply(SearchBlock *block, int side);
