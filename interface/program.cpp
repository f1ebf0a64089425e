/*
 * Brings the engine's state up in a fixed order before play and takes it down on exit. The root
 * block must exist before a position can be set up on it, and running_helpers must fall to zero
 * before the output is flushed and the process ends.
 */
#include "interface/program.h"
#include <cstdio>
#include <cstdlib>
#include "core/evaluate.h"
#include "core/hash_table.h"
#include "core/locks.h"
#include "core/output.h"
#include "core/search.h"
#include "core/smp.h"
#include "core/startup.h"
#include "interface/epd_glue.h"
#include "interface/session.h"


void SetUpEngineState() {
  // Magic attacks, spin locks, masks, keys, attack boards, pawn masks.
  BuildStartupTables();
  SearchBlock *block = AllocateRootBlock();
  block->block_lock = 0;
  SetupStartPosition(block);
  ClearKillersAndHistory();
  // Files are binary already here.
  block->move_ends[0] = block->move_buffer;
  block->move_ends[1] = block->move_buffer;
  InitEpdGlue();
  OpenBookFiles();
  OpenLogAndGameFiles();
  AllocateHashTablesAtStartup();
  AllocateSplitBlocks(0);
  ready_helpers++;  // the main thread
  EmptyHashTables();
  // A mask of the low trans_log2 bits: a value of 20 gives 0xfffff.
  trans_mask = static_cast<int>((1ull << trans_log2) - 1);
  pawn_mask = static_cast<int>((1ull << pawn_log2) - 1);
  BuildKingSafetyTable();
}

void ShutDownProgram(int code) {
  stop_search_flag = 1;
  helper_quit = 1;
  unsigned steps = 0;
  while (running_helpers.load() > 0) SpinWaitStep(&steps);
  fflush(stdout);
  if (log_file) fflush(log_file);
  exit(code);
}
