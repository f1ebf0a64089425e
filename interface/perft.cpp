/*
 * Counts legal move paths and times the move generator, first alone and then with moves made and
 * taken back. Both commands start at ply 1 in the block's own buffers, so they first copy
 * ply_state[0] and set move_ends[0], and they answer 2 while a search is running. The generated
 * lists may contain moves that leave the king attacked; the path count filters these out, the
 * speed test does not.
 */
#include "interface/perft.h"
#include <cstdio>
#include <cstdlib>
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/number_text.h"
#include "core/output.h"
#include "interface/input.h"
#include "interface/session.h"
#include "platform/platform.h"

u64 perft_count = 0;

void CountLegalLeafMoves(SearchBlock *block, int ply, int depth, int side) {
  PackedMove *first = block->move_ends[ply - 1];
  PackedMove *last = ListCaptureMoves(block, ply, side, first);
  // A capture of the king means the move that led here was illegal.
  for (PackedMove *m = first; m < last; m++)
    if (MoveCaptured(*m) == king) return;
  last = ListQuietMoves(block, ply, side, last);
  // Must be set before the recursion: the next ply writes its list from here on, behind the moves
  // this loop has still to visit.
  block->move_ends[ply] = last;
  for (PackedMove *m = first; m < last; m++) {
    ApplyMove(block, ply, *m, side);
    // Above the last ply, legality is left to the next call, which finds the king capture. At the
    // last ply no call follows, so the king's square is tested directly. From the starting
    // position depth 1 counts 20 and depth 2 counts 400.
    if (depth > 1)
      CountLegalLeafMoves(block, ply + 1, depth - 1, side ^ 1);
    else if (!TestSquareAttacked(block, block->position.king_square[side], side ^ 1))
      perft_count++;
    RetractMove(block, ply, *m, side);
  }
}

int CommandPerft(SearchBlock *block) {
  if (thinking || pondering) return 2;
  if (arg_count < 2) {
    printf("usage:  perftest <depth>\n");
    return 1;
  }
  i64 depth = 0;
  // Zero is refused because the recursion tests depth only after making a move, so it would count
  // like depth 1.
  if (!ParseInteger(arg_words[1], 1, perft_depth_limit, &depth)) {
    EmitMessage(128, "usage:  perft <maxply>\n");
    return 1;
  }
  perft_count = 0;
  block->ply_state[1] = block->ply_state[0];
  block->move_ends[0] = block->move_buffer;
  u32 start = cpu_clock_cs();
  CountLegalLeafMoves(block, 1, static_cast<int>(depth), wtm);
  u32 used = cpu_clock_cs() - start;
  EmitMessage(128, "total moves=%llu  time=%.2f\n", (unsigned long long)perft_count, used / 100.0);
  return 1;
}

// Waits for the CPU clock to tick so a timing starts on a tick boundary.
static u32 NextClockTick() {
  u32 now = cpu_clock_cs();
  u32 tick;
  // Spinning uses processor time, which is what moves this clock forward.
  while ((tick = cpu_clock_cs()) == now) {
  }
  return tick;
}

static void ReportRate(const char *what, u64 moves, u32 cs) {
  EmitMessage(128, "%s %llu moves, time=%.2f seconds\n", what, (unsigned long long)moves, cs / 100.0);
  // Time is in hundredths of a second: 5000000 moves in 250 give 2000000 per second. A zero time
  // counts as one hundredth, which avoids dividing by zero.
  u64 rate = cs ? moves * 100 / cs : moves * 100;
  EmitMessage(128, "%s %llu moves per second\n", what, (unsigned long long)rate);
}

int CommandPerf(SearchBlock *block) {
  if (thinking || pondering) return 2;
  constexpr int rounds = 4000000;
  PackedMove *list = block->move_buffer;
  block->ply_state[1] = block->ply_state[0];
  block->move_ends[0] = list;

  u64 moves = 0;
  u32 start = NextClockTick();
  for (int i = 0; i < rounds; i++) {
    // Each round overwrites the same list, so the buffer does not grow over the four million
    // rounds.
    PackedMove *last = ListCaptureMoves(block, 1, wtm, list);
    last = ListQuietMoves(block, 1, wtm, last);
    moves += last - list;
  }
  ReportRate("generated", moves, cpu_clock_cs() - start);

  moves = 0;
  start = NextClockTick();
  for (int i = 0; i < rounds; i++) {
    PackedMove *last = ListCaptureMoves(block, 1, wtm, list);
    last = ListQuietMoves(block, 1, wtm, last);
    for (PackedMove *m = list; m < last; m++) {
      ApplyMove(block, 1, *m, wtm);
      // Taking each move back before the next keeps the position unchanged, so every round
      // generates the same list.
      RetractMove(block, 1, *m, wtm);
    }
    moves += last - list;
  }
  ReportRate("generated/made/unmade", moves, cpu_clock_cs() - start);
  return 1;
}
