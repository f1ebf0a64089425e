// Evaluations per second over a fixed set of positions, taken in turn so
// that the pawn table (not only the block's copy) is exercised.
//   bench_eval [seconds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/eval_terms.h"
#include "core/evaluate.h"
#include "core/fen.h"
#include "core/hash_table.h"
#include "core/startup.h"
#include "tests/unit/perft_support.h"

namespace {

const char *const positions[] = {
    // The six benchmark positions.
    "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - -",
    "rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQkq -",
    "4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - -",
    "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - -",
    "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - -",
    "r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq -",
    // Openings, middle games and endings.
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq -",
    "r2q1rk1/pp2bppp/2n1bn2/3p4/3P4/2NBBN2/PP3PPP/R2Q1RK1 b - -",
    "r1b2rk1/2q1bppp/p2ppn2/1p6/3BPP2/2N2B2/PPPQ2PP/2KR3R w - -",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PNBPN2/PB3PPP/R2Q1RK1 w - -",
    "6k1/5ppp/8/8/8/8/1r3PPP/R5K1 b - -",
    "8/5pk1/6p1/3P4/2p5/6P1/5PK1/8 w - -",
    "8/8/4k3/3p4/3P4/4K3/8/8 w - -",
    "4r1k1/pp3ppp/2p5/8/3P4/1P3N2/P4PPP/4R1K1 w - -",
    "7k/8/8/8/3K4/8/8/2B3N1 w - -",
};
constexpr int position_count = sizeof positions / sizeof positions[0];

SearchBlock blocks[position_count];

}  // namespace

int main(int argc, char **argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 2.0;
  BuildStartupTables();
  AllocatePawnTable(1 << 20);
  SearchBlock *root = AllocateRootBlock();
  for (int i = 0; i < position_count; i++) {
    SetUpFromFenText(root, positions[i]);
    memcpy(static_cast<void *>(&blocks[i].position), &root->position, sizeof root->position);
    memcpy(blocks[i].ply_state, root->ply_state, sizeof root->ply_state);
    blocks[i].pawn_cache.key = 0;
  }
  // One shared block, so that every evaluation of a new position goes to
  // the pawn table as it does in a search.
  SearchBlock *block = root;
  const char *wtm_of[position_count];
  for (int i = 0; i < position_count; i++) wtm_of[i] = strchr(positions[i], ' ') + 1;
  long long evaluations = 0;
  long long checksum = 0;
  auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int round = 0; round < 1000; round++)
      for (int i = 0; i < position_count; i++) {
        memcpy(static_cast<void *>(&block->position), &blocks[i].position, sizeof block->position);
        block->ply_state[0] = blocks[i].ply_state[0];
        block->ply_state[1] = blocks[i].ply_state[1];
        checksum += ScorePosition(block, 0, wtm_of[i][0] == 'w', -99999, 99999);
        evaluations++;
      }
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  printf("positions: %d\n", position_count);
  printf("evaluations: %lld in %.2f seconds (checksum %lld)\n", evaluations, elapsed, checksum);
  printf("evaluations per second: %.0f\n", evaluations / elapsed);
  return 0;
}
