#include "interface/bench.h"
#include "interface/settings.h"
#include <cstdio>
#include <cstring>
#include "core/fen.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/output.h"
#include "core/timecontrol.h"
#include "interface/input.h"
#include "interface/session.h"

const BenchPosition bench_positions[6] = {
    {"3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5", "w", nullptr, 13},
    {"rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R", "w", "KQkq", 13},
    {"4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8", "w", nullptr, 16},
    {"r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1", "b", nullptr, 13},
    {"2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1", "b", nullptr, 14},
    {"r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1", "b", "kq", 13},
};

u64 bench_total_nodes = 0;
u32 bench_total_cs = 0;

u64 SearchBenchPosition(const BenchPosition &position, u32 *cs) {
  SearchBlock *block = search_blocks[0];
  int words = 0;
  snprintf(arg_words[words++], arg_word_size, "%s", position.placement);
  snprintf(arg_words[words++], arg_word_size, "%s", position.side);
  if (position.castling) snprintf(arg_words[words++], arg_word_size, "%s", position.castling);
  ParseFenSetup(block, words, arg_words, 0);
  depth_limit = position.depth;
  return SearchFromEmptyTables(cs);
}

u64 SearchFromEmptyTables(u32 *cs) {
  SearchBlock *block = search_blocks[0];
  EmptyHashTables();
  block->ply_state[1] = block->ply_state[0];
  kept_pv.iteration_mark = 0;
  thinking = 1;
  RunIterativeDeepening(wtm, 1, 0);
  thinking = 0;
  *cs = search_end_cs - search_start_cs;
  return block->node_count;
}

void RunBenchmark() {
  // 1. Fixed depths, no book, quiet output.
  int saved_fixed_time = fixed_search_time;
  int saved_display = display_mask;
  int saved_depth = depth_limit;
  FILE *saved_book = book_file;
  FILE *saved_books = books_file;
  fixed_search_time = 90000;
  display_mask = 1;
  book_file = nullptr;
  books_file = nullptr;
  // 2.
  EmitMessage(4095, "Running benchmark. . .\n");
  // The total is a measurement: no input is polled while it runs, so the
  // end of a piped script cannot cut a search short.
  int saved_batch = batch_mode;
  batch_mode = 1;
  // 3. Killers left by earlier searches would change the node total: the
  // benchmark starts from none, as in a fresh program.
  ClearKillersAndHistory();
  bench_total_nodes = 0;
  bench_total_cs = 0;
  for (const BenchPosition &position : bench_positions) {
    printf(".");
    fflush(stdout);
    u32 cs;
    bench_total_nodes += SearchBenchPosition(position, &cs);
    bench_total_cs += cs;
  }
  batch_mode = saved_batch;
  // 4.
  printf("\n");
  double seconds = bench_total_cs * 0.01;
  EmitMessage(4095, "Total nodes: %llu\n", static_cast<unsigned long long>(bench_total_nodes));
  EmitMessage(4095, "Raw nodes per second: %f\n", seconds > 0 ? bench_total_nodes / seconds : 0.0);
  EmitMessage(4095, "Total elapsed time: %f\n", seconds);
  // 5. Back to the settings of before, and a new game.
  solution_iterations = 99;
  display_mask = saved_display;
  // The input stays where it was: a command file that ran "bench" goes on.
  fixed_search_time = saved_fixed_time;
  depth_limit = saved_depth;
  book_file = saved_book;
  books_file = saved_books;
  ResetForNewGame(0);
}

int CommandBench(SearchBlock *) {
  if (thinking || pondering) return 2;
  RunBenchmark();
  return 1;
}
