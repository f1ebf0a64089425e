// The table of all endgame tables: names, file flags, entry counts and the
// index function of each side to move.
#pragma once
#include <cstdio>
#include "core/locks.h"
#include "tablebases/tb_enumeration.h"

constexpr int tablebase_count = 440;  // records 1..440; record 0 is a placeholder
constexpr int table_part_limit = 18;

constexpr int table_flag_symmetric = 1;  // both sides have the same men: one file
constexpr int table_flag_16bit = 2;      // 16-bit entries, else 8-bit
constexpr int table_flag_split = 4;      // files in parts of 2^31 bytes

struct CompressedFileInfo;
struct CacheBucket;

struct TablebaseDescriptor {
  i32 number;
  i32 flags;
  IndexFunction fn[2];  // slot 0: the table's white side to move; slot 1: black
  char name[8];
  i64 size[2];
  // Filled at run time by registration and the block cache.
  char *partName[2][table_part_limit];
  SpinLock file_lock[2];
  FILE *partFile[2][table_part_limit];
  CompressedFileInfo *partInfo[2][table_part_limit];
  CacheBucket *buckets[2];  // 32 chain heads per slot
};

extern TablebaseDescriptor tablebase_descriptors[tablebase_count + 1];

// Fills the static part of every record (once; later calls return at once).
void InitTablebaseDescriptors();
