/*
 * Set-up walks every directory of the path list, tries each table's files there under several
 * names, checks their entry counts and stores paths, bucket arrays and compressed-block data in
 * the shared tablebase_descriptors. Each file accepted also enters its table's material in a trie,
 * which LookupSignature later reads to turn ten piece counts into a signed table number.
 * SetUpTablebases first closes and frees what an earlier set-up left, then scans, then fills the
 * decoder pool and resets the block cache. Between set-ups, readers borrow decoders with
 * TakeDecoderContext and drop failed parts with RetireTablePart, both under spin locks.
 */
#include "tablebases/tb_registration.h"
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>
#include "platform/table_files.h"
#include "tablebases/tb_cache.h"
#include "tablebases/tb_compressed.h"
#include "tablebases/tb_descriptors.h"
#include "tablebases/tb_memory.h"

u64 compressed_files_opened = 0;
// The drive check of the 32-bit program; tests may switch it on elsewhere.
bool drive_check_enabled = sizeof(void *) == 4;

namespace {

// Built once and kept across set-ups, so a number found here does not by itself show that the
// table's files are registered now.
intptr_t *signature_root = nullptr;
// Only the first decoder_count entries are valid; decoder_busy marks the ones lent out and changes
// under decoder_pool_lock while readers run.
DecoderContext *decoder_pool[max_search_threads];
bool decoder_busy[max_search_threads];
int decoder_count = 0;
SpinLock decoder_pool_lock{0};

// Paths of parts that failed during reads: cleared at once, freed here at
// the next set-up, when no reader can hold them any more.
char *retired_names[2 * tablebase_count * table_part_limit];
int retired_count = 0;
SpinLock retired_lock{0};

// Both are indexed by drive letter, a = 0, and remember one answer per drive so that a set-up does
// not search the same root for every table.
bool drive_not_ready[26], drive_checked[26];
u32 drive_mask = 0;

// Ends the process with status 1, so callers need no path for continuing after a bad table file.
[[noreturn]] void Fatal() {
  fflush(stdout);
  exit(1);
}

// Paths without a leading letter and colon are never held absent. With the check on, a drive is
// absent if its root search reports not ready, or if a nonzero drive_mask lacks its bit: "d:\tb"
// gives d = 3 and tests bit 3.
bool DriveAbsent(const char *directory) {
  if (!drive_check_enabled || !isalpha((unsigned char)directory[0]) || directory[1] != ':') return false;
  int d = tolower((unsigned char)directory[0]) - 'a';
  if (drive_not_ready[d]) return true;
  if (drive_checked[d]) return false;
  // A mask of 0 means no drive list is available, so the root search below decides instead.
  if (drive_mask != 0 && !(drive_mask >> d & 1)) return true;
  if (drive_probe.search_root(char('a' + d)) == drive_not_ready_error) {
    drive_not_ready[d] = true;
    return true;
  }
  drive_checked[d] = true;
  return false;
}

// The copy includes the terminating zero and is later released with free().
char *CopyText(const std::string &text) {
  char *copy = (char *)AllocateTableMemory(text.size() + 1);
  memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

// Counts up to the next 'k' or the end and returns that position, which lets ParseTableName go on
// with the second side. Any letter other than n, b, r or q counts as a pawn.
const char *CountPieceLetters(int counts[5], const char *text) {
  for (int i = 0; i < 5; i++) counts[i] = 0;
  for (; *text && *text != 'k'; text++) {
    switch (*text) {
      case 'n': counts[1]++; break;
      case 'b': counts[2]++; break;
      case 'r': counts[3]++; break;
      case 'q': counts[4]++; break;
      default: counts[0]++; break;
    }
  }
  return text;
}

// Skips the first king, then the second. "kqkr" leaves "qkr": the q sets counts[4], the scan stops
// at k, and the r sets counts[8].
void ParseTableName(int counts[10], const char *name) {
  const char *second = CountPieceLetters(counts, name + 1);
  CountPieceLetters(counts + 5, *second ? second + 1 : second);
}

// Element 0 holds the largest count m allowed here and elements 1 to m + 1 belong to counts 0 to
// m, hence m + 2 elements. A child gets m - i, so the counts along a path can never add up to more
// than the root's limit. At levels 0 the elements are table numbers, starting at 0 for no table.
intptr_t *NewSignatureNode(int m, int levels) {
  intptr_t *node = (intptr_t *)AllocateTableMemory(sizeof(intptr_t) * size_t(m + 2));
  node[0] = m;
  for (int i = 0; i <= m; i++) node[i + 1] = levels > 0 ? (intptr_t)NewSignatureNode(m - i, levels - 1) : 0;
  return node;
}

void InitSignatureTrie() {
  if (signature_root) return;
  intptr_t *root = (intptr_t *)AllocateTableMemory(sizeof(intptr_t) * 6);
  root[0] = 4;
  // The root takes the first count, and levels 8 down to 0 give the nine nodes for the others. The
  // limit of 4 is six men less the two kings.
  for (int i = 0; i <= 4; i++) root[i + 1] = (intptr_t)NewSignatureNode(4 - i, 8);
  signature_root = root;
}

// The final slot of a path of ten counts, or null when a count exceeds its node.
static intptr_t *SignatureSlot(const int counts[10]) {
  if (!signature_root) return nullptr;
  intptr_t *node = signature_root;
  for (int level = 0; level < 10; level++) {
    if (counts[level] < 0 || counts[level] > node[0]) return nullptr;
    // The tenth count selects a table number, not a child pointer, so the walk must stop here.
    if (level == 9) return &node[counts[level] + 1];
    node = (intptr_t *)node[counts[level] + 1];
  }
  return nullptr;
}

bool InsertSignature(int number, const int counts[10]) {
  intptr_t *slot = SignatureSlot(counts);
  if (!slot) return false;
  *slot = number;
  return true;
}

// A count that does not fit the trie gives 0, the same answer as material without a table.
int LookupSignature(const int counts[10]) {
  intptr_t *slot = SignatureSlot(counts);
  return slot ? int(*slot) : 0;
}

bool RegisterTableSignature(int table) {
  const TablebaseDescriptor &d = tablebase_descriptors[table];
  int counts[10], swapped[10];
  ParseTableName(counts, d.name);
  if (!InsertSignature(table, counts)) return false;
  // With equal material on both sides the swapped counts lead to the same slot, and the second
  // insert would overwrite the number with its negative.
  if (d.flags & table_flag_symmetric) return true;
  // For "kqkr" the counts at 4 and 8 move to 9 and 3, so a rook against a queen finds the negative
  // number.
  for (int i = 0; i < 5; i++) swapped[i] = counts[i + 5], swapped[i + 5] = counts[i];
  return InsertSignature(-table, swapped);
}

// Parts are cut at 2^31 bytes. A split table of 3,000,000,000 16-bit entries has 6,000,000,000
// bytes, and the shift gives 2, so it has 3 parts.
int TablePartCount(int table, int slot) {
  const TablebaseDescriptor &d = tablebase_descriptors[table];
  if (!(d.flags & table_flag_split)) return 1;
  u64 bytes = u64(d.size[slot]) * ((d.flags & table_flag_16bit) ? 2 : 1);
  return int(bytes >> 31) + 1;
}

void CheckTableFileSize(int table, int slot, int part, u64 count, const char *path) {
  const TablebaseDescriptor &d = tablebase_descriptors[table];
  (void)part;
  u64 s = u64(d.size[slot]);
  // A descriptor size of 0 leaves nothing to compare with, so any count passes.
  if (s == 0) return;
  u64 expected = s, remainder = s;
  bool ok = count == s;
  if (d.flags & table_flag_split) {
    // Limits are in entries, so a full part holds 2^30 wide or 2^31 narrow ones. Each part may be
    // full or the remainder: 3,000,000,000 wide entries allow 1,073,741,824 or 852,516,352.
    u64 p = (d.flags & table_flag_16bit) ? (u64(1) << 30) : (u64(1) << 31);
    expected = p, remainder = s % p;
    ok = count == p || count == s % p;
  }
  if (ok) return;
  printf("*** %s corrupted %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", path, expected, remainder, count);
  Fatal();
}

bool RegisterTableFile(const char *directory, int table, int slot, int part) {
  TablebaseDescriptor &d = tablebase_descriptors[table];
  bool split = d.flags & table_flag_split, wide = d.flags & table_flag_16bit;
  int test_slot = (d.flags & table_flag_symmetric) ? 0 : slot;
  // The first directory holding a part wins, and later ones report it as found without opening
  // anything. A symmetric table is tested by slot 0.
  if (d.partName[test_slot][part]) return true;
  if (DriveAbsent(directory)) return false;
  std::string base = directory;
  // An empty directory gets no separator, so its names stay relative to the current directory.
  if (!base.empty() && base.back() != '\\') base += '\\';
  base += d.name;
  // Part numbers become one character, 0 to 9 and then a onwards: part 10 of a split table ends in
  // ".a" before the suffix.
  if (split) base += std::string(".") + char(part < 10 ? '0' + part : 'a' + part - 10);
  std::string s = slot == 0 ? ".nbw" : ".nbb", bare = s.substr(1);
  std::vector<std::string> names = {base + s, base + s + ".emd"};
  if (!split) names.push_back(base + "_" + bare + ".emd"), names.push_back(base + "_" + bare + "_emd");
  if (table <= 145) names.push_back(base + bare + ".emd");
  FILE *file = nullptr;
  size_t form = 0;
  // The increment still runs after a successful open, so form ends one past the name that matched;
  // form 1 therefore means the plain, uncompressed name.
  for (; form < names.size() && !file; form++) file = OpenTableFile(names[form].c_str());
  if (!file) return false;
  const std::string &path = names[form - 1];
  CompressedFileInfo *info = nullptr;
  if (form == 1) {
    // The file length equals the entry count only for one-byte entries, and only tables below 2^31
    // entries are checked this way.
    if (!wide && u64(d.size[slot]) < (u64(1) << 31)) {
      int64_t length = TableFileLength(file);
      if (length < 0) {
        printf("*** Seek in %s failed\n", path.c_str());
        Fatal();
      }
      CheckTableFileSize(table, slot, part, u64(length), path.c_str());
    }
  } else {
    compressed_files_opened++;
    int code = ReadCompressedHeader(&info, file);
    if (code) {
      printf("*** Unable to read %s - ", path.c_str());
      int kind = code & 255;
      if (kind == error_read) {
        printf("read error\n");
      } else if (kind == error_memory) {
        printf("out of memory\n");
      } else if (kind == error_broken) {
        printf("file broken\n");
      } else {
        printf("error %d\n", code);
      }
      Fatal();
    }
    if (info->block_size != 8192) {
      printf("*** %s: Unsupported block size %d\n", path.c_str(), info->block_size);
      Fatal();
    }
    // All blocks but the last are full, with 8192 bytes or 4096 wide entries. Three blocks with
    // 100 bytes in the last make 16,484 narrow or 8,242 wide entries.
    u64 count = wide ? u64(info->block_count - 1) * 4096 + u64(info->last_block_size) / 2
                     : u64(info->block_count - 1) * 8192 + u64(info->last_block_size);
    CheckTableFileSize(table, slot, part, count, path.c_str());
  }
  fclose(file);
  // Repeated for each part and side of a table, which only writes the same numbers again.
  if (!RegisterTableSignature(table)) {
    printf("*** Unable to register %s\n", path.c_str());
    Fatal();
  }
  free(d.partName[slot][part]);
  d.partName[slot][part] = CopyText(path);
  // One bucket array serves all parts of a slot, so only the first part registered creates it.
  if (!d.buckets[slot]) {
    d.buckets[slot] = (CacheBucket *)AllocateTableMemory(sizeof(CacheBucket) * cache_chains);
    for (int i = 0; i < cache_chains; i++) d.buckets[slot][i].chain_lock.store(0), d.buckets[slot][i].head = nullptr;
  }
  FreeCompressedInfo(d.partInfo[slot][part]);
  // Stays null for an uncompressed file.
  d.partInfo[slot][part] = info;
  return true;
}

bool RegisterTableSide(const char *directory, int table, int slot) {
  int parts = TablePartCount(table, slot);
  bool first = false;
  for (int part = 0; part < parts; part++) {
    // A gap ends the search in this directory, but parts registered from an earlier one count as
    // found, so a later directory can supply the rest.
    if (!RegisterTableFile(directory, table, slot, part)) break;
    if (part == 0) first = true;
  }
  return first;
}

void CloseAllTableFiles() {
  if (cache_node_count == 0) return;
  for (int t = 1; t <= tablebase_count; t++) {
    TablebaseDescriptor &d = tablebase_descriptors[t];
    for (int slot = 0; slot < 2; slot++) {
      AcquireLock(d.file_lock[slot]);
      for (int part = 0; part < table_part_limit; part++) {
        if (d.partFile[slot][part]) fclose(d.partFile[slot][part]);
        d.partFile[slot][part] = nullptr;
      }
      ReleaseLock(d.file_lock[slot]);
    }
  }
}

// Forgets a part that failed: the path is cleared now and freed at the next set-up.
const char *RetireTablePart(int table, int slot, int part) {
  TablebaseDescriptor &d = tablebase_descriptors[table];
  AcquireLock(d.file_lock[slot]);
  char *name = d.partName[slot][part];
  d.partName[slot][part] = nullptr;
  ReleaseLock(d.file_lock[slot]);
  if (!name) return nullptr;
  AcquireLock(retired_lock);
  retired_names[retired_count++] = name;
  ReleaseLock(retired_lock);
  return name;
}

// Spins until a context is free, dropping the lock on each round so that ReturnDecoderContext can
// get in. An empty pool gives null at once, as waiting would never end.
DecoderContext *TakeDecoderContext() {
  for (;;) {
    AcquireLock(decoder_pool_lock);
    for (int i = 0; i < decoder_count; i++) {
      if (!decoder_busy[i]) {
        decoder_busy[i] = true;
        ReleaseLock(decoder_pool_lock);
        return decoder_pool[i];
      }
    }
    bool none = decoder_count == 0;
    ReleaseLock(decoder_pool_lock);
    if (none) return nullptr;
  }
}

void ReturnDecoderContext(DecoderContext *context) {
  AcquireLock(decoder_pool_lock);
  for (int i = 0; i < decoder_count; i++)
    if (decoder_pool[i] == context) decoder_busy[i] = false;
  ReleaseLock(decoder_pool_lock);
}

// Must run while no reader is active, because it frees paths, bucket arrays and decoders without
// taking their locks.
int SetUpTablebases(const char *path_list) {
  decompression_memory = 0;
  CloseAllTableFiles();
  BuildEnumerationTables();
  InitTablebaseDescriptors();
  InitSignatureTrie();
  for (int t = 1; t <= tablebase_count; t++) {
    TablebaseDescriptor &d = tablebase_descriptors[t];
    for (int slot = 0; slot < 2; slot++) {
      free(d.buckets[slot]);
      d.buckets[slot] = nullptr;
      for (int part = 0; part < table_part_limit; part++) {
        free(d.partName[slot][part]);
        d.partName[slot][part] = nullptr;
        FreeCompressedInfo(d.partInfo[slot][part]);
        d.partInfo[slot][part] = nullptr;
      }
    }
  }
  for (int i = 0; i < retired_count; i++) free(retired_names[i]);
  retired_count = 0;
  for (int i = 0; i < decoder_count; i++) FreeDecoderContext(decoder_pool[i]);
  decoder_count = 0;
  memset(drive_not_ready, 0, sizeof drive_not_ready);
  memset(drive_checked, 0, sizeof drive_checked);
  drive_mask = drive_check_enabled ? drive_probe.logical_drives() : 0;
  int largest = 0;
  // A null list acts like an empty one, which still yields one pass with an empty directory name.
  std::string list = path_list ? path_list : "";
  size_t start = 0;
  for (;;) {
    // "a;b,c" gives a, b and c; an empty piece between separators is searched too.
    size_t cut = list.find_first_of(",;", start);
    std::string directory = list.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    for (int t = 1; t <= tablebase_count; t++) {
      bool found = RegisterTableSide(directory.c_str(), t, 0);
      if (!(tablebase_descriptors[t].flags & table_flag_symmetric)) found |= RegisterTableSide(directory.c_str(), t, 1);
      if (found) largest = std::max(largest, t);
    }
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  // The counter covers all set-ups so far, so once a compressed file has been opened, every later
  // set-up builds the pool again.
  if (compressed_files_opened) {
    for (int i = 0; i < max_search_threads; i++) {
      int code = NewDecoderContext(&decoder_pool[i], cache_block_bytes);
      if (code) {
        printf("*** Cannot allocate decode block: error code %d\n", code);
        Fatal();
      }
      decoder_busy[i] = false;
      decoder_count++;
    }
  }
  // No cached block may point into the bucket arrays replaced above.
  ResetBlockCache();
  // Table numbers rise with the number of men, so the highest one found decides: 40 lies between
  // 36 and 145 and gives 5.
  return largest >= 146 ? 6 : largest >= 36 ? 5 : largest >= 6 ? 4 : largest >= 1 ? 3 : 0;

}
