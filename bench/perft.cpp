// Move-path count of the start position to depth 6 (default), timed: the
// speed of generating, making and retracting moves.
//   bench_perft [depth]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include "core/board.h"
#include "core/startup.h"
#include "tests/unit/perft_support.h"

int main(int argc, char **argv) {
  const int depth = argc > 1 ? atoi(argv[1]) : 6;
  if (depth < 1 || depth > 10) {
    printf("usage: bench_perft [depth 1-10]\n");
    return 1;
  }
  BuildStartupTables();
  SearchBlock *block = AllocateRootBlock();
  setup_fen[0] = 0;
  SetupStartPosition(block);
  const auto start = std::chrono::steady_clock::now();
  const u64 leaves = PerftFromRoot(block, depth, wtm);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("perft %d: %llu leaves in %.3f s, %.1f million leaves/s\n", depth, static_cast<unsigned long long>(leaves),
         seconds, seconds > 0 ? leaves / seconds / 1e6 : 0.0);
  return 0;
}
