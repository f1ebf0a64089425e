/*
 * Runs the "book" command; its "create" option turns a PGN file into a book by an external merge
 * sort. Every legal move played becomes one small record keyed by position and move. Full buffers
 * of records are sorted into numbered run files, and the merge brings equal keys together so that
 * each distinct move is judged once and written to its cluster. Creation borrows the global
 * book_file for its output, so the main book is closed meanwhile and, for a start book, reopened
 * afterwards. The remaining options only change the shared choice settings or open and close the
 * book handles.
 */
#include "book/book_create.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "book/book_choice.h"
#include "book/book_file.h"
#include "core/make_move.h"
#include "core/number_text.h"
#include "core/output.h"
#include "platform/platform.h"

// Null until the reader is installed; CreateBook gives up before opening any file while fetch is
// null.
PgnTokenSource pgn_source = {nullptr, nullptr, nullptr, nullptr};
int book_run_capacity = 4000000;

namespace {

// One played move, not one distinct move: a move played in 50 games gives 50 records, which
// MergeRuns adds up. Key 0 is reserved as the end mark of the merge.
struct BookRunRecord {
  u64 key;
  u8 flags;  // annotation and result bits
  u8 play;   // bit 7 White moved, bits 0-6 the play value
};
// 8 key bytes, 1 flag byte and 1 play byte. The struct in memory is padded to more than this, so
// records are packed by hand rather than written whole.
constexpr int run_record_size = 10;
constexpr int merge_buffer_records = 1000;

enum GameResult { result_unknown, result_white, result_black, result_draw };

// Must keep the same byte offsets as DecodeRunRecord, which reads these bytes back in the merge.
void EncodeRunRecord(const BookRunRecord &record, unsigned char *bytes) {
  WriteLittle64(record.key, bytes);
  bytes[8] = record.flags;
  bytes[9] = record.play;
}

BookRunRecord DecodeRunRecord(const unsigned char *bytes) {
  return BookRunRecord{ReadLittle64(bytes), bytes[8], bytes[9]};
}

// Runs are numbered from 1, and the name has no directory, so the files land in the current one.
// Creation, merge and removal all build the name here.
void RunFileName(char *name, size_t size, int run) { snprintf(name, size, "sort.%d", run); }

void RemoveRunFiles(int runs) {
  char name[32];
  for (int run = 1; run <= runs; run++) {
    RunFileName(name, sizeof name, run);
    remove(name);
  }
}

// Ends the whole program, not just the command. runs is the number of run files finished so far,
// so that they are deleted first.
[[noreturn]] void FatalCreation(int runs, const char *text) {
  printf("%s", text);
  fflush(stdout);
  RemoveRunFiles(runs);
  exit(1);
}

// Sorts the records and writes them as run file sort.<run>; 0 on failure.
int WriteSortedRun(BookRunRecord *records, int n, int run) {
  // Equal keys may come out in any order. That does no harm, because the merge only counts and ORs
  // the records of a key, and neither depends on order.
  std::sort(records, records + n, [](const BookRunRecord &a, const BookRunRecord &b) { return a.key < b.key; });
  char name[32];
  RunFileName(name, sizeof name, run);
  FILE *file = fopen(name, "wb+");
  if (!file) {
    printf("ERROR.  unable to open sort output file\n");
    return 0;
  }
  unsigned char bytes[merge_buffer_records * run_record_size];
  // Packs and writes in blocks: 2,500 records go out as 1,000, 1,000 and 500.
  for (int done = 0; done < n;) {
    int chunk = std::min(n - done, merge_buffer_records);
    for (int i = 0; i < chunk; i++) EncodeRunRecord(records[done + i], bytes + i * run_record_size);
    if (fwrite(bytes, run_record_size, chunk, file) != static_cast<size_t>(chunk))
      printf("ERROR!  write failed, disk probably full.\n");
    done += chunk;
  }
  fclose(file);
  return 1;
}

// Read buffer of one run. position is the next unread record and left the number still unread;
// between fetches left is 0 only when the run is used up.
struct RunReader {
  FILE *file;
  BookRunRecord buffer[merge_buffer_records];
  int position, left;
};

// A short read at the end of the file gives a smaller left, and a read of nothing gives 0, which
// takes the run out of the merge.
void RefillRun(RunReader &run) {
  unsigned char bytes[merge_buffer_records * run_record_size];
  int got = run.file ? static_cast<int>(fread(bytes, run_record_size, merge_buffer_records, run.file)) : 0;
  for (int i = 0; i < got; i++) run.buffer[i] = DecodeRunRecord(bytes + i * run_record_size);
  run.position = 0;
  run.left = got;
}

// The smallest key over all runs, or a key-0 record when all are used up.
BookRunRecord FetchMergedRecord(RunReader *runs, int run_count, int first) {
  if (first) {
    for (int i = 0; i < run_count; i++) {
      char name[32];
      RunFileName(name, sizeof name, i + 1);
      runs[i].file = fopen(name, "rb");
      if (!runs[i].file) {
        char text[96];
        snprintf(text, sizeof text, "unable to open sort.%d file, may be too many files open.\n", i + 1);
        FatalCreation(run_count, text);
      }
      RefillRun(runs[i]);
    }
  }
  // Compares the front record of each run that still has one. The test is a strict "less than", so
  // with fronts 5, 3, 3 the second run is taken first and the third on the next call.
  int chosen = -1;
  for (int i = 0; i < run_count; i++)
    if (runs[i].left && (chosen < 0 || runs[i].buffer[runs[i].position].key < runs[chosen].buffer[runs[chosen].position].key))
      chosen = i;
  // Closing the files here lets the caller delete them after the merge. A further call finds null
  // handles and returns the same end record.
  if (chosen < 0) {
    for (int i = 0; i < run_count; i++)
      if (runs[i].file) {
        fclose(runs[i].file);
        runs[i].file = nullptr;
      }
    return BookRunRecord{0, 0, 0};
  }
  RunReader &run = runs[chosen];
  BookRunRecord record = run.buffer[run.position++];
  // Refilled at once rather than on the next call, so that the scan above can take left == 0 to
  // mean the run has ended.
  if (--run.left == 0) RefillRun(run);
  return record;
}

// 60 dots make a line: the dot for record 6,000,000 is followed by " (6000k)".
void ProgressDot(u64 count) {
  if (count % 100000 == 0) {
    printf(".");
    if (count % 6000000 == 0) printf(" (%dk)\n", static_cast<int>(count / 1000));
    fflush(stdout);
  }
}

// True for words such as "12.", "..." and "1/2-1/2", which are passed over without being reported
// as illegal moves.
bool OnlyMoveNumberCharacters(const char *word) { return strspn(word, "0123456789/-.*") == strlen(word); }

// After creating a start book, book.bin from the book path is the main book again.
void ReopenMainBook() {
  // Closing also flushes a book just written through this handle. The handle is null when creating
  // the output file failed.
  if (book_file) fclose(book_file);
  char name[book_path_size + 16];
  snprintf(name, sizeof name, "%s/book.bin", book_path);
  book_file = fopen(name, "rb+");
  // A book that cannot be opened for update can still be read.
  if (!book_file) book_file = fopen(name, "rb");
}

// discarded_maxply counts words of movetext, while discarded_minplay, discarded_ratio and unique
// count distinct keys, however often each was played.
struct CreationCounts {
  int moves, games, errors, discarded_maxply, discarded_minplay, discarded_ratio, unique, deepest, longest;
};

// Reads every game of the PGN file into run files; the number of runs.
int ParseGamesIntoRuns(SearchBlock *block, FILE *pgn, int maxply, BookRunRecord *buffer, CreationCounts &counts) {
  int runs = 0, buffered = 0;
  bool run_written = false, s_shown = false;
  int result = result_unknown;
  char word[4096];
  int kind = pgn_source.fetch(pgn, 0);
  while (kind == 0) kind = pgn_source.fetch(pgn, 0);
  if (kind < 0) printf("end-of-file reached\n");
  // The first tag line after movetext (or of the file) begins a game, and
  // a game without a Result tag has none.
  bool game_ended = true;
  while (kind >= 0) {
    if (kind == 1) {
      const char *line = pgn_source.token();
      // Only the first tag line of a block starts a game, so seven tags count once. The result is
      // cleared so that the previous game's cannot carry over.
      if (game_ended) {
        counts.games++;
        result = result_unknown;
        game_ended = false;
      }
      // The quotes are part of each pattern, so the whole tag value has to match.
      if (strstr(line, "esult")) {
        if (strstr(line, "\"1-0\""))
          result = result_white;
        else if (strstr(line, "\"0-1\""))
          result = result_black;
        else if (strstr(line, "\"1/2-1/2\""))
          result = result_draw;
        else if (strstr(line, "\"*\""))
          result = result_unknown;
      }
      kind = pgn_source.fetch(pgn, 0);
      continue;
    }
    if (!strcmp(pgn_source.token(), "end")) break;
    // Moves before any tag line are a game of their own.
    if (counts.games == 0) counts.games++;
    game_ended = true;
    // A game's moves: every move is made from ply 2.
    SetupStartPosition(block);
    // ApplyMove works from ply 2 here and leaves the new state at ply 3, which is copied back
    // after each move. The game can therefore be any length without climbing the ply array.
    block->ply_state[2] = block->ply_state[1];
    int side = wtm, move_no = 1, plies = 0;
    // An unknown result sets both winner bits, so the merge counts it as one win and one loss; a
    // draw sets neither and counts as none.
    u8 result_flags = result == result_white   ? mark_white_won
                      : result == result_black ? mark_black_won
                      : result == result_draw  ? mark_drawn
                                               : (mark_white_won | mark_black_won);
    while (kind == 0) {
      snprintf(word, sizeof word, "%s", pgn_source.token());
      int play = pgn_source.play_value();
      u32 flags = 0;
      // The suffix has to be cut off before the word is parsed as a move: "Nf3!?" gives flags 8 +
      // 2 = 10 and leaves "Nf3".
      char *suffix = strpbrk(word, "?!");
      if (suffix) {
        flags = ParseMoveSuffixFlags(suffix);
        *suffix = 0;
      }
      if (strchr(word, '$') || strchr(word, '*')) {
        kind = pgn_source.fetch(pgn, 0);
        continue;
      }
      // Past maxply the parser is not called, and 0 leads to the branches below that tell surplus
      // moves, illegal words and move numbers apart.
      PackedMove move = plies < maxply ? pgn_source.parse(block, word, 2, side) : 0;
      if (move > 0) {
        counts.moves++;
        plies++;
        counts.deepest = std::max(counts.deepest, plies);
        // The book key needs the hash from both sides of the move, so this one is saved before
        // ApplyMove changes it.
        u64 before = block->position.hash_key;
        ApplyMove(block, 2, move, side);
        // No earlier position can recur after a capture or a pawn move, so both counts start
        // again.
        if (MoveCaptured(move) || MovePiece(move) == pawn) block->history_count[0] = block->history_count[1] = 0;
        block->ply_state[2] = block->ply_state[3];
        // side is 1 for White, so a White move with play value 5 is stored as 0x85. The merge
        // needs the top bit to tell whose win a result is.
        u8 play_bits = static_cast<u8>((play & 0x7F) | (side ? 0x80 : 0));
        buffer[buffered++] = {ComputeBookKey(before, block->position.hash_key, side),
                              static_cast<u8>(flags | result_flags), play_bits};
        // Tested right after each append, since one more record would run past the buffer. runs
        // goes up only after the file is written, so a fatal exit removes just the finished ones.
        if (buffered == book_run_capacity) {
          if (!WriteSortedRun(buffer, buffered, runs + 1))
            FatalCreation(runs, "");
          runs++;
          buffered = 0;
          run_written = true;
        }
        // The first mark after a run file has been written is an "S"; every other one is a dot.
        if (counts.moves % 100000 == 0) {
          printf("%s", run_written && !s_shown ? "S" : ".");
          if (run_written) s_shown = true;
          if (counts.moves % 6000000 == 0) printf(" (%dk)\n", counts.moves / 1000);
          fflush(stdout);
        }
        if (!side) move_no++;
        side ^= 1;
        kind = pgn_source.fetch(pgn, 0);
      } else if (plies >= maxply) {
        // Past the depth kept: words that could be moves are counted, not played.
        if (!OnlyMoveNumberCharacters(word)) counts.discarded_maxply++;
        kind = pgn_source.fetch(pgn, 0);
      } else if (!OnlyMoveNumberCharacters(word)) {
        counts.errors++;
        // The rest of this game is dropped up to the next tag line, but the moves already recorded
        // stay in the book.
        printf("ERROR!  move %d: %s is illegal (line %d)\n", move_no, word, pgn_source.fetch(pgn, -2));
        kind = pgn_source.fetch(pgn, -1);
        ShowBoardText(stdout, &block->position);
        while (kind == 0) kind = pgn_source.fetch(pgn, 0);
        if (kind < 0) printf("end-of-file reached\n");
      } else {
        kind = pgn_source.fetch(pgn, 0);
      }
    }
    // A FEN tag belongs to its own game.
    setup_fen[0] = 0;
  }
  // The last, partly filled buffer becomes a run of its own.
  if (buffered) {
    if (!WriteSortedRun(buffer, buffered, runs + 1)) FatalCreation(runs, "");
    runs++;
  }
  return runs;
}

// Merges the runs into the open output file.
void MergeRuns(int runs, int minplay, float ratio, int counting_book, CreationCounts &counts) {
  printf("merging sorted files (%d) (100k/dot)\n", runs);
  fflush(stdout);
  u32 *index = static_cast<u32 *>(malloc(book_index_entries * sizeof(u32)));
  if (!index) FatalCreation(runs, "Unable to malloc() index block, aborting\n");
  // All ones marks an index entry without a cluster. The index is the key's top 15 bits, 0 to
  // 32,767, so it always fits the table.
  for (int i = 0; i < book_index_entries; i++) index[i] = 0xFFFFFFFFu;
  // Zeroed memory gives each reader a null file and nothing left until the first fetch opens it.
  RunReader *readers = static_cast<RunReader *>(calloc(runs ? runs : 1, sizeof(RunReader)));
  if (!readers) FatalCreation(runs, "out of memory.  aborting. \n");
  BookRunRecord next = FetchMergedRecord(readers, runs, 1);
  long cluster_start = book_clusters_start;
  int cluster_count = 0;
  unsigned char bytes[book_record_size];
  memset(bytes, 0, sizeof bytes);
  // Skips the space of the index, which is known only once every cluster has been placed. The four
  // bytes written next hold the place of the first cluster's record count.
  fseek(book_file, cluster_start, SEEK_SET);
  fwrite(bytes, 4, 1, book_file);
  if (next.key) index[next.key >> 49] = static_cast<u32>(cluster_start);
  u64 key = next.key, merged = 0;
  int count = 0, wins = 0, losses = 0;
  u32 status = 0;
  for (;;) {
    BookRunRecord record = next;
    // Merged records arrive in key order, so a new key means that all plays of the previous move
    // have been seen. The end record's key 0 closes the last move in the same way.
    if (record.key != key) {
      // The finished move is judged.
      if (count < minplay) {
        counts.discarded_minplay++;
      } else if (static_cast<float>(wins) >= static_cast<float>(losses) * ratio) {
        // The count has 24 bits and stops at 16,777,215 so that it cannot spill into the mark
        // bits. In a start book those bits already hold play values, so nothing is added.
        u32 played = counting_book ? static_cast<u32>(std::min(count, 0xFFFFFF)) : 0;
        BookRecord out{key, status | played, 0.0f};
        EncodeBookRecord(out, bytes);
        if (fwrite(bytes, book_record_size, 1, book_file) != 1) printf("ERROR!  write failed, disk probably full.\n");
        cluster_count++;
        counts.unique++;
        counts.longest = std::max(counts.longest, cluster_count);
      } else {
        counts.discarded_ratio++;
      }
      // The cluster ends when the top 15 bits change. Its count goes back to the place kept at its
      // start, then writing resumes at the end. A cluster whose moves were all discarded stays in
      // the file with count 0.
      if (record.key == 0 || (record.key >> 49) != (key >> 49)) {
        long here = ftell(book_file);
        unsigned char count_bytes[4];
        WriteLittle32(static_cast<u32>(cluster_count), count_bytes);
        fseek(book_file, cluster_start, SEEK_SET);
        fwrite(count_bytes, 4, 1, book_file);
        fseek(book_file, here, SEEK_SET);
        if (record.key) {
          cluster_start = here;
          cluster_count = 0;
          index[record.key >> 49] = static_cast<u32>(here);
          // Only holds the place: the old count written here is replaced when the new cluster
          // ends.
          fwrite(count_bytes, 4, 1, book_file);
        }
      }
      if (record.key == 0) break;
      key = record.key;
      count = wins = losses = 0;
      status = 0;
    }
    count++;
    // Marks add up over all plays, so a move that won for White in one game and for Black in
    // another carries both winner bits.
    status |= static_cast<u32>(record.flags) << 24;
    if (!counting_book) status |= record.play & 0x7F;
    // A result is counted from the mover's side: with Black to move, mark_black_won is a win and
    // mark_white_won a loss.
    bool white_moved = record.play & 0x80;
    if (record.flags & (white_moved ? mark_white_won : mark_black_won)) wins++;
    if (record.flags & (white_moved ? mark_black_won : mark_white_won)) losses++;
    ProgressDot(++merged);
    next = FetchMergedRecord(readers, runs, 0);
  }
  // The index at the front, the version word at the end.
  fseek(book_file, 0, SEEK_END);
  unsigned char word[4];
  WriteLittle32(book_version_word, word);
  fwrite(word, 4, 1, book_file);
  // Fills the space skipped at the start; the 32,768 entries of 4 bytes end exactly where the
  // first cluster begins.
  fseek(book_file, 0, SEEK_SET);
  for (int i = 0; i < book_index_entries; i++) {
    WriteLittle32(index[i], word);
    fwrite(word, 4, 1, book_file);
  }
  // When book.bin itself was created, this handle stays open as the main book, and C requires a
  // flush or a seek between writing and reading a stream.
  fflush(book_file);
  free(index);
  free(readers);
}

// Takes words as output name, "create", PGN file, maxply, then optionally minplay and the win/lose
// percentage. Each return gives 1, failures included; fatal errors leave through FatalCreation
// instead.
int CreateBook(SearchBlock *block, int word_count, char **words) {
  // 1.
  if (word_count < 4) {
    printf("usage:  <binfile> create <pgn-filename> ");
    printf("maxply [minplay] [win/lose %%]\n");
    return 1;
  }
  int maxply, minplay = 0;
  double percent = 0;
  if (!ReadInteger(words[3], 0, INT32_MAX, &maxply) || (word_count > 4 && !ReadInteger(words[4], 0, INT32_MAX, &minplay)) ||
      (word_count > 5 && !ReadDecimal(words[5], 0, 1e6, &percent)))
    return 1;
  float ratio = static_cast<float>(percent) / 100.0f;
  char output_name[256];
  // "book" becomes "book.bin", so the plain command "book create" selects the counting mode below.
  snprintf(output_name, sizeof output_name, strstr(words[0], ".bin") ? "%s" : "%s.bin", words[0]);
  // 2.
  if (!pgn_source.fetch) return 1;
  // Opened before the output, so a mistyped PGN name returns with the existing book untouched.
  FILE *pgn = fopen(words[2], "r");
  if (!pgn) {
    printf("file %s does not exist.\n", words[2]);
    return 1;
  }
  // A null file resets the reader, so nothing from an earlier file is left in it.
  pgn_source.fetch(nullptr, 0);
  if (book_file) fclose(book_file);
  // "wb+" empties an existing file of that name.
  book_file = fopen(output_name, "wb+");
  if (!book_file) {
    printf("file %s cannot be created.\n", output_name);
    fclose(pgn);
    ReopenMainBook();
    return 1;
  }
  BookRunRecord *buffer = static_cast<BookRunRecord *>(malloc(sizeof(BookRunRecord) * book_run_capacity));
  if (!buffer) FatalCreation(0, "Unable to malloc() sort buffer, aborting\n");
  // 3. Counting mode: book.bin keeps played counts, start books play values.
  const char *base = strrchr(output_name, '/');
  // Only the part after the last slash decides the mode, so "dir/book.bin" is a counting book too.
  base = base ? base + 1 : output_name;
  int counting_book = !strcmp(base, "book.bin");
  printf("parsing pgn move file (100k moves/dot)\n");
  fflush(stdout);
  u32 start = clock_cs();
  CreationCounts counts{};
  // 4-5.
  int runs = ParseGamesIntoRuns(block, pgn, maxply, buffer, counts);
  // Released before the merge allocates its index and readers.
  free(buffer);
  fclose(pgn);
  printf("S  <done>\n");
  if (!counts.moves) {
    printf("ERROR - empty input PGN file\n");
    RemoveRunFiles(runs);
    if (!counting_book) ReopenMainBook();
    setup_fen[0] = 0;
    SetupStartPosition(block);
    return 1;
  }
  // 6-9.
  fclose(book_file);
  book_file = fopen(output_name, "wb+");
  if (!book_file) {
    RemoveRunFiles(runs);
    printf("file %s cannot be created.\n", output_name);
    ReopenMainBook();
    return 1;
  }
  MergeRuns(runs, minplay, ratio, counting_book, counts);
  // Comes after the merge, which has closed each run file on reaching the end of them all.
  RemoveRunFiles(runs);
  if (!counting_book) ReopenMainBook();
  // 10.
  EmitMessage(4095, "\n\nparsed %d moves (%d games).\n", counts.moves, counts.games);
  EmitMessage(4095, "found %d errors during parsing.\n", counts.errors);
  EmitMessage(4095, "discarded %d moves (maxply=%d).\n", counts.discarded_maxply, maxply);
  EmitMessage(4095, "discarded %d moves (minplayed=%d).\n", counts.discarded_minplay, minplay);
  EmitMessage(4095, "discarded %d moves (win/lose=%.1f%%).\n", counts.discarded_ratio, ratio * 100.0f);
  EmitMessage(4095, "book contains %d unique positions.\n", counts.unique);
  EmitMessage(4095, "deepest book line was %d plies.\n", counts.deepest);
  EmitMessage(4095, "longest cluster of moves was %d.\n", counts.longest);
  EmitMessage(4095, "time used:  %s elapsed.\n", FormatElapsedTime(clock_cs() - start));
  // 11.
  setup_fen[0] = 0;
  // The games were played out on the caller's block, so whatever position it held is gone and the
  // normal start position is put back.
  SetupStartPosition(block);
  return 1;
}

// Null when the file is missing or cannot be opened for update.
FILE *OpenInBookPath(const char *file_name) {
  char name[book_path_size + 16];
  snprintf(name, sizeof name, "%s/%s", book_path, file_name);
  return fopen(name, "rb+");
}

}  // namespace

