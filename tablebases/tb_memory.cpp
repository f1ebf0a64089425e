/*
 * Wraps malloc with a running byte total and ends the process with a message when memory runs out.
 */
#include "tablebases/tb_memory.h"
#include <cstdio>
#include <cstdlib>

u64 tablebase_memory_used = 0;

void *AllocateTableMemory(size_t bytes) {
  void *memory = malloc(bytes ? bytes : 1);
  if (!memory) {
    printf("*** Cannot allocate %d bytes of memory\n", (int)bytes);
    fflush(stdout);
    exit(1);
  }
  tablebase_memory_used += bytes;
  return memory;
}
