// The EPD kit's own position: generation order, execute and retract, the
// legality marks, the position legality test, move-path counts against the
// published figures and against the engine, and the fatal overflows.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "tests/unit/epd_kit_support.h"
#include "tests/unit/perft_support.h"
#include "tests/unit/test_support.h"

namespace {

std::vector<std::string> ListCoordinates() {
  std::vector<std::string> texts;
  for (const KitMove &move : CurrentKitMoves()) texts.push_back(KitMoveCoordinates(move));
  return texts;
}

TEST(EpdKit, StartPositionMovesInGenerationOrder) {
  StartKit();
  EPDGeneratePL();
  const std::vector<std::string> expected = {"b1c3", "b1a3", "g1h3", "g1f3", "a2a3", "a2a4", "b2b3",
                                             "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
                                             "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4"};
  EXPECT_EQ(ListCoordinates(), expected);
  GenerateKitLegalMoves();
  EXPECT_EQ(ListCoordinates(), expected);
}

TEST(EpdKit, PromotionsComeKnightBishopRookQueen) {
  ASSERT_TRUE(SetKitFromText("1n5k/P7/8/8/8/8/8/7K w - -"));
  std::vector<std::string> pawn;
  for (const KitMove &move : CurrentKitMoves())
    if (move.piece == kit_white_pawn) pawn.push_back(KitMoveCoordinates(move));
  EXPECT_EQ(pawn, (std::vector<std::string>{"a7a8n", "a7a8b", "a7a8r", "a7a8q", "a7b8n", "a7b8b", "a7b8r", "a7b8q"}));
}

struct CastlingCase {
  const char *position;
  const char *move;  // coordinates of the castling move
  bool listed;
};

TEST(EpdKit, CastlingConditions) {
  const CastlingCase cases[] = {
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", "e1c1", true},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", "e1g1", true},
      {"1r2k3/8/8/8/8/8/8/R3K2R w KQ -", "e1c1", true},   // b1 attacked
      {"2r1k3/8/8/8/8/8/8/R3K2R w KQ -", "e1c1", false},  // c1 attacked
      {"3rk3/8/8/8/8/8/8/R3K2R w KQ -", "e1c1", false},   // d1 attacked
      {"4k3/8/8/8/8/8/8/RN2K2R w KQ -", "e1c1", false},   // b1 occupied
      {"4k3/8/8/8/8/8/8/R3K2R w K -", "e1c1", false},
      {"4k3/8/8/8/8/3n4/8/R3K2R w KQ -", "e1g1", false},  // in check
      {"r3k2r/8/8/8/8/8/8/4K3 b kq -", "e8c8", true},
      {"r3k2r/8/8/8/8/8/8/4K1R1 b kq -", "e8g8", false},  // g8 attacked
  };
  for (const CastlingCase &c : cases) {
    ASSERT_TRUE(SetKitFromText(c.position)) << c.position;
    const std::vector<std::string> listed = ListCoordinates();
    EXPECT_EQ(std::find(listed.begin(), listed.end(), c.move) != listed.end(), c.listed) << c.position;
  }
}

TEST(EpdKit, EnPassantNeedsAnEmptyTargetAndAnEnemyPawnBehindIt) {
  const struct {
    const char *position;
    bool listed;
  } cases[] = {
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", true},
      {"4k3/8/3n4/3pP3/8/8/8/4K3 w - d6", false},  // target occupied
      {"4k3/8/8/3nP3/8/8/8/4K3 w - d6", false},    // no pawn behind it
      {"4k3/8/8/3PP3/8/8/8/4K3 w - d6", false},    // an own pawn behind it
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3", true},
      {"4k3/8/8/8/3pP3/4B3/8/4K3 b - e3", false},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(SetKitFromText(c.position));
    EPDGeneratePL();
    bool listed = false;
    for (const KitMove &move : CurrentKitMoves()) listed |= move.kind == kit_move_en_passant;
    EXPECT_EQ(listed, c.listed) << c.position;
  }
}

