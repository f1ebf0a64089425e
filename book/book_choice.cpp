/*
 * Picks a move from the opening books for the side to move, or declines so that the normal search
 * decides. ChooseBookMove tries the root moves on the board, looks up their keys in the main and
 * start books, marks and weights the matches, sorts and narrows them, then draws by weight, takes
 * the first or runs a short search. The result is left in pv_paths[1] of the block, with the key
 * and counts in globals for the game's book history. Work is done on the live position, so an
 * applied move has to be retracted before the next one or a return.
 */
#include "book/book_choice.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "book/book_file.h"
#include "core/evaluate.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/movegen.h"
#include "core/output.h"
#include "core/search.h"
#include "core/search_settings.h"
#include "core/timecontrol.h"
#include "core/zobrist.h"
#include "platform/platform.h"

float book_weight_freq = 1.0f;
float book_weight_learn = 1.0f;
float book_weight_eval = 0.1f;
u32 book_accept_mask = 0xFFFFFFFC;
u32 book_reject_mask = 3;
int book_random = 1;
int book_trigger = 20;
int book_width = 5;
int show_book = 0;

int book_cluster_offset = -1;
u64 book_choice_key = 0;
int book_choice_count = 0;

namespace {

// One book move on its way through the choice. mark holds the top 8 bits of the record's status,
// played the low 24 bits, and start the low 24 bits of the start book's record, or 0 when that
// book has none.
struct BookCandidate {
  PackedMove move;
  u64 key;
  u32 mark;
  int played;
  int learn;  // centipawns from the choosing side's view
  int eval;
  int start;
  // First the sorting weight from screening, later the share used by DrawWeighted. Moves with a
  // start value get it recomputed in between.
  float sortv;
};

constexpr int candidate_limit = 256;
constexpr u32 annotation_bits = mark_blunder | mark_mistake | mark_even | mark_good | mark_brilliant;

// Main book plus the start book's moves that it lacks.
BookRecord main_records[book_cluster_limit + candidate_limit];
// The start book's raw cluster. Only entries that match a root move are copied on to
// start_records, so stray entries do not reach the candidates.
BookRecord start_cluster[book_cluster_limit];

// The result bit that says a game with this move was won by side; a nonzero side is White.
u32 ResultBit(int side) { return side ? mark_white_won : mark_black_won; }
bool Promoted(u32 mark) { return mark & (mark_good | mark_brilliant); }
bool Refuted(u32 mark) { return mark & (mark_blunder | mark_mistake); }

// The move's key with the game position at ply 1.
u64 MoveKey(SearchBlock *block, PackedMove move, int side) {
  // The book key depends on the hash before and after the move, so the old hash is saved first.
  // RetractMove puts the position back for the caller.
  u64 before = block->position.hash_key;
  ApplyMove(block, 1, move, side);
  u64 key = ComputeBookKey(before, block->position.hash_key, side);
  RetractMove(block, 1, move, side);
  return key;
}

// SAN at ply 1, copied out of the formatter's buffer.
struct SanText {
  char text[16];
};
// Returning the struct by value keeps the text alive to the end of the calling expression, so
// San(...).text can be passed straight to printf.
SanText San(SearchBlock *block, PackedMove move, int side) {
  SanText san;
  snprintf(san.text, sizeof san.text, "%s", FormatMoveSan(block, move, 1, side));
  return san;
}

// Several bits can be set at once, and the first match wins, with blunder and mistake tested
// first. Each text is two characters wide to keep the table columns aligned.
const char *MarkText(u32 mark) {
  if (mark & mark_blunder) return "??";
  if (mark & mark_mistake) return "? ";
  if (mark & mark_even) return "= ";
  if (mark & mark_good) return "! ";
  if (mark & mark_brilliant) return "!!";
  return "  ";
}

// The last column of the tables: would the move be played.
char Playable(const BookCandidate &c, int side, bool screened_rule) {
  // A reject bit overrides an accept bit. With neither set, the screening table also passes
  // start-book and promoted moves; otherwise the move needs a game won by side.
  if ((c.mark & book_accept_mask) && !(c.mark & book_reject_mask)) return 'Y';
  if (c.mark & book_reject_mask) return 'N';
  if (screened_rule && (c.start || Promoted(c.mark))) return 'Y';
  return c.mark & ResultBit(side) ? 'Y' : 'N';
}

// Whole percent, rounded down: 3 of 40 gives 7. A sum below 2 divides by 1, so an empty total
// cannot divide by zero, and a full 24-bit count times 100 still fits an int.
int Percent(int played, int sum_played) { return played * 100 / (sum_played > 1 ? sum_played : 1); }

// The "show book" tables: after screening (with the learn column) and of
// the considered moves.
void ShowBookTable(SearchBlock *block, const BookCandidate *c, int n, int side, int sum_played, bool screening) {
  if (screening) {
    printf("  after screening, the following moves can be played\n");
    printf("  move     played    %%  score    learn    sortv   P%%  P\n");
  } else {
    printf("  move     played    %%  score     sortv  P%%  P\n");
  }
  for (int i = 0; i < n; i++) {
    printf("%6s", San(block, c[i].move, side).text);
    printf("%s", MarkText(c[i].mark));
    printf("   %6d", c[i].played);
    printf("  %3d", Percent(c[i].played, sum_played));
    printf("%s", FormatScoreText(c[i].eval, side));
    if (screening) printf("%9.2f", c[i].learn / 100.0);
    printf(" %9.1f", c[i].sortv);
    printf(" %3d", c[i].start);
    printf("  %c\n", Playable(c[i], side, screening));
  }
}

void ShowMoveList(SearchBlock *block, const char *title, const BookCandidate *c, int n, int side) {
  // An entry takes at most 17 characters, a separator of 2 and 15 of move text. The loop stops
  // with 20 or fewer bytes left, so length cannot run past the buffer. The closing brace printed
  // below matches the one opened in title.
  char text[candidate_limit * 18 + 64];
  int length = snprintf(text, sizeof text, "%s", title);
  for (int i = 0; i < n && length < static_cast<int>(sizeof text) - 20; i++)
    length += snprintf(text + length, sizeof text - length, "%s%s", i ? ", " : "", San(block, c[i].move, side).text);
  EmitMessage(128, "%s}\n", text);
}

// A book search over the root list as it stands; its move goes where the
// caller of the choice looks for it.
int SearchBookMoves(SearchBlock *block, int side) {
  // The caller must have cut root_list down to the wanted moves first, since this search takes it
  // as it stands. book_searching is set only around the call and must be cleared again for later
  // searches.
  kept_pv.iteration_mark = 0;
  book_searching = 1;
  int score = RunIterativeDeepening(side, 1, 1);
  book_searching = 0;
  block->pv_paths[1] = block->pv_paths[0];
  return score;
}

void FinishSearchedChoice(SearchBlock *block, int side) {
  // The searched line replaces the drawn move as the result. With an empty line there is no move
  // to make, and book_choice_key stays as it was.
  PvRecord &line = block->pv_paths[1];
  line.iteration_mark = 0;
  if (line.pathl >= 1) book_choice_key = MoveKey(block, line.moves[1], side);
}

// Index of the considered move the weighted draw lands on.
int DrawWeighted(const BookCandidate *c, int considered) {
  u32 r = DrawRandom32();
  // Zero to 12 further numbers are drawn and dropped, depending on the current second, so the same
  // generator state can still lead to different choices.
  for (u32 extra = clock_cs() / 100 % 13; extra; extra--) r = DrawRandom32();
  float weight[candidate_limit];
  // The list is sorted with start values first, so a zero in the first entry means no entry has
  // one. Squaring then favours the heavier moves: weights 300 and 100 are drawn 9 to 1 instead of
  // 3 to 1.
  bool squared = c[0].start == 0;
  float total = 0.0f;
  for (int i = 0; i < considered; i++) {
    weight[i] = squared ? c[i].sortv * c[i].sortv : c[i].sortv;
    total = std::trunc(total + weight[i]);
  }
  i64 whole = static_cast<i64>(total);
  if (whole < 2) whole = 1;
  // The 32-bit number is widened before its absolute value is taken, so the most negative one does
  // not overflow. The weights are then subtracted in turn until p turns negative: with weights 60,
  // 30 and 10 and p = 75, 15 is left after the first and -15 after the second, so index 1 is
  // returned.
  i64 p = std::llabs(static_cast<i64>(static_cast<i32>(r))) % whole;
  for (int i = 0; i < considered; i++) {
    p = static_cast<i64>(std::trunc(static_cast<float>(p) - weight[i]));
    if (p < 0) return i;
  }
  // Reached when truncation has left p at zero or above after the last weight.
  return considered - 1;
}

}  // namespace

