// The transposition table and the pawn table, shared by all search threads.
#pragma once
#include <atomic>
#include "core/board.h"

// Each word is one atomic 64-bit access, also in the 32-bit program. The
// key word is stored XORed with the info word, so a probe recognises (and
// ignores) an entry whose two words come from two different stores.
struct TransEntry {
  std::atomic<u64> info;  // generation, bound type, move, draft, score
  std::atomic<u64> key;   // position key ^ info
};
struct TransBucket {
  TransEntry entries[3];  // 0 depth-preferred, 1 and 2 always-replace
};
static_assert(sizeof(TransBucket) == 48, "a bucket is three 16-byte entries");
static_assert(alignof(std::atomic<u64>) == 8, "table words must be 8-aligned");

extern TransBucket *trans_table;
extern u64 trans_bucket_count;
extern int trans_log2;
extern int trans_mask;
extern int table_generation;
extern PawnEntry *pawn_table;
extern u64 pawn_entry_count;
extern int pawn_log2;
extern int pawn_mask;

// Bound types of an entry.
constexpr int bound_none = 0, bound_lower = 1, bound_upper = 2, bound_exact = 3;
// Stored depth of a value that came from an endgame tablebase.
constexpr int tablebase_draft = 256;

// Probe results.
enum {
  probe_nothing = 0,     // nothing usable
  probe_fail_high = 1,   // lower bound >= beta
  probe_fail_low = 2,    // upper bound <= alpha
  probe_exact = 3,       // exact score, written to alpha
  probe_avoid_null = 4,  // nothing decisive, but the null move would fail
  probe_tablebase = 5,   // exact score from a tablebase, written to alpha
};

int ProbeTranspositionTable(SearchBlock *block, int ply, int depth, int side_wtm, int *alpha, int beta);
void StoreTranspositionEntry(SearchBlock *block, int ply, int depth, int side_wtm, int bound_type, int score);
void SeedHashWithPV(SearchBlock *block, int ply, int side_wtm);
void EmptyHashTables();
void InvalidateHashScores();
// Give a table a new size; 1 on success, 0 (message printed, no table) on failure.
int AllocateTranspositionTable(u64 bytes);
int AllocatePawnTable(u64 bytes);
// Start-up: both tables at their configured counts; a failure frees both.
void AllocateHashTablesAtStartup();

// Packing of the info word, shared with the tests.
inline u64 PackTransInfo(int generation, int bound_type, PackedMove move, int draft, int score) {
  return (static_cast<u64>(generation & 7) << 61) | (static_cast<u64>(bound_type & 3) << 59) |
         (static_cast<u64>(move & 0x1FFFFF) << 32) | (static_cast<u64>(draft & 0x7FFF) << 17) |
         static_cast<u64>((score + 65536) & 0x1FFFF);
}
inline int TransGeneration(u64 info) { return static_cast<int>(info >> 61); }
inline int TransBoundType(u64 info) { return static_cast<int>((info >> 59) & 3); }
inline PackedMove TransMove(u64 info) { return static_cast<PackedMove>((info >> 32) & 0x1FFFFF); }
inline int TransDraft(u64 info) { return static_cast<int>((info >> 17) & 0x7FFF); }
inline int TransScore(u64 info) { return static_cast<int>(info & 0x1FFFF) - 65536; }
// The table key of a position: hash_key with White to move, its complement with Black.
inline u64 TransKey(const SearchBlock *block, int side_wtm) {
  return side_wtm ? block->position.hash_key : ~block->position.hash_key;
}
// Starts loading the bucket that a probe of this position will read. Half
// of the 48-byte buckets straddle two cache lines: ask for both ends.
inline void PrefetchTransBucket(const SearchBlock *block, int side_wtm) {
  if (!trans_table) return;
  const char *bucket = reinterpret_cast<const char *>(
      trans_table + (static_cast<u32>(TransKey(block, side_wtm)) & static_cast<u32>(trans_mask)));
  __builtin_prefetch(bucket);
  __builtin_prefetch(bucket + sizeof(TransBucket) - 1);
}
// Starts loading the pawn entry of the position when the evaluation will
// need one that the block's copy does not hold.
inline void PrefetchPawnEntry(const SearchBlock *block) {
  const u64 key = block->position.pawn_hash_key;
  if (pawn_table && key != block->pawn_cache.key) __builtin_prefetch(pawn_table + (key & static_cast<u32>(pawn_mask)));
}
