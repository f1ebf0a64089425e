#include "core/startup.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include "core/bitboard.h"
#include "core/locks.h"
#include "core/zobrist.h"
#include "platform/platform.h"

void BuildStartupTables() {
  static bool built = false;
  if (built) return;
  built = true;
  // Later builders read the masks and rays of earlier ones; the key order
  // is part of the book format.
  BuildMagicTables();
  ClearSpinLocks();
  BuildBitMasks();
  BuildZobristKeys();
  BuildAttackBoards();
  BuildPawnMasks();
}

SearchBlock *AllocateRootBlock() {
  if (search_blocks[0]) return search_blocks[0];
  void *memory = AllocateAligned(sizeof(SearchBlock), 128);
  if (!memory) {
    printf("malloc() failed, not enough memory.\n");
    exit(1);
  }
  memset(memory, 0, sizeof(SearchBlock));
  search_blocks[0] = new (memory) SearchBlock;
  return search_blocks[0];
}
