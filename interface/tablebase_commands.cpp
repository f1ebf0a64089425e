/*
 * Tablebase access is switched on by the first successful "egtb", which scans the directories of
 * tb_path and hands the block cache its memory; later calls show the tablebase line or set the
 * piece limit. "cache" can run before or after that and replaces the memory. Both share
 * tb_cache_memory and tb_cache_bytes, which must describe the same area whenever SetBlockCacheSize
 * receives them.
 */
#include "interface/tablebase_commands.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/iterate.h"
#include "core/number_text.h"
#include "core/output.h"
#include "interface/input.h"
#include "interface/memory_commands.h"
#include "interface/session.h"
#include "platform/table_files.h"
#include "tablebases/tb_cache.h"
#include "tablebases/tb_compressed.h"
#include "tablebases/tb_probe.h"
#include "tablebases/tb_registration.h"

namespace {

constexpr u64 default_cache_bytes = 1048576;
// 1 TB with 64-bit pointers, otherwise the largest size that 32 bits can hold.
constexpr u64 cache_size_limit = sizeof(void *) == 8 ? 1ull << 40 : 0xffffffffull;

// A new cache area of tb_cache_bytes, or the default size when that cannot
// be had; false when not even the default can.
bool AllocateCacheMemory() {
  // Freed first, so that the old and new areas need not fit in memory together. The old area is
  // therefore gone even when the request fails.
  free(tb_cache_memory);
  tb_cache_memory = malloc(tb_cache_bytes);
  if (tb_cache_memory) return true;
  EmitMessage(2095, "ERROR:  unable to malloc specified cache size, using default\n");
  tb_cache_bytes = default_cache_bytes;
  tb_cache_memory = malloc(tb_cache_bytes);
  return tb_cache_memory != nullptr;
}

// Names each directory of the path list that cannot hold tables; set-up
// itself passes over them in silence. An empty entry is the current
// directory.
void ReportMissingDirectories(const char *path_list) {
  char directory[sizeof tb_path];
  const char *start = path_list;
  while (true) {
    // A colon does not separate entries, so a drive letter stays with its path. For "a;b" the
    // length is 1, and the next entry starts 2 characters further on.
    size_t length = strcspn(start, ",;");
    if (length > 0 && length < sizeof directory) {
      memcpy(directory, start, length);
      directory[length] = 0;
      TableDirectoryKind kind = CheckTableDirectory(directory);
      if (kind == no_such_path)
        EmitMessage(4095, "ERROR.  tablebase directory %s does not exist.\n", directory);
      else if (kind == not_a_directory)
        EmitMessage(4095, "ERROR.  tablebase directory %s is not a directory.\n", directory);
    }
    if (!start[length]) break;
    start += length + 1;
  }
}

}  // namespace

int CommandCache(SearchBlock *) {
  if (arg_count > 1) {
    u64 size;
    if (!ReadByteCount(arg_words[1], cache_size_limit, &size)) return 1;
    tb_cache_bytes = size;
    if (!AllocateCacheMemory()) {
      // The old area has been freed, so the block cache must be told to stop using it.
      SetBlockCacheSize(nullptr, 0);
      return 1;
    }
  }
  EmitMessage(128, "EGTB cache memory = %s bytes.\n", FormatMemorySize(tb_cache_bytes, 1));
  if (tb_cache_memory) SetBlockCacheSize(tb_cache_memory, tb_cache_bytes);
  return 1;
}

int CommandEgtb(SearchBlock *block) {
  // An argument is ignored on this path. If no tables are found, tb_enabled stays 0 and the next
  // "egtb" scans again.
  if (!tb_enabled) {
    EmitMessage(128, "EGTB access enabled\n");
    EmitMessage(128, "using tbpath=%s\n", tb_path);
    ReportMissingDirectories(tb_path);
    int n = SetUpTablebases(tb_path);
    tb_piece_limit = n;
    EmitMessage(128, "%d piece tablebase files found\n", n);
    if (decompression_memory)
      EmitMessage(128, "%dkb of RAM used for TB indices and decompression tables\n",
                  static_cast<int>((decompression_memory + 1023) / 1024));
    if (n > 0) {
      // An area already obtained by "cache" is kept.
      if (!tb_cache_memory) tb_cache_memory = malloc(tb_cache_bytes);
      if (!tb_cache_memory) {
        EmitMessage(4095, "ERROR  EGTB cache malloc failed\n");
        tb_cache_bytes = default_cache_bytes;
        tb_cache_memory = malloc(tb_cache_bytes);
      } else {
        SetBlockCacheSize(tb_cache_memory, tb_cache_bytes);
      }
      tb_enabled = 1;
    }
    return 1;
  }
  if (arg_count < 2) {
    ShowTablebaseLine(block);
    return 1;
  }
  int limit;
  if (!ReadInteger(arg_words[1], 0, 1000, &limit)) return 1;
  // "egtb 7" gives 5, and "egtb 0" sets the limit to 0.
  tb_piece_limit = limit > 5 ? 5 : limit;
  return 1;
}
