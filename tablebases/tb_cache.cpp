/*
 * Answers table probes from a fixed pool of 8192-byte blocks shared between threads, reading a
 * block from disk on a miss. ReadTableValue turns an entry index into a block and byte offset and
 * asks FetchTableByte, which searches the block's hash chain; on a miss it claims a node, fills it
 * through LoadBlock and publishes it. A node is on the free list, on both a chain and the LRU
 * list, or private to the loading thread. When both locks are held, the chain lock was taken
 * before cache_lock. SetBlockCacheSize must supply memory before values can be read.
 */
#include "tablebases/tb_cache.h"
#include <cstdio>
#include <cstring>
#include "platform/table_files.h"
#include "tablebases/tb_compressed.h"
#include "tablebases/tb_descriptors.h"
#include "tablebases/tb_registration.h"

int cache_node_count = 0;
SpinLock cache_lock{0};
std::atomic<u64> cache_block_reads{0};

namespace {

CacheBlockNode *cache_nodes = nullptr;
// The free list is singly linked through lru_next.
CacheBlockNode *lru_head = nullptr, *lru_tail = nullptr, *free_nodes = nullptr;
u8 *cache_area = nullptr;

// kppkp with Black to move: entries the files do not hold.
const u64 kppkp_fixed_losses[] = {56802428, 56811076, 56849992, 56858640, 59592489, 67775659, 71071628};

CacheBucket &BucketOf(int table, int slot, u32 block) {
  return tablebase_descriptors[table].buckets[slot][block % cache_chains];
}

// Both lists are changed only under their locks: the LRU list under
// cache_lock, a chain under its chain lock.
void UnlinkLru(CacheBlockNode *n) {
  if (n->lru_prev) {
    n->lru_prev->lru_next = n->lru_next;
  } else {
    lru_head = n->lru_next;
  }
  if (n->lru_next) {
    n->lru_next->lru_prev = n->lru_prev;
  } else {
    lru_tail = n->lru_prev;
  }
  n->lru_next = n->lru_prev = nullptr;
}
void PushLru(CacheBlockNode *n) {
  n->lru_prev = nullptr;
  n->lru_next = lru_head;
  if (lru_head) lru_head->lru_prev = n;
  lru_head = n;
  if (!lru_tail) lru_tail = n;
}
void UnlinkChain(CacheBucket &bucket, CacheBlockNode *n) {
  if (n->chain_prev) {
    n->chain_prev->chain_next = n->chain_next;
  } else {
    bucket.head = n->chain_next;
  }
  if (n->chain_next) n->chain_next->chain_prev = n->chain_prev;
  n->chain_next = n->chain_prev = nullptr;
}
void PushChain(CacheBucket &bucket, CacheBlockNode *n) {
  n->chain_prev = nullptr;
  n->chain_next = bucket.head;
  if (bucket.head) bucket.head->chain_prev = n;
  bucket.head = n;
}

// Table bytes are signed, so a real value of -128 to 127 cannot be mistaken for unknown_value.
int ByteAt(const CacheBlockNode *n, int offset) { return offset < n->valid ? int(i8(n->data[offset])) : unknown_value; }

// A free node, or the least recently used one taken off both lists.
CacheBlockNode *ClaimNode() {
  for (;;) {
    AcquireLock(cache_lock);
    if (free_nodes) {
      CacheBlockNode *n = free_nodes;
      free_nodes = n->lru_next;
      n->lru_next = nullptr;
      ReleaseLock(cache_lock);
      return n;
    }
    CacheBlockNode *tail = lru_tail;
    if (!tail) {
      ReleaseLock(cache_lock);
      continue;  // every node is being loaded by another thread
    }
    // The chain lock has to come before cache_lock, so note the tail's chain, let go and take both
    // in order. Waiting for a chain lock with cache_lock held could deadlock with FetchTableByte.
    int table = tail->table, slot = tail->side;
    u32 block = tail->block;
    ReleaseLock(cache_lock);
    CacheBucket &bucket = BucketOf(table, slot, block);
    AcquireLock(bucket.chain_lock);
    AcquireLock(cache_lock);
    // The tail may have moved or been reused while no lock was held. A changed block number is
    // fine if the chain is the same, since that chain's lock is now held.
    bool same = lru_tail == tail && tail->table == table && tail->side == slot &&
                tail->block % cache_chains == block % cache_chains;
    if (same) {
      UnlinkLru(tail);
      ReleaseLock(cache_lock);
      // Readers copy their byte out under the chain lock, so none is still using the data when the
      // node changes hands.
      UnlinkChain(bucket, tail);
      ReleaseLock(bucket.chain_lock);
      return tail;
    }
    ReleaseLock(cache_lock);
    ReleaseLock(bucket.chain_lock);
  }
}

// How a block failed: its part could not be opened, or the block itself
// could not be read or decoded (or failed its checksums).
enum BlockFailure { failure_none, failure_open, failure_block };

// Reads one block of a part into the node; false when it cannot be had.
// retire says how, when the part itself failed.
bool LoadBlock(CacheBlockNode *n, int table, int slot, int part, u32 block, BlockFailure *retire) {
  TablebaseDescriptor &d = tablebase_descriptors[table];
  // Threads share the stream and its position, so opening, seeking and reading stay under one
  // lock.
  AcquireLock(d.file_lock[slot]);
  FILE *&file = d.partFile[slot][part];
  if (!file) {
    if (!d.partName[slot][part]) {
      ReleaseLock(d.file_lock[slot]);
      return false;
    }
    file = OpenTableFile(d.partName[slot][part]);
    if (!file) {
      // Out of handles, perhaps: close every stream and try once more.
      ReleaseLock(d.file_lock[slot]);
      CloseAllTableFiles();
      AcquireLock(d.file_lock[slot]);
      // While the lock was free another thread may have opened the part or dropped its name, so
      // both are tested again.
      if (d.partName[slot][part] && !file) file = OpenTableFile(d.partName[slot][part]);
      if (!file) {
        ReleaseLock(d.file_lock[slot]);
        *retire = failure_open;
        return false;
      }
    }
  }
  const CompressedFileInfo *info = d.partInfo[slot][part];
  if (info) {
    if (block >= u32(info->block_count)) {
      ReleaseLock(d.file_lock[slot]);
      return false;  // beyond the part: unknown, the part stays
    }
    DecoderContext *context = TakeDecoderContext();
    int code = context ? InitDecoderContext(context, cache_block_bytes, n->data) : 1;
    if (code == 0) code = ReadCompressedBlock(context, info, file, int(block));
    cache_block_reads++;
    // The packed bytes are in the context by now, so other threads can use the stream while this
    // one decodes.
    ReleaseLock(d.file_lock[slot]);
    if (code == 0) code = DecodeLoadedBlock(context, info, context->block_size);
    if (context) {
      n->valid = code == 0 ? context->block_size : 0;
      ReturnDecoderContext(context);
    }
    if (code) *retire = failure_block;
    return code == 0;
  }
  u64 offset = u64(block) * cache_block_bytes;
  if (SeekTableFile(file, offset) != 0) {
    ReleaseLock(d.file_lock[slot]);
    *retire = failure_block;
    return false;
  }
  size_t got = fread(n->data, 1, cache_block_bytes, file);
  // A short count means end of file or a failure, and ferror tells which. Clearing the flag keeps
  // this failure from being blamed on later reads.
  bool error = ferror(file);
  clearerr(file);
  cache_block_reads++;
  ReleaseLock(d.file_lock[slot]);
  if (error) {
    *retire = failure_block;
    return false;
  }
  n->valid = int(got);  // the last block of a file is short
  return true;
}

}  // namespace

