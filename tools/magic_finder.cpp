// Searches multipliers for the sliding-piece lookup and prints them as the
// static arrays of core/magics.cpp.
//
//   magic_finder [seconds]
//
// Every square gets a multiplier for an index of (mask bits) bits. The rook
// squares a8, b8, c8 and h8 are then tried with one index bit fewer for the
// given number of seconds each (default 20); where that fails they keep the
// full index. The search is deterministic apart from the time limit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "core/bitboard.h"

namespace {

u64 random_state = 0x5DEECE66DULL ^ 0x9E3779B97F4A7C15ULL;

u64 NextRandom() {
  random_state ^= random_state >> 12;
  random_state ^= random_state << 25;
  random_state ^= random_state >> 27;
  return random_state * 0x2545F4914F6CDD1DULL;
}

// Few set bits make good multipliers.
u64 SparseRandom() { return NextRandom() & NextRandom() & NextRandom(); }

const u64 edge_files = 0x8181818181818181ULL, edge_ranks = 0xFF000000000000FFULL;

u64 SliderMask(int square, bool rook) {
  if (!rook) return TraceBishopRays(square, 0) & ~(edge_files | edge_ranks);
  u64 rays = TraceRookRays(square, 0);
  u64 rank = u64(0xFF) << (8 * Rank(square)), file = u64(0x0101010101010101ULL) << File(square);
  return (rays & rank & ~edge_files) | (rays & file & ~edge_ranks);
}

struct SquareProblem {
  std::vector<u64> occupancies, attacks;
  u64 mask;
  int bits;
};

SquareProblem MakeProblem(int square, bool rook) {
  SquareProblem problem;
  problem.mask = SliderMask(square, rook);
  problem.bits = CountSetBits(problem.mask);
  std::vector<int> squares;
  for (u64 m = problem.mask; m; m &= m - 1) squares.push_back(FindLowestBit(m));
  for (int i = 0; i < (1 << problem.bits); i++) {
    u64 occupancy = 0;
    for (int b = 0; b < problem.bits; b++)
      if (i & (1 << b)) occupancy |= u64(1) << squares[b];
    problem.occupancies.push_back(occupancy);
    problem.attacks.push_back(rook ? TraceRookRays(square, occupancy) : TraceBishopRays(square, occupancy));
  }
  return problem;
}

// Stamped slots, so that a failed trial costs no clearing.
std::vector<u64> slot_attack;
std::vector<u32> slot_stamp;
u32 stamp = 0;

bool Works(const SquareProblem &problem, u64 magic, int index_bits) {
  int shift = 64 - index_bits;
  if (CountSetBits((problem.mask * magic) & 0xFF00000000000000ULL) < 6) return false;
  stamp++;
  for (size_t i = 0; i < problem.occupancies.size(); i++) {
    u64 index = (problem.occupancies[i] * magic) >> shift;
    if (slot_stamp[index] != stamp) {
      slot_stamp[index] = stamp;
      slot_attack[index] = problem.attacks[i];
    } else if (slot_attack[index] != problem.attacks[i]) {
      return false;
    }
  }
  return true;
}

u64 Search(const SquareProblem &problem, int index_bits, double seconds) {
  auto start = std::chrono::steady_clock::now();
  for (long trial = 0;; trial++) {
    u64 magic = SparseRandom();
    if (Works(problem, magic, index_bits)) return magic;
    if ((trial & 0xFFFF) == 0 && seconds > 0) {
      std::chrono::duration<double> used = std::chrono::steady_clock::now() - start;
      if (used.count() > seconds) return 0;
    }
  }
}

void PrintTable(const char *type, const char *name, const u64 *values, bool hex) {
  printf("constexpr %s %s[64] = {\n", type, name);
  for (int rank = 0; rank < 8; rank++) {
    printf("   ");
    for (int file = 0; file < 8; file++) {
      u64 v = values[rank * 8 + file];
      if (hex)
        printf(" 0x%016llxULL,", (unsigned long long)v);
      else
        printf(" %llu,", (unsigned long long)v);
      if (hex && file == 3) printf("\n   ");
    }
    printf("\n");
  }
  printf("};\n");
}

}  // namespace

int main(int argc, char **argv) {
  double reduced_seconds = argc > 1 ? atof(argv[1]) : 20.0;
  slot_attack.resize(4096);
  slot_stamp.resize(4096);
  u64 magics[2][64], shifts[2][64];
  for (int rook = 0; rook < 2; rook++) {
    for (int square = 0; square < 64; square++) {
      SquareProblem problem = MakeProblem(square, rook);
      magics[rook][square] = Search(problem, problem.bits, 0);
      shifts[rook][square] = 64 - problem.bits;
    }
  }
  const int reduced[4] = {56, 57, 58, 63};
  for (int square : reduced) {
    SquareProblem problem = MakeProblem(square, true);
    u64 magic = Search(problem, problem.bits - 1, reduced_seconds);
    fprintf(stderr, "rook square %d with %d index bits: %s\n", square, problem.bits - 1, magic ? "found" : "not found");
    if (magic) {
      magics[1][square] = magic;
      shifts[1][square] = 64 - (problem.bits - 1);
    }
  }
  PrintTable("u64", "bishop_magics", magics[0], true);
  PrintTable("u64", "rook_magics", magics[1], true);
  PrintTable("i32", "bishop_shifts", shifts[0], false);
  PrintTable("i32", "rook_shifts", shifts[1], false);
  return 0;
}
