// The table builders in their start-up order, and block 0.
#pragma once
#include "core/board.h"

// Builds every constant table once; later calls do nothing.
void BuildStartupTables();
// Allocates block 0 (128-byte aligned) into search_blocks[0] when absent.
SearchBlock *AllocateRootBlock();
