/*
 * Opens and closes the opening books, turns 16-byte disk records into BookRecord values and back,
 * and finds the records stored for a position. A lookup takes the top bits of the position's hash,
 * reads an index entry, follows its offset to a cluster, checks the cluster's count against the
 * file size and decodes the records. The handles are shared globals, so reads and writes start
 * wherever the last call left the file, and a writer must seek first. A failed lookup drops the
 * book in use instead of returning doubtful records.
 */
#include "book/book_file.h"
#include <cstring>
#include "core/output.h"
#include "core/zobrist.h"

char book_path[book_path_size] = ".";
FILE *book_file = nullptr;
FILE *books_file = nullptr;
FILE *start_book_file = nullptr;
FILE *computer_book_file = nullptr;

namespace {

// Restores the file position after measuring. A result of -1 makes the range test in ReadClusterAt
// fail, so an unmeasurable file yields no cluster.
long FileSize(FILE *file) {
  long here = ftell(file);
  if (fseek(file, 0, SEEK_END)) return -1;
  long size = ftell(file);
  fseek(file, here, SEEK_SET);
  return size;
}

void CloseHandle(FILE **file) {
  if (*file) fclose(*file);
  *file = nullptr;
}

// An index entry or cluster count beyond the end of the file: the book is
// no longer used, rather than read past its end.
void DisableDamagedBook(FILE *file) {
  if (file == book_file) {
    EmitMessage(128, "book file book.bin is damaged, book disabled.\n");
    // From here the caller's own FILE pointer is stale, so ReadBookCluster returns without
    // touching it again.
    CloseHandle(&book_file);
    return;
  }
  // A start book may also be held by an opponent's settings: only left unused.
  EmitMessage(128, "start book file is damaged, start book disabled.\n");
  if (file == books_file) books_file = nullptr;
}

}  // namespace

u32 ReadLittle32(const unsigned char *bytes) {
  // The casts come before the shifts because a byte promotes to signed int, where 0x80 << 24 would
  // overflow.
  return bytes[0] | static_cast<u32>(bytes[1]) << 8 | static_cast<u32>(bytes[2]) << 16 |
         static_cast<u32>(bytes[3]) << 24;
}