TEST(EpdKit, CastlingRightFromAnotherSquareMovesKingAndCornerBack) {
  // A right without its king on e1 still castles from the king's square.
  ASSERT_TRUE(SetKitFromText("4k3/8/8/8/8/8/8/3K3R w K -"));
  EPDGeneratePL();
  const KitMove *castle = nullptr;
  for (int i = 0; i < kit_moves.count; i++)
    if (kit_moves.first[i].kind == kit_move_castle_king) castle = kit_moves.first + i;
  ASSERT_NE(castle, nullptr);
  EXPECT_EQ(castle->from, 3);
  EXPECT_FALSE(IsKitPositionLegal());
  const std::string before = KitFen();
  kit_moves.current = const_cast<KitMove *>(castle);
  EPDExecute(const_cast<KitMove *>(castle));
  EXPECT_EQ(KitFen(), "4k3/8/8/8/8/8/8/5RK1 b K - 1 1");  // the right goes only from e1 or h1
  EXPECT_EQ(kit_position.king_square[kit_white], 6);
  RetractLastKitMove();
  EXPECT_EQ(KitFen(), before);
  EXPECT_EQ(kit_position.king_square[kit_white], 3);

  // Nothing on the corner: the king alone moves, no rook appears.
  ASSERT_TRUE(SetKitFromText("4k3/8/8/8/8/8/8/4K3 w K -"));
  const KitMove *bare = nullptr;
  for (int i = 0; i < kit_moves.count; i++)
    if (kit_moves.first[i].kind == kit_move_castle_king) bare = kit_moves.first + i;
  ASSERT_NE(bare, nullptr);
  EPDExecuteUpdate(bare);
  EXPECT_EQ(KitFen(), "4k3/8/8/8/8/8/8/6K1 b - - 1 1");
  RetractAllKitMoves();
  EXPECT_EQ(KitFen(), "4k3/8/8/8/8/8/8/4K3 w K - 0 1");
}

// Every legal move of the seeded playouts is executed and retracted; the
// position (board, counters, king squares) comes back exactly, and execute
// keeps its rights, e.p. square and clocks as the rules want.
TEST(EpdKit, ExecuteAndRetractRestoreThePosition) {
  int moves = 0, castles = 0, en_passants = 0, promotions = 0;
  VisitKitPlayouts(2, 60, 0x51ed2701u, [&] {
    const KitPosition before = kit_position;
    for (int i = 0; i < kit_moves.count; i++) {
      KitMove *move = kit_moves.first + i;
      kit_moves.current = move;
      EPDExecute(move);
      EXPECT_TRUE(move->flags & kit_flag_executed);
      EXPECT_FALSE(move->flags & kit_flag_illegal);
      EXPECT_EQ(kit_position.colour, 1 - before.colour);
      if (move->kind == kit_move_castle_king || move->kind == kit_move_castle_queen) castles++;
      if (move->kind == kit_move_en_passant) {
        en_passants++;
        EXPECT_EQ(kit_position.halfmove_clock, 0);
      }
      if (move->kind >= kit_move_promote_knight) promotions++;
      const int double_step = kit_kind_of_code[move->piece] == kit_pawn && std::abs(move->to - move->from) == 16;
      EXPECT_EQ(kit_position.ep_square, double_step ? (move->from + move->to) / 2 : -1);
      EXPECT_EQ(kit_position.king_square[before.colour],
                kit_kind_of_code[move->piece] == kit_king ? move->to : before.king_square[before.colour]);
      RetractLastKitMove();
      EXPECT_EQ(memcmp(&kit_position, &before, sizeof before), 0) << KitMoveCoordinates(*move);
      EXPECT_EQ(kit_moves.first + i, move);
      moves++;
    }
  });
  EXPECT_GT(moves, 10000);
  EXPECT_GT(castles, 20);
  EXPECT_GT(en_passants, 5);
  EXPECT_GT(promotions, 20);
}

