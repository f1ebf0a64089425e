// Move ordering over positions from seeded random playouts: every generated
// move is handed out exactly once, in the staged order.
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <vector>
#include "core/exchange.h"
#include "core/make_move.h"
#include "core/move_order.h"
#include "core/movegen.h"
#include "tests/unit/test_support.h"

namespace {

// Plays seeded random games and, at each position reached, checks that the staged fetchers hand
// out the moves exactly once and in order. Positions advance at ply 0, while the fetch under test
// runs at ply 1 with a table move and two killers that may be current, stale or zero. FetchAll
// drives the fetcher until it reports phase 0. Out of check, the result must match both the
// generator lists and the sequence ExpectedNormal derives independently; in check, it must match
// the legal moves with keys that do not rise. Separate tests cover a corrupt phase and the killer
// replacement rule.
const char *const start_fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P3/2NP1N2/PPP1QPPP/R4RK1 w - - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
};

// The generators return the end of what they wrote, so list and end bound the copy. One call gives
// either captures or quiet moves; the full set needs two calls.
std::vector<PackedMove> Generated(SearchBlock *block, int ply, int side, int quiet) {
  PackedMove list[256];
  PackedMove *end = quiet ? ListQuietMoves(block, ply, side, list) : ListCaptureMoves(block, ply, side, list);
  return std::vector<PackedMove>(list, end);
}

// One fetch: the phase the fetcher returned and the move it left in current_move for that ply.
struct Handed {
  int phase;
  PackedMove move;
};

// A capture by a less valuable piece is keyed by the plain difference, so its key is above zero
// and no exchange is computed. Equal or more valuable movers get the exchange gain, which can be
// negative. For example, values 1 taking 3 would give key 2.
int OrderKeyOf(SearchBlock *block, PackedMove m, int side, bool *by_value) {
  int moving = order_piece_values[MovePiece(m)], captured = order_piece_values[MoveCaptured(m)];
  *by_value = moving < captured;
  return *by_value ? captured - moving : ComputeExchangeGain(block, MoveFrom(m), MoveTo(m), side);
}

// The staged order written out from its rules: table move, good captures by
// key, killers, bad captures by key, quiet moves in generation order.
std::vector<Handed> ExpectedNormal(SearchBlock *block, int ply, int side, PackedMove table, PackedMove k0,
                                   PackedMove k1) {
  std::vector<Handed> out;
  // A stale table move from another position may not be playable here, so it counts only once
  // verified.
  bool table_out = table && VerifyStoredMove(block, ply, side, table);
  if (table_out) out.push_back({1, table});
  std::vector<PackedMove> captures = Generated(block, ply, side, 0);
  PackedMove compare = table_out ? table : 0;
  struct Keyed {
    PackedMove m;
    int key;
    bool good;
  };
  std::vector<Keyed> keyed;
  for (PackedMove m : captures) {
    if (compare && m == compare) {
      compare = 0;  // a capture table move leaves the comparison of the killers
      continue;
    }
    bool by_value;
    int key = OrderKeyOf(block, m, side, &by_value);
    // An even exchange, key 0, still counts as good; only a negative gain sends the capture behind
    // the killers.
    keyed.push_back({m, key, by_value || key >= 0});
  }
  // The sort must be stable: captures with equal keys stay in generation order, and the test
  // compares entry by entry.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key > b.key; });
  for (const Keyed &k : keyed)
    if (k.good) out.push_back({3, k.m});
  bool first_out = k0 && k0 != compare && VerifyStoredMove(block, ply, side, k0);
  if (first_out) out.push_back({4, k0});
  // The second killer is also dropped when it repeats the first, otherwise one move would be
  // handed out twice.
  bool second_out = k1 && k1 != compare && k1 != k0 && VerifyStoredMove(block, ply, side, k1);
  if (second_out) out.push_back({5, k1});
  // Losing captures and quiet moves share phase 8, so only their position in the list tells them
  // apart.
  for (const Keyed &k : keyed)
    if (!k.good) out.push_back({8, k.m});
  for (PackedMove m : Generated(block, ply, side, 1)) {
    if (table_out && m == table) continue;
    if (first_out && m == k0) continue;
    if (second_out && m == k1) continue;
    out.push_back({8, m});
  }
  return out;
}

