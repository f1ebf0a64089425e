/*
 * Hands the search one move per call, in stages, so that a cutoff spares the work of later stages.
 * next_status[ply] remembers the stage and cursor between calls, and current_move[ply] receives
 * the move. A node's list lies between move_ends[ply - 1] and move_ends[ply], so the two must be
 * equal, and the phase order_table_move, before its first call. In a normal node captures are
 * written first and quiet moves behind them, and an entry handed out becomes 0, which the last
 * stage skips. A node in check uses one list of evasions instead, sorted as a whole.
 */
#include "core/move_order.h"
#include "core/exchange.h"
#include "core/movegen.h"
#include "core/output.h"

// Indexed by kind. Entry 0 makes a move without capture fail the cheap test in OrderKey, and the
// king's value does the same for king captures.
const int order_piece_values[7] = {0, 100, 300, 300, 500, 900, 9900};

namespace {

// Must lie below the real keys, so that a zeroed table move sinks behind the good captures and is
// not handed out as one.
constexpr int removed_key = -999999;

// Cheap key when the capture wins material by piece values; the exchange
// evaluator decides the rest. Sets *by_value when the cheap key was used.
inline int OrderKey(const SearchBlock *block, PackedMove move, int side_wtm, int *by_value) {
  int moving = order_piece_values[MovePiece(move)];
  int captured = order_piece_values[MoveCaptured(move)];
  // Pawn takes knight is 100 against 300 and gets 200. Knight takes bishop is 300 against 300, not
  // smaller, and goes to the exchange evaluator.
  if (moving < captured) {
    *by_value = 1;
    return captured - moving;
  }
  *by_value = 0;
  return ComputeExchangeGain(block, MoveFrom(move), MoveTo(move), side_wtm);
}

// Highest key first; an entry moves only past strictly smaller keys, so
// equal keys keep generation order.
void SortByKey(PackedMove *moves, int *keys, int count) {
  // Insertion sort on both arrays in step. Keys -100, 200, 200 become 200, 200, -100, with the two
  // equal moves in their old order.
  for (int i = 1; i < count; i++) {
    int key = keys[i];
    PackedMove move = moves[i];
    int j = i - 1;
    while (j >= 0 && keys[j] < key) {
      keys[j + 1] = keys[j];
      moves[j + 1] = moves[j];
      j--;
    }
    keys[j + 1] = key;
    moves[j + 1] = move;
  }
}

// Quiet moves already handed out as table move or killer are not handed out
// again: the killer test repeats what phases 4 and 5 decided.
void DropHandedOutQuiets(SearchBlock *block, int ply, int side_wtm, PackedMove *from, PackedMove *to) {
  PackedMove table = block->table_move[ply];
  PackedMove first = block->killer_moves[ply][0];
  PackedMove second = block->killer_moves[ply][1];
  // -1 means not yet verified, so each killer is verified at most once. One that fails was not
  // handed out and stays in the list.
  int first_out = -1, second_out = -1;
  for (PackedMove *p = from; p < to; p++) {
    PackedMove move = *p;
    if (!move) continue;
    if (move == table) {
      *p = 0;
    } else if (move == first) {
      if (first_out < 0) first_out = VerifyStoredMove(block, ply, side_wtm, first);
      if (first_out) *p = 0;
    } else if (move == second && second != first) {
      if (second_out < 0) second_out = VerifyStoredMove(block, ply, side_wtm, second);
      if (second_out) *p = 0;
    }
  }
}

}  // namespace

