// Shared helpers for unit tests: block 0 set up, captured output, command lines
// run through the interpreter, a seeded random stream.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "core/board.h"

SearchBlock *EngineBlock();  // block 0, tables built, start position
// Sets block 0 from a FEN text (split at blanks) through ParseFenSetup.
SearchBlock *SetFen(const std::string &fen);
// The evaluation as a fresh program has it: block 0 ready, a pawn table,
// every term at its default and no pawn structure remembered.
void ResetEvaluation();

// The legal moves of the side at ply, in generation order (ListLegalMoves).
std::vector<PackedMove> LegalMoves(SearchBlock *block, int ply, int side);

// Square number of a name such as "e4".
inline int Sq(const char *name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }
// One xorshift step: the seeded stream behind the tests' random positions.
inline u64 NextTestRandom(u64 *state) {
  *state ^= *state << 13;
  *state ^= *state >> 7;
  *state ^= *state << 17;
  return *state;
}
// Without the search: can the side force mate within n of its moves, and
// does move (made at ply) leave every defence mated within n - 1 more?
bool ForcesMate(SearchBlock *block, int ply, int side, int n);
bool MoveMatesWithin(SearchBlock *block, int ply, int side, PackedMove move, int n);
// Block 0 set from a FEN text for a search: tables allocated and emptied, no
// kept variation, quiet fixed-time settings of a fresh program, not thinking.
SearchBlock *PrepareSearch(const char *fen);
// The same for block 0's position as it stands (a game played on in a test).
SearchBlock *PrepareSearchHere();
// The whole content of a file from its start.
std::string ReadWhole(FILE *file);
// Runs a shell command; its output lines, and its wait status in *status
// (-1 when it could not be started).
std::vector<std::string> RunCommandLines(const std::string &command, int *status);
// Runs body with standard output sent to a temporary file; returns what it wrote.
std::string CaptureStdout(const std::function<void()> &body);
// Runs line through the command interpreter on block; its result code.
int RunCommandLine(SearchBlock *block, const char *line);
// The same, returning what it printed; the result code goes to *result if given.
std::string CommandLineOutput(SearchBlock *block, const char *line, int *result = nullptr);