// Resets the ply to phase 1 with an empty move list, then fetches until phase 0. The list starts
// where the previous ply's ends, so ply must be at least 1. The guard of 600 keeps a fetcher that
// never finishes from hanging the test.
std::vector<Handed> FetchAll(SearchBlock *block, int ply, int side, int in_check) {
  std::vector<Handed> got;
  block->next_status[ply].phase = 1;
  block->move_ends[ply] = block->move_ends[ply - 1];
  for (int guard = 0; guard < 600; guard++) {
    int phase = in_check ? FetchOrderedEvasion(block, ply, side) : FetchOrderedMove(block, ply, side);
    if (!phase) break;
    got.push_back({phase, block->current_move[ply]});
  }
  return got;
}

// The fixed seed makes every run play the same games, so a failure's game and ply numbers can be
// reproduced.
class Playouts : public ::testing::Test {
 protected:
  std::mt19937 rng{20240601};
  std::vector<PackedMove> pool;  // moves seen in earlier positions: stale table moves and killers

  PackedMove PickFrom(const std::vector<PackedMove> &moves) {
    return moves.empty() ? 0 : moves[rng() % moves.size()];
  }
  // A table move or killer: a move of this position, a stale one, or none.
  PackedMove Pick(const std::vector<PackedMove> &here, bool quiet_only) {
    std::vector<PackedMove> choices;
    const std::vector<PackedMove> *sources[] = {&here, &pool};
    for (const std::vector<PackedMove> *source : sources)
      for (PackedMove m : *source)
        if (!quiet_only || IsQuietMove(m)) choices.push_back(m);
    // About one pick in five is zero, so the paths without a table move or killer are exercised
    // too.
    if (choices.empty() || rng() % 5 == 0) return 0;
    return choices[rng() % choices.size()];
  }
};

TEST_F(Playouts, EveryGeneratedMoveOnceInStagedOrder) {
  int positions = 0, in_check_positions = 0;
  for (int game = 0; game < 60; game++) {
    SearchBlock *block = SetFen(start_fens[game % 5]);
    int side = wtm;
    for (int ply_played = 0; ply_played < 120; ply_played++) {
      std::vector<PackedMove> legal = LegalMoves(block, 0, side);
      if (legal.empty() || block->ply_state[0].fifty_moves > 99) break;
      // The fetchers read the state of their own ply and the list end of the ply before, so both
      // are set up from the root.
      block->ply_state[1] = block->ply_state[0];
      block->move_ends[0] = block->move_buffer;
      const int ply = 1;
      int in_check = KingInCheck(block, side);
      std::vector<PackedMove> here = Generated(block, ply, side, 0), quiet = Generated(block, ply, side, 1);
      here.insert(here.end(), quiet.begin(), quiet.end());
      PackedMove table = Pick(here, false);
      // One time in seven both killers are the same move, which exercises the duplicate check.
      PackedMove k0 = Pick(here, true), k1 = rng() % 7 == 0 ? k0 : Pick(here, true);
      block->table_move[ply] = table;
      block->killer_moves[ply][0] = k0;
      block->killer_moves[ply][1] = k1;
      std::vector<Handed> got = FetchAll(block, ply, side, in_check);
      std::vector<PackedMove> got_moves;
      for (const Handed &h : got) got_moves.push_back(h.move);
      if (!in_check) {
        // Exactly the generated moves, once each...
        std::vector<PackedMove> sorted_got = got_moves, sorted_here = here;
        std::sort(sorted_got.begin(), sorted_got.end());
        std::sort(sorted_here.begin(), sorted_here.end());
        ASSERT_EQ(sorted_got, sorted_here) << "game " << game << " ply " << ply_played;
        // ...in the staged order.
        block->table_move[ply] = table;
        std::vector<Handed> expected = ExpectedNormal(block, ply, side, table, k0, k1);
        // Sizes are compared first because the loop indexes both lists with one counter.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); i++) {
          ASSERT_EQ(got[i].move, expected[i].move) << "game " << game << " ply " << ply_played << " entry " << i;
          ASSERT_EQ(got[i].phase, expected[i].phase) << "game " << game << " ply " << ply_played << " entry " << i;
        }
      } else {
        in_check_positions++;
        // The legal evasions, once each; the table move first only when legal.
        std::vector<PackedMove> sorted_got = got_moves, sorted_legal = legal;
        std::sort(sorted_got.begin(), sorted_got.end());
        std::sort(sorted_legal.begin(), sorted_legal.end());
        ASSERT_EQ(sorted_got, sorted_legal) << "game " << game << " ply " << ply_played;
        bool table_legal = table && std::find(legal.begin(), legal.end(), table) != legal.end();
        ASSERT_EQ(!got.empty() && got[0].phase == 1, table_legal);
        if (table_legal) {
          ASSERT_EQ(got[0].move, table);
        }
        // Starts above the keys expected here, so the first comparison passes; after that, equal
        // keys may come in either order.
        int previous_key = 1 << 30;
        for (size_t i = table_legal ? 1 : 0; i < got.size(); i++) {
          ASSERT_EQ(got[i].phase, 8);
          bool by_value;
          int key = OrderKeyOf(block, got[i].move, side, &by_value);
          ASSERT_LE(key, previous_key);
          previous_key = key;
        }
      }
      positions++;
      // The moves join the pool only after this position was tested, so pool entries come from
      // earlier positions. Beyond 400 entries the oldest 200 are dropped.
      for (PackedMove m : here) pool.push_back(m);
      if (pool.size() > 400) pool.erase(pool.begin(), pool.begin() + 200);
      ApplyRootMove(block, PickFrom(legal), side);
      side ^= 1;
      wtm = side;
    }
  }
  // Without these floors, playouts that ended early would let the test pass after checking almost
  // nothing.
  EXPECT_GT(positions, 3000);
  EXPECT_GT(in_check_positions, 50);
}

