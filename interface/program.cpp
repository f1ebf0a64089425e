#include "interface/program.h"
#include <cstdio>
#include <cstdlib>
#include "core/evaluate.h"
#include "core/hash_table.h"
#include "core/locks.h"
#include "core/output.h"
#include "core/search.h"
#include "core/smp.h"
#include "core/startup.h"
#include "interface/session.h"

namespace {

// Book files in book_path; a book.bin older than 20.17 disables both books.
void OpenBookFiles() {
  char name[2 * path_setting_size];
  snprintf(name, sizeof name, "%s/book.bin", book_path);
  book_file = fopen(name, "rb+");
  if (!book_file) {
    book_file = fopen(name, "rb");
    if (book_file) {
      EmitMessage(128, "unable to open book file [%s] for \"write\".\n", name);
      EmitMessage(128, "learning is disabled\n");
    } else {
      EmitMessage(128, "unable to open book file [%s].\n", name);
      EmitMessage(128, "book is disabled\n");
    }
  }
  snprintf(name, sizeof name, "%s/books.bin", book_path);
  start_book_file = fopen(name, "rb");
  books_file = start_book_file;
  if (!start_book_file) EmitMessage(128, "unable to open book file [%s].\n", name);
  snprintf(name, sizeof name, "%s/bookc.bin", book_path);
  computer_book_file = fopen(name, "rb");
  if (computer_book_file) EmitMessage(128, "found computer opening book file [%s].\n", name);

  if (book_file) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    unsigned version = 0;
    if (!fseek(book_file, -4, SEEK_END) && fread(bytes, 1, 4, book_file) == 4)
      version = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned>(bytes[3]) << 24;
    if (version < (20u << 16) + 17) {
      EmitMessage(4095, "\nERROR!  book.bin not made by version 20.17 or later\n");
      fclose(book_file);
      book_file = nullptr;
      if (start_book_file) fclose(start_book_file);
      start_book_file = nullptr;
      books_file = nullptr;
    }
  }
}

}  // namespace

void SetUpEngineState() {
  // Magic attacks, spin locks, masks, keys, attack boards, pawn masks.
  BuildStartupTables();
  SearchBlock *block = AllocateRootBlock();
  block->block_lock = 0;
  SetupStartPosition(block);
  ClearKillersAndHistory();
  // Files are binary already here.
  block->move_ends[0] = block->move_buffer;
  block->move_ends[1] = block->move_buffer;
  OpenBookFiles();
  OpenLogAndGameFiles();
  AllocateHashTablesAtStartup();
  AllocateSplitBlocks(0);
  ready_helpers++;  // the main thread
  EmptyHashTables();
  trans_mask = static_cast<int>((1ull << trans_log2) - 1);
  pawn_mask = static_cast<int>((1ull << pawn_log2) - 1);
  BuildKingSafetyTable();
}

void ShutDownProgram(int code) {
  stop_search_flag = 1;
  helper_quit = 1;
  unsigned steps = 0;
  while (running_helpers.load() > 0) SpinWaitStep(&steps);
  fflush(stdout);
  if (log_file) fflush(log_file);
  exit(code);
}
