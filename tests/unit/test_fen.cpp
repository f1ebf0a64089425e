// Position set-up from FEN words: accepted positions, every error with its
// exact text and the fallback, the e.p. rule, and agreement with the same
// positions reached by moves.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "core/bitboard.h"
#include "core/fen.h"
#include "core/make_move.h"
#include "core/output.h"
#include "core/zobrist.h"
#include "tests/unit/test_support.h"

namespace {

// Both keys are fixed numbers rather than values worked out from the key tables at run time. A
// change in the tables, or in how a key is put together, therefore shows up here, whereas
// comparing one set-up with another would still pass if both were wrong in the same way.
const u64 start_key = 0xa2d19e4cee45ca9eull;
const u64 start_pawn_key = 0x4c554e226a2efc24ull;
const char fallback[] = "Illegal position, using normal initial chess position\n";



// Whatever SetFen prints while it runs is the return value, so an empty string stands for a set-up
// that went through without a message. The position itself is left in the engine block and in wtm,
// where the callers read it afterwards.
std::string SetFenShown(const std::string &fen) {
  return CaptureStdout([&] { SetFen(fen); });
}

// Every field the set-up writes, for comparing two set-ups.
struct Snapshot {
  // The arrays need the same element types and dimensions as their counterparts in the search
  // block, because Take copies them byte by byte with the size measured on this side.
  i8 board[64];
  u64 sides[2][7];
  u64 rooks_queens, bishops_queens, hash_key, pawn_hash_key;
  int material, kings[2], census[2][7], total, side;
  // In ep and fifty the index is the ply. In castle the first index is the ply and the second is
  // the side.
  int ep[2], castle[2][2], fifty[2];
};

// The result is a copy, so it stays valid when the next set-up overwrites the one engine block.
// That is what lets the tests build two positions in turn and compare them.
Snapshot Take(const SearchBlock *block) {
  Snapshot s;
  memset(&s, 0, sizeof s);
  const BoardState &p = block->position;
  memcpy(s.board, p.board, sizeof s.board);
  memcpy(s.sides, p.side_boards, sizeof s.sides);
  s.rooks_queens = p.rooks_queens;
  s.bishops_queens = p.bishops_queens;
  s.hash_key = p.hash_key;
  s.pawn_hash_key = p.pawn_hash_key;
  s.material = p.material_evaluation;
  for (int side = 0; side < 2; side++) {
    s.kings[side] = p.king_square[side];
    for (int k = 0; k < 7; k++) s.census[side][k] = p.piece_census[side][k];
  }
  s.total = p.TotalAllPieces;
  // The side to move is a global and not part of the block, so a snapshot has to be taken before
  // anything else sets up a position or plays a move.
  s.side = wtm;
  // Both plies are recorded because a set-up fills ply 1 with the same state as ply 0. A stale
  // value at either ply makes the comparison fail.
  for (int ply = 0; ply < 2; ply++) {
    s.ep[ply] = block->ply_state[ply].ep_square;
    s.castle[ply][0] = block->ply_state[ply].castle_rights[0];
    s.castle[ply][1] = block->ply_state[ply].castle_rights[1];
    s.fifty[ply] = block->ply_state[ply].fifty_moves;
  }
  return s;
}

// The checks are EXPECT and not ASSERT, so one call lists every field that differs. For the arrays
// the report says only that they differ, and the text in what is needed to tell which position was
// at fault.
void ExpectSame(const Snapshot &a, const Snapshot &b, const std::string &what) {
  EXPECT_EQ(memcmp(a.board, b.board, sizeof a.board), 0) << what;
  EXPECT_EQ(memcmp(a.sides, b.sides, sizeof a.sides), 0) << what;
  EXPECT_EQ(a.rooks_queens, b.rooks_queens) << what;
  EXPECT_EQ(a.bishops_queens, b.bishops_queens) << what;
  EXPECT_EQ(a.hash_key, b.hash_key) << what;
  EXPECT_EQ(a.pawn_hash_key, b.pawn_hash_key) << what;
  EXPECT_EQ(a.material, b.material) << what;
  EXPECT_EQ(a.kings[0], b.kings[0]) << what;
  EXPECT_EQ(a.kings[1], b.kings[1]) << what;
  EXPECT_EQ(memcmp(a.census, b.census, sizeof a.census), 0) << what;
  EXPECT_EQ(a.total, b.total) << what;
  EXPECT_EQ(a.side, b.side) << what;
  for (int ply = 0; ply < 2; ply++) {
    EXPECT_EQ(a.ep[ply], b.ep[ply]) << what << " ply " << ply;
    EXPECT_EQ(a.castle[ply][0], b.castle[ply][0]) << what << " ply " << ply;
    EXPECT_EQ(a.castle[ply][1], b.castle[ply][1]) << what << " ply " << ply;
    EXPECT_EQ(a.fifty[ply], b.fifty[ply]) << what << " ply " << ply;
  }
}

Snapshot StartSnapshot() {
  SearchBlock *block = EngineBlock();
  // SetupStartPosition builds the stored position when setup_fen holds text. Emptying it first
  // gives the normal start even if an earlier test left a position there.
  setup_fen[0] = 0;
  SetupStartPosition(block);
  return Take(block);
}

// The rights of a side are two bits, 1 for short and 2 for long castling, so 3 means both are
// still held. An e.p. square of 0 means there is none.
void ExpectStartPosition(const std::string &what) {
  SearchBlock *block = EngineBlock();
  EXPECT_EQ(block->position.hash_key, start_key) << what;
  EXPECT_EQ(block->position.pawn_hash_key, start_pawn_key) << what;
  EXPECT_EQ(wtm, 1) << what;
  EXPECT_EQ(block->ply_state[0].castle_rights[white], 3) << what;
  EXPECT_EQ(block->ply_state[0].castle_rights[black], 3) << what;
  EXPECT_EQ(block->ply_state[0].ep_square, 0) << what;
  EXPECT_EQ(block->ply_state[1].ep_square, 0) << what;
}

TEST(FenSetup, StartFenEqualsTheStartPosition) {
  Snapshot start = StartSnapshot();
  // The reference is checked against the fixed key first. If the start position itself were wrong,
  // finding the FEN equal to it would prove nothing, so the test stops here.
  ASSERT_EQ(start.hash_key, start_key);
  std::string shown = SetFenShown("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(shown, "");
  ExpectSame(Take(EngineBlock()), start, "start fen");
}

TEST(FenSetup, AcceptedSpellings) {
  // Each pair describes one position; the second text spells it differently.
  struct {
    const char *a, *b;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "rnbqkbnr/pppppppp/********/8/44/8/PPPPPPPP/RNBQKBNR w KQkq"},
      // Clock and move number are not read.
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "4k3/8/8/8/8/8/8/4K2R w K - 37 80 extra"},
      // Missing squares at the end of a rank stay empty; an unknown character ends the placement.
      {"4k3/8/8/8/8/8/8/4K3 b - -", "4k/8/8/8/8/8/8/4K b"},
      {"4k3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3xQQQ w - -"},
      // Castling letters a-h and blanks add nothing; "-" fields mean none.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "r3k2r/8/8/8/8/8/8/R3K2R w KQahkq -"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b - -", "r3k2r/8/8/8/8/8/8/R3K2R b -KQ -x"},
  };
  // The second text is set up on top of the first in the same block, so agreement also shows that
  // nothing depends on what was there before. Digits on a rank add up: "44" is 4 + 4 = 8 empty
  // squares, the same as "8". Fields left out at the end count as "-".
  for (const auto &c : cases) {
    EXPECT_EQ(SetFenShown(c.a), "") << c.a;
    Snapshot a = Take(EngineBlock());
    EXPECT_EQ(SetFenShown(c.b), "") << c.b;
    ExpectSame(Take(EngineBlock()), a, c.b);
  }
}

