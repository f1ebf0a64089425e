// Plain table files from generated tables: each value lands at the index
// that the program's own index function gives its position; every other
// entry holds "unknown".
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "tablebases/tb_descriptors.h"
#include "tools/tablebase_generator/tbgen_tables.h"

namespace tbgen {

// The descriptor of a table name, null when there is none (index tables
// built on the first call).
const TablebaseDescriptor *DescriptorOf(const char *name);
// "dir/name.nbw" for slot 0 (the first side to move), ".nbb" for slot 1.
std::string TableFilePath(const std::string &dir, const char *name, int slot);
// The file index of a placement of the table; with invert the square lists
// are those of the same position with the colours exchanged, as the probe
// hands them over for that board.
uint64_t FileIndex(const TablebaseDescriptor &d, const Material &m, const Placement &p, bool invert);

struct WriteReport {
  uint64_t placed[2] = {0, 0};  // positions placed per slot
  uint64_t entries[2] = {0, 0};  // entries of each file written (none for slot 1 of a symmetric table)
  uint64_t compressed_bytes[2] = {0, 0};  // bytes of each compressed file written
  uint64_t outside = 0;         // legal positions whose index lies beyond the slot's size
  uint64_t conflicts = 0;       // positions of one index with different values
  int width = 1;                // bytes per entry
  std::string error;
};

// The bytes of the table's files, per slot (slot 1 empty for a table with
// the same men on both sides), 127 where no position lands. False on any
// conflict or outside index.
bool IndexEntries(const Table &t, std::vector<int8_t> entries[2], WriteReport *report);
// Moves the table's values to the file index: `indexed` replaces `value`.
bool KeepIndexedOnly(Table *t, std::string *error);
// The entry of a legal placement in a table held at the file index.
int8_t IndexedValue(const Table &t, const Placement &p);

// Reads a table of 8-bit entries written by WriteTableFiles back into
// `indexed` (with its material, exits and descriptor).
bool ReadTableFiles(const std::string &name, const std::string &dir, Table *t, std::string *error);

// Writes the table's files (one for a table with the same men on both
// sides); width 0 follows the descriptor, 1 or 2 forces 8- or 16-bit
// entries. With compressed each file is written a second time in the
// compressed form, as the plain file's name with ".emd" added. False on any
// conflict, outside index or file error.
bool WriteTableFiles(const Table &t, const std::string &dir, int width, WriteReport *report, bool compressed = false);

}  // namespace tbgen
