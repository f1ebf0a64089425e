/*
 * Keeps search results by position key in buckets of three entries, and allocates, clears and
 * frees both this table and the pawn table. A probe or a seed looks at entry 0 of the key's bucket
 * and then at the one always-replace slot that the key selects. A store puts its result into one
 * of those two places. Entries are read and written without a lock: the key word is XORed with the
 * info word, so a mixed pair fails the key test. A null table pointer means the table is absent.
 * Allocation frees the old memory, so no thread may use a table during a resize.
 */
#include "core/hash_table.h"
#include <cstdint>
#include <cstring>
#include "core/output.h"
#include "core/eval_terms.h"
#include "platform/platform.h"

TransBucket *trans_table = nullptr;
// Count, log2 and mask must agree: 65536 is 2^16 and the mask is 65535. At 48 bytes a bucket this
// makes 3 MiB. Start-up passes just the log2 to TryTransTable, which derives the other two again.
u64 trans_bucket_count = 65536;
int trans_log2 = 16;
int trans_mask = 65535;
int table_generation = 0;
PawnEntry *pawn_table = nullptr;
u64 pawn_entry_count = 32768;
int pawn_log2 = 15;
int pawn_mask = 32767;

namespace {

// The three top bits are all set, so this constant also serves as the mask of the generation field
// in RefreshGeneration.
constexpr u64 empty_info = 0xE000000000000000ull;  // generation 7, nothing else
constexpr u64 move_field = 0x1FFFFFull << 32;
constexpr u64 invalidate_keep = 0xE7FFFFFFFFFE0000ull;  // generation, move, draft
// With 2^31 entries the mask is 2^31 - 1, the largest value an int holds.
constexpr int largest_log2 = 31;

inline TransBucket *BucketOf(u64 key) { return trans_table + (static_cast<u32>(key) & static_cast<u32>(trans_mask)); }

// The always-replace slot of a key: chosen by bit trans_log2 of its low 32 bits.
inline TransEntry *ReplaceSlotOf(TransBucket *bucket, u64 key) {
  // This is the first bit that the bucket index does not use, so keys sharing a bucket still
  // spread over two slots. With trans_log2 16, low bits 0x1ABCD give bucket 0xABCD and entry 2,
  // while 0x0ABCD gives the same bucket and entry 1.
  return &bucket->entries[1 + ((static_cast<u32>(key) >> trans_log2) & 1)];
}

inline void WriteEntry(TransEntry *entry, u64 info, u64 key) {
  // The two stores are separate, and another thread may read between them. ReadMatching then sees
  // words that do not XOR to its key.
  entry->info.store(info, std::memory_order_relaxed);
  entry->key.store(key ^ info, std::memory_order_relaxed);
}

// Reads an entry; 1 when both words belong to one store of this key.
inline int ReadMatching(TransEntry *entry, u64 key, u64 *info) {
  u64 i = entry->info.load(std::memory_order_relaxed);
  u64 k = entry->key.load(std::memory_order_relaxed);
  if ((k ^ i) != key) return 0;
  *info = i;
  return 1;
}

// A found entry takes the current generation, so it counts as young.
inline u64 RefreshGeneration(TransEntry *entry, u64 info, u64 key) {
  u64 fresh = (info & ~empty_info) | (static_cast<u64>(table_generation) << 61);
  // An entry that is already current is not written again, which spares the other threads a change
  // to a shared cache line.
  if (fresh != info) WriteEntry(entry, fresh, key);
  return fresh;
}

// Mate scores are held relative to the node that stored them.
inline int ScoreToTable(int score, int ply) {
  // A score of mate_score - 9 found at ply 5 is stored as mate_score - 5. Read back at ply 3 it
  // becomes mate_score - 7, so the distance to mate stays right wherever the position turns up.
  if (score > mate_threshold) return score + (ply - 1);
  if (score < -mate_threshold) return score - (ply - 1);
  return score;
}
inline int ScoreFromTable(int score, int ply) {
  if (score > mate_threshold) return score - (ply - 1);
  if (score < -mate_threshold) return score + (ply - 1);
  return score;
}

void ClearTransEntries() {
  for (u64 b = 0; b < trans_bucket_count; b++)
    for (TransEntry &entry : trans_table[b].entries) WriteEntry(&entry, empty_info, 0);
}

void ClearPawnEntries() { memset(static_cast<void *>(pawn_table), 0, static_cast<size_t>(pawn_entry_count) * sizeof(PawnEntry)); }

// Largest power of two of entries of the given size that fits into bytes;
// at least one entry, so that a tiny request never leaves a zero mask.
int SizeLog2(u64 bytes, u64 entry_size) {
  u64 n = bytes / entry_size;
  // A request for 1000000 bytes of 48-byte buckets gives n = 20833. The loop stops at k = 14,
  // since 2^14 = 16384 fits and 2^15 = 32768 does not.
  int k = 0;
  while (k < largest_log2 && (2ull << k) <= n) k++;
  return k;
}

// Memory for count entries; none when it does not fit the address space.
void *AllocateEntries(u64 count, u64 entry_size) {
  // Dividing instead of multiplying keeps the test itself from overflowing. The 64 bytes held back
  // leave room for the alignment.
  if (count > (static_cast<u64>(SIZE_MAX) - 64) / entry_size) return nullptr;
  return AllocateAligned(static_cast<size_t>(count * entry_size), 64);
}

// Both tables are a power of two of entries with a log2 and an index mask.
template <typename Entry>
void FreeTable(Entry **table) {
  if (*table) FreeAligned(*table);
  *table = nullptr;
}

// A table of 2^k entries in place of the old one; on failure none at all,
// with its count, log2 and mask 0.
template <typename Entry>
int TryTable(int k, Entry **table, u64 *count, int *log2, int *mask, void (*clear)()) {
  // The old table goes first, so both never occupy memory together. Its contents are therefore
  // lost even when the new allocation fails.
  FreeTable(table);
  u64 n = 1ull << k;
  void *memory = AllocateEntries(n, sizeof(Entry));
  if (!memory) {
    *count = 0;
    *log2 = 0;
    *mask = 0;
    return 0;
  }
  *table = static_cast<Entry *>(memory);
  *count = n;
  *log2 = k;
  *mask = static_cast<int>(n - 1);
  // The clear functions read the global pointer and count, so this call must follow the
  // assignments above.
  clear();
  return 1;
}

void FreeTransTable() { FreeTable(&trans_table); }
void FreePawnTable() { FreeTable(&pawn_table); }

int TryTransTable(int k) {
  return TryTable(k, &trans_table, &trans_bucket_count, &trans_log2, &trans_mask, ClearTransEntries);
}
int TryPawnTable(int k) {
  return TryTable(k, &pawn_table, &pawn_entry_count, &pawn_log2, &pawn_mask, ClearPawnEntries);
}

// A resize that failed says so; the table is then absent.
int ReportIfRefused(int allocated) {
  if (!allocated) EmitMessage(128, "malloc() failed, not enough memory.\n");
  return allocated;
}

}  // namespace