TEST(FenSetup, ErrorsReportAndFallBack) {
  // The limits follow from promotion. Two knights and eight promoted pawns make 10, so the 8 + 3 =
  // 11 knights here are one too many; the bishop, rook and queen cases use counts above their own
  // limits. In the row with PPPPPPPP and NNBBRRQQ no single kind is over its limit, but 8 + 8 +
  // the king = 17 pieces exceeds 16, so only the total is reported.
  struct {
    const char *fen;
    // This holds just the messages that differ from case to case, in the order they are printed.
    // The loop adds the two closing lines common to all cases.
    const char *messages;
  } cases[] = {
      {"rnbqkbnrp/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "more than 8 squares on one rank\n"},
      // The last rank overflowing must not write past the board.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq -", "more than 8 squares on one rank\n"},
      {"rnbqkbnr/pppppppp/8/8/8/54/PPPPPPPP/RNBQKBNR w KQkq -", "more than 8 squares on one rank\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -", "side to move is bad\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "side to move is bad\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQz -", "castling status is bad.\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e9", "enpassant status is bad.\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq 3e", "enpassant status is bad.\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3",
       "enpassant status is bad (must be on 3rd/6th rank only.\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq a1",
       "enpassant status is bad (must be on 3rd/6th rank only.\n"},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e4",
       "enpassant status is bad (must be on 3rd/6th rank only.\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w KQkq -",
       "ERROR-- castling status does not match board position\n"},
      {"1nbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
       "ERROR-- castling status does not match board position\n"},
      // A right whose king has left home.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPKPPP/RNBQ1BNR w Kkq -",
       "ERROR-- castling status does not match board position\n"},
      {"rnbq1bnr/ppppkppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQk -",
       "ERROR-- castling status does not match board position\n"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w kq -", "illegal position, no white king\n"},
      {"rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ -", "illegal position, no black king\n"},
      {"4k3/8/8/8/8/8/8/r3K3 b - -", "ERROR side not on move is in check!\n"},
      {"4k3/8/8/8/8/8/4q3/4K3 b - -", "ERROR side not on move is in check!\n"},
      {"4k3/8/8/8/8/PPPPPPPP/P7/4K3 w - -", "illegal position, too many white pawns\n"},
      {"4k3/pppppppp/p7/8/8/8/8/4K3 w - -", "illegal position, too many black pawns\n"},
      {"P3k3/8/8/8/8/8/8/4K3 w - -", "illegal position, white pawns on first/eighth rank(s)\n"},
      {"4k3/8/8/8/8/8/8/p3K3 w - -", "illegal position, black pawns on first/eighth rank(s)\n"},
      {"4k3/8/8/8/8/NNNNNNNN/NNN5/4K3 w - -", "illegal position, too many white knights\n"},
      {"4k3/8/8/8/8/BBBBBBBB/BBB5/4K3 w - -", "illegal position, too many white bishops\n"},
      {"4k3/rrrrrrrr/rrr5/8/8/8/8/4K3 b - -", "illegal position, too many black rooks\n"},
      {"QQQQQQQQ/QQQQQQQQ/8/8/8/8/8/k3K3 w - -",
       "illegal position, too many white queens\nillegal position, too many white pieces\n"},
      {"4k3/8/8/8/PPPPPPPP/NNBBRRQQ/8/4K3 w - -", "illegal position, too many white pieces\n"},
      // One king per side.
      {"K7/8/8/8/k7/8/8/7k b - - 0 1", "illegal position, too many black kings\n"},
      {"1nbk1bnr/rpqKQ2p/p1p5/7k/1P6/4P1PN/P1PP1P1P/RNB1KB1R b KQ - 0 8",
       "illegal position, too many white kings\nillegal position, too many black kings\n"},
      // Every failing test is reported, White's before Black's.
      {"4k3/qqqqqqqq/qqq5/8/8/8/8/8 w - -",
       "illegal position, no white king\nillegal position, too many black queens\n"},
  };
  for (const auto &c : cases) {
    // The report quotes the placement word alone, so the text is cut at the first blank:
    // "4k3/8/8/8/8/8/8/r3K3 b - -" is quoted as "4k3/8/8/8/8/8/8/r3K3".
    std::string placement(c.fen, strcspn(c.fen, " "));
    std::string expected = std::string(c.messages) + "bad string = \"" + placement + "\"\n" + fallback;
    // The whole output is compared, so an additional message fails the case just as a missing one
    // does.
    EXPECT_EQ(SetFenShown(c.fen), expected) << c.fen;
    ExpectStartPosition(c.fen);
  }
}

