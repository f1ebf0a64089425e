// What the probe tests share: tables made by the test-side generator and
// written as plain or compressed files, block 0 set to a generator
// placement, and the probe's score checked against the generator's value.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "core/evaluate.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/output.h"
#include "core/search.h"
#include "core/search_settings.h"
#include "core/timecontrol.h"
#include "tablebases/tb_cache.h"
#include "tablebases/tb_probe.h"
#include "tablebases/tb_registration.h"
#include "tests/unit/tbgen_support.h"
#include "tests/unit/test_support.h"

namespace tb_probe_test {

using tbgen::Material;
using tbgen::Placement;
using tbgen::Table;

inline tbgen::TableStore store;
inline std::vector<uint8_t> cache_memory(4 << 20);

// Tables written into dir by the generator's own writer; its compressed
// files instead of the plain ones when asked.
inline void WriteTables(const std::string &dir, const std::vector<std::string> &names, bool compressed) {
  for (const std::string &name : names) {
    const Table *t = store.Get(name);
    ASSERT_TRUE(t) << name;
    tbgen::WriteReport report;
    ASSERT_TRUE(tbgen::WriteTableFiles(*t, dir, 0, &report, compressed)) << name << ": " << report.error;
    if (!compressed) continue;
    for (int slot = 0; slot < 2; slot++)
      if (report.entries[slot]) remove(tbgen::TableFilePath(dir, name.c_str(), slot).c_str());
  }
}

inline int SetUpTables(const std::string &dir) {
  int men = SetUpTablebases(dir.c_str());
  SetBlockCacheSize(cache_memory.data(), cache_memory.size());
  tb_enabled = 1;
  return men;
}

// The engine's block 0 set to a generator placement; mirror exchanges the
// colours and reflects the board.
inline SearchBlock *Place(const Material &m, const Placement &p, bool mirror) {
  SearchBlock *block = EngineBlock();
  BoardState &pos = block->position;
  memset(pos.board, 0, sizeof pos.board);
  for (int i = 0; i < m.men; i++) {
    bool white_man = (m.colour[i] == tbgen::men_white) != mirror;
    int square = mirror ? p.sq[i] ^ 56 : p.sq[i];
    pos.board[square] = static_cast<i8>(white_man ? m.type[i] : -m.type[i]);
  }
  PlyState &root = block->ply_state[0];
  root = PlyState{};
  if (p.pushed >= 0) {
    int square = mirror ? p.sq[p.pushed] ^ 56 : p.sq[p.pushed];
    bool white_pawn = pos.board[square] > 0;
    root.ep_square = static_cast<u8>(white_pawn ? square - 8 : square + 8);
  }
  block->history_count[0] = block->history_count[1] = 0;
  RebuildBitboards(block);
  block->ply_state[1] = root;
  wtm = (p.stm == tbgen::men_white) != mirror ? 1 : 0;
  return block;
}

// The score the probe owes a generator value: a win in p plies scores
// mate_score - 1 - p, a loss in p plies -mate_score + p, a draw the side's
// draw value.
inline int ExpectedScore(int generator_score) {
  if (generator_score > 0) return mate_score - 1 - (tbgen::win_score - generator_score);
  if (generator_score < 0) return -mate_score + (generator_score + tbgen::win_score);
  return side_draw_value[wtm];
}

// What the best-move check went through.
struct MovesSeen {
  int positions = 0, captures = 0, promotions = 0;
};

// The probe's value of a legal placement equals the best of its moves'
// values, each asked of the probe too: captures and promotions reach the
// tables they lead into, which must be set up as well.
inline void ExpectValueIsBestMove(const Material &m, const Placement &p, MovesSeen *seen) {
  SearchBlock *block = Place(m, p, false);
  int side = wtm, own = 0;
  ASSERT_EQ(1, ProbeEndgameTable(block, 1, side, &own)) << m.name;
  PackedMove moves[256];
  PackedMove *end = ListCaptureMoves(block, 1, side, moves);
  end = ListQuietMoves(block, 1, side, end);
  int best = -infinite_score, legal = 0;
  for (PackedMove *mv = moves; mv < end; mv++) {
    ApplyMove(block, 1, *mv, side);
    if (!KingInCheck(block, side)) {
      legal++;
      seen->captures += MoveCaptured(*mv) != 0;
      seen->promotions += MovePromote(*mv) != 0;
      int reply = 0;
      if (block->position.TotalAllPieces == 2) {
        best = std::max(best, 0);
      } else {
        bool found = ProbeEndgameTable(block, 2, side ^ 1, &reply) == 1;
        RetractMove(block, 1, *mv, side);
        ASSERT_TRUE(found) << m.name << ": no table after move " << *mv;
        // A ply further from the mate: two points of the scale for the winner.
        best = std::max(best, reply < -mate_threshold ? -reply - 2 : -reply);
        continue;
      }
    }
    RetractMove(block, 1, *mv, side);
  }
  int expected = legal ? best : KingInCheck(block, side) ? -mate_score : 0;
  ASSERT_EQ(expected, own) << m.name << " placement " << tbgen::NaiveIndex(m, p);
  seen->positions++;
}

// Every `every`-th legal placement (and every e.p. node), both orientations.
inline void ExpectProbeMatches(const std::string &name, uint64_t every) {
  const Table *t = store.Get(name);
  ASSERT_TRUE(t);
  uint64_t checked = 0;
  auto check = [&](const Placement &p) {
    int8_t b = tbgen::ValueOf(*t, p);
    if (b == tbgen::unknown_byte) return;
    int expected_gen = tbgen::ScoreOfByte(b);
    for (bool mirror : {false, true}) {
      SearchBlock *block = Place(t->mat, p, mirror);
      int score = 0;
      ASSERT_EQ(1, ProbeEndgameTable(block, 1, wtm, &score)) << name << " mirror " << mirror;
      ASSERT_EQ(ExpectedScore(expected_gen), score) << name << " mirror " << mirror << " index " << checked;
    }
    checked++;
  };
  // A failed assertion ends only the lambda: stop at the first, or a broken
  // file reports every one of millions of positions.
  for (uint64_t i = 0; i < t->naive_size && !testing::Test::HasFatalFailure(); i += every) {
    Placement p;
    tbgen::DecodeNaive(t->mat, i, &p);
    check(p);
  }
  for (uint64_t key : t->ep_keys) {
    if (testing::Test::HasFatalFailure()) return;
    Placement p;
    tbgen::DecodeNaive(t->mat, key / 8, &p);
    p.pushed = static_cast<int>(key % 8);
    check(p);
  }
  EXPECT_GT(checked, 0u) << name;
}

}  // namespace tb_probe_test