int FetchOrderedMove(SearchBlock *block, int ply, int side_wtm) {
  MoveOrderState *state = &block->next_status[ply];
  switch (state->phase) {
    case order_table_move:
      state->phase = order_generate_captures;
      if (block->table_move[ply]) {
        block->current_move[ply] = block->table_move[ply];
        if (VerifyStoredMove(block, ply, side_wtm, block->table_move[ply])) return order_table_move;
        // Not playable here: it must not remove a generated move later on.
        block->table_move[ply] = 0;
      }
      [[fallthrough]];
    case order_generate_captures: {
      state->phase = order_good_captures;
      PackedMove *start = block->move_ends[ply];
      PackedMove *end = ListCaptureMoves(block, ply, side_wtm, start);
      block->move_ends[ply] = end;
      int count = static_cast<int>(end - start);
      // order_keys is shared by the whole block, not kept per ply; its values matter only until
      // the sort below.
      int *keys = block->order_keys;
      int good = 0;
      for (int i = 0; i < count; i++) {
        if (block->table_move[ply] && start[i] == block->table_move[ply]) {
          keys[i] = removed_key;
          start[i] = 0;
          block->table_move[ply] = 0;
          continue;
        }
        int by_value;
        keys[i] = OrderKey(block, start[i], side_wtm, &by_value);
        // Cheap keys are positive, so after the sort the first good entries are exactly these
        // captures. Keys 200, 0, -200 give 2, and the last waits for order_remaining.
        if (by_value || keys[i] >= 0) good++;
      }
      state->good_captures_left = good;
      SortByKey(start, keys, count);
      state->cursor = start;
    }
      [[fallthrough]];
    case order_good_captures:
      if (state->good_captures_left > 0) {
        PackedMove move = *state->cursor;
        *state->cursor++ = 0;
        if (--state->good_captures_left == 0) state->phase = order_first_killer;
        block->current_move[ply] = move;
        return order_good_captures;
      }
      state->phase = order_first_killer;
      [[fallthrough]];
    case order_first_killer: {
      // A killer may come from another position, so it is verified before use.
      PackedMove killer = block->killer_moves[ply][0];
      if (killer && killer != block->table_move[ply] && VerifyStoredMove(block, ply, side_wtm, killer)) {
        block->current_move[ply] = killer;
        state->phase = order_second_killer;
        return order_first_killer;
      }
      state->phase = order_second_killer;
    }
      [[fallthrough]];
    case order_second_killer: {
      PackedMove killer = block->killer_moves[ply][1];
      state->phase = order_generate_quiet;
      if (killer && killer != block->table_move[ply] && killer != block->killer_moves[ply][0] &&
          VerifyStoredMove(block, ply, side_wtm, killer)) {
        block->current_move[ply] = killer;
        return order_second_killer;
      }
    }
      [[fallthrough]];
    case order_generate_quiet: {
      PackedMove *quiet = block->move_ends[ply];
      PackedMove *end = ListQuietMoves(block, ply, side_wtm, quiet);
      block->move_ends[ply] = end;
      DropHandedOutQuiets(block, ply, side_wtm, quiet, end);
      state->phase = order_remaining;
      // Back to the start of the list: the losing captures left there come before the quiet moves.
      state->cursor = block->move_ends[ply - 1];
    }
      [[fallthrough]];
    case order_remaining: {
      PackedMove *end = block->move_ends[ply];
      while (state->cursor < end) {
        PackedMove move = *state->cursor++;
        if (move) {
          state->cursor[-1] = 0;
          block->current_move[ply] = move;
          return order_remaining;
        }
      }
      // Phase and cursor stay put, so further calls return 0 again.
      return 0;
    }
    default:
      EmitMessage(4095, "oops!  next_status.phase is bad! [normal %d]\n", state->phase);
      return 0;
  }
}

int FetchOrderedEvasion(SearchBlock *block, int ply, int side_wtm) {
  MoveOrderState *state = &block->next_status[ply];
  switch (state->phase) {
    case order_table_move: {
      PackedMove *start = block->move_ends[ply];
      PackedMove *end = ListEvasionMoves(block, ply, side_wtm, start);
      block->move_ends[ply] = end;
      PackedMove table = block->table_move[ply];
      if (table) {
        // Set before the list is searched, so both outcomes continue there: the next call if the
        // move is found, the fall-through if not.
        state->phase = order_evasion_table_tried;
        block->current_move[ply] = table;
        // The search makes no legality test in check: the table move must
        // be one of the legal evasions.
        for (PackedMove *p = start; p < end; p++)
          if (*p == table) return order_table_move;
      }
    }
      [[fallthrough]];
    case order_evasion_table_tried: {
      state->phase = order_remaining;
      PackedMove *start = block->move_ends[ply - 1];
      int count = static_cast<int>(block->move_ends[ply] - start);
      int *keys = block->order_keys;
      PackedMove table = block->table_move[ply];
      for (int i = 0; i < count; i++) {
        if (table && start[i] == table) {
          keys[i] = removed_key;
          start[i] = 0;
          continue;
        }
        // by_value is not used here: evasions have no good-capture stage, only the order of the
        // keys.
        int by_value;
        keys[i] = OrderKey(block, start[i], side_wtm, &by_value);
      }
      SortByKey(start, keys, count);
      state->cursor = start;
    }
      [[fallthrough]];
    case order_remaining: {
      PackedMove *end = block->move_ends[ply];
      while (state->cursor < end) {
        PackedMove move = *state->cursor++;
        if (move) {
          block->current_move[ply] = move;
          return order_remaining;
        }
      }
      return 0;
    }
    default:
      printf("oops!  next_status.phase is bad! [evasion %d]\n", state->phase);
      return 0;
  }
}

void RecordKillerMove(SearchBlock *block, int ply, PackedMove move) {
  if (!IsQuietMove(move)) return;
  if (move == block->killer_moves[ply][0]) return;
  // With slots A and B, recording B gives B and A; the test above keeps one move from filling both
  // slots.
  block->killer_moves[ply][1] = block->killer_moves[ply][0];
  block->killer_moves[ply][0] = move;
}
