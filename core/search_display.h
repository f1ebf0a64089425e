// The search-tree status line of the console "." request during a search.
#pragma once
#include "core/board.h"

// One line per block: for each ply from first_ply to last_ply the moves not
// yet searched and the moves of the ply ("%d:%d/%d  "); block 0 starts with
// the root list. Blocks that share a split node follow on lines of their
// own, indented under the split ply.
void ShowSearchTreeState(SearchBlock *block, int first_ply, int indent, int last_ply);
