// The evaluation: hand-checked values for single terms and edge cases, and
// self-audits (colour and left-right mirror symmetry, pawn table on or off)
// over positions from random playouts, random endings and real openings.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "core/bitboard.h"
#include "core/eval_shared.h"
#include "core/eval_terms.h"
#include "core/evaluate.h"
#include "core/hash_table.h"
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/movegen.h"
#include "core/zobrist.h"
#include "tests/unit/test_support.h"

namespace {

struct Terms {
  int mid, end;
};

class EvalTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEvaluation(); }
  void TearDown() override { ResetEvaluation(); }
};

// The position ready for evaluation as a search would leave it at its root.
SearchBlock *Position(const std::string &fen, int draw = 0) {
  SearchBlock *block = SetFen(fen);
  block->ply_state[1] = block->ply_state[0];
  block->pawn_cache.key = ~block->position.pawn_hash_key;
  side_draw_value[white] = draw;
  side_draw_value[black] = -draw;
  root_side = wtm;
  trojan_check = 0;
  trojan_check_previous = 0;
  return block;
}

int Evaluate(SearchBlock *block) { return ScorePosition(block, 0, wtm, -99999, 99999); }

// A term run alone on zeroed accumulators.
template <typename F>
Terms RunTerm(SearchBlock *block, F term) {
  block->eval_mid = block->eval_end = 0;
  term();
  return {block->eval_mid, block->eval_end};
}

// A fresh pawn entry for the position, both sides.
void FreshPawnEntry(SearchBlock *block) {
  block->pawn_cache.key = ~block->position.pawn_hash_key;
  LoadPawnEntry(block);
  block->all_pawns = block->position.side_boards[white][pawn] | block->position.side_boards[black][pawn];
}

// The pawn structure of one side alone: {mg, eg} as that side adds them.
Terms Structure(SearchBlock *block, int side) {
  PawnEntry &entry = block->pawn_cache;
  memset(&entry, 0, sizeof entry);
  entry.open_files = 0xff;
  ScorePawnStructure(block, side);
  return {entry.mg_score, entry.eg_score};
}

// ---- Positions as text, and their mirror images ----

const char piece_letters[] = "kqrbnp.PNBRQK";

std::string WriteFen(const SearchBlock *block, int side) {
  std::string fen;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      int code = block->position.board[rank * 8 + file];
      if (!code) {
        empty++;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      fen += piece_letters[code + 6];
    }
    if (empty) fen += char('0' + empty);
    if (rank) fen += '/';
  }
  fen += side ? " w " : " b ";
  const PlyState &state = block->ply_state[0];
  std::string castle;
  if (state.castle_rights[white] > 0 && (state.castle_rights[white] & 1)) castle += 'K';
  if (state.castle_rights[white] > 0 && (state.castle_rights[white] & 2)) castle += 'Q';
  if (state.castle_rights[black] > 0 && (state.castle_rights[black] & 1)) castle += 'k';
  if (state.castle_rights[black] > 0 && (state.castle_rights[black] & 2)) castle += 'q';
  fen += castle.empty() ? "-" : castle;
  if (state.ep_square) {
    fen += ' ';
    fen += char('a' + File(state.ep_square));
    fen += char('1' + Rank(state.ep_square));
  } else {
    fen += " -";
  }
  return fen;
}

struct Board {
  int codes[64];
  int side;
  std::string castle, ep;
};

Board ReadBoard(const SearchBlock *block, int side) {
  Board b;
  for (int sq = 0; sq < 64; sq++) b.codes[sq] = block->position.board[sq];
  b.side = side;
  std::string fen = WriteFen(block, side);
  size_t first = fen.find(' ');
  size_t second = fen.find(' ', first + 1);
  size_t third = fen.find(' ', second + 1);
  b.castle = fen.substr(second + 1, third - second - 1);
  b.ep = fen.substr(third + 1);
  return b;
}

std::string BoardFen(const Board &b) {
  std::string fen;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      int code = b.codes[rank * 8 + file];
      if (!code) {
        empty++;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      fen += piece_letters[code + 6];
    }
    if (empty) fen += char('0' + empty);
    if (rank) fen += '/';
  }
  return fen + (b.side ? " w " : " b ") + b.castle + " " + b.ep;
}

// Top to bottom with the colours exchanged.
Board Flip(const Board &b) {
  Board m;
  for (int sq = 0; sq < 64; sq++) m.codes[sq ^ 56] = -b.codes[sq];
  m.side = b.side ^ 1;
  // White's rights become Black's and the other way round.
  std::string upper, lower;
  for (char c : b.castle) {
    if (c == 'K' || c == 'Q') lower += char(c - 'A' + 'a');
    if (c == 'k' || c == 'q') upper += char(c - 'a' + 'A');
  }
  m.castle = upper + lower;
  if (m.castle.empty()) m.castle.assign(1, '-');
  m.ep = b.ep;
  if (m.ep != "-") m.ep[1] = char('1' + ('8' - m.ep[1]));
  return m;
}

// Left to right; only without castling rights.
Board Flop(const Board &b) {
  Board m;
  for (int sq = 0; sq < 64; sq++) m.codes[(sq & 56) | (7 - (sq & 7))] = b.codes[sq];
  m.side = b.side;
  m.castle.assign(1, '-');
  m.ep = b.ep;
  if (m.ep != "-") m.ep[0] = char('a' + ('h' - m.ep[0]));
  return m;
}

// ---- Position sources ----

// Positions met along seeded random games from the start position.
std::vector<std::string> RandomPlayoutPositions(int games, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> positions;
  for (int game = 0; game < games; game++) {
    SearchBlock *block = SetFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    int side = white;
    int length = 20 + random() % 160;
    for (int ply = 0; ply < length; ply++) {
      std::vector<PackedMove> moves = LegalMoves(block, 0, side);
      if (moves.empty()) break;
      // Captures are preferred now and then, so that games reach endings.
      PackedMove move = moves[random() % moves.size()];
      if (random() % 3 == 0)
        for (PackedMove m : moves)
          if (MoveCaptured(m)) {
            move = m;
            break;
          }
      ApplyRootMove(block, move, side);
      side ^= 1;
      if (ply % 7 == 6) positions.push_back(WriteFen(block, side));
    }
    positions.push_back(WriteFen(block, side));
  }
  return positions;
}

