/*
 * Turns the scores of the first moves after the book ends into a learn value and blends it into
 * the records of the book moves played. RecordBookHistory notes those moves during the game, and
 * LearnBook gathers one score per move, then updates book.bin on the eleventh move or at the
 * game's end. The flag bits make each sort of learning run once, with the move-by-move and
 * end-of-game calls sharing one bit. Updates reuse one record buffer and the position of
 * book_file.
 */
#include "book/book_learn.h"
#include <cmath>
#include "book/book_choice.h"
#include "book/book_file.h"
#include "core/board.h"
#include "core/iterate.h"
#include "core/output.h"

int learning_flags = 7;
int program_rating = 2500, opponent_rating = 2500;
BookHistoryEntry book_history[64];
int book_history_count = 0;
int learn_values[10];
int learn_depths[10];

namespace {

// By rating class: far below the opponent learns little from a loss and
// much from a good score; far above, the reverse.
constexpr float losing_factor[11] = {0.00625f, 0.0125f, 0.025f, 0.05f, 0.075f, 0.1f,
                                     0.15f,    0.2f,    0.25f,  0.3f,  0.35f};
// Index 5 means a rating gap under 200 points, where a loss weighs 0.1 and other scores 0.025.
constexpr float other_factor[11] = {0.25f, 0.2f, 0.15f, 0.1f, 0.05f, 0.025f, 0.012f, 0.006f, 0.003f, 0.001f, 0.0f};

BookRecord learn_records[book_cluster_limit];

// The score that sums up the collected scores, and its depth.
void SummariseScores(int k, int given_depth, int *score, int *depth) {
  // Both indexes keep the first occurrence of their extreme. If the maximum occurs after the first
  // minimum the game improved and the maximum is taken: -20, 10, 40 gives 40. Falling scores 40,
  // 10, -20 give -20.
  int i_max = 0, i_min = 0;
  for (int i = 1; i < k; i++) {
    if (learn_values[i] > learn_values[i_max]) i_max = i;
    if (learn_values[i] < learn_values[i_min]) i_min = i;
  }
  int high = learn_values[i_max], low = learn_values[i_min];
  int lo = learn_values[i_max], hi = learn_values[i_min];
  for (int i = i_max; i < k; i++)
    if (learn_values[i] < lo) lo = learn_values[i];
  for (int i = i_min; i < k; i++)
    if (learn_values[i] > hi) hi = learn_values[i];
  int target;
  if (high == hi) {
    target = high;
  } else if (low == lo) {
    target = low;
  } else {
    int sum = 0, depth_sum = 0;
    for (int i = 0; i < k; i++) {
      sum += learn_values[i];
      depth_sum += learn_depths[i];
    }
    *score = sum / k;
    *depth = depth_sum / k;
    return;
  }
  // The depth is the deepest search that returned the chosen score, but not less than the caller's
  // depth.
  int d = given_depth;
  for (int i = 0; i < k; i++)
    if (learn_values[i] == target && learn_depths[i] > d) d = learn_depths[i];
  *score = target;
  *depth = d;
}

}  // namespace

void RecordBookHistory() {
  // Book moves past the 63rd are not recorded and so learn nothing.
  if (book_history_count >= book_history_limit) return;
  book_history[book_history_count++] = {book_cluster_offset, book_choice_key, book_choice_count};
}

int ComputeLearnValue(int score, int depth, int rating_difference, int losing) {
  int d = depth > 19 ? 19 : depth < 1 ? 0 : depth;
  // Division truncates toward zero, so gaps from -199 to 199 share the middle class.
  int c = rating_difference / 200;
  c = (c < -5 ? -5 : c > 5 ? 5 : c) + 5;
  float f = losing ? losing_factor[c] : other_factor[c];
  int s = score < -600 ? -600 : score > 600 ? 600 : score;
  // A score of -80 at depth 12 between equals gives -80 x 12 x 0.1 = -96, while +80 gives 24. A
  // depth below 1 gives 0.
  return static_cast<int>(static_cast<float>(s) * static_cast<float>(d) * f);
}

