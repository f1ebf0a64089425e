// Making and retracting moves: move-path counts against published figures,
// the edge cases of the incremental update, and a self-audit of making,
// retracting, generating and verifying moves at every node of those trees.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <vector>
#include "core/bitboard.h"
#include "core/startup.h"
#include "core/zobrist.h"
#include "tests/unit/perft_support.h"
#include "tests/unit/test_support.h"

namespace {

// Move making is tested in three ways. Path counts from PerftFromRoot are compared with known
// totals, for the listed positions and their colour-mirrored twins. An Auditor then walks
// shallower trees of the same positions and at each node compares the incremental state with a
// rebuild, and the generators, the two move checkers and make/retract with one another. Last come
// single moves with special bookkeeping: en passant, rook captures on corners, castling, promotion
// and root history.
struct PerftCase {
  const char *fen;
  std::vector<u64> counts;  // depth 1, 2, ...
};

const PerftCase perft_cases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {20, 400, 8902, 197281, 4865609}},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", {48, 2039, 97862, 4085603}},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", {14, 191, 2812, 43238, 674624, 11030083}},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467, 422333, 15833292}},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379, 2103487}},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", {46, 2079, 89890, 3894594}},
    // The same position without the bishop on g4 and with the a-pawn at home;
    // these counts come from the chess.js rules oracle (no published figures).
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P3/2NP1N2/PPP1QPPP/R4RK1 w - - 0 10", {45, 1765, 75352, 2834258}},
};

// The second FEN field decides: 1 for white, 0 for black.
int SideToMove(const std::string &fen) { return SplitWords(fen)[1] == "w" ? 1 : 0; }

// The position is set up once for all depths, so each count also relies on the one before having
// restored the board. Going up from depth 1 shows the shallowest depth at which a fault appears.
void CheckCounts(const std::string &fen, const std::vector<u64> &counts) {
  SearchBlock *block = SetFen(fen);
  const int side = SideToMove(fen);
  for (size_t depth = 1; depth <= counts.size(); depth++)
    EXPECT_EQ(PerftFromRoot(block, static_cast<int>(depth), side), counts[depth - 1]) << fen << " depth " << depth;
}

TEST(Perft, PublishedCounts) {
  for (const PerftCase &c : perft_cases) CheckCounts(c.fen, c.counts);
}

// Swapping colours cannot change the number of move paths, so the same figures must come out. This
// exposes faults tied to one side, such as a wrong pawn direction or castling square.
TEST(Perft, ColourMirroredCounts) {
  for (const PerftCase &c : perft_cases) CheckCounts(MirrorFen(c.fen), c.counts);
}

TEST(Perft, MirrorTextIsAnInvolution) {
  for (const PerftCase &c : perft_cases) {
    const std::string twice = MirrorFen(MirrorFen(c.fen));
    // Compared as words, so differences in spacing do not count. The mirrored tests depend on this
    // conversion being exact.
    EXPECT_EQ(SplitWords(twice), SplitWords(c.fen));
  }
}

// ---------------------------------------------------------------------------
// Self-audit over the trees.

std::string DiffBoardState(const BoardState &a, const BoardState &b) {
  // Comparing field by field lets a failure name the first field that differs; an empty string
  // means equal.
  for (int s = 0; s < 2; s++)
    for (int k = 0; k < 7; k++)
      if (a.side_boards[s][k] != b.side_boards[s][k])
        return "side_boards[" + std::to_string(s) + "][" + std::to_string(k) + "]";
  if (a.rooks_queens != b.rooks_queens) return "rooks_queens";
  if (a.bishops_queens != b.bishops_queens) return "bishops_queens";
  if (a.hash_key != b.hash_key) return "hash_key";
  if (a.pawn_hash_key != b.pawn_hash_key) return "pawn_hash_key";
  if (a.material_evaluation != b.material_evaluation) return "material_evaluation";
  for (int s = 0; s < 2; s++)
    if (a.king_square[s] != b.king_square[s]) return "king_square";
  for (int sq = 0; sq < 64; sq++)
    if (a.board[sq] != b.board[sq]) return "board[" + std::to_string(sq) + "]";
  for (int s = 0; s < 2; s++)
    for (int k = 0; k < 7; k++)
      if (a.piece_census[s][k] != b.piece_census[s][k])
        return "piece_census[" + std::to_string(s) + "][" + std::to_string(k) + "]";
  if (a.TotalAllPieces != b.TotalAllPieces) return "TotalAllPieces";
  return "";
}