TEST(EpdKit, RemovedMovesFillHolesFromTheTail) {
  // Pinned knight on e2: its moves are generated first and removed.
  ASSERT_TRUE(SetKitFromText("4r2k/8/8/8/8/8/4N3/4K3 w - -"));
  EPDGeneratePL();
  MarkChecksAndIllegal();
  std::vector<KitMove> all = CurrentKitMoves();
  std::vector<KitMove> expected = all;
  // The rule: a flagged move takes the last counted move's place.
  int count = static_cast<int>(expected.size());
  for (int i = 0; i < count;) {
    if (expected[i].flags & kit_flag_illegal) {
      std::swap(expected[i], expected[count - 1]);
      count--;
    } else {
      i++;
    }
  }
  expected.resize(count);
  RemoveIllegalMoves();
  ASSERT_EQ(kit_moves.count, count);
  for (int i = 0; i < count; i++) EXPECT_TRUE(CompareKitMoves(kit_moves.first + i, &expected[i]));
  EXPECT_LT(count, static_cast<int>(all.size()));
}

TEST(EpdKit, MatesStalematesAndDisambiguationMarks) {
  ASSERT_TRUE(SetKitFromText("7k/5Q2/6K1/8/8/8/8/8 w - -"));
  int mates = 0, stalemates = 0;
  for (const KitMove &move : CurrentKitMoves()) {
    if (move.flags & kit_flag_mate) mates++;
    if (move.flags & kit_flag_stalemate) {
      stalemates++;
      EXPECT_TRUE(move.flags & kit_flag_draw);
    }
  }
  EXPECT_EQ(mates, 4);       // Qe8, Qf8, Qg7, Qh7
  EXPECT_EQ(stalemates, 10);  // five queen moves along a2-g8, five king moves

  // Knights on b1 and e2 both reach c3 (files differ); rooks on a1 and a5
  // both reach a3 (same file); queens on e1, h1 and h4 all reach e4.
  const struct {
    const char *position, *move;
    int marks;
  } marks[] = {
      {"7k/8/8/R7/8/8/4N3/RN4K1 w - -", "b1c3", kit_flag_need_file},
      {"7k/8/8/R7/8/8/4N3/RN4K1 w - -", "e2c3", kit_flag_need_file},
      {"7k/8/8/R7/8/8/4N3/RN4K1 w - -", "a1a3", kit_flag_need_rank},
      {"7k/8/8/R7/8/8/4N3/RN4K1 w - -", "a5a3", kit_flag_need_rank},
      {"7k/8/8/R7/8/8/4N3/RN4K1 w - -", "e2f4", 0},
      {"1k6/8/8/8/7Q/8/8/4Q1KQ w - -", "e1e4", kit_flag_need_file},
      {"1k6/8/8/8/7Q/8/8/4Q1KQ w - -", "h4e4", kit_flag_need_rank},
      {"1k6/8/8/8/7Q/8/8/4Q1KQ w - -", "h1e4", kit_flag_need_file | kit_flag_need_rank},
      {"1k6/8/8/8/7Q/8/8/4Q1KQ w - -", "h1h2", kit_flag_need_rank},
  };
  for (const auto &c : marks) {
    ASSERT_TRUE(SetKitFromText(c.position));
    int seen = 0;
    for (const KitMove &move : CurrentKitMoves())
      if (KitMoveCoordinates(move) == c.move) {
        seen = 1;
        EXPECT_EQ(move.flags & (kit_flag_need_file | kit_flag_need_rank), c.marks) << c.move;
      }
    EXPECT_TRUE(seen) << c.move;
  }
}

struct LegalityCase {
  const char *position;
  int legal;
};

