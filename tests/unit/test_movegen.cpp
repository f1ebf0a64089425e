// Generators (emission order, promotions, castling, evasions, checking
// moves), the attack and pin tests, stored-move verification, legality,
// mate/stalemate and the draw claims.
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <string>
#include <vector>
#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "tests/unit/perft_support.h"
#include "tests/unit/test_support.h"

namespace {

// The result doubles as the colour index: 1 for a "w" field matches white and 0 matches black, so
// `side ^ 1` is the opponent. Only the second FEN field is read, which lets FENs without move
// counters through.
int SideOf(const std::string &fen) { return SplitWords(fen)[1] == "w" ? 1 : 0; }

// Block 0 set to the position, ply 1 a copy of ply 0 as after every set-up.
SearchBlock *Position(const std::string &fen) {
  // The position lives in shared state, not in a fresh object. A second call in the same test
  // replaces what the earlier pointer showed, so a test has to finish with one position before it
  // sets up the next.
  SearchBlock *block = SetFen(fen);
  // Castling rights and the other per-ply data are read from the ply passed to a generator. Most
  // tests pass 1, so without this copy they would work on whatever the previous position left
  // there.
  block->ply_state[1] = block->ply_state[0];
  block->move_ends[0] = block->move_buffer;
  return block;
}

// Signature shared by the four generators under test: block, ply, side to generate for, and the
// place to write. The return value is one past the last move written, so an unchanged pointer
// means no moves.
typedef PackedMove *(*Generator)(SearchBlock *, int, int, PackedMove *);

// Runs a generator into a stack array and copies the result out. The generator is not told the
// array's size, so the 320 entries have to cover the longest list a test position can produce.
std::vector<PackedMove> Generate(Generator generator, SearchBlock *block, int ply, int side) {
  PackedMove list[320];
  PackedMove *end = generator(block, ply, side, list);
  return std::vector<PackedMove>(list, end);
}

// Captures come first and quiet moves second, and nothing is filtered for leaving the king in
// check. The legal-list test compares against this exact order, so swapping the two halves would
// make it fail.
std::vector<PackedMove> PseudoLegal(SearchBlock *block, int ply, int side) {
  std::vector<PackedMove> moves = Generate(ListCaptureMoves, block, ply, side);
  std::vector<PackedMove> quiet = Generate(ListQuietMoves, block, ply, side);
  moves.insert(moves.end(), quiet.begin(), quiet.end());
  return moves;
}

// Joins the moves in list order, so comparing two texts also compares the order. An empty list
// gives an empty string. Coordinates do not show the captured kind, which is why that field has a
// test of its own.
std::string Texts(const std::vector<PackedMove> &moves) {
  std::string text;
  for (PackedMove m : moves) {
    if (!text.empty()) text += ' ';
    text += MoveCoordinates(m);
  }
  return text;
}

// The generated move with that coordinate text (0 when there is none).
PackedMove FindMove(SearchBlock *block, int ply, int side, const std::string &text) {
  // The text includes the promotion letter, as in "a7a8q", so the four promotions on one square
  // stay distinct. Both the capture and the quiet list are searched, because queen promotions are
  // only in the first.
  for (PackedMove m : PseudoLegal(block, ply, side))
    if (MoveCoordinates(m) == text) return m;
  return 0;
}

// Plays a move of the game on block 0 and returns the side now to move.
int PlayRoot(SearchBlock *block, int side, const std::string &text) {
  // The search uses ply 0, the record that a root move updates. Ply 1 keeps its old contents, so a
  // test that goes on to work at ply 1 copies ply 0 into it again first.
  const PackedMove move = FindMove(block, 0, side, text);
  EXPECT_NE(move, 0) << text;
  ApplyRootMove(block, move, side);
  return side ^ 1;
}

// ---------------------------------------------------------------------------
// Emission order.

TEST(Generators, QuietOrderFromTheStartPosition) {
  // With a1 as square 0, White is listed from the highest square down, both for origins and for a
  // piece's targets: g1 before b1, and h3 (23) before f3 (21). Pawn double steps precede single
  // steps.
  SearchBlock *block = Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(Texts(Generate(ListQuietMoves, block, 1, white)),
            "g1h3 g1f3 b1c3 b1a3 h2h4 g2g4 f2f4 e2e4 d2d4 c2c4 b2b4 a2a4 "
            "h2h3 g2g3 f2f3 e2e3 d2d3 c2c3 b2b3 a2a3");
  // Black runs the other way, from the lowest square up: b8 before g8, a6 (40) before c6 (42). The
  // side argument picks the colour, so the same White-to-move position serves for both lists.
  EXPECT_EQ(Texts(Generate(ListQuietMoves, block, 1, black)),
            "b8a6 b8c6 g8f6 g8h6 a7a5 b7b5 c7c5 d7d5 e7e5 f7f5 g7g5 h7h5 "
            "a7a6 b7b6 c7c6 d7d6 e7e6 f7f6 g7g6 h7h6");
  EXPECT_TRUE(Generate(ListCaptureMoves, block, 1, white).empty());
}

// The second position is the first with ranks mirrored and colours swapped, but the expected order
// is not a plain mirror. White starts with the h1 rook, the higher square, while Black starts with
// a8, the lower. Pawns come last: queening pushes, then captures toward the a-file, including en
// passant, then captures toward the h-file.
TEST(Generators, CaptureOrderForEachColour) {
  SearchBlock *block = Position("r1n1k3/1P6/8/3pP2q/8/3b4/1N3n2/R2QK2R w KQ d6 0 1");
  EXPECT_EQ(Texts(Generate(ListCaptureMoves, block, 1, white)),
            "b2d3 h1h5 a1a8 d1h5 d1d3 e1f2 b7b8q b7a8q e5d6 b7c8q");
  block = Position("r2qk2r/1n3N2/3B4/8/3Pp2Q/8/1p6/R1N1K3 b kq d3 0 1");
  EXPECT_EQ(Texts(Generate(ListCaptureMoves, block, 1, black)),
            "b7d6 a8a1 h8h4 d8h4 d8d6 e8f7 b2b1q b2a1q e4d3 b2c1q");
}

TEST(Generators, CapturedKindIsReadFromTheBoard) {
  SearchBlock *block = Position("r1n1k3/1P6/8/3pP2q/8/3b4/1N3n2/R2QK2R w KQ d6 0 1");
  for (PackedMove m : Generate(ListCaptureMoves, block, 1, white)) {
    // Board codes are signed and Black's are negative, so negating one gives the kind. The en
    // passant target d6 is empty on the board while the victim stands on d5, hence the special
    // case. The push b7b8q finds code 0 and must carry no captured kind.
    const int code = block->position.board[MoveTo(m)];
    const int expected = MoveTo(m) == Sq("d6") ? pawn : (code < 0 ? -code : 0);
    EXPECT_EQ(MoveCaptured(m), expected) << MoveCoordinates(m);
  }
}

// Castling leads the list, then rooks, king, double steps and finally single steps with the
// under-promotions mixed in. Single steps go by descending target, so b8 (57) comes before g3
// (22). The queen promotion is missing because it counts as a capture move.
TEST(Generators, QuietOrderWithCastlingAndPromotions) {
  SearchBlock *block = Position("4k3/1P6/8/8/8/8/6P1/R3K2R w KQ - 0 1");
  EXPECT_EQ(Texts(Generate(ListQuietMoves, block, 1, white)),
            "e1g1 e1c1 h1h8 h1h7 h1h6 h1h5 h1h4 h1h3 h1h2 h1g1 h1f1 a1a8 a1a7 a1a6 a1a5 a1a4 a1a3 a1a2 "
            "a1d1 a1c1 a1b1 e1f2 e1e2 e1d2 e1f1 e1d1 g2g4 b7b8r b7b8b b7b8n g2g3");
}

// Both lists together must hold every promotion exactly once. The pushing promotion a7a8q is
// grouped with the captures although it takes nothing, and the last check keeps it from turning up
// in the quiet list as well.
TEST(Generators, PromotionsAreSplitBetweenCapturesAndQuietMoves) {
  SearchBlock *block = Position("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(Texts(Generate(ListCaptureMoves, block, 1, white)), "a7a8q a7b8q");
  const std::string quiet = Texts(Generate(ListQuietMoves, block, 1, white));
  EXPECT_NE(quiet.find("a7a8r a7a8b a7a8n"), std::string::npos) << quiet;
  EXPECT_NE(quiet.find("a7b8r a7b8b a7b8n"), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("a7a8q"), std::string::npos);
}

// The rook on h8 checks along the eighth rank, so a reply must take it, block on the rank or move
// the king off it; b8 is therefore absent. Unlike the capture and quiet lists, this single list
// holds all four promotions of a pawn together, queen first.
TEST(Generators, EvasionOrderAndFourPromotions) {
  SearchBlock *block = Position("K6r/3P1NP1/8/8/8/8/7k/8 w - - 0 1");
  EXPECT_EQ(Texts(Generate(ListEvasionMoves, block, 1, white)),
            "a8b7 a8a7 f7h8 f7d8 g7g8q g7g8r g7g8b g7g8n d7d8q d7d8r d7d8b d7d8n g7h8q g7h8r g7h8b g7h8n");
}

// Direct checks come first, from b5c7 to f6f7. Then come the other moves of two blockers: the b5
// knight uncovers the a4 bishop, and the e4 bishop uncovers the e1 rook. A move such as b5c7,
// which checks both ways, is listed only once.
TEST(Generators, CheckingMoveOrder) {
  SearchBlock *block = Position("4k3/8/5P2/1N6/B3B3/7B/8/4R2K w - - 0 1");
  EXPECT_EQ(Texts(Generate(ListCheckingMoves, block, 1, white)),
            "b5c7 b5d6 e4g6 e4c6 h3d7 f6f7 b5a7 b5d4 b5c3 b5a3 "
            "e4a8 e4h7 e4b7 e4f5 e4d5 e4f3 e4d3 e4g2 e4c2 e4b1");
}

// ---------------------------------------------------------------------------
// Castling.

struct CastleCase {
  const char *fen;
  bool short_castle, long_castle;
};

TEST(Generators, CastlingNeedsEmptyAndUnattackedSquares) {
  const CastleCase cases[] = {
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", true, true},
      {"4k3/8/8/8/8/8/8/R3K2R w K - 0 1", true, false},
      {"4k3/8/8/8/8/8/8/R3K2R w - - 0 1", false, false},
      {"4k3/8/8/8/8/8/8/RN2K1NR w KQ - 0 1", false, false},  // b1 and g1 occupied
      {"4k3/8/8/8/8/8/8/R3KB1R w KQ - 0 1", false, true},
      {"4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", true, false},    // b1 blocks the long castling
      {"4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1", false, true},   // f1 attacked
      {"4k3/8/8/8/8/8/6r1/R3K2R w KQ - 0 1", false, true},   // g1 attacked
      {"4k3/8/8/8/8/8/2r5/R3K2R w KQ - 0 1", true, false},   // c1 attacked
      {"4k3/8/8/8/8/8/3r4/R3K2R w KQ - 0 1", true, false},   // d1 attacked
      {"4k3/8/8/8/8/8/1r6/R3K2R w KQ - 0 1", true, true},    // only b1 attacked: allowed
      {"4k3/8/8/8/8/8/4r3/R3K2R w KQ - 0 1", false, false},  // in check
      {"r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", true, true},
      {"r3k2r/8/8/8/8/8/8/4KR2 b kq - 0 1", false, true},
      {"r3k2r/8/8/8/8/8/8/3RK3 b kq - 0 1", true, false},
  };
  for (const CastleCase &c : cases) {
    SearchBlock *block = Position(c.fen);
    const int side = SideOf(c.fen);
    const std::vector<PackedMove> quiet = Generate(ListQuietMoves, block, 1, side);
    // e1 is square 4 and e8 is 60. Castling is packed as a king move of two squares, so White's
    // short castling is 4 to 6 and the long one 4 to 2. The rook's part does not appear in the
    // move.
    const int home = side ? 4 : 60;
    const PackedMove short_move = PackMove(home, home + 2, king, 0, 0);
    const PackedMove long_move = PackMove(home, home - 2, king, 0, 0);
    // Counting, instead of merely searching, also catches a castling move that is listed twice.
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), short_move), c.short_castle ? 1 : 0) << c.fen;
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), long_move), c.long_castle ? 1 : 0) << c.fen;
    // A stored move does not come from the generator, so the verifier has to apply the same
    // conditions on rights, empty squares and attacks. A difference would let castling through on
    // one path and refuse it on the other.
    EXPECT_EQ(VerifyStoredMove(block, 1, side, short_move), c.short_castle ? 1 : 0) << c.fen;
    EXPECT_EQ(VerifyStoredMove(block, 1, side, long_move), c.long_castle ? 1 : 0) << c.fen;
    // Castling has to head the quiet list, the short one first when both are possible. The
    // condition also keeps `front()` away from positions where no castling is expected.
    if (c.short_castle || c.long_castle) {
      EXPECT_EQ(quiet.front(), c.short_castle ? short_move : long_move);
    }
  }
}

