// The benchmark: six fixed positions searched to fixed depths.
#pragma once
#include "core/board.h"

struct BenchPosition {
  const char *placement;
  const char *side;
  const char *castling;  // null when no side may castle
  int depth;
};
extern const BenchPosition bench_positions[6];

// Totals of the last benchmark run.
extern u64 bench_total_nodes;
extern u32 bench_total_cs;

// Searches one benchmark position on block 0 as the benchmark does; answers
// its nodes and puts the centiseconds used into *cs.
u64 SearchBenchPosition(const BenchPosition &position, u32 *cs);
// Searches block 0's position for the side to move from empty tables, as
// the benchmark and the test suites do; its nodes, and the centiseconds
// used in *cs.
u64 SearchFromEmptyTables(u32 *cs);
void RunBenchmark();
int CommandBench(SearchBlock *block);
