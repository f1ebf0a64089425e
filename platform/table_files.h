// Files and drives of the endgame tables.
#pragma once
#include <cstdint>
#include <cstdio>

// Opens a table file for reading in binary mode. Table paths are written with
// '\' between directories; here '\' separates directories as '/' does.
FILE *OpenTableFile(const char *path);
// 64-bit positioning on both builds: 0 on success.
int SeekTableFile(FILE *file, uint64_t offset);
// Length of an open file in bytes, or -1.
int64_t TableFileLength(FILE *file);
// What a directory of the table path names, written as table paths are:
// no_such_path, a directory, or something else (a file).
enum TableDirectoryKind { no_such_path, table_directory, not_a_directory };
TableDirectoryKind CheckTableDirectory(const char *path);

// The drive check of the 32-bit program: the system's logical-drive mask
// (bit i for drive 'A' + i) and a search of a drive's root that answers 0 when
// the search gave any outcome but "not ready", or drive_not_ready_error.
constexpr int drive_not_ready_error = 21;
struct DriveProbe {
  uint32_t (*logical_drives)();
  int (*search_root)(char drive_letter);
};
// Systems without drive letters give an empty mask and searches that never
// answer "not ready". Tests put a fake in its place.
extern DriveProbe drive_probe;
