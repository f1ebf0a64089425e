#include "core/search_display.h"
#include <cstdio>
#include <cstring>
#include "core/iterate.h"
#include "core/locks.h"
#include "core/smp.h"

namespace {

struct LineBuffer {
  char text[4096];
  size_t length;
  size_t line_start;  // where the current screen line begins
};

// Appends "%d:%d/%d  " style items; text past the buffer is cut.
void Append(LineBuffer *line, const char *format, int a, int b, int c) {
  if (line->length >= sizeof line->text - 1) return;
  int n = snprintf(line->text + line->length, sizeof line->text - line->length, format, a, b, c);
  if (n < 0) return;
  line->length += static_cast<size_t>(n);
  if (line->length > sizeof line->text - 1) line->length = sizeof line->text - 1;
}

void AppendText(LineBuffer *line, const char *text) {
  while (*text && line->length < sizeof line->text - 1) line->text[line->length++] = *text++;
  line->text[line->length] = 0;
}

// Moves of a ply's list not yet handed out (taken moves are zeroed) and the
// list's length. The list of the ply being entered may be stale or not yet
// made; a list that does not lie inside the block's buffer counts as empty.
void CountPlyMoves(const SearchBlock *block, int ply, int *left, int *total) {
  *left = *total = 0;
  const PackedMove *start = block->move_ends[ply - 1];
  const PackedMove *end = block->move_ends[ply];
  const PackedMove *buffer = block->move_buffer;
  if (!start || !end || start < buffer || end > buffer + move_buffer_size || end < start) return;
  *total = static_cast<int>(end - start);
  for (const PackedMove *m = start; m < end; m++)
    if (*m) (*left)++;
}

int CountUnsearchedRootMoves() {
  int left = 0;
  for (int i = 0; i < root_list_count; i++)
    if (!(root_list[i].flags & root_searched)) left++;
  return left;
}

}  // namespace

namespace {

void ShowBlockTree(SearchBlock *block, int first_ply, int indent, int last_ply) {
  LineBuffer line;
  line.text[0] = 0;
  line.length = 0;
  line.line_start = 0;
  int ply;
  bool helper = first_ply != 1;
  if (!helper) {
    Append(&line, "%d:%d/%d  ", 1, CountUnsearchedRootMoves(), root_list_count);
    ply = 2;
  } else {
    for (int i = 0; i < indent - 6 && line.length < sizeof line.text - 1; i++) line.text[line.length++] = ' ';
    line.text[line.length] = 0;
    char tag[16];
    snprintf(tag, sizeof tag, "[p%2d] ", block->thread_index);
    AppendText(&line, tag);
    ply = first_ply > 2 ? first_ply : 2;
  }
  int split_indent = 0;
  int helpers = block->helper_count.load();
  // A split at the root: the helpers' lines follow the root's item, and
  // block 0's own deeper plies are not being searched.
  if (!helper && helpers > 1 && block->split_ply == 1) {
    split_indent = static_cast<int>(line.length);
    ply = last_ply + 1;
  }
  for (; ply <= last_ply && ply <= 64; ply++) {
    int left, total;
    CountPlyMoves(block, ply, &left, &total);
    Append(&line, "%d:%d/%d  ", ply, left, total);
    if (ply == block->split_ply) split_indent = static_cast<int>(line.length - line.line_start);
    if (ply % 8 == 0 && ply < last_ply) {
      AppendText(&line, "\n");
      line.line_start = line.length;
    }
    if (helper) break;
    if (helpers > 1 && ply == block->split_ply) break;
  }
  printf("%s\n", line.text);
  if (helper || helpers == 0) return;
  int limit = thread_limit < max_search_threads ? thread_limit : max_search_threads;
  for (int t = 0; t < limit; t++) {
    SearchBlock *child = block->children[t];
    if (child) ShowBlockTree(child, block->split_ply + 1, split_indent, last_ply);
  }
}

}  // namespace

// Helpers join and leave splits under thread_pool_lock: holding it keeps
// every block of the walk where it is.
void ShowSearchTreeState(SearchBlock *block, int first_ply, int indent, int last_ply) {
  AcquireLock(thread_pool_lock);
  ShowBlockTree(block, first_ply, indent, last_ply);
  ReleaseLock(thread_pool_lock);
}