// Tries side's captures and quiet moves at ply 2 and keeps the one whose book key has the highest
// played count. Without an open main book or a cluster for the position it returns 0.
PackedMove PickPopularBookReply(SearchBlock *block, int side) {
  if (!book_file) return 0;
  static BookRecord records[book_cluster_limit];
  long offset;
  u64 before = block->position.hash_key;
  int count = ReadBookCluster(book_file, before, records, &offset);
  if (!count) return 0;
  PackedMove moves[256];
  PackedMove *end = ListCaptureMoves(block, 2, side, moves);
  end = ListQuietMoves(block, 2, side, end);
  PackedMove best = 0;
  // Starting at -1 lets a record with a played count of 0 still win. On equal counts the move
  // listed first stays, so captures come before quiet moves.
  long best_played = -1;
  for (PackedMove *m = moves; m < end; m++) {
    ApplyMove(block, 2, *m, side);
    int found = FindBookRecord(records, count, ComputeBookKey(before, block->position.hash_key, side));
    RetractMove(block, 2, *m, side);
    if (found >= 0 && static_cast<long>(records[found].status & 0xFFFFFF) > best_played) {
      best_played = records[found].status & 0xFFFFFF;
      best = *m;
    }
  }
  return best;
}

// Returns 0 whenever the books should not decide. Each numbered step works on the result of the
// one before, and c, selected and their counts only shrink after the candidates are gathered.
// Callers that pass root_ready as nonzero must have root_list filled for this position.
int ChooseBookMove(SearchBlock *block, int side, int root_ready) {
  // 1.
  if (moves_out_of_book > 6) return 0;
  // Without any book the root list is not built twice.
  if (!book_file && !books_file) return 0;
  if (!root_ready) PrepareRootMoves(side);
  // Taken before any move is made, because ApplyMove changes hash_key and both lookups and key
  // computations need the value of the root position.
  const u64 position_key = block->position.hash_key;
  long offset;
  // 2. The start book, and the repetition rule for every root move.
  int start_count = 0;
  static BookRecord start_records[candidate_limit];
  int start_cluster_count = books_file ? ReadBookCluster(books_file, position_key, start_cluster, &offset) : 0;
  for (int i = 0; i < root_list_count; i++) {
    PackedMove move = root_list[i].move;
    ApplyMove(block, 1, move, side);
    int repeated = DetectRepeatedPosition(block, 2, side);
    u64 key = ComputeBookKey(position_key, block->position.hash_key, side);
    RetractMove(block, 1, move, side);
    // One root move that repeats a position is enough to give up the book for this turn. The move
    // is already retracted here, so the block is unchanged on return.
    if (repeated) return 0;
    int found = FindBookRecord(start_cluster, start_cluster_count, key);
    // At most candidate_limit records pass, which is the spare room main_records has after its own
    // cluster for the merge in step 4.
    if (found >= 0 && start_count < candidate_limit) start_records[start_count++] = start_cluster[found];
  }
  // 3. The main book.
  if (!book_file) return 0;
  int main_count = ReadBookCluster(book_file, position_key, main_records, &offset);
  // The offset is kept only when the main book itself had a cluster; a choice made from start-book
  // moves alone records -1.
  book_cluster_offset = main_count ? static_cast<int>(offset) : -1;
  if (!main_count && !start_count) return 0;
  // 4. Start-book moves the main book lacks.
  for (int i = 0; i < start_count; i++)
    if (FindBookRecord(main_records, main_count, start_records[i].key) < 0)
      main_records[main_count++] = {start_records[i].key, start_records[i].status & 0xFF000000u,
                                    start_records[i].learn};
  // 5. Candidates.
  BookCandidate c[candidate_limit];
  int n = 0, sum_played = 0;
  for (int i = 0; i < root_list_count; i++) {
    PackedMove move = root_list[i].move;
    ApplyMove(block, 1, move, side);
    if (DetectRepeatedPosition(block, 2, side)) {
      RetractMove(block, 1, move, side);
      return 0;
    }
    u64 key = ComputeBookKey(position_key, block->position.hash_key, side);
    int found = FindBookRecord(main_records, main_count, key);
    if (found >= 0) {
      BookCandidate &b = c[n++];
      const BookRecord &record = main_records[found];
      b.move = move;
      b.key = key;
      b.mark = record.status >> 24;
      // A status of 0x12000005 gives mark 0x12 and a count of 5. Moves merged from the start book
      // had their low bits cleared, so their play value is not mistaken for a played count. While
      // puzzling the count is one higher and so never zero.
      b.played = static_cast<int>(record.status & 0xFFFFFF) + (puzzling ? 1 : 0);
      b.learn = static_cast<int>(record.learn * 100.0f);
      // The stored value is from White's view and in pawns: 0.85 becomes 85 for White and -85 for
      // Black.
      if (!side) b.learn = -b.learn;
      int material = block->position.material_evaluation;
      // Scored after the move, then the material balance seen from the same side is taken off, so
      // that winning or losing material by itself does not decide the eval part of the weight.
      b.eval = ScorePosition(block, 2, side, -99999, 99999) - (side ? material : -material);
      b.start = 0;
      int in_start = FindBookRecord(start_records, start_count, key);
      if (in_start >= 0) {
        // Marks of both books are combined, so an annotation in either one counts in the
        // screening.
        b.mark |= start_records[in_start].status >> 24;
        b.start = static_cast<int>(start_records[in_start].status & 0xFFFFFF);
      }
      b.sortv = 0.0f;
      sum_played += b.played;
    }
    RetractMove(block, 1, move, side);
  }
  if (!n) return 0;
  book_choice_count = n;
  // 6. Screening.
  int maxp = -999999;
  // Highest played count among moves not already marked as mistakes; it scales both the rarity
  // test below and the frequency weight.
  for (int i = 0; i < n; i++)
    if (!(c[i].mark & mark_mistake) && c[i].played > maxp) maxp = c[i].played;
  // Screening only sets marks; the removal comes in step 10, so the tables can still show every
  // move. The order matters: a move with learn 120 but no win for side is marked as a mistake
  // first and then fails the Refuted test for the good mark.
  for (int i = 0; i < n; i++) {
    BookCandidate &b = c[i];
    if (b.learn < -79 && !b.start && !Promoted(b.mark)) b.mark |= mark_mistake;
    if (!b.start && !Promoted(b.mark) && !(b.mark & ResultBit(side))) b.mark |= mark_mistake;
    // The limit is a whole number: with maxp 200 a count of 19 is marked and 20 is not, and with
    // maxp below 10 the limit is 0 and marks nothing.
    if (b.played < maxp / 10 && !b.start && book_random == 1 && !Promoted(b.mark)) b.mark |= mark_mistake;
    if (b.learn > 99 && !Refuted(b.mark)) b.mark |= mark_good;
    if (b.start) b.mark |= mark_good;
  }
  // 7. Weights, in single precision.
  int lmin = 999999, lmax = -999999, emin = 999999, emax = -999999;
  bool any_promoted = false;
  for (int i = 0; i < n; i++) {
    if (Promoted(c[i].mark)) any_promoted = true;
    // Mistakes do not stretch the learn and eval ranges, though they still receive a weight below,
    // which may lie outside the normal range.
    if (c[i].mark & mark_mistake) continue;
    if (c[i].learn < lmin) lmin = c[i].learn;
    if (c[i].learn > lmax) lmax = c[i].learn;
    if (c[i].eval < emin) emin = c[i].eval;
    if (c[i].eval > emax) emax = c[i].eval;
  }
  for (int i = 0; i < n; i++) {
    BookCandidate &b = c[i];
    // With maxp 99, a played count of 49 and weight 1 this is 49 / 100 * 1000 + 1 = 491. The added
    // 1 keeps a move with count 0 above zero.
    b.sortv = static_cast<float>(b.played) / static_cast<float>(maxp + 1) * book_weight_freq * 1000.0f + 1.0f;
    if (lmin < lmax)
      b.sortv += static_cast<float>(b.learn - lmin) / static_cast<float>(lmax - lmin) * book_weight_learn * 1000.0f;
    if (emin < emax) {
      // A floor of 50 keeps small eval differences small: with a range of 10 the best move gains
      // 10 / 50 * 0.1 * 1000 = 20 at the default weight, not 100. The emin < emax test skips the
      // term when all evals are equal.
      int spread = emax - emin > 50 ? emax - emin : 50;
      b.sortv += static_cast<float>(b.eval - emin) / static_cast<float>(spread) * book_weight_eval * 1000.0f;
    }
    if (any_promoted) {
      // A promoted move that is not refuted gains 12000 and an unmarked one 4000. At the default
      // weights the other terms add up to about 2100 at most for moves inside the ranges, so these
      // groups stay apart in the sort.
      if (Promoted(b.mark)) b.sortv += 8000.0f;
      if (!Refuted(b.mark)) b.sortv += 4000.0f;
    }
  }
  // 8. Start value first, then weight; equal entries keep their order.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < n; i++) {
      // Later steps rely on this order: step 14 cuts the list from the front, and DrawWeighted
      // looks only at the first entry to learn whether start values are present.
      bool later_first = c[i + 1].start > c[i].start || (c[i + 1].start == c[i].start && c[i + 1].sortv > c[i].sortv);
      if (later_first) {
        BookCandidate t = c[i];
        c[i] = c[i + 1];
        c[i + 1] = t;
        swapped = true;
      }
    }
  }
  // 9.
  if (show_book) ShowBookTable(block, c, n, side, sum_played, true);
  // 10. Narrow.
  bool any_start = false;
  for (int i = 0; i < n; i++)
    if (c[i].start) any_start = true;
  int kept = 0;
  // If a start value exists, only moves with one survive. Otherwise the refuted ones are dropped.
  // kept never passes i, so compacting in place overwrites no entry that is still to be read.
  for (int i = 0; i < n; i++)
    if (any_start ? c[i].start != 0 : !Refuted(c[i].mark)) {
      c[kept] = c[i];
      c[kept].sortv = std::trunc(c[kept].sortv);
      kept++;
    }
  // 11. The kibitz note.
  if (!puzzling) {
    search_note[0] = 0;
    if (kept) {
      int length = snprintf(search_note, sizeof search_note, "book moves (");
      // snprintf returns the length it wanted to write, so length can exceed the buffer after a
      // cut. The loop then ends, and the closing bracket is left out.
      for (int i = 0; i < kept && length < static_cast<int>(sizeof search_note); i++)
        length += snprintf(search_note + length, sizeof search_note - length, "%s%s %d%%", i ? ", " : "",
                           San(block, c[i].move, side).text, Percent(c[i].played, sum_played));
      if (length < static_cast<int>(sizeof search_note))
        snprintf(search_note + length, sizeof search_note - length, ")\n");
    }
  }
  // 12. Select.
  BookCandidate selected[candidate_limit];
  int chosen = 0;
  bool preferred = false;
  // Refills selected from the kept moves that satisfy wanted, in the same order, and reports
  // whether there were any. Each try starts from zero, so a failed filter leaves nothing behind.
  auto select = [&](auto wanted) {
    chosen = 0;
    for (int i = 0; i < kept; i++)
      if (wanted(c[i].mark)) selected[chosen++] = c[i];
    return chosen > 0;
  };
  if (puzzling) {
    select([](u32) { return true; });
  } else {
    // Tries the best annotation first, and each only if the accept mask allows it, then any
    // accepted mark, then all kept moves. Only the first two set preferred, which later spares the
    // move a search.
    if ((book_accept_mask & mark_brilliant) && select([](u32 m) { return m & mark_brilliant; }))
      preferred = true;
    else if ((book_accept_mask & mark_good) && select([](u32 m) { return m & mark_good; }))
      preferred = true;
    else if ((book_accept_mask & mark_even) && select([](u32 m) { return m & mark_even; }))
      ;
    else if (select([](u32 m) { return m & book_accept_mask; }))
      ;
    else
      select([](u32) { return true; });
  }
  if (!chosen) return 0;
  // 13.
  ShowMoveList(block, "               book moves {", selected, chosen, side);
  // 14.
  int good = 0;
  for (int i = 0; i < chosen; i++)
    if (selected[i].mark & mark_good) good++;
  // With 9 moves chosen and a width of 5, five are considered; if 7 of them are marked good, the
  // count rises to 7.
  int considered = chosen < book_width ? chosen : book_width;
  if (good > considered) considered = good;
  if (show_book) ShowMoveList(block, "               moves considered {", selected, considered, side);
  // 15. A start value s takes s percent of the total weight.
  float total = 0.0f;
  int percent_sum = 0;
  for (int i = 0; i < considered; i++) {
    if (!selected[i].start) total += selected[i].sortv;
    percent_sum += selected[i].start;
  }
  // The sum is zero when every considered move has a start value, and 1000 then serves as the
  // base. Starts of 60 and 30 give 60 / 0.1 * 10 = 6000 and 3000, a draw of 2 to 1. The cap at 99
  // keeps the divisor above zero.
  if (std::fabs(total) < 0.0001f) total = 1000.0f;
  if (percent_sum > 99) percent_sum = 99;
  for (int i = 0; i < considered; i++)
    if (selected[i].start)
      selected[i].sortv = static_cast<float>(selected[i].start) / (1.0f - percent_sum * 0.01f) * total * 0.01f;
  // 16.
  if (show_book) ShowBookTable(block, selected, considered, side, sum_played, false);
  // 17. Decide.
  if (considered <= 0) return 0;
  int pick = 0;
  if (puzzling && tournament_mode) {
    // The root list is rebuilt and stripped of the considered book moves, so the search covers
    // only the rest. With fewer than two moves left nothing is searched and the first selected
    // move is taken below.
    PrepareRootMoves(side);
    int left = 0;
    for (int i = 0; i < root_list_count; i++) {
      bool book = false;
      for (int j = 0; j < considered; j++)
        if (selected[j].move == root_list[i].move) book = true;
      if (!book) root_list[left++] = root_list[i];
    }
    root_list_count = left;
    EmitMessage(128, "               moves considered {only non-book moves}\n");
    if (root_list_count > 1) {
      SearchBookMoves(block, side);
      FinishSearchedChoice(block, side);
      return 1;
    }
  } else if (!puzzling) {
    // The most played considered move decides whether a tournament game
    // searches its book moves.
    int most_played = 0;
    for (int i = 0; i < considered; i++)
      if (selected[i].played > most_played) most_played = selected[i].played;
    if (book_random == 0 || (tournament_mode && most_played < book_trigger)) {
      // A preferred move skips the search: pick stays 0 and the first of the sorted moves is
      // played.
      if (!preferred) {
        for (int i = 0; i < considered; i++) root_list[i] = {0, selected[i].move, 0};
        root_list_count = considered;
        int score = SearchBookMoves(block, side);
        // Cleared on both ways out, so a stop raised during the book search does not reach the
        // search after it.
        stop_search_flag = 0;
        if (score < -50) {
          // The normal search that follows needs every root move again.
          kept_pv.iteration_mark = 0;
          PrepareRootMoves(side);
          return 0;
        }
        FinishSearchedChoice(block, side);
        return 1;
      }
    } else {
      pick = DrawWeighted(selected, considered);
    }
  } else {
    pick = DrawWeighted(selected, considered);
  }
  // 19. The chosen move, and the reply the book expects.
  const BookCandidate &b = selected[pick];
  PvRecord &line = block->pv_paths[1];
  line.moves[1] = b.move;
  line.pathl = 1;
  line.iteration_mark = 0;
  char reply_text[16] = "";
  SanText move_text = San(block, b.move, side);
  if (!tournament_mode) {
    ApplyMove(block, 1, b.move, side);
    // The lookup works at ply 2 and needs the chosen move on the board, and so does formatting the
    // reply; the retract comes after both.
    PackedMove reply = PickPopularBookReply(block, side ^ 1);
    if (reply) {
      line.moves[2] = reply;
      line.pathl = 2;
      snprintf(reply_text, sizeof reply_text, "%s", FormatMoveSan(block, reply, 2, side ^ 1));
    }
    RetractMove(block, 1, b.move, side);
  }
  book_choice_key = b.key;
  const char *suffix = "";
  // Only marks within the accept mask are printed, tested in the same order as in MarkText.
  u32 shown = b.mark & book_accept_mask;
  if (shown & mark_blunder)
    suffix = "??";
  else if (shown & mark_mistake)
    suffix = "?";
  else if (shown & mark_even)
    suffix = "=";
  else if (shown & mark_good)
    suffix = "!";
  else if (shown & mark_brilliant)
    suffix = "!!";
  if (line.pathl == 2)
    EmitMessage(128, "               book   0.0s    %3d%%    %s%s %s\n", Percent(b.played, sum_played), move_text.text,
                suffix, reply_text);
  else
    EmitMessage(128, "               book   0.0s    %3d%%    %s%s\n", Percent(b.played, sum_played), move_text.text,
                suffix);
  return 1;
}