TEST(EpdKit, PositionLegalityTest) {
  const LegalityCase cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 1},
      {"4k3/8/8/8/8/8/8/K3K3 w - -", 0},                     // two white kings
      {"4k3/8/8/8/8/8/8/8 w - -", 0},                        // no white king
      {"4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - -", 0},              // nine pawns
      {"4k3/8/8/8/8/NN6/PPPPPPPP/4K2N w - -", 0},            // three knights, eight pawns
      {"4k3/8/8/8/8/NN6/PPPPPPP1/4K2N w - -", 1},            // three knights, seven pawns
      {"4k3/8/8/8/8/QQ6/PPPPPPPP/4K3 w - -", 0},             // two queens, eight pawns
      {"4k3/8/8/8/8/QQ6/PPPPPPP1/4K3 w - -", 1},             // two queens, seven pawns
      {"4k3/8/8/8/8/8/8/4K2p w - -", 0},                     // pawn on the first rank
      {"P3k3/8/8/8/8/8/8/4K3 w - -", 0},                     // pawn on the last rank
      {"4k3/8/8/8/8/8/8/3K3R w K -", 0},                     // right without its king on e1
      {"4k3/8/8/8/8/8/8/4K3 w K -", 0},                      // right without its rook
      {"r3k3/8/8/8/8/8/8/4K3 w q -", 1},
      {"4k3/8/8/8/4P3/8/8/4K3 b - e3", 1},
      {"4k3/8/8/8/4P3/8/8/4K3 b - d3", 0},                   // no pawn above d3
      {"4k3/8/8/8/4P3/8/4N3/4K3 b - e3", 0},                 // square below occupied
      {"4k3/8/8/3p4/8/8/8/4K3 w - d6", 1},
      {"4k3/8/8/3p4/8/8/8/4K3 b - d6", 0},                   // wrong side to move
      {"4k3/8/8/8/8/8/8/4K2r b - -", 0},                     // white, not to move, in check
      {"4k3/8/8/8/8/8/8/4K2r w - -", 1},                     // the side to move may be in check
  };
  for (const LegalityCase &c : cases) {
    ASSERT_TRUE(SetKitFromText(c.position)) << c.position;
    EXPECT_EQ(IsKitPositionLegal(), c.legal) << c.position;
  }
}

TEST(EpdKit, KinglessPositionsNeverFault) {
  // Only one king, and none: generation, checks and counts run safely.
  for (const char *text : {"8/8/8/8/8/8/8/R3K2R w KQ -", "8/8/8/3q4/8/8/8/8 b - -", "8/8/8/8/8/8/8/8 w KQkq -"}) {
    ASSERT_TRUE(SetKitFromText(text)) << text;
    EXPECT_EQ(IsSideToMoveInCheck(), 0);
    EXPECT_EQ(IsSideNotToMoveInCheck(), 0);
    EXPECT_EQ(CountLeafPositions(2), CountLeafPositions(2));
  }
  ASSERT_TRUE(SetKitFromText("8/8/8/3q4/8/8/8/8 b - -"));
  EXPECT_EQ(kit_moves.count, 27);
}

TEST(EpdKit, LeafCountsAtDepthZeroAndOne) {
  ASSERT_TRUE(SetKitFromText("R5k1/5ppp/8/8/8/8/8/6K1 b - -"));  // black is mated
  EXPECT_EQ(kit_moves.count, 0);
  EXPECT_EQ(CountLeafPositions(0), 1u);
  EXPECT_EQ(CountLeafPositions(1), 0u);
  ASSERT_TRUE(SetKitFromText("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"));
  EXPECT_EQ(CountLeafPositions(1), static_cast<u32>(kit_moves.count));
  EXPECT_EQ(kit_played_count, 0);
}

struct PerftCase {
  const char *position;
  int depth;
  u32 count;
};

// Published move-path counts.
TEST(EpdKit, PerftEqualsPublishedCounts) {
  const PerftCase cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 4, 197281},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3, 97862},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 5, 674624},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 4, 422333},
      {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ -", 4, 422333},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 3, 62379},
      {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 3, 89890},
  };
  for (const PerftCase &c : cases) {
    ASSERT_TRUE(SetKitFromText(c.position)) << c.position;
    EXPECT_EQ(CountLeafPositions(c.depth), c.count) << c.position;
    EXPECT_EQ(kit_played_count, 0);
  }
}

