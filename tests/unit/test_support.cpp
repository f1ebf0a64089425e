#include "tests/unit/test_support.h"
#include <cstring>
#include "core/fen.h"
#include "core/startup.h"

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

SearchBlock *SetFen(const std::string &fen) {
  SearchBlock *block = EngineBlock();
  static char text[4096];
  snprintf(text, sizeof text, "%s", fen.c_str());
  char *words[16];
  int count = 0;
  for (char *word = strtok(text, " "); word && count < 16; word = strtok(nullptr, " ")) words[count++] = word;
  ParseFenSetup(block, count, words, 0);
  return block;
}
