// The PGN reader: snippets turned into token sequences in both modes, tag
// values, "{play N}", over-long comments, move words into moves.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "core/fen.h"
#include "core/move_text.h"
#include "interface/game_commands.h"
#include "interface/input.h"
#include "interface/pgn_reader.h"
#include "interface/session.h"
#include "tests/unit/test_support.h"

namespace {

// Holds the text in an anonymous temporary file, so the reader gets a real stream. The rewind is
// needed because writing leaves the position at the end, where the first read would find nothing.
// The caller owns the stream and closes it.
FILE *TextFile(const std::string &text) {
  FILE *file = tmpfile();
  fputs(text.c_str(), file);
  rewind(file);
  return file;
}

// Every token of the text: "T" for a tag line, "m" plus the word for a main-line
// move ("@N" with a play value), "s" plus the word for a suggestion; blank-separated.
std::string Tokens(const std::string &text, int mode) {
  FILE *file = TextFile(text);
  // A null file resets the reader, which keeps state such as its line count and the FEN tag text
  // between calls. Without it, what an earlier text left behind could leak into this one.
  FetchPgnToken(nullptr, 0);
  std::string out;
  // The bound turns a reader that never reports the end into a failed comparison instead of a
  // hang. The longest text here, 12,000 moves, stays well below it.
  for (int guard = 0; guard < 100000; guard++) {
    int token = FetchPgnToken(file, mode);
    if (token == pgn_token_end) break;
    if (!out.empty()) out += ' ';
    if (token == pgn_token_tag) {
      out += 'T';
      continue;
    }
    // The word itself comes back through the global input_line, so it must be copied out before
    // the next fetch overwrites it. Any token that is not the end, a tag or a move is shown as a
    // suggestion.
    out += token == pgn_token_move ? 'm' : 's';
    out += input_line;
    // Zero means that no play value belongs to this move, so a plain move gets no "@" suffix.
    if (pgn_play_value) {
      out += '@';
      out += std::to_string(pgn_play_value);
    }
  }
  fclose(file);
  return out;
}

// Puts the globals the reader and the move parser share back to the start of a game before each
// case. A case may therefore leave another position or side to move behind, as the FEN tag case
// does, without disturbing the next one.
class PgnReader : public ::testing::Test {
 protected:
  SearchBlock *block = nullptr;
  void SetUp() override {
    AllocateArgWords();
    block = EngineBlock();
    // The history file is a shared global too: the one from the previous case is closed before its
    // replacement is opened, so streams do not pile up over the cases.
    if (game_history_file) fclose(game_history_file);
    game_history_file = tmpfile();
    setup_fen[0] = 0;
    SetupStartPosition(block);
    wtm = 1;
    move_number = 1;
    thinking = pondering = 0;
  }
};

// One text with the tokens expected from each mode: mode0 for pgn_mode_moves, which skips comments
// and variations, and mode1 for pgn_mode_suggestions, which also reports a word from them.
struct TokenCase {
  const char *name;
  const char *text;
  const char *mode0;
  const char *mode1;
};

// A suggestion is the first word of the outermost comment or variation only: "(1. d4 (1. c4 e5) d5
// (1... Nf6))" gives just "sd4". Leading move numbers are stripped from words, which also shortens
// results: "1-0" arrives as "-0" and "1/2-1/2" as "/2-1/2", while castling as "0-0" stays whole. A
// play value is attached to the move before its comment, so the reader has to look ahead: in "e4
// {good} Nf6 {play 30}" only Nf6 carries 30.
const TokenCase token_cases[] = {
    {"tags then moves", "[Event \"x\"]\n[Site \"y\"]\n\n1. e4 e5 2. Nf3 *\n", "T T me4 me5 mNf3", "T T me4 me5 mNf3"},
    {"numbers glued to moves", "1.e4 1...e5 12.Nf3 12... Nc6\n", "me4 me5 mNf3 mNc6", "me4 me5 mNf3 mNc6"},
    {"results keep their dash", "1. e4 e5 1-0\n1. d4 0-1\n1. c4 1/2-1/2\n", "me4 me5 m-0 md4 m-1 mc4 m/2-1/2",
     "me4 me5 m-0 md4 m-1 mc4 m/2-1/2"},
    {"nags and stars are dropped", "1. e4 $1 e5 $14 *\n", "me4 me5", "me4 me5"},
    {"castling with zeros and letters", "1. 0-0 0-0-0 2. O-O O-O-O\n", "m0-0 m0-0-0 mO-O mO-O-O",
     "m0-0 m0-0-0 mO-O mO-O-O"},
    {"variation", "1. e4 (1. d4 d5) e5\n", "me4 me5", "me4 sd4 me5"},
    {"black variation", "1. e4 e5 (1... c5 2. Nf3) 2. Nf3\n", "me4 me5 mNf3", "me4 me5 sc5 mNf3"},
    {"nested variations", "1. e4 (1. d4 (1. c4 e5) d5 (1... Nf6)) e5\n", "me4 me5", "me4 sd4 me5"},
    {"comment inside a variation", "1. e4 ({a comment} 1. d4) e5\n", "me4 me5", "me4 sa me5"},
    {"variation over two lines", "1. e4 (1. d4\nd5 2. c4) e5\n", "me4 me5", "me4 sd4 me5"},
    {"comment with move words", "1. e4 {better is 1. d4} e5\n", "me4 me5", "me4 sbetter me5"},
    {"comment of numbers only", "1. e4 {12 34} e5\n", "me4 me5", "me4 me5"},
    {"comment glued to a move", "1. e4{good}e5\n", "me4 me5", "me4 sgood me5"},
    {"brackets inside a comment", "1. e4 {[%clk 0:01:00]} e5\n", "me4 me5", "me4 me5"},
    {"play value", "1. e4 {play 30} e5 {play   7} 2. Nf3\n", "me4@30 me5@7 mNf3", "me4@30 splay me5@7 splay mNf3"},
    {"play only in the next comment", "1. e4 {good} Nf6 {play 30}\n", "me4 mNf6@30", "me4 sgood mNf6@30 splay"},
    {"rest-of-line comment", "1. e4 ; e5 is not read\n1... c5 2. Nf3;d6\n", "me4 mc5 mNf3", "me4 mc5 mNf3"},
    {"escape line", "% Nf3 Nc6\n1. e4\n", "me4", "me4"},
    {"carriage returns", "[Event \"x\"]\r\n1. e4 e5\r\n", "T me4 me5", "T me4 me5"},
    {"two games", "[Event \"a\"]\n1. e4 1-0\n\n[Event \"b\"]\n1. d4 0-1\n", "T me4 m-0 T md4 m-1",
     "T me4 m-0 T md4 m-1"},
    {"stray closers do not open a skip", "1. e4 } e5 ) Nf3\n", "me4 me5 mNf3", "me4 me5 mNf3"},
};

TEST_F(PgnReader, SnippetsBecomeTokenSequences) {
  for (const TokenCase &c : token_cases) {
    EXPECT_EQ(Tokens(c.text, pgn_mode_moves), c.mode0) << c.name;
    EXPECT_EQ(Tokens(c.text, pgn_mode_suggestions), c.mode1) << c.name;
  }
}

TEST_F(PgnReader, TagNamesAreWholeNamesAndValuesUnescaped) {
  // Preset values prove that the fields are really written. Tags that merely begin with or contain
  // a known name, such as WhiteTitle or BlackTeam, must not end up in pgn_white or pgn_black, and
  // neither must the names inside the Event value.
  snprintf(pgn_white, pgn_tag_size, "before");
  snprintf(pgn_event, pgn_tag_size, "before");
  std::string text =
      "[White \"Kasparov, G\"]\n"
      "[WhiteElo \"2800\"]\n"
      "[WhiteTitle \"GM\"]\n"
      "[EventDate \"1999.01.01\"]\n"
      "[UTCDate \"2000.01.01\"]\n"
      "[BlackTeam \"Team\"]\n"
      "[Black \"Topalov\"]\n"
      "[Event \"Match of Black and White\"]\n"
      "[Site \"a \\\"quoted\\\" \\\\ site\"]\n"
      "[Round \"2/3\"]\n"
      "[Date \"1999.??.??\"]\n"
      "[Result \"1/2-1/2\"]\n"
      "[BlackElo no quotes]\n"
      "[Annotator \"x\"]\n";
  // All fourteen lines count as tags, including the unknown ones and the BlackElo line without
  // quotes, which stores no value.
  EXPECT_EQ(Tokens(text, pgn_mode_moves), "T T T T T T T T T T T T T T");
  EXPECT_STREQ(pgn_white, "Kasparov, G");
  EXPECT_STREQ(pgn_white_elo, "2800");
  EXPECT_STREQ(pgn_black, "Topalov");
  EXPECT_STREQ(pgn_event, "Match of Black and White");
  EXPECT_STREQ(pgn_site, "a \"quoted\" \\ site");
  EXPECT_STREQ(pgn_round, "2/3");
  EXPECT_STREQ(pgn_date, "1999.??.??");
  EXPECT_STREQ(game_result, "1/2-1/2");
  EXPECT_STREQ(pgn_black_elo, "");
}

TEST_F(PgnReader, LongValuesAreCutToTheirFields) {
  std::string long_name(300, 'n');
  // One character of each field is kept for the terminating zero, so 300 letters shrink to
  // pgn_tag_size - 1. The result is cut after the seven characters of "1/2-1/2".
  Tokens("[White \"" + long_name + "\"]\n[Result \"1/2-1/2 and more\"]\n", pgn_mode_moves);
  EXPECT_EQ(std::string(pgn_white), long_name.substr(0, pgn_tag_size - 1));
  EXPECT_STREQ(game_result, "1/2-1/2");
}

// A line is taken whole, however long: no word is split where one read of
// a fixed buffer would have ended, and a long tag line leaves no tail behind.
TEST_F(PgnReader, LongLinesAreReadWhole) {
  std::string head = "1. e4 e5 ";
  // The padding puts "Nf3" at offset 4094: 9 characters of head, 4082 blanks and 3 for "2. ". A
  // read of 4095 characters would end right after the "N" and split the word.
  std::string at_the_cut = head + std::string(4094 - head.size() - 3, ' ') + "2. Nf3 Nc6 3. Bb5 *\n";
  ASSERT_EQ(at_the_cut.find("Nf3"), 4094u);
  std::string long_tag = "[Event \"" + std::string(5000, 'E') + "\"]\n[Site \"s\"]\n[White \"w\"]\n\n1. d4 *\n";
  std::string many, many_tokens;
  for (int i = 0; i < 3000; i++) {
    many += "Nf3 Nf6 Ng1 Ng8 ";
    many_tokens += i ? " mNf3 mNf6 mNg1 mNg8" : "mNf3 mNf6 mNg1 mNg8";
  }
  // The blanks put the first word of the comment and of the variation thousands of characters
  // after its opening bracket, so the bracket state must survive the whole stretch.
  std::string long_comment = "1. e4 {" + std::string(9000, ' ') + "c5 is also good} e5 (" + std::string(5000, ' ') +
                             "1... d5) 2. Nf3\n";
  struct Case {
    const char *name;
    std::string text, mode0, mode1;
  } cases[] = {
      {"move word at the old cut", "[Event \"x\"]\n" + at_the_cut, "T me4 me5 mNf3 mNc6 mBb5", "T me4 me5 mNf3 mNc6 mBb5"},
      {"tag line over the old size", long_tag, "T T T md4", "T T T md4"},
      {"48,000 characters of moves", many + "\n", many_tokens, many_tokens},
      {"long comment and variation", long_comment, "me4 me5 mNf3", "me4 sc5 me5 sd5 mNf3"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Tokens(c.text, pgn_mode_moves), c.mode0) << c.name;
    EXPECT_EQ(Tokens(c.text, pgn_mode_suggestions), c.mode1) << c.name;
  }
  // Reads the long tag again so that the fields checked next come from this text, whatever the
  // loop read last.
  Tokens(long_tag, pgn_mode_moves);
  EXPECT_EQ(std::string(pgn_event), std::string(pgn_tag_size - 1, 'E'));
  EXPECT_STREQ(pgn_white, "w");
  // A long line is one line for the error messages.
  FILE *file = TextFile(long_tag);
  FetchPgnToken(nullptr, 0);
  // The empty loop skips the three tags and stops with the first move in input_line.
  while (FetchPgnToken(file, pgn_mode_moves) == pgn_token_tag) {
  }
  EXPECT_STREQ(input_line, "d4");
  EXPECT_EQ(FetchPgnToken(file, pgn_mode_line_number), 5);
  fclose(file);
}

// For the annotator each game's tags start from the defaults; otherwise
// ("read", book creation) the last values stay.
TEST_F(PgnReader, TagsPerGameStartFromTheDefaults) {
  // The second game has only an Event tag, so every other field shows whether the first game's
  // value was kept or reset.
  const std::string two_games =
      "[Event \"First\"]\n[Site \"Club\"]\n[Date \"2026.01.02\"]\n[Round \"3\"]\n[White \"Alpha, A.\"]\n"
      "[Black \"Beta, B.\"]\n[WhiteElo \"2100\"]\n[BlackElo \"2000\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n\n"
      "[Event \"Second\"]\n\n1. d4 *\n";
  struct Case {
    int per_game;
    const char *site, *date, *round, *white, *black, *white_elo, *black_elo, *result;
  } cases[] = {
      {1, "?", "????.??.??", "?", "?", "?", "", "", "*"},
      {0, "Club", "2026.01.02", "3", "Alpha, A.", "Beta, B.", "2100", "2000", "1-0"},
  };
  for (const Case &c : cases) {
    pgn_tags_per_game = c.per_game;
    EXPECT_EQ(Tokens(two_games, pgn_mode_moves), "T T T T T T T T T me4 m-0 T md4");
    // Cleared at once because the flag is global and would change how later texts are read.
    pgn_tags_per_game = 0;
    EXPECT_STREQ(pgn_event, "Second") << c.per_game;
    // The order here must match that of want below, since the two arrays are compared by index.
    const char *fields[] = {pgn_site, pgn_date, pgn_round, pgn_white, pgn_black, pgn_white_elo, pgn_black_elo,
                            game_result};
    const char *want[] = {c.site, c.date, c.round, c.white, c.black, c.white_elo, c.black_elo, c.result};
    for (int i = 0; i < 8; i++) EXPECT_STREQ(fields[i], want[i]) << c.per_game << " field " << i;
  }
  // The first game of a file starts from the defaults too.
  snprintf(pgn_white, pgn_tag_size, "left over");
  pgn_tags_per_game = 1;
  Tokens("[Event \"x\"]\n1. e4 *\n", pgn_mode_moves);
  pgn_tags_per_game = 0;
  EXPECT_STREQ(pgn_white, "?");
}

TEST_F(PgnReader, FenTagSetsThePosition) {
  std::string out = CaptureStdout([&] {
    EXPECT_EQ(Tokens("[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n1... Kd7\n", pgn_mode_moves), "mKd7");
  });
  // The comparison is exact: the formatted text has two blanks after "b" and no move counters.
  EXPECT_EQ(FormatPositionFen(block), std::string("4k3/8/8/8/8/8/4P3/4K3 b  - -"));
  EXPECT_EQ(wtm, black);
  // Its text is kept for the fields "setboard" does not read; a reset forgets it.
  EXPECT_STREQ(pgn_fen_tag, "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1");
  FetchPgnToken(nullptr, 0);
  EXPECT_STREQ(pgn_fen_tag, "");
}

TEST_F(PgnReader, CommentOverAHundredLinesIsGivenUp) {
  std::string text = "1. e4 {start\n";
  for (int i = 0; i < 105; i++) text += "words\n";
  text += "} e5\n";
  // Capture the message through the log-free output: it goes to standard output.
  std::string out = CaptureStdout([&] { EXPECT_EQ(Tokens(text, pgn_mode_moves), "me4 mwords mwords mwords mwords mwords mwords me5"); });
  EXPECT_NE(out.find("ERROR.  comment spans over 100 lines, starting at line 1\n"), std::string::npos) << out;
  // Ninety-nine lines are still one comment.
  text = "1. e4 {start\n";
  // The opening line plus 98 more makes ninety-nine; the closing brace stands on the hundredth
  // line, still within the limit.
  for (int i = 0; i < 98; i++) text += "words\n";
  text += "} e5\n";
  out = CaptureStdout([&] { EXPECT_EQ(Tokens(text, pgn_mode_moves), "me4 me5"); });
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

TEST_F(PgnReader, EndOfFileInsideACommentEndsTheInput) {
  // A closed comment would give its first word as a suggestion in this mode; an unclosed one gives
  // nothing, not even "never".
  EXPECT_EQ(Tokens("1. e4 {never closed\nmore text\n", pgn_mode_suggestions), "me4");
}

TEST_F(PgnReader, LineNumbersAndRestartAtNextLine) {
  FILE *file = TextFile("1. e4 e5 Nf3\n2. d4 d5\n");
  FetchPgnToken(nullptr, 0);
  EXPECT_EQ(FetchPgnToken(file, pgn_mode_moves), pgn_token_move);
  EXPECT_STREQ(input_line, "e4");
  EXPECT_EQ(FetchPgnToken(file, pgn_mode_line_number), 1);
  // After an illegal move the rest of its line is dropped.
  EXPECT_EQ(FetchPgnToken(file, pgn_mode_next_line), pgn_token_move);
  EXPECT_STREQ(input_line, "d4");
  EXPECT_EQ(FetchPgnToken(file, pgn_mode_line_number), 2);
  fclose(file);
}

TEST_F(PgnReader, MoveTokensBecomeMoves) {
  // The rows "-0" and "/2-1/2" are what the reader leaves of a result; they must give no move
  // rather than be taken for castling or an error. "e5" is no move for White from the start
  // position.
  struct Case {
    const char *fen;
    const char *text;
    const char *san;  // "" no move, "exit" the end word
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e4", "e4"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "1.Nf3", "Nf3"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e5", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "-0", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "/2-1/2", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "exit", "exit"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "0-0", "O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "0-0-0", "O-O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "O-O-O", "O-O-O"},
      {"7k/4P3/8/8/8/8/8/4K3 w - -", "e8=Q+", "e8=Q+"},
  };
  for (const Case &c : cases) {
    SearchBlock *position = SetFen(c.fen);
    PackedMove move = ParsePgnMoveToken(position, c.text, 0, wtm);
    // The two special values, -1 for the end word and 0 for no move, are sorted out first, because
    // only a real move can be formatted.
    std::string got = move == -1 ? "exit" : move == 0 ? "" : FormatMoveSan(position, move, 0, wtm);
    EXPECT_EQ(got, c.san) << c.text;
  }
}

}  // namespace