// An unknown phase must yield 0, which ends a fetch loop, and the message must carry the phase
// value and name the fetcher.
TEST(MoveOrder, CorruptPhaseEndsTheNodeWithAMessage) {
  SearchBlock *block = SetFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  block->ply_state[1] = block->ply_state[0];
  block->move_ends[0] = block->move_ends[1] = block->move_buffer;
  block->next_status[1].phase = 42;
  testing::internal::CaptureStdout();
  EXPECT_EQ(FetchOrderedMove(block, 1, 1), 0);
  EXPECT_EQ(FetchOrderedEvasion(block, 1, 1), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("oops!  next_status.phase is bad! [normal 42]\n"), std::string::npos);
  EXPECT_NE(out.find("oops!  next_status.phase is bad! [evasion 42]\n"), std::string::npos);
}

// Recording a twice fills only slot 0; recording b then shifts a to slot 1. The capture and the
// promotion change neither slot.
TEST(MoveOrder, KillersFollowTheReplacementRule) {
  SearchBlock *block = EngineBlock();
  const PackedMove a = PackMove(6, 21, knight, 0, 0), b = PackMove(1, 18, knight, 0, 0);
  const PackedMove capture = PackMove(28, 35, pawn, pawn, 0), promotion = PackMove(52, 60, pawn, 0, queen);
  block->killer_moves[5][0] = block->killer_moves[5][1] = 0;
  RecordKillerMove(block, 5, a);
  RecordKillerMove(block, 5, a);
  EXPECT_EQ(block->killer_moves[5][0], a);
  EXPECT_EQ(block->killer_moves[5][1], 0);
  RecordKillerMove(block, 5, b);
  EXPECT_EQ(block->killer_moves[5][0], b);
  EXPECT_EQ(block->killer_moves[5][1], a);
  RecordKillerMove(block, 5, capture);
  RecordKillerMove(block, 5, promotion);
  EXPECT_EQ(block->killer_moves[5][0], b);
  EXPECT_EQ(block->killer_moves[5][1], a);
}

}  // namespace
