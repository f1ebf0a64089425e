// Exchange evaluation: the classic cases, and a slow reference that replays
// the captures on a copy of the board with ray walks.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "core/bitboard.h"
#include "core/exchange.h"
#include "core/movegen.h"
#include "tests/unit/perft_support.h"
#include "tests/unit/test_support.h"

namespace {

// The expected value is the net gain for the side that moves, with a pawn worth 100. The last
// field is printed when a case fails.
struct ExchangeCase {
  const char *fen;
  const char *from, *to;
  int expected;
  const char *why;
};

TEST(Exchange, ClassicCases) {
  // The first case wins 300 for the knight and loses the pawn to e6, so 300 - 100 = 200. A king
  // that takes a guarded pawn scores 100 - 9900 = -9800.
  const ExchangeCase cases[] = {
      {"4k3/8/4p3/3n4/4P3/8/8/4K3 w - - 0 1", "e4", "d5", 200, "pawn takes a knight a pawn defends"},
      {"4k3/8/4p3/3p4/8/8/3Q4/4K3 w - - 0 1", "d2", "d5", -800, "queen takes a pawn a pawn defends"},
      {"3rk3/3r4/8/3p4/8/8/3R4/3RK3 w - - 0 1", "d2", "d5", -400, "the rook behind the rook recaptures"},
      {"4k3/8/8/4p3/8/8/6N1/4K3 w - - 0 1", "g2", "f4", -300, "knight onto a square a pawn guards"},
      {"4k3/8/8/3r4/4P3/8/8/4K3 w - - 0 1", "e4", "d5", 500, "nothing recaptures"},
      {"4k3/8/5n2/3r4/4P3/8/8/4K3 w - - 0 1", "e4", "d5", 400, "the pawn is lost for the rook"},
      {"4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", "d1", "d5", 100, "undefended pawn"},
      {"4k3/8/4p3/3p4/8/8/3R4/3QK3 w - - 0 1", "d2", "d5", -300, "the queen behind wins the pawn back"},
      {"4k3/2b5/8/4p3/5P2/6B1/8/4K3 w - - 0 1", "f4", "e5", 100, "bishop x-rays through the pawn on both sides"},
      {"4k3/8/8/3p4/4K3/8/8/8 w - - 0 1", "e4", "d5", 100, "king takes an undefended pawn"},
      {"4k3/4r3/8/3p4/4K3/8/8/8 w - - 0 1", "e4", "d5", 100, "the rook e7 does not guard d5"},
      {"4k3/8/2p5/3p4/4K3/8/8/8 w - - 0 1", "e4", "d5", -9800, "king takes a guarded pawn"},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4", "e3", 0, "en passant: the destination is empty"},
  };
  for (const ExchangeCase &c : cases) {
    SearchBlock *block = SetFen(c.fen);
    // The second word of the FEN gives the turn; side 1 is white, whose men have positive codes.
    const int side = SplitWords(c.fen)[1] == "w" ? 1 : 0;
    EXPECT_EQ(ComputeExchangeGain(block, Sq(c.from), Sq(c.to), side), c.expected) << c.why;
  }
}

TEST(Exchange, ChangesNothing) {
  SearchBlock *block = SetFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
  const BoardState before = block->position;
  PackedMove list[256];
  PackedMove *end = ListCaptureMoves(block, 0, white, list);
  for (PackedMove *m = list; m < end; m++) ComputeExchangeGain(block, MoveFrom(*m), MoveTo(*m), white);
  // The results above are thrown away: a byte comparison shows whether any call left the position
  // altered.
  EXPECT_EQ(memcmp(&before, &block->position, sizeof before), 0);
}

// ---------------------------------------------------------------------------
// The reference: rescans the attackers of the square on the board after each
// capture. A king that has captured keeps blocking the lines through its old
// square (the fast routine uncovers no x-ray behind a king); positions where
// that matters are left out, so only the walk itself is compared.

const int man_value[7] = {0, 100, 300, 300, 500, 900, 9900};

// Value of whatever stands on the destination before the first move. An empty square gives 0,
// which covers quiet moves and en passant. A king with a negative code counts 10000 here, but 9900
// when it is taken later in the sequence.
int FirstValue(int code) {
  if (code == -king) return 10000;
  return man_value[code < 0 ? -code : code];
}

struct Walk {
  int file_step, rank_step;
  bool diagonal;
};
const Walk walks[8] = {{1, 0, false},  {-1, 0, false}, {0, 1, false},  {0, -1, false},
                       {1, 1, true},   {1, -1, true},  {-1, 1, true},  {-1, -1, true}};

bool OnBoard(int rank, int file) { return rank >= 0 && rank < 8 && file >= 0 && file < 8; }

// The lowest square holding the side's least valuable attacker of the
// square, and its kind; -1 when the side has none.
int LeastAttacker(const int *board, const bool *blocking, int to, int side, int *kind_out) {
  // 7 is above every index of man_value, so the first attacker found replaces it.
  int best_square = -1, best_kind = 7;
  // Equal kinds are settled by the lower square, because the walks do not meet squares in
  // ascending order and the choice can decide which line opens next.
  auto consider = [&](int square, int kind) {
    if (kind < best_kind || (kind == best_kind && square < best_square)) {
      best_kind = kind;
      best_square = square;
    }
  };
  // Multiplying by the sign makes the side's own men positive, so one set of comparisons serves
  // both colours.
  const int sign = side ? 1 : -1;
  for (int square = 0; square < 64; square++) {
    const int code = board[square] * sign;
    if (code <= 0) continue;
    const int dr = Rank(to) - Rank(square), df = File(to) - File(square);
    const int adr = dr < 0 ? -dr : dr, adf = df < 0 ? -df : df;
    if (code == pawn && adf == 1 && dr == (side ? 1 : -1)) consider(square, pawn);
    if (code == knight && ((adr == 1 && adf == 2) || (adr == 2 && adf == 1))) consider(square, knight);
    // A king counts even if the square is guarded; its value of 9900 lets the final fold reject a
    // recapture that merely loses it.
    if (code == king && adr <= 1 && adf <= 1 && (adr || adf)) consider(square, king);
  }
  for (const Walk &w : walks) {
    int rank = Rank(to) + w.rank_step, file = File(to) + w.file_step;
    while (OnBoard(rank, file)) {
      const int square = Square(rank, file);
      // The old square of a king that captured is empty on the board, so it needs this separate
      // test to end the walk.
      if (blocking[square]) break;
      const int code = board[square];
      if (code) {
        const int kind = code * sign;
        if (kind == queen || (w.diagonal ? kind == bishop : kind == rook)) consider(square, kind);
        // The first man met ends the walk, whether it attacks or not. A slider behind it is found
        // by a later call, once the front man has captured and left its square.
        break;
      }
      rank += w.rank_step;
      file += w.file_step;
    }
  }
  *kind_out = best_kind;
  // Callers must test the square first, since the kind is 7 when there is no attacker.
  return best_square;
}

// Plays every capture out on a local board, then folds the gains backwards. Each gain entry is the
// balance for the side making that capture if the sequence stopped there. The captures count
// includes the first move, even a quiet one.
int ReferenceExchange(const SearchBlock *block, int from, int to, int side, int *captures) {
  int board[64];
  bool blocking[64] = {};
  for (int s = 0; s < 64; s++) board[s] = block->position.board[s];
  std::vector<int> gain;
  gain.push_back(FirstValue(board[to]));
  const int mover = board[from] < 0 ? -board[from] : board[from];
  int value = man_value[mover];
  board[to] = board[from];
  board[from] = 0;
  if (mover == king) blocking[from] = true;
  int capturing = side ^ 1;
  for (;;) {
    int kind;
    const int square = LeastAttacker(board, blocking, to, capturing, &kind);
    if (square < 0) break;
    board[to] = board[square];
    board[square] = 0;
    if (kind == king) blocking[square] = true;
    // Here value is still the man just captured; it must be used before the next line replaces it
    // with the new occupant's.
    gain.push_back(value - gain.back());
    value = man_value[kind];
    capturing ^= 1;
  }
  *captures = static_cast<int>(gain.size());
  // From the last capture back, each side may decline to go on. Rook takes a guarded pawn with a
  // queen behind: the gains 100, 400, -300 fold to 300 in the middle, then to -300 at the front.
  for (int k = static_cast<int>(gain.size()) - 1; k > 0; k--)
    if (gain[k] > -gain[k - 1]) gain[k - 1] = -gain[k];
  return gain[0];
}

// True when a king next to the square stands between it and a slider.
bool KingScreensASlider(const SearchBlock *block, int to) {
  const i8 *board = block->position.board;
  for (const Walk &w : walks) {
    int rank = Rank(to) + w.rank_step, file = File(to) + w.file_step;
    if (!OnBoard(rank, file)) continue;
    const int next = board[Square(rank, file)];
    if (next != king && next != -king) continue;
    for (rank += w.rank_step, file += w.file_step; OnBoard(rank, file); rank += w.rank_step, file += w.file_step) {
      const int code = board[Square(rank, file)];
      if (!code) continue;
      const int kind = code < 0 ? -code : code;
      if (kind == queen || (w.diagonal ? kind == bishop : kind == rook)) return true;
      break;
    }
  }
  return false;
}

TEST(Exchange, MatchesTheReferenceOnRandomPositions) {
  SearchBlock *block = EngineBlock();
  // A fixed seed makes each run try the same positions.
  u64 state = 0x2545F4914F6CDD1Dull;
  int compared = 0, long_sequences = 0;
  for (int trial = 0; trial < 3000; trial++) {
    memset(block->position.board, 0, sizeof block->position.board);
    memset(&block->ply_state[0], 0, sizeof(PlyState));
    // Crowd a few files so that long sequences and x-rays are common.
    const int men = 6 + static_cast<int>(NextTestRandom(&state) % 20);
    for (int side = 0; side < 2; side++) {
      int square;
      do square = static_cast<int>(NextTestRandom(&state) % 64);
      while (block->position.board[square]);
      block->position.board[square] = static_cast<i8>(side ? king : -king);
    }
    // Occupied squares are skipped, so this is an upper limit on the men added and both kings stay
    // in place.
    for (int i = 0; i < men; i++) {
      const int square = static_cast<int>(NextTestRandom(&state) % 64);
      if (block->position.board[square]) continue;
      int kind = 1 + static_cast<int>(NextTestRandom(&state) % 5);
      // Pawns cannot stand on the first or last rank.
      if (kind == pawn && (Rank(square) == 0 || Rank(square) == 7)) kind = knight;
      block->position.board[square] = static_cast<i8>(NextTestRandom(&state) % 2 ? kind : -kind);
    }
    RebuildBitboards(block);
    // The moves are listed at ply 1, so its state is copied after the rebuild.
    block->ply_state[1] = block->ply_state[0];
    for (int side = 0; side < 2; side++) {
      PackedMove list[320];
      PackedMove *end = ListCaptureMoves(block, 1, side, list);
      // Quiet moves are appended to the captures; they start from a gain of 0 and can only keep or
      // lose material.
      end = ListQuietMoves(block, 1, side, end);
      for (PackedMove *m = list; m < end; m++) {
        const int from = MoveFrom(*m), to = MoveTo(*m);
        if (KingScreensASlider(block, to)) continue;
        const int fast = ComputeExchangeGain(block, from, to, side);
        int captures;
        const int slow = ReferenceExchange(block, from, to, side, &captures);
        compared++;
        // Four or more means the first move was followed by at least three recaptures.
        long_sequences += captures >= 4;
        ASSERT_EQ(fast, slow) << DescribePosition(block, 1, side) << " " << MoveCoordinates(*m);
      }
    }
  }
  // These floors keep the test from passing when the filter or the generator leaves too little to
  // compare.
  EXPECT_GT(compared, 20000);
  EXPECT_GT(long_sequences, 1000);
}

}  // namespace