// One block is allocated on the first call and kept for the whole run. Plain operator new does not
// promise 128-byte alignment, hence the aligned form. Users must overwrite position and
// ply_state[0] first, since the contents of the last use remain.
SearchBlock *ScratchBlock() {
  static SearchBlock *scratch = nullptr;
  if (!scratch) {
    void *memory = ::operator new(sizeof(SearchBlock), std::align_val_t(128));
    memset(memory, 0, sizeof(SearchBlock));
    scratch = new (memory) SearchBlock;
  }
  return scratch;
}

// Set block before calling Visit; the Auditor does not own it. The walk starts at ply 1 and
// indexes pool by ply, so it must stay below ply 70.
struct Auditor {
  SearchBlock *block;
  int failures = 0;
  u64 nodes = 0;
  // A fixed start makes each walk repeat the same probes, so a failure can be reproduced. It must
  // not be zero, because the shifts and XORs in Next would then yield zero forever.
  u64 rng = 0x9E3779B97F4A7C15ull;
  // Recently generated moves per ply: the siblings' and cousins' lists.
  std::vector<PackedMove> pool[70];

  u64 Next() {
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return rng;
  }

  // Prints the first ten failures but counts them all; Visit stops descending once the count
  // passes ten.
  bool Fail(const std::string &what, int ply, int side) {
    if (failures++ < 10) ADD_FAILURE() << what << " at " << DescribePosition(block, ply, side) << " ply " << ply;
    return false;
  }

  // The incremental state equals a rebuild from the board and this ply's state.
  void CheckConsistent(int ply, int side) {
    SearchBlock *scratch = ScratchBlock();
    // Only the board and this ply's state are copied, the latter to ply 0, so the scratch block
    // looks like a root position.
    scratch->position = block->position;
    scratch->ply_state[0] = block->ply_state[ply];
    // Castling inside the search leaves a negative value such as -3, while a root holds 0 when the
    // rights are gone. The copy is brought to the root form before it is audited.
    for (int s = 0; s < 2; s++)
      if (scratch->ply_state[0].castle_rights[s] < 0) scratch->ply_state[0].castle_rights[s] = 0;
    AuditPosition(scratch, ply, 0, "perft audit");
    // Recomputes the derived fields from the copied board, so a difference points at the
    // incremental update in ApplyMove or RetractMove.
    RebuildBitboards(scratch);
    const std::string diff = DiffBoardState(scratch->position, block->position);
    if (!diff.empty()) Fail("incremental " + diff + " differs from a rebuild", ply, side);
    // Uses the block itself and the real ply, so negative castling rights go into this comparison
    // unchanged.
    if (ComputePositionKey(block, ply) != block->position.hash_key) Fail("hash_key differs from the recomputed key", ply, side);
  }

  // VerifyStoredMove must accept exactly the moves generated at this node, legal or not. It is fed
  // moves from neighbouring nodes, altered copies of real moves and random values.
  void CheckVerifier(int ply, int side, const std::set<PackedMove> &pseudo) {
    std::vector<PackedMove> candidates;
    // pool[ply] holds moves of nodes visited earlier at this ply, because Visit adds the current
    // node's moves only after this check. Nothing is stored for ply 0.
    for (int p = ply - 1; p <= ply; p++)
      if (p >= 1) candidates.insert(candidates.end(), pool[p].begin(), pool[p].end());
    // Near misses: real moves with one field changed.
    for (PackedMove m : pseudo) {
      candidates.push_back(m);
      // Flips one bit of the captured piece (bits 15 to 17) or the promotion piece (18 to 20).
      candidates.push_back(m ^ static_cast<PackedMove>(1 << (15 + Next() % 6)));
      // Flips one bit of the from or to square: from square 12 (e2), bit 0 leads to 13 (f2). The
      // result may happen to be a real move, so the expected answer is always looked up in pseudo.
      candidates.push_back(m ^ static_cast<PackedMove>(1 << (Next() % 12)));
    }
    // The mask keeps 21 bits, the full width of the packed fields.
    for (int i = 0; i < 8; i++) candidates.push_back(static_cast<PackedMove>(Next() & 0x1FFFFF));
    for (PackedMove m : candidates) {
      const int expected = m != 0 && pseudo.count(m);
      if (VerifyStoredMove(block, ply, side, m) != expected)
        Fail("VerifyStoredMove(" + MoveCoordinates(m) + " = " + std::to_string(m) + ") should be " +
                 std::to_string(expected),
             ply, side);
    }
  }

