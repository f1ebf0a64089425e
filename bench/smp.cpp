// Time to depth of the parallel search: the benchmark positions searched to
// a fixed depth with 1, 2, 4 and 8 threads (and 16 in the 32-bit program
// when the machine has the processors), with time, nodes, nodes per second
// and the speed-up over one thread for each count.
//   bench_smp [depth [passes [threads [group]]]]   depth 0 (default) keeps
//   each position's own depth; threads above 0 is the only count searched;
//   group sets smpgroup (most threads in one split)
#include <cstdio>
#include <cstdlib>
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/output.h"
#include "core/smp.h"
#include "core/startup.h"
#include "core/timecontrol.h"
#include "bench/bench_setup.h"
#include "interface/bench.h"
#include "interface/input.h"
#include "interface/session.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
  int depth = argc > 1 ? atoi(argv[1]) : 0;
  int passes = argc > 2 ? atoi(argv[2]) : 1;
  if (passes < 1) passes = 1;
  int only = argc > 3 ? atoi(argv[3]) : 0;
  if (only > max_search_threads) only = max_search_threads;
  SetUpBenchmarkProgram();
  if (argc > 4 && atoi(argv[4]) > 0) smpgroup = atoi(argv[4]);
  smpnice = 0;  // helpers stay between the positions, as in a game
  int processors = OnlineProcessorCount();
  printf("%d processors online\n", processors);
  double base_seconds = 0, base_nps = 0;
  for (int threads = only > 0 ? only : 1; threads <= max_search_threads; threads *= 2) {
    if (threads > 8 && threads > processors) break;
    if (only > 0 && threads != only) break;
    thread_limit = threads;
    EndHelperThreads(threads);
    u64 nodes = 0;
    u32 cs = 0;
    int splits = 0;
    for (int pass = 0; pass < passes; pass++) {
      for (const BenchPosition &bench : bench_positions) {
        BenchPosition position = bench;
        if (depth > 0) position.depth = depth;
        ClearKillersAndHistory();
        u32 used;
        nodes += SearchBenchPosition(position, &used);
        cs += used;
        splits += split_count;
      }
    }
    double seconds = cs * 0.01;
    double nps = seconds > 0 ? nodes / seconds : 0;
    if (threads == 1) {
      base_seconds = seconds;
      base_nps = nps;
    }
    printf("threads %2d: %7.2f s  %12llu nodes  %10.0f nps  splits %7d  time-to-depth x%5.2f  nps x%5.2f\n", threads,
           seconds, static_cast<unsigned long long>(nodes), nps, splits, seconds > 0 ? base_seconds / seconds : 0.0,
           base_nps > 0 ? nps / base_nps : 0.0);
    fflush(stdout);
  }
  EndHelperThreads(1);
  return 0;
}