// Random endings: kings, a few pieces and pawns, placed at random.
std::vector<std::string> RandomEndingPositions(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> positions;
  while ((int)positions.size() < count) {
    Board b;
    for (int &c : b.codes) c = 0;
    auto place = [&](int code, bool pawn_square) {
      for (;;) {
        int sq = random() % 64;
        if (b.codes[sq]) continue;
        if (pawn_square && (sq < 8 || sq >= 56)) continue;
        b.codes[sq] = code;
        return;
      }
    };
    place(6, false);
    place(-6, false);
    int kind_of_ending = random() % 4;
    for (int side = 0; side < 2; side++) {
      int sign = side ? 1 : -1;
      int pawns = random() % (kind_of_ending == 0 ? 4 : 6);
      for (int i = 0; i < pawns; i++) place(sign * 1, true);
      int piece_count = kind_of_ending == 0 ? 0 : random() % 3;
      for (int i = 0; i < piece_count; i++) {
        place(sign * (2 + int(random() % 4)), false);
      }
    }
    b.side = random() % 2;
    b.castle.assign(1, '-');
    b.ep.assign(1, '-');
    std::string fen = BoardFen(b);
    SearchBlock *block = SetFen(fen);
    // Rejected set-ups fall back to the start position; kings must not touch.
    if (WriteFen(block, wtm) != fen) continue;
    if (SquareDistance(block->position.king_square[0], block->position.king_square[1]) < 2) continue;
    positions.push_back(fen);
  }
  return positions;
}

// Real openings, every position along the way.
const char *opening_lines[] = {
    "e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6 Be3 e5 Nb3 Be6 f3 Be7 Qd2 O-O O-O-O Nbd7 g4 b5",
    "d4 Nf6 c4 e6 Nc3 Bb4 e3 O-O Bd3 d5 Nf3 c5 O-O Nc6 a3 Bxc3 bxc3 dxc4 Bxc4 Qc7",
    "e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O Be7 Re1 b5 Bb3 d6 c3 O-O h3 Nb8 d4 Nbd7",
    "d4 Nf6 c4 g6 Nc3 Bg7 e4 d6 Nf3 O-O Be2 e5 O-O Nc6 d5 Ne7 Ne1 Nd7 f3 f5",
    "e4 e6 d4 d5 Nc3 Bb4 e5 c5 a3 Bxc3+ bxc3 Ne7 Qg4 O-O Bd3 Nbc6 Qh5 Ng6",
    "e4 c6 d4 d5 Nc3 dxe4 Nxe4 Bf5 Ng3 Bg6 h4 h6 Nf3 Nd7 h5 Bh7 Bd3 Bxd3 Qxd3 e6",
    "d4 d5 c4 e6 Nc3 Nf6 Bg5 Be7 e3 O-O Nf3 h6 Bh4 b6 cxd5 Nxd5 Bxe7 Qxe7 Nxd5 exd5",
    "c4 e5 Nc3 Nf6 Nf3 Nc6 g3 d5 cxd5 Nxd5 Bg2 Nb6 O-O Be7 d3 O-O a3 Be6 b4 a5",
    "e4 e5 Nf3 Nc6 d4 exd4 Nxd4 Bc5 Be3 Qf6 c3 Nge7 Bc4 Ne5 Be2 Qg6 O-O d6 f3 O-O",
    "e4 d5 exd5 Qxd5 Nc3 Qa5 d4 Nf6 Nf3 Bf5 Bc4 e6 Bd2 c6 Qe2 Bb4 O-O-O Nbd7",
    "Nf3 d5 g3 Nf6 Bg2 c6 O-O Bg4 d3 Nbd7 Nbd2 e5 e4 dxe4 dxe4 Bc5 h3 Bh5",
    "e4 e5 f4 exf4 Nf3 g5 h4 g4 Ne5 Nf6 Bc4 d5 exd5 Bd6 d4 Nh5 O-O Qxh4 Qe1 Qxe1",
    "d4 f5 g3 Nf6 Bg2 e6 Nf3 Be7 O-O O-O c4 d6 Nc3 Qe8 b3 a5 Ba3 Na6 d5 Nc5",
    "e4 c5 Nf3 Nc6 d4 cxd4 Nxd4 g6 c4 Bg7 Be3 Nf6 Nc3 Ng4 Qxg4 Nxd4 Qd1 e5",
    // Lines that end on a double step which can be taken en passant.
    "e4 Nf6 e5 d5",
    "d4 e6 d5 e5",
    "e4 a6 e5 f5",
    "c4 Nf6 c5 b5",
    "a4 h5 a5 b5",
    "Nf3 e5 Nc3 e4 d4",
    "g3 d5 Nf3 d4 e4",
    "e4 e6 d4 d5 e5 c5 c3 Nc6 Nf3 Qb6 a3 c4 b4",
};

std::vector<std::string> OpeningPositions() {
  std::vector<std::string> positions;
  for (const char *line : opening_lines) {
    SearchBlock *block = SetFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    int side = white;
    char text[1024];
    snprintf(text, sizeof text, "%s", line);
    for (char *word = strtok(text, " "); word; word = strtok(nullptr, " ")) {
      char move_text[32];
      snprintf(move_text, sizeof move_text, "%s", word);
      PackedMove move = ParseMoveText(block, move_text, 0, side, 1, 0);
      EXPECT_NE(move, 0) << line << ": " << word;
      if (!move) break;
      ApplyRootMove(block, move, side);
      side ^= 1;
      positions.push_back(WriteFen(block, side));
    }
  }
  return positions;
}

// The score of a position as "evtest" takes it: castling rights cleared,
// the root prepared and the pawn structure evaluated afresh.
int SymmetryScore(const std::string &fen, bool keep_castling) {
  SearchBlock *block = Position(fen);
  // A rejected set-up would quietly score the start position instead.
  std::string placement = fen.substr(0, fen.find(' '));
  std::string got = WriteFen(block, wtm);
  EXPECT_EQ(got.substr(0, got.find(' ')), placement);
  if (!keep_castling) {
    block->ply_state[0].castle_rights[0] = block->ply_state[0].castle_rights[1] = 0;
    block->ply_state[1].castle_rights[0] = block->ply_state[1].castle_rights[1] = 0;
  }
  PrepareRootEvaluation(block);
  block->pawn_cache.key = ~block->position.pawn_hash_key;
  return Evaluate(block);
}

std::vector<std::string> AuditPositions() {
  std::vector<std::string> all = RandomPlayoutPositions(40, 20240611);
  // Rejected random set-ups print their reasons; they are not wanted here.
  testing::internal::CaptureStdout();
  std::vector<std::string> endings = RandomEndingPositions(250, 77);
  testing::internal::GetCapturedStdout();
  std::vector<std::string> openings = OpeningPositions();
  all.insert(all.end(), endings.begin(), endings.end());
  all.insert(all.end(), openings.begin(), openings.end());
  return all;
}

}  // namespace

// ---- Driver ----

