// The counted allocator behind every tablebase structure.
#pragma once
#include <cstddef>
#include "core/types.h"

// Bytes handed out so far (never lowered: the structures live until exit or
// until the next set-up frees what it owns).
extern u64 tablebase_memory_used;

// Never returns on failure: the message and exit code 1.
void *AllocateTableMemory(size_t bytes);
