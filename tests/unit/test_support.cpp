/*
 * Brings the engine's global block 0 into a known state, runs command text while catching what it
 * prints, and proves forced mates by trying every move. PrepareSearch goes through SetFen and
 * SetFen through EngineBlock, so the startup tables exist before a position is set. Position and
 * settings are global and last until something changes them. ForcesMate and MoveMatesWithin call
 * each other, one move of the mating side deeper each time.
 */
#include "tests/unit/test_support.h"
#include <unistd.h>
#include <cstring>
#include "core/eval_terms.h"
#include "core/evaluate.h"
#include "core/fen.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/startup.h"
#include "core/timecontrol.h"
#include "tests/unit/perft_support.h"
#include "interface/commands.h"
#include "interface/input.h"
#include "interface/session.h"
#include "interface/settings.h"

SearchBlock *EngineBlock() {
  BuildStartupTables();
  SearchBlock *block = AllocateRootBlock();
  static bool started = false;
  // The start position is set on the first call alone. Later calls leave the board as it is, which
  // PrepareSearchHere needs to search a position reached in a test.
  if (!started) {
    started = true;
    SetupStartPosition(block);
  }
  return block;
}

SearchBlock *PrepareSearch(const char *fen) {
  SetFen(fen);
  return PrepareSearchHere();
}

SearchBlock *PrepareSearchHere() {
  static bool tables = false;
  SearchBlock *block = EngineBlock();
  if (!tables) {
    tables = true;
    AllocateHashTablesAtStartup();
  }
  block->ply_state[1] = block->ply_state[0];
  // Allocation happens once per process, but the emptying runs on each call, so no entry of an
  // earlier search survives.
  EmptyHashTables();
  kept_pv = PvRecord{};
  last_root_score = last_mate_score = 0;
  last_opponent_move = 0;
  fixed_search_time = 90000;
  time_remaining = opponent_time_remaining = 180000;
  thinking = pondering = analyze_mode = 0;
  node_limit = 0;
  return block;
}

std::vector<PackedMove> LegalMoves(SearchBlock *block, int ply, int side) {
  PackedMove list[256];
  return std::vector<PackedMove>(list, ListLegalMoves(block, ply, side, list));
}

SearchBlock *SetFen(const std::string &fen) {
  SearchBlock *block = EngineBlock();
  SetUpFromFenText(block, fen.c_str());
  return block;
}

void ResetEvaluation() {
  EngineBlock();
  if (!pawn_table) AllocatePawnTable(1 << 20);
  LoadEvalTermDefaults();
  ForgetPawnScores();
}

std::vector<std::string> RunCommandLines(const std::string &command, int *status) {
  std::vector<std::string> lines;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *status = -1;
    return lines;
  }
  std::string line;
  char chunk[4096];
  while (fgets(chunk, sizeof chunk, pipe)) {
    // A line longer than the chunk arrives in pieces, which are joined until its newline comes.
    line += chunk;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      lines.push_back(line);
      line.clear();
    }
  }
  *status = pclose(pipe);
  return lines;
}

std::string ReadWhole(FILE *file) {
  fflush(file);
  rewind(file);
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  return text;
}

std::string CaptureStdout(const std::function<void()> &body) {
  // Text already buffered must go out to the real standard output first, or it would land in the
  // capture. The flush after body matters likewise: it has to come before descriptor 1 is
  // restored.
  fflush(stdout);
  FILE *sink = tmpfile();
  int saved = dup(1);
  dup2(fileno(sink), 1);
  body();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string text = ReadWhole(sink);
  fclose(sink);
  return text;
}

int RunCommandLine(SearchBlock *block, const char *line) {
  snprintf(input_line, sizeof input_line, "%s", line);
  return ExecuteCommandText(block);
}

std::string CommandLineOutput(SearchBlock *block, const char *line, int *result) {
  int code = 0;
  std::string out = CaptureStdout([&] { code = RunCommandLine(block, line); });
  if (result) *result = code;
  return out;
}

bool ForcesMate(SearchBlock *block, int ply, int side, int n) {
  for (PackedMove m : LegalMoves(block, ply, side))
    if (MoveMatesWithin(block, ply, side, m, n)) return true;
  return false;
}

bool MoveMatesWithin(SearchBlock *block, int ply, int side, PackedMove move, int n) {
  ApplyMove(block, ply, move, side);
  std::vector<PackedMove> replies = LegalMoves(block, ply + 1, side ^ 1);
  // Without a reply it is mate if the king is in check and stalemate, thus false, if not. With n =
  // 1 a single legal reply already refutes the move.
  bool forced = replies.empty() ? KingInCheck(block, side ^ 1) : n > 1;
  for (size_t i = 0; forced && i < replies.size(); i++) {
    ApplyMove(block, ply + 1, replies[i], side ^ 1);
    forced = ForcesMate(block, ply + 2, side, n - 1);
    RetractMove(block, ply + 1, replies[i], side ^ 1);
  }
  RetractMove(block, ply, move, side);
  return forced;
}