TEST_F(EvalTest, StartPositionScoresFiveForTheSideToMove) {
  EXPECT_EQ(Evaluate(Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -")), 5);
  EXPECT_EQ(Evaluate(Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -")), 5);
}

TEST_F(EvalTest, MaterialAdjustmentsByPawnCount) {
  // White queen and two knights, Black two rooks, four pawns each (P = 8):
  // White 2P - 27 = -11 for the knights, + P + 2 minor pieces for the queen;
  // Black 2 x 2 x (16 - P) = 32 for the rooks.
  SearchBlock *block = Position("1r2k2r/pppp4/8/8/8/8/PPPP4/1N1QKN2 w - -");
  EXPECT_EQ(RunTerm(block, [&] { AdjustMaterialByPawns(block, white); }).mid, -1);
  EXPECT_EQ(RunTerm(block, [&] { AdjustMaterialByPawns(block, black); }).mid, -32);
  // Start position: 5 (knights) + 13 (pair) + 16 + 8 (queen) + 0 (rooks).
  block = Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  Terms t = RunTerm(block, [&] { AdjustMaterialByPawns(block, white); });
  EXPECT_EQ(t.mid, 42);
  EXPECT_EQ(t.end, 42);
  // One knight: 2P - 16 with P = 0.
  block = Position("4k3/8/8/8/8/8/8/3NK3 w - -");
  EXPECT_EQ(RunTerm(block, [&] { AdjustMaterialByPawns(block, white); }).mid, -16);
}

TEST_F(EvalTest, BadTradeBonusGoesToTheSideWithMoreUnits) {
  struct Case {
    const char *fen;
    int mid, end;
  } cases[] = {
      // Rook against bishop and knight: units 5 to 6, heavy pieces differ:
      // -150 material, +5/+8 to move, +32 rook, +16 Black's knight, -90.
      {"4k3/8/3bn3/8/8/8/8/3RK3 w - -", -150 + 5 + 32 + 16 - 90, -150 + 8 + 32 + 16 - 90},
      // Rook against knight: units differ by exactly 2, no bonus.
      {"4k3/8/4n3/8/8/8/8/3RK3 w - -", 175 + 5 + 32 + 16, 175 + 8 + 32 + 16},
      // Queen against two rooks: units 9 to 10 but no heavy or minor
      // difference (2 x 1 - 2 = 0), no bonus.
      {"r3k2r/8/8/8/8/8/8/3QK3 w - -", -30 + 5 + 0 - 64, -30 + 8 + 0 - 64},
      // Two knights against a rook: White has more units and more minors.
      {"4k2r/8/8/8/8/8/8/1N2K1N1 b - -", 150 - 5 - 27 - 32 + 90, 150 - 8 - 27 - 32 + 90},
  };
  for (const Case &c : cases) {
    SearchBlock *block = Position(c.fen);
    Terms t = RunTerm(block, [&] { ScoreMaterial(block, wtm); });
    EXPECT_EQ(t.mid, c.mid) << c.fen;
    EXPECT_EQ(t.end, c.end) << c.fen;
  }
}

TEST_F(EvalTest, KingAndTwoKnightsCannotWinAndTheEndgameScoreIsQuartered) {
  SearchBlock *block = Position("4k3/8/8/8/8/8/8/2NNK3 w - -");
  EXPECT_EQ(AssessWinningChances(block, white), 0);
  // eg: 650 + 8 - 27 (knights) + 90 (bad trade) + 100 (mating drive:
  // table 140 at e8, kings 7 apart) = 821, quartered, not set to D.
  EXPECT_EQ(Evaluate(block), 821 / 4);
  block = Position("4k3/8/8/8/8/8/8/2NNK3 b - -");
  EXPECT_EQ(Evaluate(block), -((821 - 16) / 4));
}

TEST_F(EvalTest, RookAgainstBishopWithoutPawnsClearsBothChances) {
  SearchBlock *block = Position("4k3/8/b7/8/8/8/8/2R1K3 w - -");
  EXPECT_EQ(ComputeWinningChances(block), 0);
  // eg: 175 + 8 + 32 (rook) + 100 (drive) = 315, quartered.
  EXPECT_EQ(Evaluate(block), 315 / 4);
}

TEST_F(EvalTest, BishopAndKnightDriveTheKingToTheBishopsCorner) {
  struct Case {
    const char *fen;
    int expected;
  } cases[] = {
      // 650 + 8 - 16 (knight) + 90 (bad trade) = 732, plus the corner table.
      {"7k/8/8/8/3K4/8/8/2B3N1 w - -", 732 + 99},  // dark bishop, dark corner h8
      {"k7/8/8/8/3K4/8/8/2B3N1 w - -", 732 + 30},  // dark bishop, light corner a8
      {"7k/8/8/8/3K4/8/8/3B2N1 w - -", 732 + 30},  // light bishop, dark corner
      {"k7/8/8/8/3K4/8/8/3B2N1 w - -", 732 + 99},  // light bishop, light corner
      {"8/8/8/3k4/8/8/8/2B1K1N1 w - -", 732 + 30},  // d5 is on the long diagonal
  };
  for (const Case &c : cases) EXPECT_EQ(Evaluate(Position(c.fen)), c.expected) << c.fen;
  EXPECT_EQ(bishop_knight_tables[1][0], 99);
  EXPECT_EQ(bishop_knight_tables[1][63], 99);
  EXPECT_EQ(bishop_knight_tables[0][56], 99);
  EXPECT_EQ(bishop_knight_tables[0][7], 99);
  EXPECT_EQ(bishop_knight_tables[1][7], 30);
  EXPECT_EQ(bishop_knight_tables[0][27], 30);  // d4
  EXPECT_EQ(bishop_knight_tables[1][27], 40);
}

TEST_F(EvalTest, FiftyMoveCounterScalesTowardTheDrawScore) {
  const char *fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq -";
  SearchBlock *block = Position(fen, 7);
  int base = Evaluate(block);
  block->ply_state[0].fifty_moves = 80;
  EXPECT_EQ(Evaluate(block), base);
  block->ply_state[0].fifty_moves = 81;
  EXPECT_EQ(Evaluate(block), base + 7);
  block->ply_state[0].fifty_moves = 90;
  EXPECT_EQ(Evaluate(block), 11 * base / 20 + 7);
  block->ply_state[0].fifty_moves = 100;
  EXPECT_EQ(Evaluate(block), base / 20 + 7);
  // The scaling alone, from White's view.
  EXPECT_EQ(ScaleDrawishScore(block, 0, 3, -300, 1), -300 / 20 + 7);
}

TEST_F(EvalTest, OppositeColouredBishops) {
  struct Case {
    const char *fen;
    int expected;  // of a score of 100 and of -101
    int expected_negative;
  } cases[] = {
      {"2b1k3/5pp1/8/8/8/8/PPP5/2B1K3 w - -", 50, -50},         // bishops alone, 3 against 2 pawns
      {"2b1k3/8/8/8/8/8/PPP5/2B1K3 w - -", 50, -50},            // 3 against none
      {"2b1k3/ppppp3/8/8/8/8/P7/2B1K3 w - -", 75, -75},         // 1 against 5: three quarters
      {"r1b1k3/5pp1/8/8/8/8/PPP5/R1B1K3 w - -", 75, -75},       // a rook each
      {"3bk3/5pp1/8/8/8/8/PPP5/2B1K3 w - -", 100, -101},        // same colour
      {"2b1k3/5pp1/8/8/8/8/PPP5/2BRK3 w - -", 100, -101},       // rook and bishop against a bishop
      {"2b1k3/2r2pp1/8/8/8/8/PPP5/1NB1K3 w - -", 100, -101},    // 6 units each, two minors for White
  };
  for (const Case &c : cases) {
    SearchBlock *block = Position(c.fen);
    EXPECT_EQ(ScaleDrawishScore(block, 0, 3, 100, 0), c.expected) << c.fen;
    EXPECT_EQ(ScaleDrawishScore(block, 0, 3, -101, 0), c.expected_negative) << c.fen;
  }
}

TEST_F(EvalTest, WrongColouredBishopWithARookPawn) {
  // The dark bishop does not control a8; the king next to the corner holds.
  SearchBlock *block = Position("1k6/8/8/P7/4K3/8/8/2B5 w - -", 3);
  EXPECT_EQ(AssessWinningChances(block, white), 0);
  EXPECT_EQ(Evaluate(block), 3);
  // The light bishop does.
  block = Position("1k6/8/8/P7/4K3/8/8/3B4 w - -", 3);
  EXPECT_EQ(AssessWinningChances(block, white), 1);
  EXPECT_GT(Evaluate(block), 300);
  // Far from the corner the defender is too late.
  block = Position("8/8/8/P7/8/8/4k3/1K2B3 w - -", 3);
  EXPECT_EQ(AssessWinningChances(block, white), 1);
  // A bare rook pawn: the defender in the corner draws, with either side to move.
  EXPECT_EQ(AssessWinningChances(Position("k7/8/8/P7/8/8/8/4K3 w - -"), white), 0);
  EXPECT_EQ(AssessWinningChances(Position("k7/8/8/P7/8/8/8/4K3 b - -"), white), 0);
  // Black's h-pawn with a dark bishop (h1 is light): the pawn runs from a
  // far king, a king at h1 holds.
  EXPECT_EQ(AssessWinningChances(Position("4k3/8/8/8/7p/8/8/K1b5 w - -"), black), 1);
  EXPECT_EQ(AssessWinningChances(Position("4k3/8/8/8/7p/8/8/2b4K b - -"), black), 0);
}

TEST_F(EvalTest, LazyExitMarginDecidesWhetherPieceTermsRun) {
  SearchBlock *block = Position("rnbqkbnr/pppppppp/8/8/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -");
  int full = Evaluate(block);
  int lazy = ScorePosition(block, 0, wtm, 50000, 50001);
  ASSERT_NE(full, lazy);
  // Four knights, four bishops, four rooks and two queens: 4 x 16 + 125.
  int margin = 4 * (12 + 2 * 2) + 125;
  int s = lazy;  // nothing rescales this position
  EXPECT_EQ(ScorePosition(block, 0, wtm, s + margin - 1, s + margin), full);
  EXPECT_EQ(ScorePosition(block, 0, wtm, s + margin, s + margin + 1), lazy);
  EXPECT_EQ(ScorePosition(block, 0, wtm, s - margin - 1, s - margin + 1), full);
  EXPECT_EQ(ScorePosition(block, 0, wtm, s - margin - 2, s - margin), lazy);
}

TEST_F(EvalTest, PhaseIsCappedAfterPromotions) {
  // 40 + 31 piece units: the blend takes the middle-game score alone.
  SearchBlock *block = Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPQ/RNBQKBNR w KQkq -");
  int score = Evaluate(block);
  EXPECT_NE(block->eval_mid, block->eval_end);
  EXPECT_EQ(score, block->eval_mid);
}

TEST_F(EvalTest, SkillNoiseStepsTheSharedStreamOnEveryEvaluation) {
  // A copy of the generator to find where the shared stream stands.
  u32 state[55];
  memcpy(state, seed_table, sizeof state);
  int j = 23, k = 54;
  auto next = [&] {
    state[k] += state[j];
    u32 r = state[k];
    j = j ? j - 1 : 54;
    k = k ? k - 1 : 54;
    return r;
  };
  u32 a = DrawRandom32(), b = DrawRandom32();
  u32 previous = next(), current = next();
  int steps = 0;
  while (!(previous == a && current == b) && steps < 20000000) {
    previous = current;
    current = next();
    steps++;
  }
  ASSERT_LT(steps, 20000000);
  SearchBlock *block = Position("r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq -");
  int base = Evaluate(block);  // skill 100: one value drawn, no noise
  next();
  EXPECT_EQ(DrawRandom32(), next());
  skill_level = 50;
  std::vector<int> seen;
  for (int i = 0; i < 40; i++) {
    int score = Evaluate(block);
    int noise = score - 50 * base / 100;
    EXPECT_GE(noise, 0);
    EXPECT_LE(noise, 49);
    seen.push_back(score);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 5);
}

TEST_F(EvalTest, PawnlessPositionsLeaveThePawnCacheAlone) {
  SearchBlock *block = Position("4k3/8/8/8/8/8/8/R3K3 w - -");
  PawnEntry before;
  memset(&block->pawn_cache, 0x5a, sizeof block->pawn_cache);
  memcpy(&before, &block->pawn_cache, sizeof before);
  PawnEntry slot;
  memcpy(&slot, pawn_table, sizeof slot);
  Evaluate(block);
  EXPECT_EQ(memcmp(&before, &block->pawn_cache, sizeof before), 0);
  EXPECT_EQ(memcmp(&slot, pawn_table, sizeof slot), 0);
}

TEST_F(EvalTest, TrojanHorsePatternAndTheFiftyMoveFix) {
  SearchBlock *block = Position("r5k1/5pp1/8/7p/6b1/7P/q4PP1/6K1 w - -");
  testing::internal::CaptureStdout();
  PrepareRootEvaluation(block);
  std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(trojan_check, 1);
  EXPECT_EQ(text, "              trojan check enabled\n              clearing hash tables\n");
  testing::internal::CaptureStdout();
  PrepareRootEvaluation(block);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The mirror image for the other side, then a position without it.
  SearchBlock *mirror = SetFen("6k1/Q4pp1/7p/6B1/7P/8/5PP1/R5K1 b - -");
  PrepareRootEvaluation(mirror);
  EXPECT_EQ(trojan_check, 1);
  block = SetFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  testing::internal::CaptureStdout();
  PrepareRootEvaluation(block);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "              clearing hash tables\n");
  EXPECT_EQ(trojan_check, 0);
  block->ply_state[0].fifty_moves = 81;
  testing::internal::CaptureStdout();
  PrepareRootEvaluation(block);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "              clearing hash tables (50 moves fix)\n");
}

TEST_F(EvalTest, DevelopmentTerm) {
  SearchBlock *block = Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  // Not castled (-20) and both knights at home beside their rooks (-24).
  EXPECT_EQ(RunTerm(block, [&] { ScoreDevelopment(block, 0, white); }).mid, -44);
  EXPECT_EQ(RunTerm(block, [&] { ScoreDevelopment(block, 0, black); }).mid, 44);
  struct Case {
    int rights;
    int expected;
  } cases[] = {{0, -60 - 24}, {1, -30 - 24}, {2, -30 - 24}, {-2, -24}, {3, -20 - 24}};
  for (const Case &c : cases) {
    block->ply_state[2].castle_rights[white] = c.rights;
    EXPECT_EQ(RunTerm(block, [&] { ScoreDevelopment(block, 2, white); }).mid, c.expected) << c.rights;
  }
  // Without the enemy queen a lost right costs a third as much.
  block = Position("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  block->ply_state[2].castle_rights[white] = 0;
  EXPECT_EQ(RunTerm(block, [&] { ScoreDevelopment(block, 2, white); }).mid, -20 - 24);
  // The c-pawn blocked behind a knight on c3 with d4 played and e4 not.
  block = Position("r1bqkbnr/pppppppp/2n5/8/3P4/2N5/PPP1PPPP/R1BQKBNR w KQkq -");
  EXPECT_EQ(RunTerm(block, [&] { ScoreDevelopment(block, 0, white); }).mid, -12 - 20 - 12);
  EXPECT_EQ(RunTerm(block, [&] { ScoreDevelopment(block, 0, black); }).mid, 20 + 12);
}

// ---- Pawns ----

TEST_F(EvalTest, PawnStructureTerms) {
  struct Case {
    const char *fen;
    int side, mg, eg, passed;
  } cases[] = {
      // Doubled isolated a-pawns: isolated only, each paying the open-file half.
      {"4k3/7p/8/8/8/P7/P7/4K3 w - -", white, 1 - 2 * (12 + 6), 1 - 2 * (18 + 9), 0x01},
      {"4k3/7p/8/8/8/P7/P7/4K3 w - -", black, -18, -27, 0x80},
      // c2 c3 d2: doubled c-pawns pay twice, c2 and d2 are a duo.
      {"4k3/7p/8/8/8/2P5/2PP4/4K3 w - -", white, -11 - 10 + 8, -11 - 12 + 16, 0x0c},
      // A backward d3 on a half-open file: the extra half in the middle game only.
      {"4k3/8/8/4p3/2P5/3P4/8/4K3 w - -", white, 13 - 16 - 8, 13 - 24, 0x04},
      {"4k3/3p4/8/4p3/2P5/3P4/8/4K3 w - -", white, 13 - 16, 13 - 24, 0x00},
  };
  for (const Case &c : cases) {
    SearchBlock *block = Position(c.fen);
    Terms t = Structure(block, c.side);
    EXPECT_EQ(t.mid, SideSign(c.side) * c.mg) << c.fen;
    EXPECT_EQ(t.end, SideSign(c.side) * c.eg) << c.fen;
    EXPECT_EQ(block->pawn_cache.passed_files[c.side], c.passed) << c.fen;
  }
}

TEST_F(EvalTest, CandidateAndHiddenPassers) {
  // c4 supported by b4 and d4 against c-file free, one black b-pawn: a candidate.
  SearchBlock *block = Position("4k3/8/1p6/8/1PP5/8/8/4K3 w - -");
  Structure(block, white);
  EXPECT_EQ(block->pawn_cache.candidate_files[white], 0x04);
  // Hidden passer: g6 blocked by g7, h5 ready to break with h6.
  block = Position("4k3/6p1/6P1/7P/8/8/8/4K3 w - -");
  Terms with = Structure(block, white);
  hidden_passed_pawn[1] = 0;
  Terms without = Structure(block, white);
  EXPECT_EQ(with.end - without.end, 40);
  EXPECT_EQ(with.mid, without.mid);
}

TEST_F(EvalTest, KingShelterZones) {
  SearchBlock *block = Position("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - -");
  Structure(block, white);
  Structure(block, black);
  // Own pawn on the 2nd rank and an enemy pawn on its 7th (storm value 0):
  // only the own-pawn part counts, 0 per file.
  for (int zone = 0; zone < 4; zone++) EXPECT_EQ(block->pawn_cache.king_zone_shelter[zone][white], 0);
  block = Position("4k3/8/8/8/8/8/PPPPPPPP/4K3 w - -");
  Structure(block, white);
  // Half-open files: half of the half-open value per file.
  EXPECT_EQ(block->pawn_cache.king_zone_shelter[0][white], 1 + 2 + 2);
  EXPECT_EQ(block->pawn_cache.king_zone_shelter[1][white], 3);
  EXPECT_EQ(block->pawn_cache.king_zone_shelter[3][white], 2 + 2 + 1);
  // f2 g3 and an open h-file, black pawn storming on g4.
  block = Position("4k3/8/8/8/6p1/6P1/5P2/6K1 w - -");
  Structure(block, white);
  // f: own on 2nd, no enemy: 3/2 + 0; g: storm (g4 is Black's 4th from White: 2) + own on 3rd 1; h: open 6.
  EXPECT_EQ(block->pawn_cache.king_zone_shelter[0][white], 1 + 0 + 2 + 1 + 6);
}

TEST_F(EvalTest, PassedPawnsScoreTheLeaderOfAFileOnce) {
  SearchBlock *block = Position("7k/8/8/1P6/8/1P6/8/7K w - -");
  FreshPawnEntry(block);
  EXPECT_EQ(block->pawn_cache.passed_files[white], 0x02);
  Terms t = RunTerm(block, [&] { ScorePassedPawns(block, white); });
  // b5 only: 80, plus the outside passer (Black has no pawn) once.
  EXPECT_EQ(t.mid, 80 + 20);
  EXPECT_EQ(t.end, 80 + 60);
  // Split passers a and d, no enemy pieces: (n - 1) x 50 with n = 2.
  block = Position("7k/8/8/8/P2P4/8/8/4K3 w - -");
  FreshPawnEntry(block);
  Terms split = RunTerm(block, [&] { ScorePassedPawns(block, white); });
  split_passed_pawn[1] = 0;
  Terms no_split = RunTerm(block, [&] { ScorePassedPawns(block, white); });
  EXPECT_EQ(split.end - no_split.end, 50);
  // A blockaded and a connected passer.
  block = Position("7k/8/1n6/1PP5/8/8/8/7K w - -");
  FreshPawnEntry(block);
  Terms connected = RunTerm(block, [&] { ScorePassedPawns(block, white); });
  // b5, c5 (5th rank, w = 6): 2 x 80, connected 2 x (6, 18), b5 blockaded (-40),
  // kings: to b6 (h8 6, h1 6) and c6 (h8 5, h1 5): 0. Black has a piece: no split;
  // outside passer: Black has no pawn.
  EXPECT_EQ(connected.mid, 160 + 12 - 40 + 20);
  EXPECT_EQ(connected.end, 160 + 36 - 40 + 60);
}

TEST_F(EvalTest, PawnRaces) {
  struct Case {
    const char *fen;
    int expected;
  } cases[] = {
      {"7k/8/8/8/P7/8/8/4K3 w - -", 525 + 10 * (5 - 4)},  // the king outside the square
      {"7k/8/8/8/P7/8/8/4K3 b - -", 525 + 10 * (5 - 4)},
      {"4k3/8/8/8/P7/8/8/4K3 w - -", 0},                  // inside it
      {"7k/8/8/7p/P7/8/8/K7 w - -", 0},                   // two runners, equal counts
      {"7k/8/8/8/7p/8/8/K7 w - -", -(525 + 10 * (5 - 3))},
      {"3k4/8/1K6/P7/8/8/8/8 w - -", 525},  // a-pawn, king on b6 nearer to a8
      {"3k4/8/3K4/P7/8/8/8/8 w - -", 0},    // a-pawn, king elsewhere: nothing
      {"8/4k3/8/4K3/4P3/8/8/8 w - -", 0},   // the defender holds the opposition
      {"8/4k3/8/4K3/4P3/8/8/8 b - -", 525},
      {"8/4k3/8/3K4/3P4/8/8/8 w - -", 525},  // White to move takes the opposition
      {"8/4k3/8/3K4/3P4/8/8/8 b - -", 0},
      {"8/8/3k4/8/3K4/3P4/8/8 b - -", 525},   // one rank ahead, opposition with Black to move
      {"7k/8/8/3K4/8/3P4/8/8 w - -", 525},    // two ranks ahead and nearer
      {"8/8/8/3K4/3P4/8/8/3k4 w - -", 525},   // ahead and nearer, the defender behind
      // Whether a king's catching hangs on the move counts for any passer, not only the last file
      // examined (which would score a position and its mirror image differently): Black's king
      // catches the a-pawn only with Black to move, White's the c-pawn only with White to move, so
      // both flags are set and White's runner scores nothing; the mirror image alike.
      {"8/4k3/8/P7/2p5/6KP/8/8 w - -", 0},
      {"8/3k4/8/7P/5p2/PK6/8/8 w - -", 0},
  };
  for (const Case &c : cases) {
    SearchBlock *block = Position(c.fen);
    FreshPawnEntry(block);
    Terms t = RunTerm(block, [&] { ScorePawnRaces(block, wtm); });
    EXPECT_EQ(t.end, c.expected) << c.fen;
    EXPECT_EQ(t.mid, 0) << c.fen;
  }
}

TEST(KingOpposition, DistancesAndTheSideToMove) {
  struct Case {
    int flag, king, other, expected;
  } cases[] = {
      {0, 36, 52, 1},  // e5 against e7, defender to move: opposition held
      {1, 36, 52, 0},  // own side to move: it must give way
      {1, 35, 52, 1},  // d5 against e7: one step takes it
      {0, 35, 52, 0},
      {0, 36, 37, 1},  // same rank
      {1, 28, 44, 0},  // e4 against e6
      {1, 36, 60, 1},  // e5 against e8: three ranks, odd
      {0, 26, 60, 1},  // c4 against e8: distant diagonal opposition
      {1, 26, 60, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TestKingOpposition(c.flag, c.king, c.other), c.expected) << c.flag << " " << c.king << " " << c.other;
}

// ---- Pieces and kings ----

TEST_F(EvalTest, KingSafetyTable) {
  BuildKingSafetyTable();
  EXPECT_EQ(king_safety_table[0][15], 360);
  EXPECT_EQ(king_safety_table[15][0], 189);
  EXPECT_EQ(king_safety_table[15][15], 927);
  for (int j = 0; j < 16; j++) EXPECT_EQ(king_safety_table[0][j], king_safety_tropism[j] * 180 / 100);
  for (int i = 0; i < 16; i++) EXPECT_EQ(king_safety_table[i][0], 7 * i * 180 / 100);
}

TEST_F(EvalTest, RookMobilityIsScaledAfterTheFixedSixteen) {
  struct Case {
    const char *fen;
    int expected;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/R6K w - -", 12 + (26 - 16) * 154 / 256},  // open a-file (12) and 26 weighted squares
      {"4k3/n7/8/8/8/8/8/R3K3 w - -", 12 + 0},                    // 16 weighted squares
  };
  for (const Case &c : cases) {
    SearchBlock *block = Position(c.fen);
    memset(&block->pawn_cache, 0, sizeof block->pawn_cache);
    block->pawn_cache.open_files = 0xff;
    block->attack_material[0] = block->attack_material[1] = 0;
    Terms t = RunTerm(block, [&] { ScoreRooks(block, white); });
    EXPECT_EQ(t.mid, c.expected) << c.fen;
    EXPECT_EQ(t.end, c.expected) << c.fen;
  }
}

TEST_F(EvalTest, KnightCountsItsOwnSquare) {
  SearchBlock *block = Position("4k3/8/8/8/8/1P6/2P5/N3K3 w - -");
  block->attack_material[0] = block->attack_material[1] = 0;
  Terms t = RunTerm(block, [&] { ScoreKnights(block, white); });
  EXPECT_EQ(t.mid, -20 - 12 + 1);
  EXPECT_EQ(t.end, -20 - 12 + 1);
}

TEST_F(EvalTest, KnightOutposts) {
  struct Case {
    const char *fen;
    int outpost;
  } cases[] = {
      {"4k3/8/8/3N4/2p5/8/8/4K3 w - -", 8},           // d5: no enemy pawn can come to attack it
      {"4k3/2p5/8/3N4/8/8/8/4K3 w - -", 0},           // c7 can advance to c6
      {"4k3/8/8/3N4/2p1P3/8/8/4K3 w - -", 8 + 4 + 8},  // held by e4, no enemy minor piece left
      {"4kb2/8/8/3N4/2p1P3/8/8/4K3 w - -", 8 + 4 + 8}, // f8 is dark, d5 light
      {"2b1k3/8/8/3N4/2p1P3/8/8/4K3 w - -", 8 + 4},    // c8 is light: it can contest d5
      {"4k3/8/8/8/2P5/8/3n4/4K3 b - -", 0},           // d2 for Black is d7 for White: nothing
      {"4k3/8/2P5/8/3n4/8/8/4K3 b - -", 8},           // d4 is Black's d5; c6 stands behind it
  };
  for (const Case &c : cases) {
    SearchBlock *block = Position(c.fen);
    block->attack_material[0] = block->attack_material[1] = 0;
    int side = wtm;  // the knight's side is to move in every case
    Terms with = RunTerm(block, [&] { ScoreKnights(block, side); });
    for (int &v : knight_outpost[side]) v = 0;
    Terms without = RunTerm(block, [&] { ScoreKnights(block, side); });
    LoadEvalTermDefaults();
    EXPECT_EQ((with.mid - without.mid) * SideSign(side), c.outpost) << c.fen;
  }
}

TEST_F(EvalTest, TrappedRooksAndBishops) {
  struct Case {
    const char *fen;
    int side, *term, expected;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/R1K5 w - -", white, &rook_trapped, -60},
      {"4k3/8/8/8/8/8/8/2K4R w - -", white, &rook_trapped, 0},
      {"4k3/8/8/8/8/8/8/5K1R w - -", white, &rook_trapped, -60},
      {"r1k5/8/8/8/8/8/8/4K3 w - -", black, &rook_trapped, 60},
      {"4k3/B7/1p6/8/8/8/8/4K3 w - -", white, &bishop_trapped, -174},
      {"4k3/8/8/8/8/6P1/7b/4K3 w - -", black, &bishop_trapped, 174},
      {"4k3/B7/8/1p6/8/8/8/4K3 w - -", white, &bishop_trapped, 0},
  };
  for (const Case &c : cases) {
    SearchBlock *block = Position(c.fen);
    FreshPawnEntry(block);
    block->attack_material[0] = block->attack_material[1] = 0;
    auto score = [&] {
      return RunTerm(block, [&] {
        if (block->position.side_boards[c.side][rook]) ScoreRooks(block, c.side);
        if (block->position.side_boards[c.side][bishop]) ScoreBishops(block, c.side);
      });
    };
    Terms with = score();
    int saved = *c.term;
    *c.term = 0;
    Terms without = score();
    *c.term = saved;
    EXPECT_EQ(with.mid - without.mid, c.expected) << c.fen;
    EXPECT_EQ(with.end - without.end, c.expected) << c.fen;
  }
}

TEST_F(EvalTest, RookSeesAnEnemyPasserFromBehind) {
  SearchBlock *block = Position("6k1/8/8/4P3/8/4r3/8/K7 w - -");
  FreshPawnEntry(block);
  ASSERT_TRUE(block->pawn_cache.passed_files[white] & 0x10);
  block->attack_material[0] = block->attack_material[1] = 0;
  Terms with = RunTerm(block, [&] { ScoreRooks(block, black); });
  block->pawn_cache.passed_files[white] = 0;
  Terms without = RunTerm(block, [&] { ScoreRooks(block, black); });
  EXPECT_EQ(with.mid - without.mid, -10);
  EXPECT_EQ(with.end - without.end, -36);
}

TEST_F(EvalTest, BishopPairWeightsAndWingPawns) {
  SearchBlock *block = Position("4k3/p6p/8/8/8/8/8/2B1KB2 w - -");
  FreshPawnEntry(block);
  block->attack_material[0] = block->attack_material[1] = 0;
  Terms pair = RunTerm(block, [&] { ScoreBishops(block, white); });
  int squares = 0;
  u64 own = block->position.side_boards[white][0];
  u64 occupied = own | block->position.side_boards[black][0];
  for (int q : {2, 5}) squares += CountSetBits((BishopAttacks(q, occupied) & ~own) | set_mask[q]);
  // The pair weights are one more than the single weights in every ring.
  for (int i = 0; i < 4; i++) bishop_pair_mobility[i] = bishop_mobility[i];
  Terms single = RunTerm(block, [&] { ScoreBishops(block, white); });
  EXPECT_EQ(pair.mid - single.mid, squares);
  bishop_wing_pawns[0] = bishop_wing_pawns[1] = 0;
  Terms no_wings = RunTerm(block, [&] { ScoreBishops(block, white); });
  EXPECT_EQ(single.mid - no_wings.mid, 2 * 18);
  EXPECT_EQ(single.end - no_wings.end, 2 * 36);
}

TEST_F(EvalTest, KingSafetyEdgeCases) {
  // No pawns, no attacking material: nothing at all.
  SearchBlock *block = Position("4k3/8/8/8/8/8/8/4K2R w K -");
  block->all_pawns = 0;
  block->attack_material[0] = block->attack_material[1] = 0;
  Terms t = RunTerm(block, [&] { ScoreKingSafety(block, 0, white); });
  EXPECT_EQ(t.mid, 0);
  EXPECT_EQ(t.end, 0);
  // Tropism clamped to 0..15; with both rights the defect is the best zone, at least 3.
  block = Position("r2qk2r/8/8/8/8/8/PPPPPPPP/R3K2R w KQ -");
  FreshPawnEntry(block);
  block->attack_material[black] = 1;
  block->king_tropism[black] = 40;
  t = RunTerm(block, [&] { ScoreKingSafety(block, 0, white); });
  EXPECT_EQ(block->king_tropism[black], 15);
  EXPECT_EQ(t.mid, -king_safety_table[3][15]);
  EXPECT_EQ(t.end, king_square_normal[white][4]);
  block->king_tropism[black] = -5;
  t = RunTerm(block, [&] { ScoreKingSafety(block, 0, white); });
  EXPECT_EQ(block->king_tropism[black], 0);
  EXPECT_EQ(t.mid, -king_safety_table[3][0]);
  // Perfect shelter: the zones hold 0, yet the defect before castling is 3.
  for (int &v : king_safe_half_open_file) v = 0;
  Structure(block, white);
  block->king_tropism[black] = 4;
  t = RunTerm(block, [&] { ScoreKingSafety(block, 0, white); });
  EXPECT_EQ(t.mid, -king_safety_table[3][4]);
  block->ply_state[0].castle_rights[white] = 0;
  block->king_tropism[black] = 4;
  t = RunTerm(block, [&] { ScoreKingSafety(block, 0, white); });
  EXPECT_EQ(t.mid, -king_safety_table[0][4]);
  // A shelter defect above 15 reads row 15.
  LoadEvalTermDefaults();
  block = Position("r2qk2r/8/8/8/8/8/8/R3K2R w - -");
  FreshPawnEntry(block);
  block->attack_material[black] = 1;
  for (int zone = 0; zone < 4; zone++) block->pawn_cache.king_zone_shelter[zone][white] = 40;
  block->king_tropism[black] = 2;
  t = RunTerm(block, [&] { ScoreKingSafety(block, 0, white); });
  EXPECT_EQ(t.mid, -king_safety_table[15][2]);
}

// ---- Self-audits ----

// Positions whose four mirror scores (or, with castling rights, whose two
// colour-mirror scores) differ.
struct AuditCounts {
  int mismatches = 0, with_castling = 0, with_en_passant = 0;
  std::vector<std::string> reports;
};

AuditCounts AuditSymmetry(const std::vector<std::string> &positions) {
  AuditCounts counts;
  for (const std::string &fen : positions) {
    SearchBlock *block = SetFen(fen);
    Board b = ReadBoard(block, wtm);
    Board no_castle = b;
    no_castle.castle.assign(1, '-');
    std::string base = BoardFen(no_castle);
    int s1 = SymmetryScore(base, false);
    int s2 = SymmetryScore(BoardFen(Flop(no_castle)), false);
    int s3 = SymmetryScore(BoardFen(Flip(Flop(no_castle))), false);
    int s4 = SymmetryScore(BoardFen(Flop(Flip(Flop(no_castle)))), false);
    // With castling rights only the colour mirror applies.
    counts.with_castling += b.castle != "-";
    counts.with_en_passant += b.ep != "-";
    int c1 = SymmetryScore(fen, true);
    int c2 = SymmetryScore(BoardFen(Flip(b)), true);
    if (s1 != s2 || s1 != s3 || s1 != s4 || c1 != c2) {
      counts.mismatches++;
      counts.reports.push_back(fen + ": " + std::to_string(s1) + " " + std::to_string(s2) + " (flop) " +
                               std::to_string(s3) + " (flip) " + std::to_string(s4) + " (flop); castling " +
                               std::to_string(c1) + " " + std::to_string(c2));
    }
  }
  return counts;
}

TEST_F(EvalTest, ScoresAreSymmetricUnderFlipAndFlop) {
  std::vector<std::string> positions = AuditPositions();
  ASSERT_GT(positions.size(), 300u);
  AuditCounts counts = AuditSymmetry(positions);
  EXPECT_EQ(counts.mismatches, 0);
  for (size_t i = 0; i < counts.reports.size() && i < 10; i++) ADD_FAILURE() << counts.reports[i];
  // The sources reach both kinds of position state.
  EXPECT_GT(counts.with_castling, 50);
  EXPECT_GT(counts.with_en_passant, 3);
  RecordProperty("positions", (int)positions.size());
}

TEST_F(EvalTest, TheSymmetryAuditSeesAnAsymmetricTerm) {
  std::vector<std::string> positions = AuditPositions();
  // White's e4 pawn worth more than Black's e5 pawn.
  pawn_square_table[0][white][28] += 40;
  pawn_square_table[1][white][28] += 40;
  EXPECT_GT(AuditSymmetry(positions).mismatches, 10);
}

TEST_F(EvalTest, PawnTableGivesTheSameScoresAsFreshComputation) {
  std::vector<std::string> positions = AuditPositions();
  std::vector<int> with_table;
  for (int pass = 0; pass < 2; pass++)
    for (const std::string &fen : positions) {
      SearchBlock *block = Position(fen);
      int score = Evaluate(block);
      with_table.push_back(score);
    }
  PawnEntry *table = pawn_table;
  pawn_table = nullptr;
  size_t i = 0;
  for (int pass = 0; pass < 2; pass++)
    for (const std::string &fen : positions) {
      SearchBlock *block = Position(fen);
      EXPECT_EQ(Evaluate(block), with_table[i++]) << fen;
    }
  pawn_table = table;
  // A table entry written by one position is read back by the next with
  // the same pawns: the block's copy is emptied in between.
  SearchBlock *block = Position("r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq -");
  int first = Evaluate(block);
  memset(&block->pawn_cache, 0, sizeof block->pawn_cache);
  EXPECT_EQ(Evaluate(block), first);
}

// The rook's file-group mobility counted from its file and rank equals the
// four group counts, for any weights and any rook reach.
TEST_F(EvalTest, RookGroupMobilityEqualsTheFourGroupCounts) {
  constexpr u64 file_a = 0x0101010101010101ull;
  const u64 groups[4] = {file_a | file_a << 7, file_a << 1 | file_a << 6, file_a << 2 | file_a << 5,
                         file_a << 3 | file_a << 4};
  const int weights[4] = {3, -5, 7, 11};
  for (int g = 0; g < 4; g++) rook_mobility[g] = weights[g];
  u64 state = 0x5eed12b;
  for (int trial = 0; trial < 20000; trial++) {
    const int q = static_cast<int>(NextTestRandom(&state) % 64);
    const u64 occupied = NextTestRandom(&state) & NextTestRandom(&state);
    const u64 own = occupied & NextTestRandom(&state);
    // Empty and full reaches as well as ordinary ones.
    u64 reach = (RookAttacks(q, occupied) & ~own) | set_mask[q];
    if (trial % 7 == 0) reach = RookAttacks(q, 0) | set_mask[q];
    if (trial % 11 == 0) reach = set_mask[q];
    int expected = 0;
    for (int g = 0; g < 4; g++) expected += weights[g] * CountSetBits(reach & groups[g]);
    ASSERT_EQ(RookGroupMobility(reach, q), expected) << "square " << q << " reach " << std::hex << reach;
  }
}

// Ring mobility from the nested boxes equals the four ring counts, for any
// weights and any set (knight and bishop reaches, sparse and full sets).
TEST_F(EvalTest, NestedRingMobilityEqualsTheFourRingCounts) {
  u64 rings[4] = {0, 0, 0, 0};
  for (int square = 0; square < 64; square++) {
    const int f = square & 7, r = square >> 3;
    const int edge = std::min(std::min(f, 7 - f), std::min(r, 7 - r));
    rings[edge] |= set_mask[square];
  }
  const int weights[4] = {3, -5, 7, 11};
  u64 state = 0x41d9;
  for (int trial = 0; trial < 20000; trial++) {
    const int q = static_cast<int>(NextTestRandom(&state) % 64);
    const u64 occupied = NextTestRandom(&state) & NextTestRandom(&state);
    u64 squares = NextTestRandom(&state);
    if (trial % 3 == 0) squares = knight_attacks[q] | set_mask[q];
    if (trial % 3 == 1) squares = BishopAttacks(q, occupied) | set_mask[q];
    if (trial % 101 == 0) squares = trial % 2 ? ~u64(0) : 0;
    int expected = 0;
    for (int g = 0; g < 4; g++) expected += weights[g] * CountSetBits(squares & rings[g]);
    ASSERT_EQ(NestedRingMobility(squares, weights), expected) << std::hex << squares;
  }
}

// The distance table holds the king distance of every pair, a missing king
// (square 64) included, capped at 7.
TEST_F(EvalTest, SquareDistanceTableMatchesTheKingDistance) {
  for (int a = 0; a <= 64; a++) {
    for (int b = 0; b <= 64; b++) {
      const int distance = std::max(std::abs((a & 7) - (b & 7)), std::abs((a >> 3) - (b >> 3)));
      ASSERT_EQ(SquareDistance(a, b), std::min(distance, 7)) << a << " " << b;
    }
  }
  EXPECT_EQ(SquareDistance(0, 63), 7);
  EXPECT_EQ(SquareDistance(64, 60), 4);  // 64 counts as a square beyond a8
  EXPECT_EQ(SquareDistance(64, 63), 7);
}

// Terms at their largest can add up past every real score; the static score
// stays below the mate scores on both paths, from either side's view.
TEST_F(EvalTest, StaticScoresStayBelowTheMateScores) {
  struct Case {
    const char *fen;
    int *term;
    int size;
    int value;
  } cases[] = {
      // The full evaluation: two bishops on open diagonals, the other side none.
      {"4k3/p7/8/8/8/8/P7/2B1KB2 w - -", bishop_pair_mobility, 4, 9999},
      // Pieces against a bare king: the mating drive.
      {"k7/8/8/8/8/8/8/6QK w - -", &king_king_tropism, 1, -9999},
  };
  for (const Case &c : cases) {
    for (int side = black; side <= white; side++) {
      LoadEvalTermDefaults();
      for (int i = 0; i < c.size; i++) c.term[i] = c.value;
      ForgetPawnScores();
      std::string fen = c.fen;
      if (side == black) fen[fen.find(" w ") + 1] = 'b';
      SearchBlock *block = Position(fen);
      int score = Evaluate(block);
      // The sum is beyond the bound; the score is the bound.
      int white_view = side == white ? score : -score;
      EXPECT_EQ(white_view, static_score_limit) << fen;
      EXPECT_GT(block->eval_end, static_score_limit) << fen;
    }
  }
}