u32 ParseMoveSuffixFlags(const char *text) {
  u32 flags = 0;
  for (const char *c = text; *c;) {
    if (*c == '?' || *c == '!') {
      bool doubled = c[1] == *c;
      if (*c == '?')
        flags |= doubled ? mark_blunder : mark_mistake;
      else
        flags |= doubled ? mark_brilliant : mark_good;
      c += doubled ? 2 : 1;
    } else {
      if (*c == '=') flags |= mark_even;
      c++;
    }
  }
  return flags;
}

// Returns 1 whatever the option or outcome. A missing option becomes an empty string, which
// matches none and prints the usage.
int HandleBookCommand(SearchBlock *block, int word_count, char **words) {
  const char *option = word_count > 1 ? words[1] : "";
  if (!strcmp(option, "create")) return CreateBook(block, word_count, words);
  if (!strcmp(option, "off")) {
    CloseBookFiles();
    EmitMessage(4095, "book file disabled.\n");
  } else if (!strcmp(option, "on")) {
    // Does nothing while the main book is open, so repeating the command does not replace handles
    // in use.
    if (!book_file) {
      book_file = OpenInBookPath("book.bin");
      books_file = OpenInBookPath("books.bin");
      start_book_file = books_file;
      EmitMessage(4095, "book file enabled.\n");
    }
  } else if (!strcmp(option, "mask")) {
    if (word_count < 4) {
      EmitMessage(4095, "usage:  book mask accept|reject value\n");
    } else if (!strcmp(words[2], "accept")) {
      // The new value replaces the old mask, and its bits leave the other one, so no mark is both
      // accepted and rejected. After "reject ?" (2), "accept ?!" (10) takes the 2 out of the
      // reject mask.
      book_accept_mask = ParseMoveSuffixFlags(words[3]);
      book_reject_mask &= ~book_accept_mask;
    } else if (!strcmp(words[2], "reject")) {
      book_reject_mask = ParseMoveSuffixFlags(words[3]);
      book_accept_mask &= ~book_reject_mask;
    } else {
      EmitMessage(4095, "usage:  book mask accept|reject value\n");
    }
  } else if (!strcmp(option, "random")) {
    if (word_count < 3) {
      EmitMessage(4095, "usage:  book random <n>\n");
    } else {
      if (!ReadInteger(words[2], INT32_MIN, INT32_MAX, &book_random)) return 1;
      if (book_random == 0)
        EmitMessage(4095, "play best book line after search.\n");
      else if (book_random == 1)
        EmitMessage(4095, "choose from book moves randomly (using weights.)\n");
      else
        EmitMessage(4095, "valid options are 0-1.\n");
    }
  } else if (!strcmp(option, "trigger")) {
    if (word_count < 3) {
      EmitMessage(4095, "usage:  book trigger <n>\n");
    } else {
      if (!ReadInteger(words[2], 0, INT32_MAX, &book_trigger)) return 1;
      EmitMessage(4095, "search book moves if the most popular was not played\n");
      EmitMessage(4095, "at least %d times.\n", book_trigger);
    }
  } else if (!strcmp(option, "width")) {
    if (word_count < 3) {
      EmitMessage(4095, "usage:  book width <n>\n");
    } else {
      // The lower limit of 1 leaves at least one move to choose from.
      if (!ReadInteger(words[2], 1, INT32_MAX, &book_width)) return 1;
      EmitMessage(4095, "choose from %d best moves.\n", book_width);
    }
  } else {
    EmitMessage(4095, "usage:  book [option] [filename] [maxply] [minplay]\n");
  }
  return 1;
}
