// Helpers for the EPD kit tests: the kit set from position text, its
// position written back as FEN, coordinates of its moves, seeded random
// playouts on the kit's own moves, and the chess.js oracle run through node.
#pragma once
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "epd/epd_record.h"
#include "epd/kit_memory.h"
#include "epd/kit_position.h"
#include "epd/kit_san.h"
#include "tests/unit/test_support.h"

// The kit with its tables, at the start position.
inline void StartKit() {
  InitEpdKit();
}

// Loads the first four fields of a FEN or EPD text into the kit (counters
// from FEN words 5 and 6 when present) and generates the legal moves; false
// when the text is no record.
inline bool SetKitFromText(const std::string &text) {
  StartKit();
  std::vector<std::string> words;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() < 4) return false;
  std::string epd = words[0] + " " + words[1] + " " + words[2] + " " + words[3];
  if (words.size() >= 6) epd += " hmvc " + words[4] + "; fmvn " + words[5] + ";";
  EpdRecord *record = ParseEpdRecord(epd.c_str());
  if (!record) return false;
  ClearKitHistory();
  LoadRecordIntoKit(record);
  FreeEpdRecord(record);
  GenerateKitLegalMoves();
  return true;
}

// The kit position as FEN with its counters.
inline std::string KitFen() {
  char *text = EncodeCurrentKitPosition();
  char counters[32];
  snprintf(counters, sizeof counters, " %d %d", kit_position.halfmove_clock, kit_position.move_number);
  std::string fen = std::string(text) + counters;
  ReleaseKitMemory(text);
  return fen;
}

inline std::string SquareText(int square) {
  return std::string(1, static_cast<char>('a' + (square & 7))) + static_cast<char>('1' + (square >> 3));
}

// "e7e8q" style text of a kit move; castling as the king's move.
inline std::string KitMoveCoordinates(const KitMove &move) {
  std::string text = SquareText(move.from) + SquareText(move.to);
  if (move.kind >= kit_move_promote_knight) text += "nbrq"[move.kind - kit_move_promote_knight];
  return text;
}

inline std::string KitSan(const KitMove &move) {
  char text[kit_san_size];
  FormatSanMove(&move, text);
  return text;
}

inline std::vector<KitMove> CurrentKitMoves() {
  std::vector<KitMove> moves;
  for (int i = 0; i < kit_moves.count; i++) moves.push_back(kit_moves.first[i]);
  return moves;
}

inline u64 NextKitRandom(u64 *state) {
  *state ^= *state << 13;
  *state ^= *state >> 7;
  *state ^= *state << 17;
  return *state;
}

// Starting points of the playouts: the published perft positions and a few
// with promotions, castling and en-passant chances close at hand.
inline const std::vector<std::string> &KitSeedPositions() {
  static const std::vector<std::string> seeds = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
      "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
      "8/PPPk4/8/8/8/8/4Kppp/8 w - - 0 1",
      "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1",
      "1n2k1n1/8/8/2Q2Q2/8/8/8/1N2K1N1 w - - 0 1",
      "4k3/p1p1p1p1/8/1P1P1P1P/p1p1p1p1/8/1P1P1P1P/4K3 w - - 0 1",
      "r3k2r/8/3q4/8/8/3Q4/8/R3K2R b KQkq - 0 1",
  };
  return seeds;
}

// Visits the kit at every position of seeded random playouts (the same on
// every call), with its legal moves generated; the played stack stays empty.
inline void VisitKitPlayouts(int games_per_seed, int plies, u64 seed,
                             const std::function<void()> &visit) {
  u64 state = seed;
  for (const std::string &start : KitSeedPositions())
    for (int game = 0; game < games_per_seed; game++) {
      SetKitFromText(start);
      for (int ply = 0; ply <= plies; ply++) {
        visit();
        if (!kit_moves.count || kit_position.halfmove_clock >= 100) break;
        const KitMove move = kit_moves.first[NextKitRandom(&state) % kit_moves.count];
        EPDExecuteUpdate(&move);
        ClearKitHistory();
        GenerateKitLegalMoves();
      }
    }
}

// Runs the kit oracle script with its arguments; its output lines.
inline std::vector<std::string> RunKitOracle(const std::string &arguments, int *status) {
  const std::string script = std::string(QUORIN_SOURCE_DIR) + "/tests/oracle/epd_oracle.js";
  const std::string command = "node '" + script + "' " + arguments;
  return RunCommandLines(command, status);
}

inline std::filesystem::path KitTempPath(const std::string &name) {
  return std::filesystem::temp_directory_path() / ("quorin_epd_" + std::to_string(getpid()) + "_" + name);
}

inline void WriteTextFile(const std::filesystem::path &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}