int ProbeTranspositionTable(SearchBlock *block, int ply, int depth, int side_wtm, int *alpha, int beta) {
  // Cleared before any return, so the caller finds no move left over from another position at this
  // ply.
  block->table_move[ply] = 0;
  if (!trans_table) return probe_nothing;
  u64 key = TransKey(block, side_wtm);
  TransBucket *bucket = BucketOf(key);
  int result = probe_nothing;
  int lower_miss = 0;
  u64 info;

  TransEntry *entry = &bucket->entries[0];
  if (ReadMatching(entry, key, &info)) {
    info = RefreshGeneration(entry, info, key);
    block->table_move[ply] = TransMove(info);
    int type = TransBoundType(info);
    int draft = TransDraft(info);
    int score = TransScore(info);
    // The test on bound_upper is also true for bound_exact, since 3 contains bit 2. A value below
    // beta at the null move's reduced depth says that a null move search would not reach beta.
    if ((type & bound_upper) && draft >= depth - null_move_reduction - 1 && score < beta) result = probe_avoid_null;
    if (draft >= depth) {
      score = ScoreFromTable(score, ply);
      if (type == bound_lower) {
        if (score >= beta) return probe_fail_high;
        lower_miss = 1;
      } else if (type == bound_upper) {
        if (score <= *alpha) return probe_fail_low;
      } else if (type == bound_exact) {
        *alpha = score;
        return draft == tablebase_draft ? probe_tablebase : probe_exact;
      }
    }
  }

  entry = ReplaceSlotOf(bucket, key);
  if (ReadMatching(entry, key, &info)) {
    info = RefreshGeneration(entry, info, key);
    // A move from entry 0 takes precedence; this one just fills the gap.
    if (!block->table_move[ply]) block->table_move[ply] = TransMove(info);
    int type = TransBoundType(info);
    int draft = TransDraft(info);
    int score = TransScore(info);
    if ((type & bound_upper) && draft >= depth - null_move_reduction - 1 && score < beta) result = probe_avoid_null;
    if (draft >= depth) {
      score = ScoreFromTable(score, ply);
      if (type == bound_lower) {
        if (score >= beta) {
          block->lower_bound_miss_count += lower_miss;
          return probe_fail_high;
        }
        lower_miss = 1;
      } else if (type == bound_upper) {
        if (score <= *alpha) result = probe_fail_low;
      } else if (type == bound_exact) {
        *alpha = score;
        block->lower_bound_miss_count += lower_miss;
        return draft == tablebase_draft ? probe_tablebase : probe_exact;
      }
    }
  }
  block->lower_bound_miss_count += lower_miss;
  return result;
}

