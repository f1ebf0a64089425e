#include "interface/memory_commands.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/hash_table.h"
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

u64 ParseCount(const char *text) {
  long long value = atoll(text);
  return value > 0 ? static_cast<u64>(value) : 0;
}

}  // namespace

u64 ParseMemorySize(const char *text) {
  u64 size = ParseCount(text);
  if (strchr(text, 'K') || strchr(text, 'k')) size *= 1024;
  if (strchr(text, 'M') || strchr(text, 'm')) size *= 1048576;
  return size;
}

int CommandHash(SearchBlock *) {
  if (thinking || pondering) return 2;
  if (arg_count > 1) {
    u64 size = ParseMemorySize(arg_words[1]);
    if (size < minimum_hash_bytes) {
      EmitMessage(4095, "ERROR.  Minimum hash table size is 48K bytes.\n");
      return 1;
    }
    AllocateTranspositionTable(size);
  }
  EmitMessage(128, "hash table memory = %s bytes.\n", FormatMemorySize(trans_bucket_count * sizeof(TransBucket), 1));
  return 1;
}

int CommandHashp(SearchBlock *) {
  if (thinking || pondering) return 2;
  if (arg_count > 1) {
    u64 size = ParseMemorySize(arg_words[1]);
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
  double nps = atof(arg_words[1]);
  if (strchr(arg_words[1], 'K') || strchr(arg_words[1], 'k')) nps *= 1000;
  if (strchr(arg_words[1], 'M') || strchr(arg_words[1], 'm')) nps *= 1000000;
  adaptive_nps = nps > 0 ? static_cast<u64>(nps) : 0;
  adaptive_hash_min = ParseMemorySize(arg_words[2]);
  adaptive_hash_max = ParseMemorySize(arg_words[3]);
  adaptive_pawn_min = ParseMemorySize(arg_words[4]);
  adaptive_pawn_max = ParseMemorySize(arg_words[5]);
  EmitMessage(128, "adaptive estimated NPS =  %s\n", FormatMemorySize(adaptive_nps, 0));
  EmitMessage(128, "adaptive minimum hsize =  %s\n", FormatMemorySize(adaptive_hash_min, 1));
  EmitMessage(128, "adaptive maximum hsize =  %s\n", FormatMemorySize(adaptive_hash_max, 1));
  EmitMessage(128, "adaptive minimum psize =  %s\n", FormatMemorySize(adaptive_pawn_min, 1));
  EmitMessage(128, "adaptive maximum psize =  %s\n", FormatMemorySize(adaptive_pawn_max, 1));
  return 1;
}
