// Rules oracle: positions from seeded random playouts are handed to the
// chess.js library (through node); its legal moves and SAN must equal ours,
// and its SAN must read back to our move.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/movegen.h"
#include "tests/unit/perft_support.h"
#include "tests/unit/test_support.h"

namespace {

// Two passes over the same playouts do the work. The first writes each position as FEN to a
// temporary file for the node script; the second compares the script's answers, one line per
// position, with the engine's move lists, SAN text and move parsers. Answers are matched by index
// alone, so both passes must visit the same positions in the same order, which the fixed random
// seed provides. Counters gathered on the way then show whether enough special moves were met.
const char *const seed_fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P3/2NP1N2/PPP1QPPP/R4RK1 w - - 0 10",
    "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
    "8/PPPk4/8/8/8/8/4Kppp/8 w - - 0 1",
    "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1",
    "1n2k1n1/8/8/2Q2Q2/8/8/8/1N2K1N1 w - - 0 1",
    "4k3/p1p1p1p1/8/1P1P1P1P/p1p1p1p1/8/1P1P1P1P/4K3 w - - 0 1",
};
// Visited as they are: mates, stalemate, double check, a pinned e.p. capture,
// castling across an attacked square, promotions with capture.
const char *const fixed_fens[] = {
    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
    "6rk/5Npp/8/8/8/8/8/6K1 b - - 0 1",
    "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
    "4k3/8/8/8/1b6/8/8/r3K2R w K - 0 1",
    "8/8/8/KPp4r/8/8/8/7k w - c6 0 2",
    "r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1",
    "1n1n4/2P5/8/8/8/8/8/k3K3 w - - 0 1",
};
// Twelve seeds, 5 playouts and at most 61 visits each, plus 8 fixed positions, give no more than
// 3668 positions. The test demands 3000, so 4 playouts (at most 2936) would already fail.
constexpr int playouts_per_seed = 5;
constexpr int plies_per_playout = 60;

// Builds the FEN from the board and from ply_state[0], so the block must hold its current state at
// ply 0. A nonzero side means white.
std::string WriteFen(const SearchBlock *block, int side, int full_move) {
  std::string fen;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      int code = block->position.board[Square(rank, file)];
      if (!code) {
        empty++;
        continue;
      }
      // A run of empty squares is written as a digit just before the next piece: a lone king on
      // the e-file gives 4, the king, then 3 from the flush at the end of the rank.
      if (empty) fen += (char)('0' + empty);
      empty = 0;
      // Piece codes are positive for white and negative for black and index the letters directly;
      // the leading blank fills index 0. Code -5 gives q.
      fen += code > 0 ? " PNBRQK"[code] : " pnbrqk"[-code];
    }
    if (empty) fen += (char)('0' + empty);
    if (rank) fen += '/';
  }
  const PlyState &state = block->ply_state[0];
  fen += side ? " w " : " b ";
  std::string castling;
  // Bit 1 is the short and bit 2 the long right. The sign is tested first because rights can be
  // negative after castling inside the search, and -3 & 1 is 1, which would write a right that is
  // gone.
  if (state.castle_rights[white] > 0 && (state.castle_rights[white] & 1)) castling += 'K';
  if (state.castle_rights[white] > 0 && (state.castle_rights[white] & 2)) castling += 'Q';
  if (state.castle_rights[black] > 0 && (state.castle_rights[black] & 1)) castling += 'k';
  if (state.castle_rights[black] > 0 && (state.castle_rights[black] & 2)) castling += 'q';
  fen += castling.empty() ? "-" : castling;
  fen += ' ';
  // Zero is a1, which can't be an en passant target, so it serves as "none".
  if (state.ep_square) {
    fen += (char)('a' + File(state.ep_square));
    fen += (char)('1' + Rank(state.ep_square));
  } else {
    fen += '-';
  }
  char counters[32];
  snprintf(counters, sizeof counters, " %d %d", state.fifty_moves, full_move);
  fen += counters;
  return fen;
}

