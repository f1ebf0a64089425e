// Book and result learning: the learn values of book.bin move toward what
// the program's games showed about the book lines it played.
#pragma once
#include "core/types.h"

// Value 1 book learning, value 2 result learning ("learn").
extern int learning_flags;
extern int program_rating, opponent_rating;  // "rating"

// One entry per book move the program played in this game.
constexpr int book_history_limit = 63;
struct BookHistoryEntry {
  i32 cluster_offset;  // -1: book.bin had no cluster for the move
  u64 key;
  i32 candidate_count;
};
extern BookHistoryEntry book_history[64];
extern int book_history_count;
// Appends the last choice's cluster, key and candidate count.
void RecordBookHistory();

// Search scores (program's view) and depths of the first ten moves out of book.
extern int learn_values[10];
extern int learn_depths[10];

// kind 0 after each own move (value the score, depth the iteration + 2),
// kind 1 book learning at a game's end, kind 2 result learning (explicit 1,
// value +300 White won, -300 Black won, 0 draw).
void LearnBook(int value, int depth, int explicit_value, int kind);
int ComputeLearnValue(int score, int depth, int rating_difference, int losing);
// Every learn value of book.bin back to 0.0.
void ClearBookLearning();
