/*
 * Resizes the two hash tables and records the adaptive sizing values, working on argument words
 * that are already split. The two table commands change nothing and answer 2 while a search or
 * ponder search runs; otherwise they answer 1, even when the size was refused. Without an argument
 * they just report the current size. The adaptive command allocates nothing: it stores and echoes
 * its numbers.
 */
#include "interface/memory_commands.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/hash_table.h"
#include "core/number_text.h"
#include "core/output.h"
#include "interface/input.h"
#include "interface/session.h"

u64 adaptive_nps = 0;
u64 adaptive_hash_min = 0, adaptive_hash_max = 0;
u64 adaptive_pawn_min = 0, adaptive_pawn_max = 0;
u64 tb_cache_bytes = 1048576;

namespace {

constexpr u64 minimum_hash_bytes = 49152;
constexpr u64 minimum_pawn_bytes = 16384;

// No table can be larger than the address space (a terabyte in the 64-bit program).
constexpr u64 memory_size_limit = sizeof(void *) == 8 ? 1ull << 40 : 0xffffffffull;

}  // namespace

int CommandHash(SearchBlock *) {
  // During the program's own search, 2 makes HandleInputDuringSearch refuse the command. During
  // pondering it stops the search and hands the line back to the input, so the table is not
  // replaced under a running search.
  if (thinking || pondering) return 2;
  if (arg_count > 1) {
    u64 size;
    if (!ReadByteCount(arg_words[1], memory_size_limit, &size)) return 1;
    if (size < minimum_hash_bytes) {
      EmitMessage(4095, "ERROR.  Minimum hash table size is 48K bytes.\n");
      return 1;
    }
    AllocateTranspositionTable(size);
  }
  // Computed from the bucket count, not from the typed number, so it describes the table as it
  // stands, also when no size was given.
  EmitMessage(128, "hash table memory = %s bytes.\n", FormatMemorySize(trans_bucket_count * sizeof(TransBucket), 1));
  return 1;
}

int CommandHashp(SearchBlock *) {
  if (thinking || pondering) return 2;
  if (arg_count > 1) {
    u64 size;
    if (!ReadByteCount(arg_words[1], memory_size_limit, &size)) return 1;
    if (size < minimum_pawn_bytes) {
      EmitMessage(4095, "ERROR.  Minimum pawn hash table size is 16K bytes.\n");
      return 1;
    }
    AllocatePawnTable(size);
  }
  EmitMessage(128, "pawn hash table memory = %s bytes.\n", FormatMemorySize(pawn_entry_count * sizeof(PawnEntry), 1));
  return 1;
}

int CommandAdaptive(SearchBlock *) {
  if (arg_count != 6) {
    printf("usage:  adaptive NPS min max\n");
    return 1;
  }
  // The speed may carry K (thousands) or M (millions), and a fraction.
  char speed[arg_word_size];
  snprintf(speed, sizeof speed, "%s", arg_words[1]);
  size_t length = strlen(speed);
  double unit = 1;
  // The length test keeps a lone "K" from being cut down to an empty number. "2.5M" leaves "2.5"
  // with unit 1e6, giving 2500000.
  if (length > 1 && (speed[length - 1] == 'K' || speed[length - 1] == 'k')) unit = 1e3;
  if (length > 1 && (speed[length - 1] == 'M' || speed[length - 1] == 'm')) unit = 1e6;
  if (unit > 1) speed[length - 1] = 0;
  double nps;
  u64 sizes[4];
  // Dividing the limit by the unit keeps the product within 1e12: with M the number itself may be
  // at most 1000000.
  if (!ReadDecimal(speed, 0, 1e12 / unit, &nps)) return 1;
  // The sizes are collected locally first, so one bad argument returns with all the globals
  // unchanged.
  for (int i = 0; i < 4; i++)
    if (!ReadByteCount(arg_words[2 + i], memory_size_limit, &sizes[i])) return 1;
  adaptive_nps = static_cast<u64>(nps * unit);
  adaptive_hash_min = sizes[0];
  adaptive_hash_max = sizes[1];
  adaptive_pawn_min = sizes[2];
  adaptive_pawn_max = sizes[3];
  EmitMessage(128, "adaptive estimated NPS =  %s\n", FormatMemorySize(adaptive_nps, 0));
  EmitMessage(128, "adaptive minimum hsize =  %s\n", FormatMemorySize(adaptive_hash_min, 1));
  EmitMessage(128, "adaptive maximum hsize =  %s\n", FormatMemorySize(adaptive_hash_max, 1));
  EmitMessage(128, "adaptive minimum psize =  %s\n", FormatMemorySize(adaptive_pawn_min, 1));
  EmitMessage(128, "adaptive maximum psize =  %s\n", FormatMemorySize(adaptive_pawn_max, 1));
  return 1;
}