void StoreTranspositionEntry(SearchBlock *block, int ply, int depth, int side_wtm, int bound_type, int score) {
  if (!trans_table) return;
  // An upper bound stores no move, because no move raised alpha there. An exact score takes the
  // move from the variation, and a lower bound takes the move that caused the cutoff.
  PackedMove move = 0;
  if (bound_type == bound_exact) {
    if (block->pv_paths[ply].pathl >= ply) move = block->pv_paths[ply].moves[ply];
  } else if (bound_type == bound_lower) {
    move = block->current_move[ply];
  }
  // The draft field is 15 unsigned bits. A depth of -1 would be packed as 32767 and pass for the
  // deepest result of all.
  if (depth < 0) depth = 0;
  u64 info = PackTransInfo(table_generation, bound_type, move, depth, ScoreToTable(score, ply));
  u64 key = TransKey(block, side_wtm);
  TransBucket *bucket = BucketOf(key);
  TransEntry *slot0 = &bucket->entries[0];
  u64 old_info = slot0->info.load(std::memory_order_relaxed);
  u64 old_key = slot0->key.load(std::memory_order_relaxed) ^ old_info;
  // Just a deeper result of the same generation holds entry 0, and equal depth replaces it. An
  // empty entry has draft 0, so it never blocks the slot, even in generation 7.
  if (TransGeneration(old_info) == table_generation && depth < TransDraft(old_info)) {
    WriteEntry(ReplaceSlotOf(bucket, key), info, key);
    return;
  }
  // The displaced result moves to the always-replace slot of its own key. It belongs to the same
  // bucket, so it can still be found there.
  if (old_key != key) WriteEntry(ReplaceSlotOf(bucket, old_key), old_info, old_key);
  WriteEntry(slot0, info, key);
}

// Puts the variation's move at this ply into the table, for the position now on the board. A
// matching entry keeps its bound, draft and score and changes its move alone.
void SeedHashWithPV(SearchBlock *block, int ply, int side_wtm) {
  if (!trans_table) return;
  u64 move = static_cast<u64>(block->pv_paths[ply].moves[ply] & 0x1FFFFF) << 32;
  u64 key = TransKey(block, side_wtm);
  TransBucket *bucket = BucketOf(key);
  u64 info;
  TransEntry *entry = &bucket->entries[0];
  if (ReadMatching(entry, key, &info)) {
    WriteEntry(entry, (info & ~move_field) | move, key);
    return;
  }
  entry = ReplaceSlotOf(bucket, key);
  if (ReadMatching(entry, key, &info)) {
    WriteEntry(entry, (info & ~move_field) | move, key);
    return;
  }
  // With bound_none and draft 0 the entry offers a move but no score. It goes to the
  // always-replace slot, so entry 0 is not displaced.
  WriteEntry(entry, PackTransInfo(table_generation, bound_none, block->pv_paths[ply].moves[ply], 0, 0), key);
}

void EmptyHashTables() {
  if (trans_table) ClearTransEntries();
  if (pawn_table) ClearPawnEntries();
  table_generation = 0;
}

// Drops bound type and score from each entry but keeps its move for ordering. The value 0x10000 is
// the packed form of score 0, as scores are stored with 65536 added.
void InvalidateHashScores() {
  if (!trans_table) return;
  for (u64 b = 0; b < trans_bucket_count; b++) {
    for (TransEntry &entry : trans_table[b].entries) {
      u64 info = entry.info.load(std::memory_order_relaxed);
      u64 key = entry.key.load(std::memory_order_relaxed) ^ info;
      WriteEntry(&entry, (info & invalidate_keep) | 0x10000, key);
    }
  }
}

int AllocateTranspositionTable(u64 bytes) {
  return ReportIfRefused(TryTransTable(SizeLog2(bytes, sizeof(TransBucket))));
}

int AllocatePawnTable(u64 bytes) { return ReportIfRefused(TryPawnTable(SizeLog2(bytes, sizeof(PawnEntry)))); }

void AllocateHashTablesAtStartup() {
  int trans_ok = TryTransTable(trans_log2);
  int pawn_ok = TryPawnTable(pawn_log2);
  // Either both tables exist or neither does. EmptyHashTables tests both pointers, so it can
  // follow a failure too.
  if (!ReportIfRefused(trans_ok && pawn_ok)) {
    FreeTransTable();
    FreePawnTable();
    trans_bucket_count = pawn_entry_count = 0;
    trans_log2 = pawn_log2 = 0;
    trans_mask = pawn_mask = 0;
  }
  EmptyHashTables();
}
