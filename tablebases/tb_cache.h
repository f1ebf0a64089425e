// The block cache shared by all search threads and the value reader.
#pragma once
#include <atomic>
#include "core/locks.h"
#include "core/types.h"

constexpr int cache_block_bytes = 8192;
constexpr int cache_data_bytes = 8192 + 36;  // slack for the decoder's short copies
constexpr int cache_chains = 32;
constexpr int unknown_value = 32767;

struct CacheBlockNode {
  i32 table;
  i32 side;
  u32 block;
  i32 valid;  // bytes of the block that were read
  CacheBlockNode *lru_next;
  CacheBlockNode *lru_prev;
  CacheBlockNode *chain_next;
  CacheBlockNode *chain_prev;
  u8 *data;
};

struct CacheBucket {
  SpinLock chain_lock;
  CacheBlockNode *head;
};

extern int cache_node_count;
extern SpinLock cache_lock;
// Blocks read from a file (plain or compressed) since start-up.
extern std::atomic<u64> cache_block_reads;

bool SetBlockCacheSize(void *memory, u64 bytes);
void ResetBlockCache();
int FetchTableByte(int table, int slot, u32 block, int offset);
int ReadTableValue(int table, int slot, u64 index);