void WriteLittle32(u32 value, unsigned char *bytes) {
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

u64 ReadLittle64(const unsigned char *bytes) {
  return ReadLittle32(bytes) | static_cast<u64>(ReadLittle32(bytes + 4)) << 32;
}

void WriteLittle64(u64 value, unsigned char *bytes) {
  WriteLittle32(static_cast<u32>(value), bytes);
  WriteLittle32(static_cast<u32>(value >> 32), bytes + 4);
}

void EncodeBookRecord(const BookRecord &record, unsigned char *bytes) {
  WriteLittle64(record.key, bytes);
  WriteLittle32(record.status, bytes + 8);
  u32 learn_bits;
  // The float travels as its raw bit pattern, so a learn value survives a round trip unchanged.
  memcpy(&learn_bits, &record.learn, 4);
  WriteLittle32(learn_bits, bytes + 12);
}

BookRecord DecodeBookRecord(const unsigned char *bytes) {
  BookRecord record;
  record.key = ReadLittle64(bytes);
  record.status = ReadLittle32(bytes + 8);
  u32 learn_bits = ReadLittle32(bytes + 12);
  memcpy(&record.learn, &learn_bits, 4);
  return record;
}

int ReadBookRecords(FILE *file, int n, BookRecord *records) {
  if (n > book_cluster_limit) n = book_cluster_limit;
  if (n <= 0) return 0;
  // The static buffer is overwritten by the next call, so two threads must not read records at
  // once.
  static unsigned char bytes[book_cluster_limit * book_record_size];
  int got = static_cast<int>(fread(bytes, book_record_size, n, file));
  for (int i = 0; i < got; i++) records[i] = DecodeBookRecord(bytes + i * book_record_size);
  return got;
}

int WriteBookRecords(int n, const BookRecord *records) {
  if (n > book_cluster_limit) n = book_cluster_limit;
  if (n <= 0 || !book_file) return 0;
  static unsigned char bytes[book_cluster_limit * book_record_size];
  for (int i = 0; i < n; i++) EncodeBookRecord(records[i], bytes + i * book_record_size);
  return static_cast<int>(fwrite(bytes, book_record_size, n, book_file));
}

u64 ComputeBookKey(u64 before, u64 after, int side) {
  // The index slot uses the top 15 bits of the position before the move, so keeping 16 of them
  // ties a record to its slot. The low 48 bits tell apart the moves and positions that share a
  // cluster.
  constexpr u64 low48 = (1ull << 48) - 1;
  return (before & ~low48) | ((after ^ book_side_keys[side]) & low48);
}

int ReadClusterAt(FILE *file, long offset, BookRecord *records) {
  long size = FileSize(file);
  unsigned char count_bytes[4];
  if (offset < book_clusters_start || offset + 4 > size || fseek(file, offset, SEEK_SET) ||
      fread(count_bytes, 4, 1, file) != 1)
    return -1;
  // The size check below multiplies in 64 bits: a count of 0x10000000 times 16 would wrap to 0 in
  // 32 bits and pass.
  u32 count = ReadLittle32(count_bytes);
  // A count that runs past the end of the file marks a damaged book.
  if (static_cast<i64>(count) * book_record_size > size - offset - 4) return -1;
  // Records past 8,000 are ignored, so a caller that writes a cluster back must leave its count
  // word alone.
  int n = count > static_cast<u32>(book_cluster_limit) ? book_cluster_limit : static_cast<int>(count);
  return ReadBookRecords(file, n, records) == n ? n : -1;
}

int ReadBookCluster(FILE *file, u64 position_key, BookRecord *records, long *offset) {
  *offset = 0;
  unsigned char entry[4];
  if (!file) return 0;
  // The shift leaves 0 to 32,767, one 4-byte entry each: slot 3 is read from byte 12.
  if (fseek(file, 4 * static_cast<long>(position_key >> 49), SEEK_SET) || fread(entry, 4, 1, file) != 1) {
    DisableDamagedBook(file);
    return 0;
  }
  // Read as signed, so zero and entries with the top bit set both mean that no cluster exists.
  i32 where = static_cast<i32>(ReadLittle32(entry));
  if (where < 1) return 0;
  int count = ReadClusterAt(file, where, records);
  // Only -1 means damage; a count of 0 is a valid empty cluster and still reports its offset.
  if (count < 0) {
    DisableDamagedBook(file);
    return 0;
  }
  *offset = where;
  return count;
}

int FindBookRecord(const BookRecord *records, int count, u64 key) {
  for (int i = 0; i < count; i++)
    if (records[i].key == key) return i;
  return -1;
}

void OpenBookFiles() {
  char name[book_path_size + 16];
  snprintf(name, sizeof name, "%s/book.bin", book_path);
  book_file = fopen(name, "rb+");
  if (!book_file) {
    // A write-protected book can still supply moves; only updates are lost.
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
  // Two names now hold one handle, so whoever closes start_book_file must also clear books_file.
  books_file = start_book_file;
  if (!start_book_file) EmitMessage(128, "unable to open book file [%s].\n", name);
  snprintf(name, sizeof name, "%s/bookc.bin", book_path);
  computer_book_file = fopen(name, "rb");
  if (computer_book_file) EmitMessage(128, "found computer opening book file [%s].\n", name);

  if (book_file) {
    // The zeros stand when the file is too short for a version word, so it counts as version 0 and
    // is refused. Version 22.4 reads as 1,441,796 and passes the limit of 1,310,737. This test
    // runs only if book.bin opened; without it the start book stays in use.
    unsigned char bytes[4] = {0, 0, 0, 0};
    u32 version = 0;
    if (!fseek(book_file, -4, SEEK_END) && fread(bytes, 1, 4, book_file) == 4) version = ReadLittle32(bytes);
    if (version < book_oldest_version) {
      EmitMessage(4095, "\nERROR!  book.bin not made by version 20.17 or later\n");
      CloseHandle(&book_file);
      CloseHandle(&start_book_file);
      books_file = nullptr;
    }
  }
}

void CloseBookFiles() {
  // Any other start book in use (an opponent's own) belongs to whoever opened it.
  books_file = nullptr;
  CloseHandle(&book_file);
  CloseHandle(&start_book_file);
  CloseHandle(&computer_book_file);
}