  // Audits one node, then plays each legal move and recurses. The board must be at this position
  // with its state in ply_state[ply], and move_ends[ply - 1] must point to free room in the move
  // buffer. On return the position is as it was on entry.
  void Visit(int ply, int depth, int side) {
    nodes++;
    PackedMove *start = block->move_ends[ply - 1];
    PackedMove *end = ListCaptureMoves(block, ply, side, start);
    end = ListQuietMoves(block, ply, side, end);
    // The child takes this end as the start of its own list, so lists lie one after another and a
    // child does not overwrite its parent's moves.
    block->move_ends[ply] = end;
    const std::vector<PackedMove> moves(start, end);
    const std::set<PackedMove> pseudo(moves.begin(), moves.end());
    // The set drops duplicates, so a smaller size means a move was generated twice.
    if (pseudo.size() != moves.size()) Fail("a move is generated twice", ply, side);

    CheckConsistent(ply, side);
    CheckVerifier(ply, side, pseudo);

    // Legal moves, with make/retract restoring everything.
    const BoardState before = block->position;
    // Saved because ApplyMove may write only the state of the next ply; all siblings start from
    // this one.
    const PlyState state_before = block->ply_state[ply];
    const int history_before[2] = {block->history_count[0], block->history_count[1]};
    std::vector<PackedMove> legal;
    for (PackedMove m : moves) {
      ApplyMove(block, ply, m, side);
      // Asked about the side that has just moved: the generators also yield moves that leave the
      // king in check, and those are sorted out here.
      if (!KingInCheck(block, side)) legal.push_back(m);
      RetractMove(block, ply, m, side);
      // Compared after each retraction, so the message names the move at fault and not a later
      // one.
      const std::string diff = DiffBoardState(before, block->position);
      if (!diff.empty()) Fail("retracting " + MoveCoordinates(m) + " leaves " + diff + " changed", ply, side);
      if (block->history_count[0] != history_before[0] || block->history_count[1] != history_before[1])
        Fail("retracting " + MoveCoordinates(m) + " leaves history_count changed", ply, side);
      if (memcmp(&state_before, &block->ply_state[ply], sizeof(PlyState)))
        Fail("making " + MoveCoordinates(m) + " changed its own ply state", ply, side);
    }
    const std::set<PackedMove> legal_set(legal.begin(), legal.end());

    if (KingInCheck(block, side)) {
      PackedMove evasions[256];
      PackedMove *evasions_end = ListEvasionMoves(block, ply, side, evasions);
      std::vector<PackedMove> sorted(evasions, evasions_end);
      std::sort(sorted.begin(), sorted.end());
      // The set iterates in ascending order, so the sorted evasions can be compared directly.
      // Since sorting keeps repeats, a move listed twice fails too.
      if (sorted != std::vector<PackedMove>(legal_set.begin(), legal_set.end()))
        Fail("evasions (" + std::to_string(sorted.size()) + ") differ from the legal moves (" +
                 std::to_string(legal_set.size()) + ")",
             ply, side);
    }

    // ConfirmMoveLegal faces a stricter test than VerifyStoredMove: the answer must match the
    // legal moves, not merely the generated ones. Probes are this node's moves, up to four from
    // each of two pools, and 0 for no move. Leaf nodes skip this step.
    if (depth > 0) {
      std::vector<PackedMove> probes(moves);
      for (int p = ply - 1; p <= ply; p++)
        if (p >= 1 && !pool[p].empty())
          for (int i = 0; i < 4; i++) probes.push_back(pool[p][Next() % pool[p].size()]);
      probes.push_back(0);
      for (PackedMove m : probes) {
        const int expected = m != 0 && legal_set.count(m);
        if (ConfirmMoveLegal(block, ply, side, m) != expected)
          Fail("ConfirmMoveLegal(" + MoveCoordinates(m) + ") should be " + std::to_string(expected), ply, side);
      }
    }

    // Filled only after the checks above, so they meet moves from other nodes and not just their
    // own.
    std::vector<PackedMove> &recent = pool[ply];
    for (PackedMove m : moves) {
      if (std::find(recent.begin(), recent.end(), m) != recent.end()) continue;
      // Dropping the 50 oldest at 300 keeps the linear search above short and the pool fresh.
      if (recent.size() >= 300) recent.erase(recent.begin(), recent.begin() + 50);
      recent.push_back(m);
    }

    if (depth == 0 || failures > 10) return;
    // Each child works on the same block; RetractMove must restore it before the next sibling is
    // played.
    for (PackedMove m : legal) {
      ApplyMove(block, ply, m, side);
      Visit(ply + 1, depth - 1, side ^ 1);
      RetractMove(block, ply, m, side);
    }
  }
};