// Visits every position of the seeded playouts, the same ones on every call.
void VisitPlayouts(const std::function<void(SearchBlock *, int side, int full_move)> &visit) {
  // The side to move is read from wtm after SetFen has loaded the position, so these two calls
  // must stay in this order.
  for (const char *fen : fixed_fens) {
    SearchBlock *block = SetFen(fen);
    visit(block, wtm, 1);
  }
  // Set once, outside both loops: the playouts of one seed differ from each other, yet every call
  // of this function repeats the whole sequence.
  u64 random_state = 0x9e3779b97f4a7c15ull;
  for (const char *seed : seed_fens) {
    for (int game = 0; game < playouts_per_seed; game++) {
      SearchBlock *block = SetFen(seed);
      int side = wtm;
      // Counting starts at 1 whatever move number the seed FEN carries.
      int full_move = 1;
      for (int ply = 0; ply <= plies_per_playout; ply++) {
        visit(block, side, full_move);
        std::vector<PackedMove> legal = LegalMoves(block, 0, side);
        // The test comes after the visit, so mates and stalemates are visited too. It also keeps
        // the modulo below from dividing by zero. 100 half-moves is the fifty-move limit.
        if (legal.empty() || block->ply_state[0].fifty_moves >= 100) break;
        PackedMove move = legal[NextTestRandom(&random_state) % legal.size()];
        ApplyRootMove(block, move, side);
        if (!side) full_move++;
        side ^= 1;
      }
    }
  }
}

