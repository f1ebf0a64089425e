// The tablebase probe against tables made by the test-side generator: the
// probe's score for every position of the tables (both colour orientations,
// plain and compressed files), the generator's compressed files against its
// plain ones, damaged compressed blocks, the best move's value through the
// probe, the search with and without tables, and the tablebase line.
#include <gtest/gtest.h>
#include <set>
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
#include "tablebases/tb_compressed.h"
#include "tablebases/tb_probe.h"
#include "tablebases/tb_registration.h"
#include "tests/unit/tb_files.h"
#include "tests/unit/tb_probe_support.h"

namespace {

using namespace tb_probe_test;
using tbgen::Placement;
using tbgen::Table;

class Probe : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    EngineBlock();
    side_draw_value[0] = side_draw_value[1] = 0;
  }
};

const std::vector<std::string> three_men = {"kqk", "krk", "kbk", "knk", "kpk"};

TEST_F(Probe, EveryPositionOfThePlainTables) {
  std::string dir = tbgen_test::FreshDirectory("probe_plain");
  std::vector<std::string> names = three_men;
  names.push_back("kbnk");
  WriteTables(dir, names, false);
  EXPECT_EQ(4, SetUpTables(dir));
  for (const std::string &name : three_men) ExpectProbeMatches(name, 1);
  ExpectProbeMatches("kbnk", 211);
}

TEST_F(Probe, EveryPositionOfTheCompressedTables) {
  std::string dir = tbgen_test::FreshDirectory("probe_packed");
  WriteTables(dir, {"kqk", "krk", "kpk", "kqkr"}, true);
  EXPECT_EQ(4, SetUpTables(dir));
  for (const char *name : {"kqk", "krk", "kpk"}) ExpectProbeMatches(name, 1);
  ExpectProbeMatches("kqkr", 307);
}

TEST_F(Probe, DrawsTakeTheSideDrawValueAndMissingTablesAnswerNothing) {
  std::string dir = tbgen_test::FreshDirectory("probe_draw");
  WriteTables(dir, {"kqk"}, false);
  SetUpTables(dir);
  side_draw_value[1] = 7;
  side_draw_value[0] = -7;
  // The queen is taken at once: a draw, valued for the side to move.
  SearchBlock *block = SetFen("8/8/8/8/8/8/1q6/K6k w - - 0 1");
  int score = 0;
  EXPECT_EQ(1, ProbeEndgameTable(block, 1, 1, &score));
  EXPECT_EQ(7, score);
  side_draw_value[0] = side_draw_value[1] = 0;
  block = SetFen("8/8/8/8/8/2k5/1r6/K7 w - - 0 1");  // no krk table here
  EXPECT_EQ(0, ProbeEndgameTable(block, 1, 1, &score));
}

// Every entry of the generator's compressed files, read through the cache,
// equals the entry of its plain file: a three-man and a four-man table.
TEST_F(Probe, CompressedFilesOfTheGeneratorReadAsItsPlainFiles) {
  const std::vector<std::string> names = {"kqk", "kqkr"};
  std::string plain = tbgen_test::FreshDirectory("probe_same_plain");
  std::string packed = tbgen_test::FreshDirectory("probe_same_packed");
  WriteTables(plain, names, false);
  WriteTables(packed, names, true);
  std::vector<int> values[2][2];
  ASSERT_EQ(4, SetUpTables(plain));
  for (size_t k = 0; k < names.size(); k++) {
    int table = tbfiles::TableNumber(names[k].c_str());
    for (int slot = 0; slot < 2; slot++)
      for (i64 i = 0; i < tablebase_descriptors[table].size[slot]; i++)
        values[k][slot].push_back(ReadTableValue(table, slot, u64(i)));
  }
  ASSERT_EQ(4, SetUpTables(packed));
  for (size_t k = 0; k < names.size(); k++) {
    int table = tbfiles::TableNumber(names[k].c_str());
    for (int slot = 0; slot < 2; slot++) {
      const CompressedFileInfo *info = tablebase_descriptors[table].partInfo[slot][0];
      ASSERT_TRUE(info && info->block_checksums) << names[k] << " slot " << slot << ": not compressed with checksums";
      u64 differ = 0, known = 0;
      for (size_t i = 0; i < values[k][slot].size(); i++) {
        int v = ReadTableValue(table, slot, i);
        differ += v != values[k][slot][i];
        known += v != unknown_value;
      }
      EXPECT_EQ(0u, differ) << names[k] << " slot " << slot;
      EXPECT_GT(known, values[k][slot].size() / 2) << names[k] << " slot " << slot;
    }
  }
}

