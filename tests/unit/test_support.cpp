#include "tests/unit/test_support.h"
#include <unistd.h>
#include <cstring>
#include "core/fen.h"
#include "core/movegen.h"
#include "core/startup.h"
#include "tests/unit/perft_support.h"
#include "interface/commands.h"
#include "interface/input.h"

SearchBlock *EngineBlock() {
  BuildStartupTables();
  SearchBlock *block = AllocateRootBlock();
  static bool started = false;
  if (!started) {
    started = true;
    SetupStartPosition(block);
  }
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