// Returns the first executable match in PATH order, or an empty string when PATH is unset or
// nothing matches.
std::string FindOnPath(const char *program) {
  const char *path = getenv("PATH");
  if (!path) return "";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Filled in the second pass. One move can raise several counters, as a promotion that captures and
// gives check does.
struct Coverage {
  int positions = 0, in_check = 0, mates = 0, castlings = 0, en_passants = 0, promotions = 0,
      ambiguous = 0, checking_moves = 0;
};

// Missing node or chess.js is a failure, not a skip: the ASSERT lines leave the test at once,
// since nothing after them could run.
TEST(RulesOracle, LegalMovesAndSanMatchChessJs) {
  std::string source = QUORIN_SOURCE_DIR;
  std::string script = source + "/tests/oracle/san_oracle.js";
  std::string node = FindOnPath("node");
  ASSERT_FALSE(node.empty()) << "node is not on PATH; run setup.sh";
  ASSERT_TRUE(std::filesystem::exists(source + "/tests/oracle/node_modules/chess.js/package.json"))
      << "chess.js is not installed in tests/oracle; run setup.sh";

  std::vector<std::string> fens;
  VisitPlayouts([&](SearchBlock *block, int side, int full_move) { fens.push_back(WriteFen(block, side, full_move)); });
  // The process id keeps test processes running side by side from overwriting each other's file.
  std::filesystem::path fen_file =
      std::filesystem::temp_directory_path() / ("quorin_oracle_" + std::to_string(getpid()) + ".txt");
  {
    // The enclosing braces close the stream, and so flush it, before node opens the file.
    std::ofstream out(fen_file);
    for (const std::string &fen : fens) out << fen << "\n";
  }
  std::string command = "'" + node + "' '" + script + "' '" + fen_file.string() + "'";
  int status = 0;
  std::vector<std::string> answers = RunCommandLines(command, &status);
  // Removed before the checks below, because a failed ASSERT returns at once and would leave the
  // file behind.
  std::filesystem::remove(fen_file);
  ASSERT_EQ(status, 0) << command;
  // The second pass indexes answers without a bounds check and relies on this equality.
  ASSERT_EQ(answers.size(), fens.size());

  Coverage seen;
  int failures = 0;
  size_t index = 0;
  auto fail = [&](const std::string &what) {
    // Every failure is counted but only the first 25 are printed, so one systematic difference
    // does not flood the output.
    if (++failures <= 25) ADD_FAILURE() << fens[index] << ": " << what;
  };
  VisitPlayouts([&](SearchBlock *block, int side, int) {
    const std::string &answer = answers[index];
    if (answer.rfind("ERROR", 0) == 0) {
      fail("chess.js refused the position: " + answer);
      index++;
      return;
    }
    std::map<std::string, std::string> theirs;
    std::stringstream words(answer);
    std::string word;
    while (words >> word) {
      // Each word pairs coordinates with SAN, as in e2e4:e4.
      size_t colon = word.find(':');
      theirs[word.substr(0, colon)] = word.substr(colon + 1);
    }
    std::vector<PackedMove> legal = LegalMoves(block, 0, side);
    std::map<std::string, PackedMove> ours;
    // Keyed by coordinates like theirs, so the two loops below can report moves missing on either
    // side.
    for (PackedMove move : legal) ours[MoveCoordinates(move)] = move;

    seen.positions++;
    if (legal.empty() && KingInCheck(block, side)) seen.mates++;
    for (const auto &[uci, san] : theirs)
      if (!ours.count(uci)) fail("chess.js move " + uci + " (" + san + ") is missing");
    for (const auto &[uci, move] : ours) {
      auto found = theirs.find(uci);
      if (found == theirs.end()) {
        fail("our move " + uci + " is not legal for chess.js");
        continue;
      }
      const std::string &san = found->second;
      std::string written = FormatMoveSan(block, move, 0, side);
      if (written != san) fail("SAN of " + uci + ": ours " + written + ", chess.js " + san);
      char text[32];
      snprintf(text, sizeof text, "%s", san.c_str());
      if (ParseMoveText(block, text, 0, side, 1, 0) != move) fail("chess.js SAN " + san + " does not read back");
      // The setting is global, so it is switched on for this one call only; left on, the next SAN
      // comparison with chess.js would use the long form.
      long_output = 1;
      snprintf(text, sizeof text, "%s", FormatMoveSan(block, move, 0, side));
      long_output = 0;
      std::string long_form = text;
      if (ParseMoveText(block, text, 0, side, 1, 0) != move) fail("long form " + long_form + " does not read back");
      snprintf(text, sizeof text, "%s", uci.c_str());
      if (ParseCoordinateMove(block, text, 0, side, 1, 0) != move) fail("coordinates " + uci + " do not read back");

      if (san[0] == 'O') seen.castlings++;
      // In an ordinary capture the victim stands on the target square. Here the move is not yet
      // made, so a pawn capture onto an empty square is en passant.
      if (MovePiece(move) == pawn && MoveCaptured(move) && !block->position.board[MoveTo(move)]) seen.en_passants++;
      if (MovePromote(move)) seen.promotions++;
      if (san.back() == '+' || san.back() == '#') seen.checking_moves++;
      // Upper case singles out piece moves, since pawn moves start with a file letter. Without x,
      // + and #, a plain piece move has three characters, as in Nd2; more means a file or rank was
      // added to tell two pieces apart.
      if (san[0] != 'O' && isupper((unsigned char)san[0])) {
        std::string bare;
        for (char c : san)
          if (!strchr("x+#", c)) bare += c;
        if (bare.size() > 3) seen.ambiguous++;  // Nbd2, N1d2, Qh4e1
      }
    }
    if (KingInCheck(block, side)) {
      seen.in_check++;
      PackedMove evasions[512];
      PackedMove *end = ListEvasionMoves(block, 0, side, evasions);
      std::vector<std::string> listed;
      for (PackedMove *m = evasions; m < end; m++) listed.push_back(MoveCoordinates(*m));
      // Sorted because the map yields its keys in ascending order. Equal vectors then also rule
      // out duplicate evasions.
      std::sort(listed.begin(), listed.end());
      std::vector<std::string> expected;
      for (const auto &[uci, san] : theirs) expected.push_back(uci);
      if (listed != expected) fail("evasions differ from the legal moves");
    }
    // Advances once per visit, as the early return above does too; skipping either would shift all
    // later answers by one position.
    index++;
  });
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(index, fens.size());

  // The playouts must reach the rules that matter.
  EXPECT_GE(seen.positions, 3000);
  // These floors keep the comparison from passing without having met the special rules. Changed
  // seeds or playout lengths can break them with no fault in the engine.
  EXPECT_GE(seen.in_check, 100);
  EXPECT_GE(seen.mates, 3);
  EXPECT_GE(seen.castlings, 100);
  EXPECT_GE(seen.en_passants, 20);
  EXPECT_GE(seen.promotions, 100);
  EXPECT_GE(seen.ambiguous, 100);
  EXPECT_GE(seen.checking_moves, 500);
  printf("positions %d, in check %d, mates %d; moves: castling %d, e.p. %d, promotions %d, "
         "disambiguated %d, checking %d\n",
         seen.positions, seen.in_check, seen.mates, seen.castlings, seen.en_passants, seen.promotions,
         seen.ambiguous, seen.checking_moves);
}

}  // namespace
