// The annotation's text pieces: evaluation symbols at their bounds, the
// variation text with and without move numbers, and the escapes of text
// taken from a game for PGN, HTML and LaTeX.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/output.h"
#include "interface/annotate.h"
#include "interface/game_commands.h"
#include "interface/input.h"
#include "interface/text_escape.h"
#include "tests/unit/test_support.h"

namespace {

TEST(Annotate, SymbolsAtTheirBounds) {
  struct Case {
    int score;  // from White's view
    const char *code, *text, *macro;
  } cases[] = {
      {151, "$18", "+-", "\\wdecisive"},  {150, "$16", "+/-", "\\wupperhand"}, {71, "$16", "+/-", "\\wupperhand"},
      {70, "$14", "+=", "\\wbetter"},     {31, "$14", "+=", "\\wbetter"},      {30, "$10", "=", "\\equal"},
      {0, "$10", "=", "\\equal"},         {-30, "$10", "=", "\\equal"},        {-31, "$15", "=+", "\\bbetter"},
      {-71, "$17", "-/+", "\\bupperhand"}, {-151, "$19", "-+", "\\bdecisive"},
  };
  for (const Case &c : cases) {
    // The score is seen from the side given: Black's view is the negation.
    for (int side : {white, black}) {
      int score = side == white ? c.score : -c.score;
      EXPECT_STREQ(MapScoreToSymbol(score, side, 0, 0), c.code) << c.score << " " << side;
      EXPECT_STREQ(MapScoreToSymbol(score, side, 1, 0), c.text) << c.score << " " << side;
      EXPECT_STREQ(MapScoreToSymbol(score, side, 1, 1), c.macro) << c.score << " " << side;
    }
  }
}

TEST(Annotate, VariationTextAndMoveNumbers) {
  AllocateArgWords();
  struct Case {
    const char *fen;
    int number;
    const char *moves;
    int numbers;
    const char *text;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 1, "e4 e5 Nf3 Nc6", 1, " 1. e4 e5 2. Nf3 Nc6"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 1, "e4 e5 Nf3", 0, " e4 e5 Nf3"},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -", 1, "e5 Nf3 Nc6 Bb5", 1,
       " 1. ... e5 2. Nf3 Nc6 3. Bb5"},
      {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -", 30, "Ra8#", 1, " 30. Ra8#"},
  };
  int saved_mask = display_mask, saved_number = move_number;
  for (const Case &c : cases) {
    // The variation is played out once at the root to find its moves.
    SearchBlock *block = SetFen(c.fen);
    PvRecord line{};
    char copy[128];
    snprintf(copy, sizeof copy, "%s", c.moves);
    int side = wtm, ply = 0;
    for (char *word = strtok(copy, " "); word; word = strtok(nullptr, " ")) {
      PackedMove move = ParseMoveText(block, word, 0, side, 1, 0);
      ASSERT_NE(move, 0) << word;
      ApplyRootMove(block, move, side);
      side ^= 1;
      line.moves[++ply] = move;
    }
    line.pathl = static_cast<u8>(ply);
    block = SetFen(c.fen);
    std::string before = FormatPositionFen(block);
    move_number = c.number;
    display_mask = c.numbers ? (saved_mask | 64) : (saved_mask & ~64);
    EXPECT_STREQ(FormatVariationText(block, wtm, &line), c.text) << c.moves;
    EXPECT_EQ(FormatPositionFen(block), before) << "the moves are taken back";
  }
  display_mask = saved_mask;
  move_number = saved_number;
}

TEST(Annotate, EscapesForEachFormat) {
  struct Case {
    int dialect;
    const char *text, *escaped;
  } cases[] = {
      {dialect_pgn, "plain text 1/2", "plain text 1/2"},
      {dialect_pgn, "a \"b\" \\ c", "a \\\"b\\\" \\\\ c"},
      {dialect_html, "Tom & Jerry <b> \"x\"", "Tom &amp; Jerry &lt;b&gt; &quot;x&quot;"},
      {dialect_latex, "50% #1 $2 & a_b {c}", "50\\% \\#1 \\$2 \\& a\\_b \\{c\\}"},
      {dialect_latex, "a\\b ~ ^", "a\\textbackslash{}b \\textasciitilde{} \\textasciicircum{}"},
  };
  for (const Case &c : cases) EXPECT_STREQ(EscapeText(c.dialect, c.text), c.escaped) << c.text;
  // Several escapes on one line do not overwrite each other.
  const char *first = EscapeText(dialect_html, "<a>");
  const char *second = EscapeText(dialect_html, "<b>");
  EXPECT_STREQ(first, "&lt;a&gt;");
  EXPECT_STREQ(second, "&lt;b&gt;");
  // A long text is cut before an escape, never inside one.
  std::string long_text(1020, 'x');
  long_text += "&&&";
  std::string out = EscapeText(dialect_html, long_text.c_str());
  EXPECT_EQ(out, std::string(1020, 'x'));
}

}  // namespace