// Visit starts at ply 1, so the root state is copied there and move_ends[0] is set to the start of
// the move buffer, where the first list goes.
void AuditTree(const std::string &fen, int depth) {
  SearchBlock *block = SetFen(fen);
  const int side = SideToMove(fen);
  block->ply_state[1] = block->ply_state[0];
  block->move_ends[0] = block->move_buffer;
  Auditor auditor;
  auditor.block = block;
  auditor.Visit(1, depth, side);
  EXPECT_EQ(auditor.failures, 0) << fen;
  // Guards against a walk that ends at the root and would pass with almost nothing checked.
  EXPECT_GT(auditor.nodes, 1u);
}

// One or two plies short of the counted depth keeps the audit quick under
// the sanitizers.
const int audit_depths[] = {3, 3, 4, 3, 2, 2, 2};

TEST(PerftAudit, EveryNodeIsConsistent) {
  // Depths are paired with positions by index, so a new entry in perft_cases needs its own depth
  // in audit_depths.
  for (size_t i = 0; i < std::size(perft_cases); i++) AuditTree(perft_cases[i].fen, audit_depths[i]);
}

TEST(PerftAudit, EveryNodeIsConsistentMirrored) {
  for (size_t i = 0; i < std::size(perft_cases); i++) AuditTree(MirrorFen(perft_cases[i].fen), audit_depths[i]);
}

// ---------------------------------------------------------------------------
// Edge cases of the incremental update.

SearchBlock *Prepared(const std::string &fen) {
  // The root state is copied to plies 1 to 5, so a test can make a move at any of these without
  // playing the earlier ones, as the castling test does at ply 3.
  SearchBlock *block = SetFen(fen);
  for (int p = 1; p < 6; p++) block->ply_state[p] = block->ply_state[0];
  block->move_ends[0] = block->move_buffer;
  return block;
}

// Takes the move from the real generators, so its piece, capture and promotion fields are those
// the engine would use. The ply matters, because castling rights and the en passant square are
// read from its state. If the text is not found, the test is marked failed and 0 is returned.
PackedMove Generated(SearchBlock *block, int ply, int side, const std::string &text) {
  PackedMove list[320];
  PackedMove *end = ListCaptureMoves(block, ply, side, list);
  end = ListQuietMoves(block, ply, side, end);
  for (PackedMove *m = list; m < end; m++)
    if (MoveCoordinates(*m) == text) return *m;
  ADD_FAILURE() << "no move " << text;
  return 0;
}

