// Shared set-up for unit tests: tables built once, block 0 allocated.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "core/board.h"

SearchBlock *EngineBlock();  // block 0, tables built, start position
// Sets block 0 from a FEN text (split at blanks) through ParseFenSetup.
SearchBlock *SetFen(const std::string &fen);

// Square number of a name such as "e4".
inline int Sq(const char *name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }
// The whole content of a file from its start.
std::string ReadWhole(FILE *file);
// Runs body with standard output sent to a temporary file; returns what it wrote.
std::string CaptureStdout(const std::function<void()> &body);