// The engine's generator is independent of the kit's; both count the same
// paths from a few hundred positions of seeded playouts.
TEST(EpdKit, PerftEqualsTheEngineOnRandomPositions) {
  std::vector<std::string> positions;
  int step = 0;
  VisitKitPlayouts(3, 50, 0x9e3779b97f4a7c15ull, [&] {
    if (step++ % 6 == 0) positions.push_back(KitFen());
  });
  ASSERT_GE(positions.size(), 200u);
  for (const std::string &fen : positions) {
    ASSERT_TRUE(SetKitFromText(fen));
    SearchBlock *block = SetFen(fen);
    const int side = kit_position.colour == kit_white ? 1 : 0;
    EXPECT_EQ(static_cast<u64>(CountLeafPositions(3)), PerftFromRoot(block, 3, side)) << fen;
  }
}

// ---------------------------------------------------------------------------
// Fatal conditions end the program with the kit's text and exit code 1.

// Black queens with more pseudo-legal moves than the records left after
// the start limit.
const char *const many_queens = "qqqqqqqq/q6q/q6q/q6q/q6q/q6q/q6q/Kqqqqqqk w - -";

// Knights out and back, without clearing the played stack. The lists are
// pseudo-legal: the legality marks execute moves of their own on top.
void PlayKnightShuffle(int plies) {
  static const char *const cycle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  for (int ply = 0; ply < plies; ply++) {
    EPDGeneratePL();
    for (int i = 0; i < kit_moves.count; i++)
      if (KitMoveCoordinates(kit_moves.first[i]) == cycle[ply % 4]) {
        const KitMove move = kit_moves.first[i];
        EPDExecuteUpdate(&move);
        break;
      }
  }
}

