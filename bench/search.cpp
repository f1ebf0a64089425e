// Search speed: the six benchmark positions at their fixed depths, the raw
// nodes per second, and the node total (which must equal the "bench"
// command's). Run with a repeat count to average several passes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/fen.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/output.h"
#include "core/startup.h"
#include "core/timecontrol.h"
#include "interface/bench.h"
#include "interface/session.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
  int passes = argc > 1 ? atoi(argv[1]) : 1;
  if (passes < 1) passes = 1;
  BuildStartupTables();
  SearchBlock *block = AllocateRootBlock();
  SetupStartPosition(block);
  AllocateHashTablesAtStartup();
  display_mask = 0;
  fixed_search_time = 90000;
  for (int pass = 0; pass < passes; pass++) {
    u64 nodes = 0;
    u32 cs = 0;
    for (const BenchPosition &position : bench_positions) {
      char words[3][128];
      char *word_list[3] = {words[0], words[1], words[2]};
      int count = 0;
      snprintf(words[count++], sizeof words[0], "%s", position.placement);
      snprintf(words[count++], sizeof words[0], "%s", position.side);
      if (position.castling) snprintf(words[count++], sizeof words[0], "%s", position.castling);
      ParseFenSetup(block, count, word_list, 0);
      depth_limit = position.depth;
      EmptyHashTables();
      block->ply_state[1] = block->ply_state[0];
      kept_pv.iteration_mark = 0;
      thinking = 1;
      RunIterativeDeepening(wtm, 1, 0);
      thinking = 0;
      u32 used = search_end_cs - search_start_cs;
      printf("  position %d: depth %2d  %10llu nodes  %6.2f s\n", static_cast<int>(&position - bench_positions),
             position.depth, static_cast<unsigned long long>(block->node_count), used * 0.01);
      nodes += block->node_count;
      cs += used;
    }
    double seconds = cs * 0.01;
    printf("%s: %llu nodes in %.2f s, %.0f nodes per second\n", sizeof(void *) == 8 ? "quorin" : "quorin32",
           static_cast<unsigned long long>(nodes), seconds, seconds > 0 ? nodes / seconds : 0.0);
  }
  return 0;
}
