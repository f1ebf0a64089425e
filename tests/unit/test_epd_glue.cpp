// The glue between the kit and the engine: score conversion, piece and
// colour maps, positions copied both ways with the engine-safety rules,
// engine moves turned into the kit's, and the dispatcher's texts.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/make_move.h"
#include "core/movegen.h"
#include "epd/kit_game.h"
#include "interface/epd_glue.h"
#include "interface/game_commands.h"
#include "tests/unit/perft_support.h"
#include "tests/unit/epd_kit_support.h"
#include "tests/unit/test_support.h"

namespace {

// Checks what passes between the engine and the kit: scores, pieces, colours, positions, moves and
// the texts of the glue commands. A position starts as kit text, is copied into the engine's
// globals and is then read back into the kit, while engine moves are looked up in the kit's legal
// list. Both sides keep their position in globals, so a test must set the board before it converts
// or compares anything.
TEST(EpdGlue, ScoreToCe) {
  const struct {
    i32 score;
    i16 ce;
  } cases[] = {{0, 0},           {150, 150},       {-32702, -32702}, {32702, 32702}, {32766, 32766},
               {32765, 32766},   {32764, 32764},   {32703, 32704},   {-32767, -32767}, {-32766, -32765},
               {-32765, -32765}, {-32703, -32703}, {-32704, -32703}};
  for (const auto &c : cases) EXPECT_EQ(ConvertScoreToCe(c.score), c.ce) << c.score;
}

TEST(EpdGlue, PieceAndColourMaps) {
  // The round trip covers every code up to and including kit_empty, so no two kit codes can share
  // an engine piece.
  for (int code = 0; code <= kit_empty; code++) EXPECT_EQ(MapEnginePieceToKit(MapKitPieceToEngine(code)), code);
  EXPECT_EQ(MapKitPieceToEngine(kit_white_pawn), 1);
  EXPECT_EQ(MapKitPieceToEngine(kit_black_king), -6);
  EXPECT_EQ(MapKitPieceToEngine(kit_empty), 0);
  EXPECT_EQ(MapKitColourToEngine(kit_white), 1);
  EXPECT_EQ(MapEngineColourToKit(0), kit_black);
}

// Kit text in, engine FEN out: rights without king and rook and an e.p.
// square without a capturer are dropped.
TEST(EpdGlue, KitPositionToEngineAndBack) {
  EngineBlock();
  // The e3 square survives only with a black pawn on f4 to capture there. With the king on d1,
  // both white rights go although the rooks stand on a1 and h1.
  const struct {
    const char *kit, *engine;
  } cases[] = {
      {"r3k2r/8/8/8/4Pp2/8/8/R3K2R b KQkq e3 5 30", "r3k2r/8/8/8/4Pp2/8/8/R3K2R b KQkq e3 5 30"},
      {"r3k2r/8/8/8/4P3/8/8/R3K2R b KQkq e3 0 1", "r3k2r/8/8/8/4P3/8/8/R3K2R b KQkq - 0 1"},
      {"r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", "r3k3/8/8/8/8/8/8/4K2R w Kq - 0 1"},
      {"4k3/8/8/8/8/8/8/R2K3R w KQ - 0 1", "4k3/8/8/8/8/8/8/R2K3R w - - 0 1"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(SetKitFromText(c.kit));
    CopyKitPositionToEngine();
    SearchBlock *block = search_blocks[0];
    std::vector<std::string> words = SplitWords(FormatPositionFen(block));
    // The engine's FEN text lacks the two counters, so they are added here to make up the six
    // fields.
    words.push_back(std::to_string(block->ply_state[0].fifty_moves));
    words.push_back(std::to_string(move_number));
    EXPECT_EQ(words, SplitWords(c.engine)) << c.kit;
    EXPECT_EQ(wtm, kit_position.colour == kit_white ? 1 : 0);
    // Back to the kit: the same position.
    SyncKitFromEngine();
    EXPECT_EQ(KitFen(), c.engine) << c.kit;
  }
}

// Every legal engine move of seeded playout positions names a move of the
// kit's legal list.
TEST(EpdGlue, EngineMovesBecomeKitMoves) {
  int moves = 0;
  VisitKitPlayouts(1, 60, 0x1234567u, [&] {
    const std::string fen = KitFen();
    SearchBlock *block = SetFen(fen);
    const int side = kit_position.colour == kit_white ? 1 : 0;
    PackedMove list[256];
    PackedMove *end = ListCaptureMoves(block, 0, side, list);
    // Quiet moves are written from where the captures ended, so one list holds both kinds.
    end = ListQuietMoves(block, 0, side, end);
    int legal = 0;
    for (PackedMove *m = list; m < end; m++) {
      // The generators also give moves that leave the own king in check, so each is tried on the
      // board. It is taken back before the loop can skip it, or later moves would start from a
      // wrong position.
      ApplyMove(block, 0, *m, side);
      const bool ok = !KingInCheck(block, side);
      RetractMove(block, 0, *m, side);
      if (!ok) continue;
      legal++;
      const KitMove move = ConvertEngineMoveToKit(*m);
      EXPECT_NE(FindKitMove(&move), nullptr) << fen << " " << MoveCoordinates(*m);
      moves++;
    }
    // Equal counts cover the other direction: the engine must not miss a move that the kit finds.
    EXPECT_EQ(legal, kit_moves.count) << fen;
  });
  // Keeps the test from passing when the playouts yield few or no moves.
  EXPECT_GT(moves, 5000);
}

TEST(EpdGlue, DispatcherTexts) {
  EngineBlock();
  StartKit();
  // The tag commands below work on the current game, so one must exist.
  if (!kit_current_game) kit_current_game = StartKitGame();
  const struct {
    const char *line, *text;
    int result;
  } cases[] = {
      {"epdnoop x y", "", 1},
      {"epdtest", "This command is not yet implemented.\nEG fault: a problem occurred during epdtest processing\n", 0},
      {"epdstpv Round 3_b", "", 1},
      {"epddtpv Round", "[Round \"3 b\"]\n", 1},
      {"epddtpv round", "Unknown tag name; available tag names are:\n   Event   Site   Date   Round   White   Black"
                        "   Result\nEG fault: a problem occurred during epddtpv processing\n", 0},
      {"epdmore epdnoop", "epdnoop: No operation\n\nDoes nothing and succeeds; for development work. Any parameters "
                          "are\nignored.\n", 1},
      {"nosuch", "EG fault: can't locate valid EG command\n", 0},
  };
  // The order matters: epdstpv stores "3_b" as "3 b", with the underscore turned into a blank, and
  // the next case prints that value.
  for (const auto &c : cases) {
    // Starts at -1, which no case expects, so a result that was never set shows up.
    int result = -1;
    const std::string out = CaptureStdout([&] { result = DispatchGlueCommand(c.line); });
    EXPECT_EQ(out, c.text) << c.line;
    EXPECT_EQ(result, c.result) << c.line;
  }
  EXPECT_TRUE(IsGlueCommand("  epdshow  "));
  EXPECT_FALSE(IsGlueCommand("Epdshow"));
  EXPECT_FALSE(IsGlueCommand(""));
  TokenizeGlueLine(" a  bb\tccc ");
  EXPECT_EQ(CountGlueTokens(), 3);
  EXPECT_STREQ(GetGlueToken(2), "ccc");
  // Indexes run from 0 to 2 here; the one past the end gives null.
  EXPECT_EQ(GetGlueToken(3), nullptr);
  ClearGlueTokens();
}

}  // namespace