TEST(EpdKitDeathTest, PlayedMoveHistoryOverflow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StartKit();
  ClearKitHistory();
  PlayKnightShuffle(511);
  EXPECT_EQ(kit_played_count, 511);
  RetractAllKitMoves();
  EXPECT_EQ(KitFen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EXIT(
      {
        StartKit();
        PlayKnightShuffle(512);
      },
      testing::ExitedWithCode(1), "^EPD Fatal error: EPDExecute: played move history overflow\\.\n$");
}


// Lists of about forty moves each reach record 16,127 well before 511 moves
// are played.
void ShuffleQueensWithoutClearing() {
  SetKitFromText("r3k2r/8/3q4/8/8/3Q4/8/R3K2R w - -");
  static const char *const cycle[4] = {"d3f3", "d6f6", "f3d3", "f6d6"};
  for (int ply = 0; ply < 511; ply++) {
    GenerateKitLegalMoves();
    for (int i = 0; i < kit_moves.count; i++)
      if (KitMoveCoordinates(kit_moves.first[i]) == cycle[ply % 4]) {
        const KitMove chosen = kit_moves.first[i];
        EPDExecuteUpdate(&chosen);
        break;
      }
  }
}

// A list that starts at the limit but would run past the tree's end: the
// white king's list is moved up so that black's many queens start at record
// 16,127.
void GenerateAtTheTreeEnd() {
  SetKitFromText(many_queens);
  ClearKitHistory();
  EPDGeneratePL();
  const int size = kit_moves.count;
  KitMove *moved = kit_move_tree + kit_move_tree_start_limit - size;
  for (int i = 0; i < size; i++) moved[i] = kit_moves.first[i];
  kit_moves.first = kit_moves.current = moved;
  EPDExecute(moved);
  EPDGeneratePL();
}

TEST(EpdKitDeathTest, MoveTreeLimits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SetKitFromText("qqqqqqqq/q6q/q6q/q6q/q6q/q6q/q6q/Kqqqqqqk b - -");
  EPDGeneratePL();
  ASSERT_GT(kit_moves.count, kit_move_tree_size - kit_move_tree_start_limit);
  EXPECT_EXIT(ShuffleQueensWithoutClearing(), testing::ExitedWithCode(1),
              "^EPD Fatal error: EPDGeneratePL: move tree size safety limit exceeded\\.\n$");
  EXPECT_EXIT(GenerateAtTheTreeEnd(), testing::ExitedWithCode(1),
              "^EPD Fatal error: EPDGeneratePL: move tree size safety limit exceeded\\.\n$");
}

// Watched, the same limits are noted instead: the move or list that does
// not fit is left out, the stack stays whole, and retracting everything
// gets back to the position the work began at.
TEST(EpdKit, WatchedLimitsAreNotedNotFatal) {
  StartKit();
  ClearKitHistory();
  WatchKitLimits();
  PlayKnightShuffle(520);
  EXPECT_EQ(kit_played_count, 511);
  EXPECT_EQ(EndKitLimitWatch(), kit_limit_played);
  EXPECT_EQ(kit_limit_watch.active, 0);
  RetractAllKitMoves();
  EXPECT_EQ(KitFen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");

  WatchKitLimits();
  ShuffleQueensWithoutClearing();
  EXPECT_EQ(EndKitLimitWatch(), kit_limit_tree);
  EXPECT_LT(kit_played_count, 511);
  RetractAllKitMoves();
  EXPECT_EQ(KitFen(), "r3k2r/8/3q4/8/8/3Q4/8/R3K2R w - - 0 1");

  WatchKitLimits();
  GenerateAtTheTreeEnd();
  EXPECT_EQ(EndKitLimitWatch(), kit_limit_tree);
  EXPECT_EQ(kit_moves.first + kit_moves.count, kit_move_tree + kit_move_tree_size);
  RetractAllKitMoves();
  EXPECT_EQ(KitFen(), "qqqqqqqq/q6q/q6q/q6q/q6q/q6q/q6q/Kqqqqqqk w - - 0 1");

  // The first limit reached is the one reported; a new watch starts clear.
  WatchKitLimits();
  EXPECT_EQ(EndKitLimitWatch(), kit_limit_none);
  EXPECT_STREQ(KitLimitText(kit_limit_played), "played move history limit (511 moves)");
  EXPECT_STREQ(KitLimitText(kit_limit_tree), "move tree size limit (16384 moves)");
}

// A deep count stops at the first limit it reaches and leaves the kit where
// it began; a shallow one under a watch counts as before.
TEST(EpdKit, WatchedLeafCountUnwindsAtALimit) {
  ASSERT_TRUE(SetKitFromText("r3k2r/8/3q4/8/8/3Q4/8/R3K2R w - -"));
  WatchKitLimits();
  CountLeafPositions(511);
  EXPECT_EQ(EndKitLimitWatch(), kit_limit_tree);
  EXPECT_EQ(kit_played_count, 0);
  EXPECT_EQ(KitFen(), "r3k2r/8/3q4/8/8/3Q4/8/R3K2R w - - 0 1");
  ASSERT_TRUE(SetKitFromText("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"));
  WatchKitLimits();
  EXPECT_EQ(CountLeafPositions(3), 8902u);
  EXPECT_EQ(EndKitLimitWatch(), kit_limit_none);
  ASSERT_TRUE(SetKitFromText("7k/5Q2/6K1/8/8/8/8/8 b - -"));  // stalemate
  WatchKitLimits();
  EXPECT_EQ(CountLeafPositions(511), 0u);
  EXPECT_EQ(EndKitLimitWatch(), kit_limit_none);
}

TEST(EpdKitDeathTest, ExecuteUpdateOfAMoveNotInTheList) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StartKit();
  const KitMove missing = {0, 12, 36, kit_white_pawn, kit_empty, kit_move_ordinary};  // e2e5
  EXPECT_EXIT(EPDExecuteUpdate(&missing), testing::ExitedWithCode(1),
              "^EPD Fatal error: EPDExecuteUpdate: can't find move\\.\n$");
}

}  // namespace