TEST(FenSetup, SeveralFieldErrorsAreAllReported) {
  // Reading goes on after a bad field. Here "x", "KQz" and "e9" are each wrong, and one call
  // prints three messages in field order, then a single bad-string line and a single fallback
  // line.
  std::string shown = SetFenShown("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQz e9");
  EXPECT_EQ(shown, std::string("side to move is bad\ncastling status is bad.\nenpassant status is bad.\n") +
                       "bad string = \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR\"\n" + fallback);
  ExpectStartPosition("several");
}

TEST(FenSetup, EnPassantKeptOnlyWhereAMoveWouldSetIt) {
  // In all these rows a pawn that could have made the double step stands in front of the square,
  // and whatever else fails to fit makes the square vanish silently. A square with no such pawn is
  // an error instead, like e3 from the initial placement in ErrorsReportAndFallBack. Keeping it
  // also takes an enemy pawn beside the pushed one: with "3Pp3" the pawn on d5 can take on e6,
  // while the knight in "3Np3" does not count.
  struct {
    const char *fen;
    const char *kept;  // nullptr: dropped without a message
  } cases[] = {
      {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6", "e6"},
      {"4k3/8/8/4pP2/8/8/8/4K3 w - e6", "e6"},
      {"4k3/8/8/4p3/8/8/8/4K3 w - e6", nullptr},
      {"4k3/8/8/3Np3/8/8/8/4K3 w - e6", nullptr},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3", "e3"},
      {"4k3/8/8/8/4Pp2/8/8/4K3 b - e3", "e3"},
      {"4k3/8/8/8/4P3/8/8/4K3 b - e3", nullptr},
      // The rank must fit the side to move.
      {"4k3/8/8/3Pp3/8/8/8/4K3 b - e6", nullptr},
      {"4k3/8/8/8/3pP3/8/8/4K3 w - e3", nullptr},
      // No wrap from the a-file to the h-file or back.
      {"4k3/8/8/p7/7P/8/8/4K3 w - a6", nullptr},
      {"4k3/8/P7/7p/8/8/8/4K3 w - h6", nullptr},
      {"4k3/8/8/pP6/8/8/8/4K3 w - a6", "a6"},
      {"4k3/8/8/6Pp/8/8/8/4K3 w - h6", "h6"},
      // The square passed over and the pawn's origin are empty after a double step.
      {"4k3/8/4n3/3Pp3/8/8/8/4K3 w - e6", nullptr},
      {"4k3/4n3/8/3Pp3/8/8/8/4K3 w - e6", nullptr},
  };
  // The two wrap rows put the pawns on h4 and a5, and on h5 and a6. Counted rank by rank from a1
  // those squares are neighbours (31 and 32, 39 and 40), so a test by square number without a file
  // check would wrongly keep the e.p. square.
  for (const auto &c : cases) {
    EXPECT_EQ(SetFenShown(c.fen), "") << c.fen;
    SearchBlock *block = EngineBlock();
    int expected = c.kept ? Sq(c.kept) : 0;
    EXPECT_EQ(block->ply_state[0].ep_square, expected) << c.fen;
    EXPECT_EQ(block->ply_state[1].ep_square, expected) << c.fen;
    // ComputePositionKey builds the key from the board and the state at ply 0, which checks the
    // key stored by the set-up independently of it.
    EXPECT_EQ(block->position.hash_key, ComputePositionKey(block, 0)) << c.fen;
    // The key differs from the same placement without the square exactly by its e.p. key.
    u64 with_square = block->position.hash_key;
    std::string fen(c.fen);
    // The last word is replaced by "-", so "... w - e6" becomes "... w - -" and nothing else
    // changes. The key with the square was saved beforehand because this second set-up overwrites
    // it.
    std::string plain = fen.substr(0, fen.rfind(' ')) + " -";
    SetFenShown(plain);
    u64 without = EngineBlock()->position.hash_key;
    // Keys are combined by XOR, so what two positions share cancels out and only the e.p. key
    // remains. For a dropped square the two keys must be equal, which gives 0.
    EXPECT_EQ(with_square ^ without, expected ? ep_keys[expected] : 0) << c.fen;
  }
}

TEST(FenSetup, CastlingRightsAndTheirKeys) {
  // White holds only K, giving bit 1, and Black only q, giving bit 2. Unequal rights make a mix-up
  // of the sides or of the wings visible.
  SetFenShown("r3k2r/8/8/8/8/8/8/R3K2R w Kq -");
  SearchBlock *block = EngineBlock();
  EXPECT_EQ(block->ply_state[0].castle_rights[white], 1);
  EXPECT_EQ(block->ply_state[0].castle_rights[black], 2);
  EXPECT_EQ(block->ply_state[1].castle_rights[white], 1);
  EXPECT_EQ(block->ply_state[1].castle_rights[black], 2);
  u64 some = block->position.hash_key;
  SetFenShown("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  u64 all = EngineBlock()->position.hash_key;
  // Keys are present for the rights not held: White's long, Black's short.
  EXPECT_EQ(some ^ all, castle_keys[white][1] ^ castle_keys[black][0]);
}

TEST(FenSetup, SuccessResetsGameState) {
  SearchBlock *block = EngineBlock();
  // Non-zero values are planted in each of these places first. Without them the zeros expected
  // below could simply be left over from the start of the program.
  block->history_count[0] = 5;
  block->history_count[1] = 6;
  block->killer_moves[3][1] = 1234;
  block->history_keys[1][2] = 99;
  block->ply_state[1].ep_square = 20;
  kept_pv.pathl = 4;
  kept_pv.iteration_mark = 7;
  block->pv_paths[0].pathl = 3;
  block->pv_paths[0].iteration_mark = 6;
  last_mate_score = 32000;
  moves_out_of_book = 9;
  // The clock of 12 is in the text on purpose: fifty_moves must still come out as 0.
  EXPECT_EQ(SetFenShown("4k3/8/8/8/8/8/8/4K3 b - - 12 40"), "");
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(block->history_count[0], 0);
  EXPECT_EQ(block->history_count[1], 0);
  EXPECT_EQ(block->killer_moves[3][1], 0);
  EXPECT_EQ(block->history_keys[1][2], 0u);
  EXPECT_EQ(block->ply_state[0].fifty_moves, 0);
  EXPECT_EQ(block->ply_state[1].ep_square, 0);
  EXPECT_EQ(kept_pv.pathl, 0);
  EXPECT_EQ(kept_pv.iteration_mark, 0);
  EXPECT_EQ(block->pv_paths[0].pathl, 0);
  EXPECT_EQ(block->pv_paths[0].iteration_mark, 0);
  EXPECT_EQ(last_mate_score, 0);
  EXPECT_EQ(moves_out_of_book, 0);
}

TEST(FenSetup, StoredSetupLeavesSearchStateAndReportsItsText) {
  SearchBlock *block = EngineBlock();
  // The stored set-up is split at blanks and semicolons.
  snprintf(setup_fen, sizeof setup_fen, "4k3/8/8/8/8/8/8/4K2R;w;K;-");
  // Unlike SetFen, this way in must leave the kept line and the book counter alone, so both get
  // values that a reset would wipe out.
  kept_pv.pathl = 4;
  moves_out_of_book = 9;
  EXPECT_EQ(CaptureStdout([&] { SetupStartPosition(block); }), "");
  EXPECT_EQ(block->position.board[Sq("h1")], rook);
  EXPECT_EQ(block->ply_state[0].castle_rights[white], 1);
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(kept_pv.pathl, 4);
  EXPECT_EQ(moves_out_of_book, 9);

  // White claims Q without a rook on a1. The report here quotes the entire stored text, not just
  // the placement, and the fallback has to give the normal start although setup_fen still holds
  // the bad text.
  snprintf(setup_fen, sizeof setup_fen, "4k3/8/8/8/8/8/8/4K3 w Q -");
  std::string shown = CaptureStdout([&] { SetupStartPosition(block); });
  EXPECT_EQ(shown, std::string("ERROR-- castling status does not match board position\n") +
                       "bad string = \"4k3/8/8/8/8/8/8/4K3 w Q -\"\n" + fallback);
  ExpectStartPosition("stored");
  // These are globals shared with the other tests. A set-up left in setup_fen would become the
  // start position of the next caller of SetupStartPosition.
  setup_fen[0] = 0;
  kept_pv.pathl = 0;
}

TEST(FenSetup, SuccessWritesTheBoardToTheLog) {
  log_file = tmpfile();
  SetFenShown("4k3/8/8/8/8/8/8/4K3 w - -");
  FILE *expected = tmpfile();
  ShowBoardText(expected, &EngineBlock()->position);
  // Flushing and rewinding come first because the text may still be in the stream's buffer and the
  // file position is at its end after writing.
  auto read_all = [](FILE *f) {
    fflush(f);
    rewind(f);
    std::string text;
    int c;
    while ((c = fgetc(f)) != EOF) text += static_cast<char>(c);
    return text;
  };
  std::string logged = read_all(log_file);
  EXPECT_EQ(logged, read_all(expected));
  // Two empty files would also compare equal. Finding the white king proves that a board was
  // really written.
  EXPECT_NE(logged.find("-K-"), std::string::npos);
  fclose(expected);
  fclose(log_file);
  // The stream is closed, so the global must not keep pointing to it for later log output.
  log_file = nullptr;
}

// Moves by squares, as the game would play them at the root.
struct GameMove {
  // Castling is given as the king's move alone, e1 to g1. For an e.p. capture, such as e5 to d6,
  // captured is pawn although the target square is empty; 0 stands for no capture or no promotion.
  const char *from, *to;
  int piece, captured, promote;
};

// Moves are packed as the table gives them, with no check for legality, so a wrong piece or
// capture in a row would corrupt the position. The side is passed in and flipped here after each
// move.
void PlayFromStart(const std::vector<GameMove> &moves) {
  SearchBlock *block = EngineBlock();
  setup_fen[0] = 0;
  SetupStartPosition(block);
  for (const GameMove &m : moves) {
    ApplyRootMove(block, PackMove(Sq(m.from), Sq(m.to), m.piece, m.captured, m.promote), wtm);
    wtm ^= 1;
  }
}

TEST(FenSetup, SamePositionReachedByMovesHasTheSameState) {
  struct {
    std::vector<GameMove> moves;
    const char *fen;
  } cases[] = {
      {{{"e2", "e4", pawn, 0, 0}}, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
      {{{"e2", "e4", pawn, 0, 0}, {"a7", "a6", pawn, 0, 0}, {"e4", "e5", pawn, 0, 0}, {"d7", "d5", pawn, 0, 0}},
       "rnbqkbnr/1pp1pppp/p7/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3"},
      {{{"e2", "e4", pawn, 0, 0},
        {"a7", "a6", pawn, 0, 0},
        {"e4", "e5", pawn, 0, 0},
        {"d7", "d5", pawn, 0, 0},
        {"e5", "d6", pawn, pawn, 0}},
       "rnbqkbnr/1pp1pppp/p2P4/8/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3"},
      {{{"g1", "f3", knight, 0, 0},
        {"g8", "f6", knight, 0, 0},
        {"h1", "g1", rook, 0, 0},
        {"h8", "g8", rook, 0, 0},
        {"g1", "h1", rook, 0, 0},
        {"g8", "h8", rook, 0, 0},
        {"d2", "d4", pawn, 0, 0},
        {"d7", "d5", pawn, 0, 0}},
       "rnbqkb1r/ppp1pppp/5n2/3p4/3P4/5N2/PPP1PPPP/RNBQKB1R w Qq d6 0 5"},
      {{{"e2", "e4", pawn, 0, 0},
        {"e7", "e5", pawn, 0, 0},
        {"g1", "f3", knight, 0, 0},
        {"b8", "c6", knight, 0, 0},
        {"f1", "c4", bishop, 0, 0},
        {"f8", "c5", bishop, 0, 0},
        {"e1", "g1", king, 0, 0},
        {"d7", "d6", pawn, 0, 0}},
       "r1bqk1nr/ppp2ppp/2np4/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 w kq - 0 5"},
      {{{"d2", "d4", pawn, 0, 0},
        {"e7", "e5", pawn, 0, 0},
        {"d4", "e5", pawn, pawn, 0},
        {"f7", "f5", pawn, 0, 0}},
       "rnbqkbnr/pppp2pp/8/4Pp2/8/8/PPP1PPPP/RNBQKBNR w KQkq f6 0 3"},
      {{{"h2", "h4", pawn, 0, 0},
        {"g7", "g5", pawn, 0, 0},
        {"h4", "g5", pawn, pawn, 0},
        {"h7", "h5", pawn, 0, 0}},
       "rnbqkbnr/pppppp2/8/6Pp/8/8/PPPPPPP1/RNBQKBNR w KQkq h6 0 3"},
  };
  for (const auto &c : cases) {
    PlayFromStart(c.moves);
    // Each game ends with a pawn move, which leaves the fifty-move count at 0. A set-up writes 0
    // as well, whatever clock the FEN names, so the counts can be compared too. Move numbers are
    // not part of a snapshot.
    Snapshot played = Take(EngineBlock());
    EXPECT_EQ(SetFenShown(c.fen), "") << c.fen;
    ExpectSame(Take(EngineBlock()), played, c.fen);
  }
}

}  // namespace