TEST(MakeMove, EnPassantSquareOnlyWhenACaptureIsPossible) {
  SearchBlock *block = Prepared("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  PackedMove move = Generated(block, 1, white, "e2e4");
  ApplyMove(block, 1, move, white);
  // No black pawn can capture on e3, so no square is recorded. Otherwise the key would differ from
  // that of the same position reached another way, and repetitions would be missed.
  EXPECT_EQ(block->ply_state[2].ep_square, 0);
  EXPECT_EQ(block->position.hash_key, ComputePositionKey(block, 2));
  RetractMove(block, 1, move, white);

  block = Prepared("rnbqkbnr/ppp1pppp/8/8/3p4/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  move = Generated(block, 1, white, "e2e4");
  ApplyMove(block, 1, move, white);
  EXPECT_EQ(block->ply_state[2].ep_square, Sq("e3"));
  EXPECT_EQ(block->position.hash_key, ComputePositionKey(block, 2));
  // Ply 3 borrows a copy of the state without the en passant square. The two keys must then differ
  // by exactly ep_keys for e3; making the capture below replaces this copy.
  block->ply_state[3] = block->ply_state[2];
  block->ply_state[3].ep_square = 0;
  EXPECT_EQ(block->position.hash_key ^ ep_keys[Sq("e3")], ComputePositionKey(block, 3));
  // The capture itself, made and retracted.
  const BoardState before = block->position;
  const PackedMove capture = Generated(block, 2, black, "d4e3");
  EXPECT_EQ(MoveCaptured(capture), pawn);
  ApplyMove(block, 2, capture, black);
  // The captured pawn disappears from e4, not from the target square e3 where the black pawn
  // lands.
  EXPECT_EQ(block->position.board[Sq("e4")], 0);
  EXPECT_EQ(block->position.board[Sq("e3")], -pawn);
  EXPECT_EQ(block->position.hash_key, ComputePositionKey(block, 3));
  EXPECT_EQ(block->position.pawn_hash_key, ComputePawnKey(block));
  RetractMove(block, 2, capture, black);
  EXPECT_EQ(DiffBoardState(before, block->position), "");
  RetractMove(block, 1, move, white);
}

// Rights are 1 for short, 2 for long and 3 for both. A capture on h8 or h1 removes the short right
// and leaves 2; one on a8 or a1 leaves 1.
TEST(MakeMove, CapturingARookOnItsCornerRemovesTheRight) {
  struct Case {
    const char *fen, *move;
    int victim_side, rights_after;
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/B3K3 w kq - 0 1", "a1h8", black, 2},
      {"r3k2r/8/8/8/8/8/8/4K2B w kq - 0 1", "h1a8", black, 1},
      {"4k2b/8/8/8/8/8/8/R3K2R b KQ - 0 1", "h8a1", white, 1},
      {"b3k3/8/8/8/8/8/8/R3K2R b KQ - 0 1", "a8h1", white, 2},
      {"r3k2r/8/8/8/8/8/8/B3K3 w q - 0 1", "a1h8", black, 2},  // the short right was gone already
  };
  for (const Case &c : cases) {
    SearchBlock *block = Prepared(c.fen);
    const int side = c.victim_side ^ 1;
    const PackedMove move = Generated(block, 1, side, c.move);
    EXPECT_EQ(MoveCaptured(move), rook);
    const int rights_before = block->ply_state[1].castle_rights[c.victim_side];
    ApplyMove(block, 1, move, side);
    EXPECT_EQ(block->ply_state[2].castle_rights[c.victim_side], c.rights_after) << c.fen;
    EXPECT_EQ(block->position.hash_key, ComputePositionKey(block, 2)) << c.fen;
    // Works out the key by hand from the one saved before the move: bishop off its square, bishop
    // on the corner, rook off the corner.
    u64 expected = block->saved_hash_keys[1] ^ piece_keys[side][bishop][MoveFrom(move)] ^
                   piece_keys[side][bishop][MoveTo(move)] ^ piece_keys[c.victim_side][rook][MoveTo(move)];
    // The castling key belongs in the result only when a right was really lost. In the last case
    // the rights are 2 before and after, so XORing it in would spoil the key. Index 0 is the short
    // right, index 1 the long one.
    if (rights_before != c.rights_after) expected ^= castle_keys[c.victim_side][c.rights_after == 2 ? 0 : 1];
    EXPECT_EQ(block->position.hash_key, expected) << c.fen;
    RetractMove(block, 1, move, side);
  }
}

TEST(MakeMove, CastlingInsideTheSearchAndAtTheRoot) {
  SearchBlock *block = Prepared("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  const BoardState before = block->position;
  const PackedMove move = Generated(block, 3, white, "e1g1");
  ApplyMove(block, 3, move, white);
  // Inside the search, castling is marked by a negative value, so code testing for rights must ask
  // for a positive number and not merely a nonzero one.
  EXPECT_EQ(block->ply_state[4].castle_rights[white], -3);
  EXPECT_EQ(block->position.board[Sq("f1")], rook);
  EXPECT_EQ(block->position.board[Sq("h1")], 0);
  EXPECT_EQ(block->position.king_square[white], Sq("g1"));
  EXPECT_EQ(block->position.hash_key, ComputePositionKey(block, 4));
  RetractMove(block, 3, move, white);
  EXPECT_EQ(DiffBoardState(before, block->position), "");

  const PackedMove long_castle = Generated(block, 0, white, "e1c1");
  ApplyRootMove(block, long_castle, white);
  // At the root the same event leaves plain 0, and the other side keeps both rights.
  EXPECT_EQ(block->ply_state[0].castle_rights[white], 0);
  EXPECT_EQ(block->ply_state[0].castle_rights[black], 3);
  EXPECT_EQ(block->position.board[Sq("d1")], rook);
  EXPECT_EQ(block->position.hash_key, ComputePositionKey(block, 0));
}

// The captures mix pieces that share slider sets. When the rook takes the queen on d8, that square
// must stay in rooks_queens but leave bishops_queens; when bishop takes bishop, the square stays
// in its set although its owner changes.
TEST(MakeMove, PromotionWithCaptureAndSliderSets) {
  struct Case {
    const char *fen, *move;
  };
  const Case cases[] = {
      {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8q"},
      {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8n"},
      {"3qk3/8/8/8/8/8/8/3RK3 w - - 0 1", "d1d8"},     // rook takes queen
      {"4k3/8/8/8/8/8/1b6/B3K3 w - - 0 1", "a1b2"},    // bishop takes bishop
      {"4k3/8/8/8/8/8/1q6/Q3K3 w - - 0 1", "a1b2"},    // queen takes queen
      {"4k3/8/8/8/8/8/p7/1R2K3 b - - 0 1", "a2b1q"},   // black promotes on a rook
  };
  for (const Case &c : cases) {
    SearchBlock *block = Prepared(c.fen);
    const int side = SplitWords(c.fen)[1] == "w" ? 1 : 0;
    const BoardState before = block->position;
    const PackedMove move = Generated(block, 1, side, c.move);
    ApplyMove(block, 1, move, side);
    SearchBlock *scratch = ScratchBlock();
    scratch->position = block->position;
    // The state after the move at ply 1 is held at ply 2.
    scratch->ply_state[0] = block->ply_state[2];
    RebuildBitboards(scratch);
    EXPECT_EQ(DiffBoardState(scratch->position, block->position), "") << c.fen << " " << c.move;
    // After a promotion the board must hold the new piece, not the pawn that moved; black pieces
    // carry a minus sign.
    const int mover = MovePromote(move) ? MovePromote(move) : MovePiece(move);
    EXPECT_EQ(block->position.board[MoveTo(move)], side ? mover : -mover);
    RetractMove(block, 1, move, side);
    EXPECT_EQ(DiffBoardState(before, block->position), "") << c.fen << " " << c.move;
  }
}

// A pawn move or a capture cannot be undone by later moves, so no earlier position can recur and
// both histories start again from zero.
TEST(MakeMove, RootPawnMoveOrCaptureEmptiesTheHistory) {
  SearchBlock *block = Prepared("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  ApplyRootMove(block, Generated(block, 0, white, "g1f3"), white);
  ApplyRootMove(block, Generated(block, 0, black, "b8c6"), black);
  // Two quiet knight moves: one history entry for each side and two half-moves on the fifty-move
  // counter.
  EXPECT_EQ(block->history_count[white], 1);
  EXPECT_EQ(block->history_count[black], 1);
  EXPECT_EQ(block->ply_state[0].fifty_moves, 2);
  ApplyRootMove(block, Generated(block, 0, white, "e2e4"), white);
  EXPECT_EQ(block->history_count[white], 0);
  EXPECT_EQ(block->history_count[black], 0);
  ApplyRootMove(block, Generated(block, 0, black, "c6d4"), black);
  // White takes the knight that has just reached d4. This time a capture, not a pawn move, has to
  // clear the counters.
  ApplyRootMove(block, Generated(block, 0, white, "f3d4"), white);
  EXPECT_EQ(block->history_count[white] + block->history_count[black], 0);
  EXPECT_EQ(block->ply_state[0].fifty_moves, 0);
}

}  // namespace