// The area is used in place and not freed here. Failure leaves the node count at zero, which keeps
// ReadTableValue away from old chain heads.
bool SetBlockCacheSize(void *memory, u64 bytes) {
  CloseAllTableFiles();
  cache_node_count = 0;
  lru_head = lru_tail = free_nodes = nullptr;
  if (bytes < sizeof(CacheBlockNode) || !memory) return false;
  u64 count = u32(bytes) / (sizeof(CacheBlockNode) + cache_data_bytes);
  cache_nodes = (CacheBlockNode *)memory;
  cache_area = (u8 *)memory;
  cache_node_count = int(count);
  ResetBlockCache();
  return true;  // with no node for areas below one block: every read is unknown
}

// No other thread may be probing: the lists are rebuilt without locking and the chain locks are
// forced open.
void ResetBlockCache() {
  if (cache_node_count <= 0) return;
  CloseAllTableFiles();
  // All nodes come first, then their buffers: node 3's data starts 3 * 8228 bytes after the last
  // node.
  u8 *data = cache_area + size_t(cache_node_count) * sizeof(CacheBlockNode);
  for (int i = 0; i < cache_node_count; i++) {
    CacheBlockNode &n = cache_nodes[i];
    n.table = n.side = 0;
    n.block = 0;
    n.valid = 0;
    n.data = data + size_t(i) * cache_data_bytes;
    n.chain_next = n.chain_prev = n.lru_prev = nullptr;
    n.lru_next = i + 1 < cache_node_count ? &cache_nodes[i + 1] : nullptr;
  }
  for (int t = 1; t <= tablebase_count; t++)
    for (int slot = 0; slot < 2; slot++)
      if (CacheBucket *b = tablebase_descriptors[t].buckets[slot])
        for (int i = 0; i < cache_chains; i++) b[i].chain_lock.store(0), b[i].head = nullptr;
  lru_head = lru_tail = nullptr;
  free_nodes = &cache_nodes[0];
}

