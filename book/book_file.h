// The opening book files: book.bin (played counts and learn values),
// books.bin (the start book) and bookc.bin (the start book against
// computers) share one layout: a 32,768-entry index of cluster offsets at
// the front, clusters of key-sorted records, and a version word at the end.
// Every field is little-endian and is coded byte by byte.
#pragma once
#include <cstdio>
#include "core/board.h"

struct BookRecord {
  u64 key;     // top 16 bits from the position before the move, low 48 from after it
  u32 status;  // bits 24-31 annotation and result bits, 0-23 played count or play values
  float learn;  // pawns, from White's view
};

constexpr int book_record_size = 16;
constexpr int book_index_entries = 32768;
constexpr long book_clusters_start = book_index_entries * 4;  // 131,072
constexpr int book_cluster_limit = 8000;                     // records one read keeps
// "22.4 KV": 22 x 65,536 + 4.
constexpr u32 book_version_word = (22u << 16) + 4;
constexpr u32 book_oldest_version = (20u << 16) + 17;

// Annotation and result bits (status >> 24).
enum BookMark : u32 {
  mark_blunder = 1,     // "??"
  mark_mistake = 2,     // "?", also set on moves the choice screens out
  mark_even = 4,        // "="
  mark_good = 8,        // "!", also set on moves the choice promotes
  mark_brilliant = 16,  // "!!"
  mark_black_won = 32,  // or no known result
  mark_drawn = 64,
  mark_white_won = 128  // or no known result
};

// Book files and their directory. books_file is the start book in use:
// books.bin, or bookc.bin after "computer".
constexpr int book_path_size = 128;
extern char book_path[book_path_size];
extern FILE *book_file;           // book.bin, "rb+" (read-only: learning is off)
extern FILE *books_file;
extern FILE *start_book_file;     // books.bin
extern FILE *computer_book_file;  // bookc.bin

// Opens the three files in book_path with start-up's messages; a book.bin
// older than 20.17 turns both books off.
void OpenBookFiles();
// Closes every book file and forgets the handles.
void CloseBookFiles();

// n records (at most book_cluster_limit) from the file's position.
// Returns the number read whole.
int ReadBookRecords(FILE *file, int n, BookRecord *records);
// n records to book_file at its position; the number written whole.
int WriteBookRecords(int n, const BookRecord *records);
void EncodeBookRecord(const BookRecord &record, unsigned char *bytes);
BookRecord DecodeBookRecord(const unsigned char *bytes);
u32 ReadLittle32(const unsigned char *bytes);
u64 ReadLittle64(const unsigned char *bytes);
void WriteLittle64(u64 value, unsigned char *bytes);
void WriteLittle32(u32 value, unsigned char *bytes);

// The key of a move: before and after are the positions' hash_key, side the
// side that moved (1 White).
u64 ComputeBookKey(u64 before, u64 after, int side);
// The cluster of the position whose hash_key is given: its offset (0 when
// the file has none) and up to book_cluster_limit records. A damaged
// cluster (offset or count past the file's end) reads as none.
int ReadBookCluster(FILE *file, u64 position_key, BookRecord *records, long *offset);
// The records of the cluster at a known offset; -1 when it cannot be read.
int ReadClusterAt(FILE *file, long offset, BookRecord *records);
// Index of the record with the key, -1 when absent.
int FindBookRecord(const BookRecord *records, int count, u64 key);
