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
#include "bench/bench_setup.h"
#include "interface/bench.h"
#include "interface/input.h"
#include "interface/session.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
  int passes = argc > 1 ? atoi(argv[1]) : 1;
  if (passes < 1) passes = 1;
  SetUpBenchmarkProgram();
  for (int pass = 0; pass < passes; pass++) {
    u64 nodes = 0;
    u32 cs = 0;
    for (const BenchPosition &position : bench_positions) {
      u32 used;
      u64 position_nodes = SearchBenchPosition(position, &used);
      printf("  position %d: depth %2d  %10llu nodes  %6.2f s\n", static_cast<int>(&position - bench_positions),
             position.depth, static_cast<unsigned long long>(position_nodes), used * 0.01);
      nodes += position_nodes;
      cs += used;
    }
    double seconds = cs * 0.01;
    printf("%s: %llu nodes in %.2f s, %.0f nodes per second\n", sizeof(void *) == 8 ? "quorin" : "quorin32",
           static_cast<unsigned long long>(nodes), seconds, seconds > 0 ? nodes / seconds : 0.0);
  }
  return 0;
}