// Needs a cache with at least one node, or a miss would wait in ClaimNode for ever.
int FetchTableByte(int table, int slot, u32 block, int offset) {
  CacheBucket &bucket = BucketOf(table, slot, block);
  AcquireLock(bucket.chain_lock);
  for (CacheBlockNode *n = bucket.head; n; n = n->chain_next) {
    if (n->block != block) continue;
    AcquireLock(cache_lock);
    if (n != lru_head) {
      UnlinkLru(n);
      PushLru(n);
    }
    ReleaseLock(cache_lock);
    if (n != bucket.head) {
      UnlinkChain(bucket, n);
      PushChain(bucket, n);
    }
    int value = ByteAt(n, offset);
    ReleaseLock(bucket.chain_lock);
    return value;
  }
  ReleaseLock(bucket.chain_lock);
  CacheBlockNode *n = ClaimNode();
  // The node is on no list, so it can be filled without the cache locks. Two threads missing the
  // same block may both load it; the spare copy ages out.
  n->table = table, n->side = slot, n->block = block, n->valid = 0;
  const TablebaseDescriptor &d = tablebase_descriptors[table];
  bool split = d.flags & table_flag_split;
  // A part covers 2^18 blocks of 8192 bytes: block 262149 is block 5 of part 1. The node keeps the
  // undivided number.
  int part = split ? int(block >> 18) : 0;
  u32 within = split ? block & ((1u << 18) - 1) : block;
  BlockFailure retire = failure_none;
  bool loaded = part < table_part_limit && LoadBlock(n, table, slot, part, within, &retire);
  if (loaded) {
    AcquireLock(bucket.chain_lock);
    AcquireLock(cache_lock);
    PushLru(n);
    PushChain(bucket, n);
    int value = ByteAt(n, offset);
    ReleaseLock(cache_lock);
    ReleaseLock(bucket.chain_lock);
    return value;
  }
  if (retire != failure_none) {
    // Only the thread that forgot the part reports it: once per file.
    const char *path = RetireTablePart(table, slot, part);
    if (path && retire == failure_block) {
      printf("*** %s: block %u is damaged or unreadable, the file is no longer used\n", path, within);
      fflush(stdout);
    }
  }
  // Without this each failed load would shrink the pool. The failure is not cached, so a later
  // request tries again.
  AcquireLock(cache_lock);
  n->lru_next = free_nodes;
  free_nodes = n;
  ReleaseLock(cache_lock);
  return unknown_value;
}

int ReadTableValue(int table, int slot, u64 index) {
  const TablebaseDescriptor &d = tablebase_descriptors[table];
  if (d.flags & table_flag_symmetric) slot = 0;
  if (cache_node_count == 0 || !d.buckets[slot]) return unknown_value;
  if (d.flags & table_flag_16bit) {
    u32 block = u32(index / 4096);
    // Entry 5000 is in block 1 at offset 904 * 2 = 1808, low byte first.
    int offset = int(index % 4096) * 2;
    int low = FetchTableByte(table, slot, block, offset);
    if (low == unknown_value) return unknown_value;
    int high = FetchTableByte(table, slot, block, offset + 1);
    if (high == unknown_value) return unknown_value;
    // Only the high byte keeps its sign: high -1 and low -2 give -256 + 254 = -2.
    int value = high * 256 + (low & 255);
    return value < -32766 ? unknown_value : value;
  }
  // The byte coding below cannot express -32639: its nonzero results have a magnitude of at least
  // 32640.
  if (table == 36 && slot == 1)
    for (u64 fixed : kppkp_fixed_losses)
      if (index == fixed) return -32639;
  int b = FetchTableByte(table, slot, u32(index / 8192), int(index % 8192));
  if (b == unknown_value) return unknown_value;
  if (b == 0) return 0;
  if (b == 127) return unknown_value;
  if (b == -127) return -32640;
  if (b == -128) return 32640;
  // Bytes 1 to 126 give 32641 to 32766, and -1 to -126 the negatives of these.
  return b > 0 ? b + 32640 : b - 32640;
}