TEST(Generators, CastlingNeedsTheKingAndRookAtHome) {
  // Rights left over from a position the set-up would refuse.
  SearchBlock *block = Position("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
  block->ply_state[1].castle_rights[white] = 3;
  // This changes the board array only. The bitboards are a separate record of the same men and
  // have to be rebuilt before generating, or they would still show a rook on h1.
  block->position.board[Sq("h1")] = 0;
  RebuildBitboards(block);
  // Set again after the rebuild so that the generator certainly sees the full rights, whatever the
  // rebuild did with them. The refusal of 4 to 6 below then has to come from the missing rook and
  // not from a missing right.
  block->ply_state[1].castle_rights[white] = 3;
  const std::vector<PackedMove> quiet = Generate(ListQuietMoves, block, 1, white);
  EXPECT_EQ(std::count(quiet.begin(), quiet.end(), PackMove(4, 6, king, 0, 0)), 0);
  EXPECT_EQ(std::count(quiet.begin(), quiet.end(), PackMove(4, 2, king, 0, 0)), 1);
  EXPECT_EQ(VerifyStoredMove(block, 1, white, PackMove(4, 6, king, 0, 0)), 0);
}

// ---------------------------------------------------------------------------
// Evasions.

TEST(Evasions, DoubleCheckLeavesOnlyKingMoves) {
  // Rook e8 and bishop b4 both check the king on e1.
  SearchBlock *block = Position("4r1k1/8/8/8/1b6/8/5Q2/4K3 w - - 0 1");
  // The queen on f2 could block the file on e2, but that would leave the bishop's check standing,
  // so no queen move may appear.
  const std::vector<PackedMove> evasions = Generate(ListEvasionMoves, block, 1, white);
  for (PackedMove m : evasions) EXPECT_EQ(MovePiece(m), king) << MoveCoordinates(m);
  std::vector<PackedMove> legal = LegalMoves(block, 1, white);
  // The two generators order their moves differently, so both lists are sorted by packed value
  // before comparing. They stay vectors instead of sets, so a duplicate would still show up as a
  // difference.
  std::vector<PackedMove> sorted = evasions;
  std::sort(sorted.begin(), sorted.end());
  std::sort(legal.begin(), legal.end());
  EXPECT_EQ(sorted, legal);
}

TEST(Evasions, KingDoesNotRetreatAlongTheCheckingLine) {
  SearchBlock *block = Position("4r1k1/8/8/8/8/8/8/4K3 w - - 0 1");
  // e2 lies on the rook's file: attacked, and so never listed.
  EXPECT_EQ(Texts(Generate(ListEvasionMoves, block, 1, white)), "e1f2 e1d2 e1f1 e1d1");
  // The bishop on a1 checks b2; c3 is not attacked while the king still
  // stands on b2, but it lies on the checking line.
  block = Position("7k/8/8/8/8/8/1K6/b7 w - - 0 1");
  const std::vector<PackedMove> moves = Generate(ListEvasionMoves, block, 1, white);
  EXPECT_EQ(std::count(moves.begin(), moves.end(), PackMove(Sq("b2"), Sq("c3"), king, 0, 0)), 0);
  // Taking the unprotected checker is a king move along the same line, and it must survive the
  // rule that removes c3. The move has to carry the bishop as its captured kind.
  EXPECT_EQ(std::count(moves.begin(), moves.end(), PackMove(Sq("b2"), Sq("a1"), king, bishop, 0)), 1);
}

TEST(Evasions, EnPassantCapturesTheCheckingPawn) {
  // d7-d5 gave check to the king on e4; exd6 removes the checker.
  SearchBlock *block = Position("4k3/8/8/3pP3/4K3/8/8/8 w - d6 0 1");
  // The capture lands on d6 while the checker stands on d5. A generator that accepted only moves
  // to the checker's square or to squares between it and the king would miss this reply.
  const std::vector<PackedMove> moves = Generate(ListEvasionMoves, block, 1, white);
  EXPECT_EQ(std::count(moves.begin(), moves.end(), PackMove(Sq("e5"), Sq("d6"), pawn, pawn, 0)), 1)
      << Texts(moves);
  // A knight check is answered only by taking the knight or moving the king.
  block = Position("4k3/8/8/8/8/3n4/2P1P3/4K2R w - - 0 1");
  for (PackedMove m : Generate(ListEvasionMoves, block, 1, white))
    EXPECT_TRUE(MovePiece(m) == king || MoveTo(m) == Sq("d3")) << MoveCoordinates(m);
}

TEST(Evasions, PinnedMenDoNotInterpose) {
  // The bishop on b4 checks; the knight that could block on c3 is pinned
  // by the rook on e8.
  SearchBlock *block = Position("4r1k1/8/8/8/1b6/8/4N3/4K3 w - - 0 1");
  // Nc3 would stop the bishop's check but open the e-file to the rook. The evasion list must leave
  // the knight out itself, since the tests above and below expect it to equal the legal moves.
  for (PackedMove m : Generate(ListEvasionMoves, block, 1, white)) EXPECT_NE(MovePiece(m), knight);
}

// ---------------------------------------------------------------------------
// Checking moves: every emitted move is a quiet pseudo-legal move; the direct
// checks and the discovered checks of the listed blockers are all there; any
// other emitted move is a rank or file blocker's move.

void CheckCheckingMoves(SearchBlock *block, int ply, int side) {
  // Compares the generator with brute force: each quiet move is played, the check is measured on
  // the resulting board, and the move is taken back. Whatever `ListCheckingMoves` promises to find
  // must be in its list, and extra moves are accepted only from rank or file blockers. The
  // position is the same on return as on entry.
  const BoardState &pos = block->position;
  const int enemy_king = pos.king_square[side ^ 1];
  const u64 occupied = Occupied(block);
  const std::vector<PackedMove> emitted = Generate(ListCheckingMoves, block, ply, side);
  const std::set<PackedMove> emitted_set(emitted.begin(), emitted.end());
  // A move that gives both a direct and a discovered check could easily be emitted twice, and the
  // set would hide that. The size comparison brings it to light.
  ASSERT_EQ(emitted_set.size(), emitted.size()) << DescribePosition(block, ply, side);
  // Here quiet means that nothing is captured, so a pushing queen promotion belongs in the set
  // although it comes from the capture list. En passant stays out because it carries a captured
  // pawn.
  std::set<PackedMove> quiet;
  for (PackedMove m : PseudoLegal(block, ply, side))
    if (!MoveCaptured(m)) quiet.insert(m);
  // Taken before any move is played. It holds the squares the enemy king sees along its rank and
  // file, including the first man in each direction, which is how the blockers are recognised
  // further down.
  const u64 straight = RookAttacks(enemy_king, occupied);
  for (PackedMove m : emitted)
    ASSERT_TRUE(quiet.count(m)) << MoveCoordinates(m) << " " << DescribePosition(block, ply, side);
  for (PackedMove m : quiet) {
    const int from = MoveFrom(m), to = MoveTo(m), kind = MovePiece(m), promote = MovePromote(m);
    ApplyMove(block, ply, m, side);
    // This refers to the live position and is not a copy. Everything needed from the board after
    // the move has to be computed before `RetractMove`, since afterwards the same name shows the
    // old position.
    const BoardState &after = block->position;
    const u64 occ_after = Occupied(block);
    const bool check = TestSquareAttacked(block, enemy_king, side);
    // The man that stands on the target square decides the direct check. A pawn promoted to a
    // knight is tested with knight attacks, and a king falls to the default and gives none.
    const int final_kind = promote ? promote : kind;
    u64 direct = 0;
    switch (final_kind) {
      case pawn: direct = pawn_attacks[side][to]; break;
      case knight: direct = knight_attacks[to]; break;
      case bishop: direct = BishopAttacks(to, occ_after); break;
      case rook: direct = RookAttacks(to, occ_after); break;
      case queen: direct = QueenAttacks(to, occ_after); break;
      default: break;
    }
    const bool gives_direct = (direct & set_mask[enemy_king]) != 0;
    // Removes the moved man from its own side's men. Otherwise a rook that moves to the king's
    // file would be found by looking back from the king and counted as a discovered check too.
    const u64 own = after.side_boards[side][0] & clear_mask[to];
    const bool discovered_diagonal = (BishopAttacks(enemy_king, occ_after) & after.bishops_queens & own) != 0;
    const bool discovered_straight = (RookAttacks(enemy_king, occ_after) & after.rooks_queens & own) != 0;
    RetractMove(block, ply, m, side);
    // Double steps are left out on purpose of what must be found: e2e4 differs by 16 and so does
    // not count as a single push, even if it gives check.
    const bool single_push = kind == pawn && (to - from == 8 || from - to == 8);
    bool expected = false;
    if (check) {
      // The range test covers knight, bishop, rook and queen, and depends on the kind values lying
      // between those two ends. Promotions are not required here.
      if (gives_direct && !promote && kind >= knight && kind <= queen) expected = true;
      if (gives_direct && single_push && !promote) expected = true;
      // Bishops and queens are not listed as diagonal blockers because one standing there would
      // already be attacking the king itself. The three promotion tests still let a queen
      // promotion through, since only under-promotions are excluded.
      if (discovered_diagonal && (kind == knight || kind == rook || (single_push && promote != knight &&
                                                                       promote != bishop && promote != rook)))
        expected = true;
      // A pawn pushed along the king's file keeps that file closed, so a pawn can uncover a rook
      // or queen only by leaving the king's own rank.
      if (discovered_straight &&
          (kind == knight || kind == bishop ||
           (single_push && Rank(from) == Rank(enemy_king) && promote != knight && promote != bishop && promote != rook)))
        expected = true;
      // King moves, castling included, are not expected even when they do give check. If one were
      // emitted it would fail below, because a king does not count as a straight blocker.
      if (kind == king) expected = false;
    }
    if (expected) {
      EXPECT_TRUE(emitted_set.count(m)) << "missing check " << MoveCoordinates(m) << " "
                                        << DescribePosition(block, ply, side);
    }
    // The rank and file blockers all move once any of them uncovers a rook
    // or queen, whether or not their own line opens.
    const bool straight_blocker =
        (kind == knight || kind == bishop || (kind == pawn && Rank(from) == Rank(enemy_king))) &&
        (straight & set_mask[from]);
    if (emitted_set.count(m) && !expected) {
      EXPECT_TRUE(straight_blocker) << "unexpected " << MoveCoordinates(m) << " " << DescribePosition(block, ply, side);
    }
  }
}

// Positions from seeded random games, each handed to the check.
template <typename Check>
void ForRandomPositions(const char *fen, int games, int plies, u64 seed, Check check) {
  // Plays the games on ply 0 and lets the check work on ply 1. A check must take back whatever it
  // plays, since the game continues from the same block. The generator state depends only on the
  // seed and the game number, so a failing position comes up again on every run.
  for (int game = 0; game < games; game++) {
    SearchBlock *block = Position(fen);
    int side = SideOf(fen);
    u64 state = seed + 7919u * game;
    for (int ply = 0; ply < plies; ply++) {
      // A root move updates ply 0 only, so the copy is renewed before each check.
      block->ply_state[1] = block->ply_state[0];
      // Runs before the test for the end of the game, so mate and stalemate positions, where the
      // legal list is empty, are checked as well.
      check(block, side);
      std::vector<PackedMove> legal = LegalMoves(block, 0, side);
      // Leaving on an empty list also protects the remainder below from dividing by zero.
      if (legal.empty() || block->ply_state[0].fifty_moves > 99) break;
      ApplyRootMove(block, legal[NextTestRandom(&state) % legal.size()], side);
      side ^= 1;
    }
  }
}

// Shared starting points for the random games. The last one has Black to move, and the second
// omits the move counters.
const char *const playout_starts[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "4k3/8/5P2/1N6/B3B3/7B/8/4R2K w - - 0 1",
    "2r1k2r/1b1n1ppp/p3p3/1pBpP3/3N1P2/P1N1B3/1PP3PP/2RQ1RK1 b k - 0 1",
};

TEST(CheckingMoves, SoundAndCompleteOnRandomGames) {
  // Each start gets its own seed, 12345 to 12349. With five starts, 20 games and 80 plies, at most
  // 8000 positions are examined.
  u64 seed = 12345;
  for (const char *fen : playout_starts)
    ForRandomPositions(fen, 20, 80, seed++, [](SearchBlock *block, int side) { CheckCheckingMoves(block, 1, side); });
}

TEST(Evasions, EqualTheLegalMovesOnRandomGames) {
  u64 seed = 777;
  int checks = 0;
  for (const char *fen : playout_starts)
    ForRandomPositions(fen, 20, 100, seed++, [&checks](SearchBlock *block, int side) {
      // The evasion generator is compared only where the king is in check, the situation it is
      // written for.
      if (!KingInCheck(block, side)) return;
      checks++;
      std::vector<PackedMove> evasions = Generate(ListEvasionMoves, block, 1, side);
      std::vector<PackedMove> legal = LegalMoves(block, 1, side);
      std::sort(evasions.begin(), evasions.end());
      std::sort(legal.begin(), legal.end());
      EXPECT_EQ(evasions, legal) << DescribePosition(block, 1, side);
    });
  // Without this the test could pass having compared nothing, should the random games happen to
  // contain no checks.
  EXPECT_GT(checks, 20);
}

// ---------------------------------------------------------------------------
// Attack and pin tests.

TEST(Attacks, SquareAttackedByEachKind) {
  // The last argument is the attacking side, not the owner of the square. What stands on the
  // square does not matter: a1 holds a white rook and still counts as attacked by Black's knight.
  SearchBlock *block = Position("4k3/8/8/3p2p1/8/1n6/8/R3K2B w - - 0 1");
  EXPECT_TRUE(TestSquareAttacked(block, Sq("c4"), black));   // pawn d5
  EXPECT_TRUE(TestSquareAttacked(block, Sq("h4"), black));   // pawn g5
  EXPECT_FALSE(TestSquareAttacked(block, Sq("g4"), black));  // pawns do not attack ahead
  EXPECT_TRUE(TestSquareAttacked(block, Sq("d4"), black));   // knight b3
  EXPECT_TRUE(TestSquareAttacked(block, Sq("a1"), black));   // knight b3
  EXPECT_TRUE(TestSquareAttacked(block, Sq("a8"), white));   // rook a1
  EXPECT_TRUE(TestSquareAttacked(block, Sq("d5"), white));   // bishop h1 through e4, f3, g2
  // The ray from h1 stops at the first man it meets. That man's square, d5, is attacked, and c6
  // beyond it is not.
  EXPECT_FALSE(TestSquareAttacked(block, Sq("c6"), white));  // behind the d5 pawn
  EXPECT_TRUE(TestSquareAttacked(block, Sq("f2"), white));   // king
  EXPECT_TRUE(TestSquareAttacked(block, Sq("d7"), black));   // king e8
  EXPECT_FALSE(TestSquareAttacked(block, no_square, white));
}

// `pinned` is the expected result for the man on `square`. In these cases the man and the king
// both belong to the side to move in the FEN.
struct PinCase {
  const char *fen;
  const char *square;
  int pinned;
};

TEST(Attacks, PinToKing) {
  const PinCase cases[] = {
      {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2", 1},    // file
      {"4k3/4b3/8/8/8/8/4N3/4K3 w - - 0 1", "e2", 0},    // a bishop does not pin on a file
      {"4k3/4r3/8/8/4P3/8/4N3/4K3 w - - 0 1", "e2", 0},  // a second man between
      {"4k3/8/8/b7/8/8/3N4/4K3 w - - 0 1", "d2", 1},     // anti-diagonal
      {"4k3/8/8/q7/8/8/3N4/4K3 w - - 0 1", "d2", 1},
      {"4k3/8/8/r7/8/8/3N4/4K3 w - - 0 1", "d2", 0},     // a rook does not pin on a diagonal
      {"4k3/8/8/8/5b2/8/3N4/4K3 w - - 0 1", "d2", 0},    // bishop on the knight's other diagonal
      {"4k3/4n3/8/8/8/8/8/4R1K1 b - - 0 1", "e7", 1},    // below the king: negative direction
      {"7k/8/8/r2BK3/8/8/8/8 w - - 0 1", "d5", 1},       // rank, negative direction
      {"7k/8/8/3BK2r/8/8/8/8 w - - 0 1", "d5", 0},       // the rook stands behind the king
      {"4k3/8/8/8/8/8/8/N3K3 w - - 0 1", "a1", 0},       // on the king's rank, nothing beyond
      {"4k3/8/8/8/8/1N6/8/4K3 w - - 0 1", "b3", 0},      // no common line with the king
      {"4k3/8/8/8/8/5N2/8/3K3b w - - 0 1", "f3", 0},     // bishop h1 on the knight's other diagonal
  };
  for (const PinCase &c : cases) {
    SearchBlock *block = Position(c.fen);
    // A pin needs three things at once: the man shares a line with its own king, nothing stands
    // between them, and the first man beyond is an enemy slider of the right type. Each case with
    // 0 breaks one of these.
    EXPECT_EQ(TestPinToKing(block, SideOf(c.fen), Sq(c.square)), c.pinned) << c.fen;
  }
}

// ---------------------------------------------------------------------------
// Stored moves.

struct StoredCase {
  // The fields are packed into a move exactly as given, even when they contradict the board. `why`
  // appears in the failure message.
  const char *fen;
  const char *from, *to;
  int piece, captured, promote;
  int expected;
  const char *why;
};

// A stored move may not belong to the position at hand, so every part of it is compared with the
// board: colour and kind on the origin, kind on the target, path, rights and promotion.
TEST(StoredMoves, AcceptExactlyPlayableMoves) {
  const char *ep = "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3";
  const char *open = "4k3/8/8/8/n7/8/4P2P/R1B1K2R w K - 0 1";
  const char *promo = "1n2k3/P7/8/8/8/4P3/8/4K3 w - - 0 1";
  const char *dark = "4k3/4p3/8/8/8/8/8/4K3 b - - 0 1";
  // Plain square arithmetic is not enough for pawns. h2 is 15 and a4 is 24, a difference of 9 just
  // like a real capture toward the h-file, yet the move wraps round the edge of the board and must
  // be refused.
  const StoredCase cases[] = {
      {ep, "d2", "d4", pawn, 0, 0, 1, "double step"},
      {ep, "d2", "d3", pawn, 0, 0, 1, "single step"},
      {ep, "e5", "f6", pawn, pawn, 0, 1, "en passant"},
      {ep, "e5", "f6", pawn, 0, 0, 0, "capture without a captured kind"},
      {ep, "e5", "d6", pawn, pawn, 0, 0, "en passant onto the wrong square"},
      {ep, "e5", "e4", pawn, 0, 0, 0, "pawn backwards"},
      {ep, "e5", "d5", pawn, pawn, 0, 0, "pawn sideways"},
      {ep, "d2", "d4", pawn, pawn, 0, 0, "push claiming a capture"},
      {ep, "d2", "d4", pawn, 0, queen, 0, "promotion field on a push"},
      {ep, "a2", "a5", pawn, 0, 0, 0, "pawn three squares"},
      {ep, "g1", "f3", knight, 0, 0, 1, "knight"},
      {ep, "g1", "g3", knight, 0, 0, 0, "knight of the wrong shape"},
      {ep, "g1", "f3", bishop, 0, 0, 0, "kind does not match the board"},
      {ep, "c7", "c6", pawn, 0, 0, 0, "man of the other side"},
      {ep, "e4", "e5", pawn, 0, 0, 0, "empty origin"},
      {ep, "d1", "h5", queen, 0, 0, 1, "queen on a diagonal"},
      {ep, "d1", "h5", queen, pawn, 0, 0, "captured kind on an empty square"},
      {ep, "e1", "e2", king, 0, 0, 1, "king step"},
      {ep, "e1", "e3", king, 0, 0, 0, "king of the wrong shape"},
      {ep, "f1", "e2", bishop, 0, 0, 1, "bishop"},
      {ep, "d1", "d2", queen, pawn, 0, 0, "own man on the destination"},
      {open, "h2", "a4", pawn, knight, 0, 0, "capture wrapping across the edge"},
      {open, "h2", "h4", pawn, 0, 0, 1, "double step"},
      {open, "c1", "h6", bishop, 0, 0, 1, "long diagonal"},
      {open, "c1", "c3", bishop, 0, 0, 0, "bishop along a file"},
      {open, "a1", "b2", rook, 0, 0, 0, "rook along a diagonal"},
      {open, "a1", "a4", rook, knight, 0, 1, "rook capture"},
      {open, "a1", "a4", rook, bishop, 0, 0, "wrong captured kind"},
      {open, "a1", "a5", rook, 0, 0, 0, "rook through a man"},
      {open, "a1", "c2", rook, 0, 0, 0, "off every line"},
      {open, "e1", "g1", king, 0, 0, 1, "castling"},
      {open, "e1", "c1", king, 0, 0, 0, "castling without the right"},
      {open, "e1", "g1", king, 0, queen, 0, "castling with a promotion field"},
      {promo, "a7", "a8", pawn, 0, queen, 1, "promotion"},
      {promo, "a7", "a8", pawn, 0, knight, 1, "under-promotion"},
      {promo, "a7", "a8", pawn, 0, 0, 0, "missing promotion"},
      {promo, "a7", "a8", pawn, 0, pawn, 0, "promotion to pawn"},
      {promo, "a7", "a8", pawn, 0, king, 0, "promotion to king"},
      {promo, "a7", "b8", pawn, knight, rook, 1, "capture promotion"},
      {promo, "e3", "e5", pawn, 0, 0, 0, "double step from the third rank"},
      {promo, "e1", "e8", king, king, 0, 0, "capturing a king"},
      {dark, "e7", "e5", pawn, 0, 0, 1, "black double step"},
      {dark, "e7", "e8", pawn, 0, 0, 0, "black pawn backwards"},
      {dark, "e8", "d7", king, 0, 0, 1, "black king"},
  };
  for (const StoredCase &c : cases) {
    SearchBlock *block = Position(c.fen);
    const PackedMove move = PackMove(Sq(c.from), Sq(c.to), c.piece, c.captured, c.promote);
    EXPECT_EQ(VerifyStoredMove(block, 1, SideOf(c.fen), move), c.expected) << c.why << ": " << c.fen;
  }
  SearchBlock *block = Position(ep);
  EXPECT_EQ(VerifyStoredMove(block, 1, white, 0), 0);
  // 11 to 27 is the d2d4 accepted in the table above. With bit 21 set as well it must be refused,
  // so matching from, to and kinds does not suffice.
  EXPECT_EQ(VerifyStoredMove(block, 1, white, PackMove(11, 27, pawn, 0, 0) | (1 << 21)), 0);
  // A white move asked for Black.
  EXPECT_EQ(VerifyStoredMove(block, 1, black, PackMove(11, 27, pawn, 0, 0)), 0);
}

// ---------------------------------------------------------------------------
// Legality and game end.

TEST(Legality, ConfirmMoveLegal) {
  SearchBlock *block = Position("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1");
  // The knight's move is found among the pseudo-legal moves and turned down only because it opens
  // the e-file to the rook on e7.
  EXPECT_EQ(ConfirmMoveLegal(block, 1, white, FindMove(block, 1, white, "e2c3")), 0);  // pinned
  EXPECT_EQ(ConfirmMoveLegal(block, 1, white, FindMove(block, 1, white, "e1d1")), 1);
  // Packed by hand because the generators do not list a move onto an own man, so `FindMove` would
  // return 0 here.
  EXPECT_EQ(ConfirmMoveLegal(block, 1, white, PackMove(4, 12, king, 0, 0)), 0);         // own knight there
  EXPECT_EQ(ConfirmMoveLegal(block, 1, white, 0), 0);
  block = Position("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
  EXPECT_EQ(ConfirmMoveLegal(block, 1, white, FindMove(block, 1, white, "e1d2")), 1);
  // While the king stands on e1 it shields f1 from the rook on a1. The square proves attacked only
  // once the king has left, so legality has to be judged on the position after the move.
  EXPECT_EQ(ConfirmMoveLegal(block, 1, white, FindMove(block, 1, white, "e1f1")), 0);  // still on the rank
}

// The legal list appends after what the caller holds, keeps generation
// order, and agrees with the one-move legality test; the early exit hands
// out the first legal move only.
TEST(Legality, LegalListOnRandomGames) {
  u64 seed = 4242;
  for (const char *fen : playout_starts)
    ForRandomPositions(fen, 6, 80, seed++, [](SearchBlock *block, int side) {
      std::vector<PackedMove> expected;
      // Builds the reference list one move at a time. The pseudo-legal order is used even when the
      // side is in check, so `ListLegalMoves` must keep that order there too.
      for (PackedMove m : PseudoLegal(block, 1, side))
        if (ConfirmMoveLegal(block, 1, side, m)) expected.push_back(m);
      // Slot 0 holds a marker standing for a move the caller already has, and the list starts
      // behind it. That leaves 256 entries for the legal moves.
      PackedMove list[257];
      list[0] = 12345;
      PackedMove *end = ListLegalMoves(block, 1, side, list + 1);
      EXPECT_EQ(list[0], 12345);
      EXPECT_EQ(Texts(std::vector<PackedMove>(list + 1, end)), Texts(expected));
      PackedMove first = 0;
      // There is room for just one move here, so a call that failed to stop after the first would
      // write past the variable. With no legal move the pointer comes back unchanged and `first`
      // stays 0.
      const long listed = ListLegalMoves(block, 1, side, &first, 1) - &first;
      EXPECT_EQ(listed, expected.empty() ? 0 : 1);
      EXPECT_EQ(first, expected.empty() ? 0 : expected[0]);
    });
}

// `expected` is 0 when a legal move exists, 1 for stalemate and 2 for checkmate.
struct MateCase {
  const char *fen;
  int expected;
};

TEST(Legality, ClassifyMateState) {
  const MateCase cases[] = {
      {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", 2},
      {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", 1},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 1},
      {"6rk/5Npp/8/8/8/8/8/6K1 b - - 0 1", 2},
      {"4k3/8/8/8/8/8/3PPP2/r3K3 w - - 0 1", 2},   // back rank
      {"4k3/8/8/8/8/1N6/3PPP2/r3K3 w - - 0 1", 0},  // the knight blocks or takes
      {"8/8/8/8/8/4k3/4p3/4K3 w - - 0 1", 1},
  };
  for (const MateCase &c : cases) {
    // Called for its effect on the shared state alone. `ClassifyMateState` takes no arguments and
    // reads the position and the side to move, `wtm`, from there.
    Position(c.fen);
    EXPECT_EQ(wtm, SideOf(c.fen));
    EXPECT_EQ(ClassifyMateState(), c.expected) << c.fen;
  }
}

// ---------------------------------------------------------------------------
// Draw claims and repetitions.

TEST(DrawClaims, ThirdOccurrenceOfTheKnightShuffle) {
  // The set-up position counts as the first occurrence, so the second comes after four moves and
  // the third after eight. Knight moves leave castling rights alone, which lets the position
  // return exactly.
  SearchBlock *block = Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  const char *shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  int side = white;
  for (int move = 0; move < 10; move++) {
    side = PlayRoot(block, side, shuffle[move % 4]);
    // The start position returns after moves 4 and 8, the position after
    // Nf3 after moves 5 and 9: only the third occurrence claims.
    const int expected = move + 1 >= 8 ? 1 : 0;
    EXPECT_EQ(TestDrawClaim(block, 0, side), expected) << "after move " << move + 1;
  }
}

TEST(DrawClaims, FiftyMoveRule) {
  // The set-up starts the counter afresh, so it is set by hand.
  SearchBlock *block = Position("4k3/8/8/8/8/8/4P3/R3K3 w - - 0 80");
  // From 98, the rook move brings the counter to 99 and there is no claim yet. The king move
  // brings it to 100, and the answer 2 tells this claim from a repetition, which is 1.
  block->ply_state[0].fifty_moves = 98;
  int side = PlayRoot(block, white, "a1a2");
  EXPECT_EQ(block->ply_state[0].fifty_moves, 99);
  EXPECT_EQ(TestDrawClaim(block, 0, side), 0);
  side = PlayRoot(block, side, "e8d8");
  EXPECT_EQ(TestDrawClaim(block, 0, side), 2);
  block = Position("4k3/8/8/8/8/8/4P3/R3K3 w - - 0 80");
  // One more quiet move would allow the claim, but a pawn move restarts the count. It also leaves
  // both sides' key lists empty, as no earlier position can come back after it.
  block->ply_state[0].fifty_moves = 99;
  side = PlayRoot(block, white, "e2e4");
  EXPECT_EQ(TestDrawClaim(block, 0, side), 0);
  EXPECT_EQ(block->history_count[0] + block->history_count[1], 0);
}

TEST(DrawClaims, RepetitionAfterACandidateMove) {
  SearchBlock *block = Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  int side = PlayRoot(block, white, "g1f3");
  side = PlayRoot(block, side, "g8f6");
  side = PlayRoot(block, side, "f3g1");
  ASSERT_EQ(side, black);
  block->ply_state[1] = block->ply_state[0];
  // Ng8 would bring back the start position with White to move.
  PackedMove back = FindMove(block, 1, black, "f6g8");
  // Playing at ply 1 fills the record for ply 2, so the repetition test looks at ply 2. It is
  // given the side that has just moved.
  ApplyMove(block, 1, back, black);
  // One earlier occurrence is enough here: the start position has appeared only once before.
  // `TestDrawClaim` waits for the third.
  EXPECT_EQ(DetectRepeatedPosition(block, 2, black), 1);
  RetractMove(block, 1, back, black);
  PackedMove other = FindMove(block, 1, black, "b8c6");
  ApplyMove(block, 1, other, black);
  EXPECT_EQ(DetectRepeatedPosition(block, 2, black), 0);
  // The position is new, so the answer 1 can only come from the move counter. This function does
  // not tell the two reasons apart as `TestDrawClaim` does.
  block->ply_state[2].fifty_moves = 100;
  EXPECT_EQ(DetectRepeatedPosition(block, 2, black), 1);
  RetractMove(block, 1, other, black);
}

TEST(DrawClaims, LongGamesStayInsideTheHistory) {
  // Without castling rights the rook and king moves lose nothing, so the same four positions keep
  // returning and no move clears the key lists. They grow until the limit has to be enforced.
  SearchBlock *block = Position("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  const char *cycle[] = {"a1a2", "e8d8", "a2a1", "d8e8"};
  int side = white;
  for (int move = 0; move < 600; move++) {
    side = PlayRoot(block, side, cycle[move % 4]);
    ASSERT_LE(block->history_count[0], history_key_limit);
    ASSERT_LE(block->history_count[1], history_key_limit);
  }
  // The newest entries are kept: the current position was seen before.
  EXPECT_GT(block->history_count[side], 50);
  // A side's list holds the positions in which it was to move, without the current one. The last
  // entry is thus two plies old and the one before it four plies old, a full cycle back, which is
  // the same position.
  EXPECT_EQ(block->history_keys[side][block->history_count[side] - 2], block->position.hash_key);
  // A search from here still has room for its whole path.
  EXPECT_LE(block->history_count[side] + 34, history_key_limit);

  // A full list inside a search drops its oldest keys and writes nothing beyond the array.
  for (int i = 0; i < history_key_limit; i++) block->history_keys[white][i] = 1000 + i;
  block->history_count[white] = history_key_limit;
  block->ply_state[1] = block->ply_state[0];
  const u64 key = block->position.hash_key;
  // 600 is a multiple of four, so White is to move with the rook back on a1 and a1a3 is available.
  const PackedMove move = FindMove(block, 1, white, "a1a3");
  ASSERT_NE(move, 0);
  ApplyMove(block, 1, move, white);
  // The key of the position before the move must be last, with the newest filler right behind it.
  // This shows that room was made at the old end.
  EXPECT_EQ(block->history_keys[white][block->history_count[white] - 1], key);
  EXPECT_EQ(block->history_keys[white][block->history_count[white] - 2], 1000u + history_key_limit - 1);
  RetractMove(block, 1, move, white);
  // Taking the move back removes only the key it added. The dropped oldest keys need not return,
  // but the newest filler must be last again.
  EXPECT_EQ(block->history_keys[white][block->history_count[white] - 1], 1000u + history_key_limit - 1);
}

}  // namespace
