// Move text: forgiving SAN and coordinate input, SAN output with marks.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/movegen.h"
#include "tests/unit/test_support.h"

namespace {

// The move a coordinate text denotes on the current board, built without the
// parser: kinds read from the board, e.p. capture given by the caller.
PackedMove BoardMove(const SearchBlock *block, const char *coordinates, int en_passant = 0) {
  // Square takes the rank first, then the file, both from zero: "e2e4" becomes Square(1, 4) and
  // Square(3, 4).
  int from = Square(coordinates[1] - '1', coordinates[0] - 'a');
  int to = Square(coordinates[3] - '1', coordinates[2] - 'a');
  int promote = 0;
  // The index in the string is the piece kind: the blank holds place 0, so 'n' gives 2 and 'q'
  // gives 5. This relies on the piece constants following the same order. A fifth character has to
  // be one of these letters.
  if (coordinates[4]) promote = (int)(strchr(" pnbrqk", coordinates[4]) - " pnbrqk");
  // The board holds signed kinds, hence the absolute value. In an en passant capture the target
  // square is empty and would read as no capture, so the caller's flag supplies the pawn.
  int captured = en_passant ? pawn : std::abs(block->position.board[to]);
  return PackMove(from, to, std::abs(block->position.board[from]), captured, promote);
}

// Result of one parse: the move, 0 when none was accepted, and whatever the parser printed
// meanwhile.
struct Parsed {
  PackedMove move;
  std::string output;
};

// Works on a copy because ParseMoveText cuts annotation marks in the text it is given, which a
// string literal does not allow. Parsing happens at ply 0 for the side in the global wtm, so
// SetFen has to come first.
Parsed Parse(SearchBlock *block, const char *text, int silent = 0, int use_ponder_list = 0) {
  char copy[64];
  snprintf(copy, sizeof copy, "%s", text);
  testing::internal::CaptureStdout();
  PackedMove move = ParseMoveText(block, copy, 0, wtm, silent, use_ponder_list);
  return {move, testing::internal::GetCapturedStdout()};
}

// Same steps as Parse but through the coordinate parser, with the ponder list switched off.
Parsed ParseCoordinates(SearchBlock *block, const char *text, int silent = 0) {
  char copy[64];
  snprintf(copy, sizeof copy, "%s", text);
  testing::internal::CaptureStdout();
  PackedMove move = ParseCoordinateMove(block, copy, 0, wtm, silent, 0);
  return {move, testing::internal::GetCapturedStdout()};
}

const char *start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char *castle_fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
const char *promote_fen = "k7/4P3/8/8/8/8/8/4K3 w - - 0 1";
// The knights on b1 and f3 both reach d2 and differ in file and rank, so either hint settles the
// move.
const char *knights_fen = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";
// Both knights stand on the b-file, so a file hint leaves d2 ambiguous and only the rank decides.
const char *file_knights_fen = "4k3/8/8/8/8/1N6/8/1N2K3 w - - 0 1";
// Qh5 is playable here but gives no check, since the pawn on f7 shields the king.
const char *open_e_fen = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
// With Black's pawns on f6 and g5, Qh5 is mate, as nothing can step between on g6 or f7.
const char *fools_fen = "rnbqkbnr/ppppp2p/5p2/6p1/3PP3/8/PPP2PPP/RNBQKBNR w KQkq - 0 3";
// Qh5 checks along the open diagonal but does not mate, because a pawn can block on g6.
const char *check_fen = "rnbqkbnr/ppppp1pp/8/5p2/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
const char *queen_take_fen = "rnbqkb1r/ppppp1pp/8/5p1n/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3";
// The pawn on b2 and the bishop on d2 can both take on c3, so the letter b is ambiguous until its
// case or the rest of the text decides.
const char *pawn_bishop_fen = "4k3/8/8/8/8/2n5/1P1B4/4K3 w - - 0 1";
const char *en_passant_fen = "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2";
const char *black_castle_fen = "r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1";

// One input text with its expected move in coordinates and the exact output, where an empty
// message means the parser must print nothing.
struct ParseCase {
  const char *fen;
  const char *text;
  const char *coordinates;  // expected move, "" for none
  const char *message;      // exact output with silent 0
};

// Rows with a nonempty message expect no move. The text quoted in a message lacks the cut
// annotation marks, so "Qh5+!!" is reported as "Qh5+".
const ParseCase parse_cases[] = {
    // Pawn pushes in every spelling, annotation marks cut off.
    {start_fen, "e2e4", "e2e4", ""},
    {start_fen, "e4", "e2e4", ""},
    {start_fen, "Pe4", "e2e4", ""},
    {start_fen, "pe4", "e2e4", ""},
    {start_fen, "e4!?", "e2e4", ""},
    {start_fen, "e4!", "e2e4", ""},
    {start_fen, "e4?", "e2e4", ""},
    {start_fen, "e4?!", "e2e4", ""},
    {start_fen, "Nf3", "g1f3", ""},
    {start_fen, "nf3", "g1f3", ""},
    {start_fen, "Ngf3", "g1f3", ""},
    {start_fen, "N1f3", "g1f3", ""},
    {start_fen, "Ng1f3", "g1f3", ""},
    {start_fen, "e5", "", "Illegal move: e5\n"},
    {start_fen, "Nf3+", "", "Illegal move: Nf3+\n"},
    {start_fen, "Ke2", "", "Illegal move: Ke2\n"},
    {start_fen, "e2e5", "", "Illegal move: e2e5\n"},
    {start_fen, "hello", "", "Illegal move: hello\n"},
    {start_fen, "Nf3??", "g1f3", ""},
    {start_fen, "Zf3", "", "Illegal move: Zf3\n"},
    {start_fen, "N12f3", "", "Illegal move: N12f3\n"},
    // Castling spellings.
    {castle_fen, "O-O", "e1g1", ""},
    {castle_fen, "o-o", "e1g1", ""},
    {castle_fen, "0-0", "e1g1", ""},
    {castle_fen, "0-0+", "e1g1", ""},
    {castle_fen, "O-O-O", "e1c1", ""},
    {castle_fen, "o-o-o+", "e1c1", ""},
    {castle_fen, "0-0-0", "e1c1", ""},
    {castle_fen, "Kg1", "e1g1", ""},
    {castle_fen, "e1g1", "e1g1", ""},
    {black_castle_fen, "O-O", "e8g8", ""},
    {black_castle_fen, "0-0-0", "e8c8", ""},
    {black_castle_fen, "e1g1", "", "Illegal move: e1g1\n"},
    {start_fen, "O-O", "", "Illegal move: O-O\n"},
    // Promotions.
    {promote_fen, "e8", "", "Illegal move (ambiguous): e8\n"},
    {promote_fen, "e8=Q", "e7e8q", ""},
    {promote_fen, "e8Q", "e7e8q", ""},
    {promote_fen, "e8q", "e7e8q", ""},
    {promote_fen, "e8=N", "e7e8n", ""},
    {promote_fen, "e8=b", "e7e8b", ""},
    {promote_fen, "e8R", "e7e8r", ""},
    {promote_fen, "e8=Q+", "e7e8q", ""},
    {promote_fen, "e8=K", "", "Illegal move: e8=K\n"},
    {promote_fen, "e8=P", "", "Illegal move: e8=P\n"},
    {promote_fen, "e8=X", "", "Illegal move: e8=X\n"},
    {promote_fen, "e8=", "", "Illegal move: e8=\n"},
    {promote_fen, "e7e8", "", "Illegal move: e7e8\n"},
    {promote_fen, "e7e8q", "e7e8q", ""},
    {promote_fen, "e7e8=q", "e7e8q", ""},
    {promote_fen, "e7e8Q", "e7e8q", ""},
    {promote_fen, "e7e8n", "e7e8n", ""},
    {promote_fen, "e7e8x", "", "Illegal move: e7e8x\n"},
    {promote_fen, "e7e8=", "", "Illegal move: e7e8=\n"},
    {promote_fen, "e7e8=Q+", "e7e8q", ""},
    {promote_fen, "e7e8+", "", "Illegal move: e7e8+\n"},
    {start_fen, "e2e4+", "e2e4", ""},
    {start_fen, "e2e4#", "e2e4", ""},
    // Disambiguation.
    {knights_fen, "Nd2", "", "Illegal move (ambiguous): Nd2\n"},
    {knights_fen, "Nd2!", "", "Illegal move (ambiguous): Nd2\n"},
    {knights_fen, "Nbd2", "b1d2", ""},
    {knights_fen, "Nfd2", "f3d2", ""},
    {knights_fen, "N3d2", "f3d2", ""},
    {knights_fen, "Nc3", "b1c3", ""},
    {file_knights_fen, "Nbd2", "", "Illegal move (ambiguous): Nbd2\n"},
    {file_knights_fen, "N1d2", "b1d2", ""},
    {file_knights_fen, "N3d2", "b3d2", ""},
    {file_knights_fen, "Nb1d2", "b1d2", ""},
    // Check requirement; the mate mark alone requires nothing.
    {open_e_fen, "Qh5", "d1h5", ""},
    {open_e_fen, "Qh5+", "", "Illegal move: Qh5+\n"},
    {open_e_fen, "Qh5#", "d1h5", ""},
    {open_e_fen, "Qh5+!!", "", "Illegal move: Qh5+\n"},
    {check_fen, "Qh5+", "d1h5", ""},
    {fools_fen, "Qh5#", "d1h5", ""},
    {fools_fen, "Qh5+", "d1h5", ""},
    // Pawn capture versus bishop capture.
    {pawn_bishop_fen, "bxc3", "b2c3", ""},
    {pawn_bishop_fen, "Bxc3", "d2c3", ""},
    {pawn_bishop_fen, "bc3", "b2c3", ""},
    {pawn_bishop_fen, "Bc3", "d2c3", ""},
    {pawn_bishop_fen, "xc3", "b2c3", ""},
    {pawn_bishop_fen, "bb4", "", "Illegal move: bb4\n"},
    {pawn_bishop_fen, "Bxe3", "", "Illegal move: Bxe3\n"},
    {"4k3/8/8/8/8/8/3B4/4K3 w - - 0 1", "bb4", "d2b4", ""},
    // A file without a rank leaves the rank open.
    {pawn_bishop_fen, "Kf", "", "Illegal move (ambiguous): Kf\n"},
    {pawn_bishop_fen, "Ke", "", "Illegal move: Ke\n"},
};

// Each text is parsed twice: silent must suppress the message without changing the move that comes
// back.
TEST(MoveTextParse, EdgeCasesGiveMovesAndExactMessages) {
  for (const ParseCase &c : parse_cases) {
    SearchBlock *block = SetFen(c.fen);
    PackedMove expected = c.coordinates[0] ? BoardMove(block, c.coordinates) : 0;
    Parsed loud = Parse(block, c.text, 0);
    EXPECT_EQ(loud.move, expected) << c.fen << " text " << c.text;
    EXPECT_EQ(loud.output, c.message) << c.fen << " text " << c.text;
    Parsed quiet = Parse(block, c.text, 1);
    EXPECT_EQ(quiet.move, expected) << c.text;
    EXPECT_EQ(quiet.output, "") << c.text;
  }
}

// The expected move needs the en passant flag of BoardMove, as d6 is empty. The suffix "e.p." is
// not accepted on input, and the formatted text carries no such mark.
TEST(MoveTextParse, EnPassantCaptureIsReadInBothForms) {
  SearchBlock *block = SetFen(en_passant_fen);
  PackedMove expected = BoardMove(block, "e5d6", 1);
  EXPECT_EQ(Parse(block, "exd6").move, expected);
  EXPECT_EQ(Parse(block, "exd6e.p.").move, 0);
  EXPECT_EQ(ParseCoordinates(block, "e5d6").move, expected);
  EXPECT_STREQ(FormatMoveSan(block, expected, 0, wtm), "exd6");
}

// A text made only of annotation marks becomes empty once they are cut and is treated the same
// way: move 0 and no "Illegal move" message. A null pointer also gives 0.
TEST(MoveTextParse, EmptyTextIsSilentZero) {
  SearchBlock *block = SetFen(start_fen);
  for (const char *text : {"", "!", "?", "!?"}) {
    Parsed loud = Parse(block, text, 0);
    EXPECT_EQ(loud.move, 0) << text;
    EXPECT_EQ(loud.output, "") << text;
  }
  Parsed coordinates = ParseCoordinates(block, "", 0);
  EXPECT_EQ(coordinates.move, 0);
  EXPECT_EQ(coordinates.output, "");
  EXPECT_EQ(ParseMoveText(block, nullptr, 0, wtm, 0, 0), 0);
}

// The cut happens in place, so the caller has to pass a writable buffer and sees the shortened
// text afterwards.
TEST(MoveTextParse, AnnotationMarksAreCutInTheCallersText) {
  SearchBlock *block = SetFen(start_fen);
  char text[] = "Nf3!?";
  EXPECT_EQ(ParseMoveText(block, text, 0, wtm, 1, 0), BoardMove(block, "g1f3"));
  EXPECT_STREQ(text, "Nf3");
}

// Covers what the coordinate parser takes beyond plain squares: castling spellings and a trailing
// blank. A rank off the board, an unreachable square and a promotion letter on a rook move are
// refused.
TEST(MoveTextParse, CoordinateFormsAndTheirMessages) {
  SearchBlock *block = SetFen(castle_fen);
  struct {
    const char *text;
    const char *coordinates;
  } cases[] = {{"e1g1", "e1g1"}, {"O-O", "e1g1"}, {"o-o-o", "e1c1"}, {"0-0-0", "e1c1"},
               {"a1a8", "a1a8"}, {"a1a8 ", "a1a8"}, {"a1a9", ""},     {"e1e3", ""},
               {"a1a8q", ""},    {"zz", ""}};
  for (const auto &c : cases) {
    PackedMove expected = c.coordinates[0] ? BoardMove(block, c.coordinates) : 0;
    Parsed parsed = ParseCoordinates(block, c.text);
    EXPECT_EQ(parsed.move, expected) << c.text;
    // The message repeats the text as it was given, and an accepted move prints nothing.
    EXPECT_EQ(parsed.output, expected ? std::string() : std::string("Illegal move: ") + c.text + "\n") << c.text;
    EXPECT_EQ(ParseCoordinates(block, c.text, 1).output, "") << c.text;
  }
}

// Nc3 is a proper knight move that fails only because it exposes the king, and it gets the same
// message as other illegal moves. Both parsers must refuse it.
TEST(MoveTextParse, MoveLeavingTheKingAttackedIsRefused) {
  // The e2 knight is pinned by the rook on e8.
  SearchBlock *block = SetFen("4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1");
  Parsed parsed = Parse(block, "Nc3");
  EXPECT_EQ(parsed.move, 0);
  EXPECT_EQ(parsed.output, "Illegal move: Nc3\n");
  EXPECT_EQ(ParseCoordinates(block, "e2c3").move, 0);
}

// With the last argument 1, candidates come from ponder_root_moves instead of the generator. The
// legal move d4 is therefore not found while the list holds only e4 and Nf3, yet the same text
// works with the argument 0.
TEST(MoveTextParse, PonderListReplacesGeneration) {
  SearchBlock *block = SetFen(start_fen);
  PackedMove e4 = BoardMove(block, "e2e4");
  ponder_root_moves[0] = e4;
  ponder_root_moves[1] = BoardMove(block, "g1f3");
  ponder_root_move_count = 2;
  EXPECT_EQ(Parse(block, "e4", 1, 1).move, e4);
  EXPECT_EQ(Parse(block, "d4", 1, 1).move, 0);
  EXPECT_EQ(Parse(block, "d4", 1, 0).move, BoardMove(block, "d2d4"));
  char coordinates[] = "g1f3";
  EXPECT_EQ(ParseCoordinateMove(block, coordinates, 0, wtm, 1, 1), ponder_root_moves[1]);
  char other[] = "b1c3";
  EXPECT_EQ(ParseCoordinateMove(block, other, 0, wtm, 1, 1), 0);
  // The count is global and outlives this test, so it is reset to keep the list from leaking into
  // later cases.
  ponder_root_move_count = 0;
}

// A text that yields no single move gives kind 0 without printing anything. For Rb1 only the rook
// on a1 qualifies, since the king on e1 blocks the one on h1.
TEST(MoveTextParse, TrialParsePieceGivesTheMovingKind) {
  SearchBlock *block = SetFen(castle_fen);
  EXPECT_EQ(TrialParsePiece(block, "O-O", 0, wtm), king);
  EXPECT_EQ(TrialParsePiece(block, "Rb1", 0, wtm), rook);
  EXPECT_EQ(TrialParsePiece(block, "Rb2", 0, wtm), 0);  // either rook
  EXPECT_EQ(TrialParsePiece(block, "", 0, wtm), 0);
  block = SetFen(start_fen);
  EXPECT_EQ(TrialParsePiece(block, "e4", 0, wtm), pawn);
  EXPECT_EQ(TrialParsePiece(block, "Nf3", 0, wtm), knight);
  testing::internal::CaptureStdout();
  EXPECT_EQ(TrialParsePiece(block, "Bb5", 0, wtm), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// One move with both spellings: san is expected with long_output 0, long_form with long_output 1.
struct SanCase {
  const char *fen;
  const char *coordinates;
  const char *san;
  const char *long_form;
};

// A file letter is added when it separates the piece from its rivals, else a rank digit, else
// both. With queens on b4, h4 and h1 all reaching e1, b4 is alone on its file and gives Qbe1+; h1
// shares the h-file but not its rank and gives Q1e1+; h4 shares a file with one and a rank with
// the other, so it needs Qh4e1+.
const SanCase san_cases[] = {
    {start_fen, "e2e4", "e4", "e2e4"},
    {start_fen, "g1f3", "Nf3", "Ng1f3"},
    {castle_fen, "e1g1", "O-O", "O-O"},
    {castle_fen, "e1c1", "O-O-O", "O-O-O"},
    {castle_fen, "a1a8", "Rxa8+", "Ra1xa8+"},
    {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "O-O+", "O-O+"},
    {black_castle_fen, "e8c8", "O-O-O", "O-O-O"},
    {promote_fen, "e7e8q", "e8=Q+", "e7e8=Q+"},
    {promote_fen, "e7e8n", "e8=N", "e7e8=N"},
    {"3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8q", "exd8=Q+", "e7xd8=Q+"},
    {knights_fen, "b1d2", "Nbd2", "Nb1d2"},
    {knights_fen, "f3d2", "Nfd2", "Nf3d2"},
    {knights_fen, "b1c3", "Nc3", "Nb1c3"},
    {file_knights_fen, "b1d2", "N1d2", "Nb1d2"},
    {file_knights_fen, "b3d2", "N3d2", "Nb3d2"},
    {"4k3/8/8/8/2n1n3/8/3P4/4K3 b - - 0 1", "c4d2", "Ncxd2", "Nc4xd2"},
    // Three queens: neither file nor rank alone decides.
    {"4k3/8/8/8/1Q5Q/8/K7/7Q w - - 0 1", "h4e1", "Qh4e1+", "Qh4e1+"},
    {"4k3/8/8/8/1Q5Q/8/K7/7Q w - - 0 1", "h1e1", "Q1e1+", "Qh1e1+"},
    {"4k3/8/8/8/1Q5Q/8/K7/7Q w - - 0 1", "b4e1", "Qbe1+", "Qb4e1+"},
    {"4k3/8/8/8/1Q5Q/8/K7/7Q w - - 0 1", "h4e4", "Qh4e4+", "Qh4e4+"},
    {open_e_fen, "d1h5", "Qh5", "Qd1h5"},
    {check_fen, "d1h5", "Qh5+", "Qd1h5+"},
    {fools_fen, "d1h5", "Qh5#", "Qd1h5#"},
    {queen_take_fen, "d1h5", "Qxh5+", "Qd1xh5+"},
    {pawn_bishop_fen, "b2c3", "bxc3", "b2xc3"},
    {pawn_bishop_fen, "d2c3", "Bxc3", "Bd2xc3"},
    // A pinned knight does not call for disambiguation.
    {"4r1k1/8/8/8/8/8/4N3/1N2K3 w - - 0 1", "b1c3", "Nc3", "Nb1c3"},
};

// Checks both spellings of each row, then feeds them back through the parser, which has to return
// the very same packed move.
TEST(MoveTextFormat, SanAndLongFormWithMarks) {
  for (const SanCase &c : san_cases) {
    SearchBlock *block = SetFen(c.fen);
    PackedMove move = BoardMove(block, c.coordinates);
    // Stops on a row whose coordinates are not a legal move, since its expected text would mean
    // nothing.
    ASSERT_TRUE(ConfirmMoveLegal(block, 0, wtm, move)) << c.fen << " " << c.coordinates;
    EXPECT_STREQ(FormatMoveSan(block, move, 0, wtm), c.san) << c.fen << " " << c.coordinates;
    long_output = 1;
    EXPECT_STREQ(FormatMoveSan(block, move, 0, wtm), c.long_form) << c.fen << " " << c.coordinates;
    // long_output is global, so it goes back to 0 before the next row is formatted.
    long_output = 0;
    // What is written reads back to the move.
    char copy[32];
    snprintf(copy, sizeof copy, "%s", c.san);
    EXPECT_EQ(ParseMoveText(block, copy, 0, wtm, 1, 0), move) << c.san;
    snprintf(copy, sizeof copy, "%s", c.long_form);
    EXPECT_EQ(ParseMoveText(block, copy, 0, wtm, 1, 0), move) << c.long_form;
  }
}

// Move 0 stands for no move and has its own text, so callers can print it without a special case.
TEST(MoveTextFormat, NullMoveIsWrittenNull) {
  SearchBlock *block = SetFen(start_fen);
  EXPECT_STREQ(FormatMoveSan(block, 0, 0, wtm), "null");
}

// Choosing the marks "+" and "#" depends on the position after the move, so any work the formatter
// does on the block must be undone. The test fills the search's move lists with a known pattern,
// takes copies, formats two moves and compares the copies with the block.
TEST(MoveTextFormat, LeavesPositionAndLiveListsUntouched) {
  SearchBlock *block = SetFen(fools_fen);
  PackedMove mate = BoardMove(block, "d1h5");
  // A search's lists at plies 1-3 and its state at plies 0-64.
  for (int i = 0; i < move_buffer_size; i++) block->move_buffer[i] = 0x5a5a5a5a ^ i;
  // Each later ply gets its list end 40 entries further on, up to entry 2560 for ply 64, as if a
  // search were in progress. A formatter that wrote into those lists would disturb the pattern.
  block->move_ends[0] = block->move_buffer;
  for (int p = 1; p < 65; p++) block->move_ends[p] = block->move_buffer + 40 * p;
  // The copies are static because together they are large for a stack frame.
  static BoardState position;
  static PlyState plies[65];
  static u64 saved_keys[65];
  static PackedMove buffer[move_buffer_size];
  position = block->position;
  memcpy(plies, block->ply_state, sizeof plies);
  memcpy(saved_keys, block->saved_hash_keys, sizeof saved_keys);
  memcpy(buffer, block->move_buffer, sizeof buffer);
  // The history counts for both sides are kept too, because trying a move could add entries to
  // them.
  int history[2] = {block->history_count[0], block->history_count[1]};

  // The mate is the demanding case, as the mark requires knowing that Black has no reply; the
  // plain knight move covers a text without marks.
  EXPECT_STREQ(FormatMoveSan(block, mate, 0, wtm), "Qh5#");
  EXPECT_STREQ(FormatMoveSan(block, BoardMove(block, "g1f3"), 0, wtm), "Nf3");

  EXPECT_EQ(memcmp(&position, &block->position, sizeof position), 0);
  EXPECT_EQ(memcmp(plies, block->ply_state, sizeof plies), 0);
  EXPECT_EQ(memcmp(saved_keys, block->saved_hash_keys, sizeof saved_keys), 0);
  EXPECT_EQ(memcmp(buffer, block->move_buffer, sizeof buffer), 0);
  EXPECT_EQ(block->history_count[0], history[0]);
  EXPECT_EQ(block->history_count[1], history[1]);
}

// The board is shared by the plies, while the en passant square and castling rights belong to one
// ply's state. Each half copies ply 0 to ply 3 and clears the right at ply 0, so a function that
// ignored its ply argument would fail.
TEST(MoveTextFormat, WorksAtTheGivenPly) {
  // The e.p. square lives at ply 3 only.
  SearchBlock *block = SetFen(en_passant_fen);
  PackedMove take = BoardMove(block, "e5d6", 1);
  block->ply_state[3] = block->ply_state[0];
  block->ply_state[0].ep_square = 0;
  EXPECT_STREQ(FormatMoveSan(block, take, 3, wtm), "exd6");
  char text[] = "exd6";
  EXPECT_EQ(ParseMoveText(block, text, 3, wtm, 1, 0), take);
  char refused_take[] = "exd6";
  // The same text at ply 0 finds no en passant square, and without it the pawn has nothing to take
  // on d6.
  EXPECT_EQ(ParseMoveText(block, refused_take, 0, wtm, 1, 0), 0);
  // Black's castling rights live at ply 3 only.
  block = SetFen(black_castle_fen);
  block->ply_state[3] = block->ply_state[0];
  // Index 0 is Black's side, so castling is now possible only for a parser that reads ply 3.
  block->ply_state[0].castle_rights[0] = 0;
  char castle[] = "O-O";
  EXPECT_EQ(ParseMoveText(block, castle, 3, black, 1, 0), BoardMove(block, "e8g8"));
  EXPECT_STREQ(FormatMoveSan(block, BoardMove(block, "e8g8"), 3, black), "O-O");
  char refused[] = "O-O";
  // With the rights cleared at ply 0, the castling text is refused there, although king and rook
  // still stand on their squares.
  EXPECT_EQ(ParseMoveText(block, refused, 0, black, 1, 0), 0);
}

}  // namespace