// Printed lines joined as the line display wrapped them; lines of
// messages ("***") are passed over.
std::string JoinLines(const std::string &out) {
  std::string joined, rest = out;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string piece = rest.substr(0, end);
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
    if (piece.rfind("***", 0) == 0) continue;
    joined += (joined.empty() ? "" : " ") + piece;
  }
  return joined;
}

// The tablebase line of a position as printed.
std::string LineOf(const char *fen, std::string *out = nullptr) {
  SearchBlock *block = SetFen(fen);
  testing::internal::CaptureStdout();
  ShowTablebaseLine(block);
  std::string printed = testing::internal::GetCapturedStdout();
  if (out) *out = printed;
  return JoinLines(printed);
}

const char *const kqkr_start = "8/8/1k6/8/8/3r4/8/K1Q5 w - - 0 1";

// 200 random bits of kqkr.nbw compressed flipped after the header: no value
// of a damaged block is ever given. Probes that read sound blocks before the
// first damaged one give their true values; from the first damaged block on,
// which prints one message naming the file and block, the file is not used.
TEST_F(Probe, DamagedCompressedBlocksGiveNoValue) {
  std::string dir = tbgen_test::FreshDirectory("probe_damaged");
  WriteTables(dir, {"kqk", "krk"}, false);
  WriteTables(dir, {"kqkr"}, true);
  int saved_mask = display_mask;
  display_mask |= 64;
  ASSERT_EQ(4, SetUpTables(dir));
  const std::string sound = LineOf(kqkr_start);
  EXPECT_EQ(sound.substr(0, 23), "1. Qb1+! Rb3! 2. Qxb3+!");
  EXPECT_EQ(sound.substr(sound.size() - 8), "10. Qa6#");
  std::string path = dir + "/kqkr.nbw.emd";
  std::vector<uint8_t> bytes = tbgen_test::ReadWholeFile(path);
  ASSERT_GT(bytes.size(), 100000u);
  size_t header = size_t(bytes[64]) << 24 | size_t(bytes[65]) << 16 | size_t(bytes[66]) << 8 | bytes[67];
  std::set<size_t> bits;
  u64 seed = 1;  // damage that, unchecked, decodes into wrong values
  while (bits.size() < 200) bits.insert(header * 8 + NextTestRandom(&seed) % ((bytes.size() - header) * 8));
  for (size_t bit : bits) bytes[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
  tbfiles::WriteBytes(path, bytes);
  ASSERT_EQ(4, SetUpTables(dir));
  int table = tbfiles::TableNumber("kqkr");
  const CompressedFileInfo *info = tablebase_descriptors[table].partInfo[0][0];
  ASSERT_TRUE(info && info->block_checksums);
  std::set<u32> damaged;
  for (size_t bit : bits) {
    u32 block = 0;
    while (GetBlockOffset(info, int(block) + 1) <= bit / 8) block++;
    damaged.insert(block);
  }
  // The line first: it is a part of the sound line, cut where the file failed.
  std::string out;
  std::string line = LineOf(kqkr_start, &out);
  std::string moves = line.substr(0, line.find(" {"));
  // Then every position with White to move.
  testing::internal::CaptureStdout();
  const Table *t = store.Get("kqkr");
  u64 values = 0, unknown = 0, wrong = 0, after_failure = 0;
  for (u64 i = 0; i < t->naive_size / 2; i++) {
    Placement p;
    tbgen::DecodeNaive(t->mat, i, &p);
    int8_t b = tbgen::ValueOf(*t, p);
    if (b == tbgen::unknown_byte) continue;
    SearchBlock *block = Place(t->mat, p, false);
    int score = 0;
    if (!ProbeEndgameTable(block, 1, wtm, &score)) {
      unknown++;
      continue;
    }
    values++;
    wrong += score != ExpectedScore(tbgen::ScoreOfByte(b));
    after_failure += unknown > 0;
  }
  out += testing::internal::GetCapturedStdout();
  display_mask = saved_mask;
  EXPECT_EQ(0u, wrong);
  EXPECT_EQ(0u, after_failure);
  EXPECT_GT(unknown, 0u);
  EXPECT_EQ(sound.substr(0, moves.size()), moves) << line;
  // One message, for a block that was damaged.
  size_t at = out.find("kqkr.nbw.emd: block ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find("***"), out.rfind("***")) << out;
  u32 named = u32(atoi(out.c_str() + at + 20));
  EXPECT_TRUE(damaged.count(named)) << out;
  EXPECT_NE(out.find("is damaged or unreadable, the file is no longer used"), std::string::npos) << out;
}

// Without the tables a capture leads to, the line stops at that capture
// and says so; with them it is the whole mate.
TEST_F(Probe, TheLineMarksWhereATableIsMissing) {
  int saved_mask = display_mask;
  display_mask |= 64;
  std::string alone = tbgen_test::FreshDirectory("probe_line_alone");
  WriteTables(alone, {"kqkr"}, false);
  ASSERT_EQ(4, SetUpTables(alone));
  struct Case {
    const char *fen, *line;
  } cases[] = {
      {kqkr_start, "1. Qb1+! Rb3! {no table for 2. Qxb3+}"},
      {"8/8/1k6/8/8/8/8/K1Q4r b - - 0 1", "{no table for 1. ... Rxc1+}"},
      {"7Q/8/8/8/8/8/8/K3k2r w - - 0 1", "{no table for 1. Qxh1+}"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.line, LineOf(c.fen)) << c.fen;
  display_mask &= ~64;
  EXPECT_EQ(" Qb1+! Rb3! {no table for Qxb3+}", LineOf(kqkr_start));
  display_mask |= 64;
  std::string whole = tbgen_test::FreshDirectory("probe_line_whole");
  WriteTables(whole, {"kqk", "krk", "kqkr"}, false);
  ASSERT_EQ(4, SetUpTables(whole));
  std::string line = LineOf(kqkr_start);
  EXPECT_EQ(std::string::npos, line.find('{')) << line;
  EXPECT_EQ(line.substr(line.size() - 8), "10. Qa6#") << line;
  display_mask = saved_mask;
}

// The value of each position is the best over its moves, asked of the probe.
TEST_F(Probe, BestMoveAgreesThroughTheProbe) {
  std::string dir = tbgen_test::FreshDirectory("probe_bellman");
  WriteTables(dir, {"kbk", "knk", "kbnk"}, false);
  SetUpTables(dir);
  const Table *t = store.Get("kbnk");
  MovesSeen seen;
  for (uint64_t i = 0; i < t->naive_size && seen.positions < 3000 && !HasFatalFailure(); i += 9973) {
    Placement p;
    tbgen::DecodeNaive(t->mat, i, &p);
    if (tbgen::ValueOf(*t, p) != tbgen::unknown_byte) ExpectValueIsBestMove(t->mat, p, &seen);
  }
  EXPECT_GT(seen.positions, 100);
}

// The search's score for block 0's position as it stands.
int SearchHere(int depth) {
  PrepareSearchHere();
  depth_limit = depth;
  int saved_mask = display_mask;
  display_mask = 0;
  testing::internal::CaptureStdout();
  int score = RunIterativeDeepening(wtm, 1, 0);
  testing::internal::GetCapturedStdout();
  display_mask = saved_mask;
  depth_limit = 0;
  return score;
}

int SearchScore(const char *fen, int depth) {
  SetFen(fen);
  return SearchHere(depth);
}

// Short mates: the search finds the table's distance with tables off and on.
TEST_F(Probe, SearchFindsTheTableDistanceWithAndWithoutTables) {
  std::string dir = tbgen_test::FreshDirectory("probe_search");
  WriteTables(dir, {"kqk", "krk"}, false);
  SetUpTables(dir);
  const char *positions[] = {"7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", "k7/8/1K6/8/8/8/8/7R w - - 0 1",
                             "8/8/8/8/8/2k5/8/K1Q5 b - - 0 1", "8/8/8/3k4/8/8/8/KR6 w - - 0 1"};
  for (const char *fen : positions) {
    SearchBlock *block = SetFen(fen);
    block->ply_state[1] = block->ply_state[0];
    int table = 0;
    ASSERT_EQ(1, ProbeEndgameTable(block, 1, wtm, &table)) << fen;
    int plies = table > 0 ? mate_score - 1 - table : table + mate_score;
    if (plies > 7) continue;  // beyond a quick search
    endgame_table_prober = nullptr;
    tb_piece_limit = 0;
    int without = SearchScore(fen, plies + 2);
    endgame_table_prober = ProbeEndgameTable;
    tb_piece_limit = 3;
    int with = SearchScore(fen, plies + 2);
    endgame_table_prober = nullptr;
    tb_piece_limit = 0;
    EXPECT_EQ(table, without) << fen;
    EXPECT_EQ(without, with) << fen;
  }
}

// With tables on, the program mates in the table's number of moves against
// the table's best defence.
TEST_F(Probe, PlaysTheTableLineToMate) {
  std::string dir = tbgen_test::FreshDirectory("probe_kbnk");
  WriteTables(dir, {"kbk", "knk", "kbnk"}, false);
  SetUpTables(dir);
  endgame_table_prober = ProbeEndgameTable;
  tb_piece_limit = 4;
  SearchBlock *block = SetFen("8/8/8/4k3/8/8/8/KBN5 w - - 0 1");
  block->ply_state[1] = block->ply_state[0];
  int score = 0;
  ASSERT_EQ(1, ProbeEndgameTable(block, 1, 1, &score));
  int moves_to_mate = (mate_score - score) / 2;
  int white_moves = 0;
  for (int ply = 0; ply < 200; ply++) {
    block->ply_state[1] = block->ply_state[0];
    PackedMove legal[256];
    PackedMove *end = ListLegalMoves(block, 1, wtm, legal);
    if (end == legal) break;
    PackedMove move;
    if (wtm) {
      SearchHere(3);
      move = block->pv_paths[0].moves[1];
      white_moves++;
    } else {
      // Black's longest resistance, asked of the tables.
      int best = infinite_score;
      move = legal[0];
      for (PackedMove *m = legal; m < end; m++) {
        int value = 0;
        ApplyMove(block, 1, *m, 0);
        if (block->position.TotalAllPieces == 2 || !ProbeEndgameTable(block, 2, 1, &value)) value = 0;
        RetractMove(block, 1, *m, 0);
        if (value < best) best = value, move = *m;
      }
    }
    ApplyRootMove(block, move, wtm);
    wtm ^= 1;
  }
  EXPECT_TRUE(wtm == 0 && KingInCheck(block, 0)) << "no mate";
  EXPECT_EQ(moves_to_mate, white_moves);
  EXPECT_GE(moves_to_mate, 20);
  endgame_table_prober = nullptr;
  tb_piece_limit = 0;
}

}  // namespace