void LearnBook(int value, int depth, int explicit_value, int kind) {
  // 1.
  if (!book_file) return;
  if (kind == 2 ? !(learning_flags & 2) : !(learning_flags & 1)) return;
  int n = moves_out_of_book;
  // 2. Collect the first ten scores out of book.
  if (kind == 0 && n <= 10) {
    if (n >= 1) {
      learn_values[n - 1] = value;
      learn_depths[n - 1] = depth;
    }
    return;
  }
  // 3.
  if (kind == 0 ? n != 11 : n < 1) return;
  // 4. Each kind runs once per game.
  EmitMessage(128, "LearnBook() executed\n");
  learning_flags &= kind == 2 ? ~2 : ~1;
  // 5.
  int k = n < 10 ? n : 10;
  // One score shows no trend, so such a game teaches nothing, even with an explicit value.
  if (k < 2) return;
  int s, d;
  SummariseScores(k, depth, &s, &d);
  // 6. From White's view.
  int v;
  if (explicit_value) {
    v = value;
  } else {
    // The sign test for losing must use the program's view, before the flip for Black.
    v = ComputeLearnValue(s, d, program_rating - opponent_rating, s < 0);
    if (last_search_side == 0) v = -v;
  }
  // 7. Later choices weigh more; the last gets v / 100.
  int choices = 0;
  for (int j = 0; j < book_history_count; j++)
    if (book_history[j].candidate_count > 1) choices++;
  if (!choices) return;
  int seen = 0;
  // 8.
  for (int j = 0; j < book_history_count; j++) {
    const BookHistoryEntry &entry = book_history[j];
    // Forced moves do not advance the count. With v = -96 and candidate counts 3, 1, 2, the shares
    // are -0.48, -0.48 and -0.96.
    if (entry.candidate_count > 1) seen++;
    float share = static_cast<float>(v) * 0.01f * static_cast<float>(seen) / static_cast<float>(choices);
    if (entry.cluster_offset == 0) break;
    // The entry has no cluster to update, but it was already counted above, so later shares keep
    // their weight.
    if (entry.cluster_offset < 0) continue;
    int count = ReadClusterAt(book_file, entry.cluster_offset, learn_records);
    if (count < 0) break;
    int found = FindBookRecord(learn_records, count, entry.key);
    if (found < 0) break;
    float old = learn_records[found].learn;
    // A value near zero counts as unlearned and takes the whole share; otherwise old and new are
    // averaged, so -0.2 with -0.96 becomes -0.58.
    learn_records[found].learn = std::fabs(old) >= 0.0001f ? (old + share) * 0.5f : share;
    // The seek skips the 4-byte count, and C also requires a seek between reading and writing the
    // same stream.
    if (fseek(book_file, entry.cluster_offset + 4, SEEK_SET)) break;
    WriteBookRecords(count, learn_records);
    fflush(book_file);
  }
}

void ClearBookLearning() {
  if (!book_file) return;
  static unsigned char index[book_index_entries * 4];
  // The index is loaded whole first, because the loop moves the file position from cluster to
  // cluster.
  if (fseek(book_file, 0, SEEK_SET) || fread(index, 4, book_index_entries, book_file) != book_index_entries) return;
  for (int i = 0; i < book_index_entries; i++) {
    i32 offset = static_cast<i32>(ReadLittle32(index + 4 * i));
    if (offset < 1) continue;
    int count = ReadClusterAt(book_file, offset, learn_records);
    // An unreadable or empty cluster is passed over and clearing goes on, whereas LearnBook stops
    // at an unreadable one.
    if (count <= 0) continue;
    for (int r = 0; r < count; r++) learn_records[r].learn = 0.0f;
    if (fseek(book_file, offset + 4, SEEK_SET)) continue;
    WriteBookRecords(count, learn_records);
  }
  fflush(book_file);
}
