/*
 * Converts solved tables between the generator's own numbering, one entry per placement and side
 * to move, and the order the files use. IndexEntries renumbers a whole table through FileIndex;
 * KeepIndexedOnly makes the result the only copy held, and ReadTableFiles loads the same form from
 * disk. IndexedValue looks positions up in it and WriteTableFiles writes it out. An empty value
 * vector marks a table held in file order only, and an empty second slot marks a symmetric table,
 * whose positions all lie in slot 0.
 */
#include "tools/tablebase_generator/tbgen_files.h"
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>
#include "tablebases/tb_enumeration.h"
#include "tools/tablebase_generator/tbgen_encoder.h"

namespace tbgen {

// Builds the enumeration tables and descriptors before searching, so a caller may read
// tablebase_descriptors directly once this has run. Entries count from 1; an unknown name gives
// null.
const TablebaseDescriptor *DescriptorOf(const char *name) {
  BuildEnumerationTables();
  InitTablebaseDescriptors();
  for (int t = 1; t <= tablebase_count; t++)
    if (strcmp(tablebase_descriptors[t].name, name) == 0) return &tablebase_descriptors[t];
  return nullptr;
}

std::string TableFilePath(const std::string &dir, const char *name, int slot) {
  std::string path = dir.empty() ? std::string() : dir + "/";
  return path + name + (slot == 0 ? ".nbw" : ".nbb");
}

uint64_t FileIndex(const TablebaseDescriptor &d, const Material &m, const Placement &p, bool invert) {
  int lists[2][16] = {};
  int used[2][man_king] = {};
  // XOR with 56 mirrors the ranks and keeps the file: e4 (28) becomes e5 (36).
  int flip = invert ? 56 : 0;
  for (int i = 0; i < m.men; i++) {
    int c = m.colour[i], t = m.type[i];
    // Each type below the king has three consecutive slots per colour, filled in the order of the
    // material's men: a second rook goes to (4 - 1) * 3 + 1 = 10.
    int slot = t == man_king ? king_slot : (t - 1) * 3 + used[c][t]++;
    lists[c][slot] = p.sq[i] ^ flip;
  }
  int ep = no_ep_square;
  // The index function takes the square the pawn passed over, not the one it stands on: a white
  // pawn on e4 (28) gives e3 (20).
  if (p.pushed >= 0) ep = (p.sq[p.pushed] + (m.colour[p.pushed] == men_white ? -8 : 8)) ^ flip;
  return d.fn[p.stm](lists[0], lists[1], ep, invert ? 1 : 0);
}

bool IndexEntries(const Table &t, std::vector<int8_t> entries[2], WriteReport *r) {
  *r = WriteReport();
  const TablebaseDescriptor *d = DescriptorOf(t.mat.name);
  if (!d) {
    r->error = std::string("no table is named ") + t.mat.name;
    return false;
  }
  bool symmetric = d->flags & table_flag_symmetric;
  r->width = (d->flags & table_flag_16bit) ? 2 : 1;
  for (int slot = 0; slot < 2; slot++) {
    if (slot == 1 && symmetric) {
      entries[slot].clear();
      continue;
    }
    entries[slot].assign(size_t(d->size[slot]), unknown_byte);
  }
  // Threads share the entries: placements of one position write the same
  // byte, so the first to land wins and the others only compare.
  struct Counts {
    // Each thread counts in its own element, so the counters need no atomics; they are summed
    // after the join.
    uint64_t placed[2] = {0, 0}, outside = 0, conflicts = 0;
  };
  unsigned threads = SolverThreads();
  std::vector<Counts> counts(threads);
  auto place = [&](Counts &c, const Placement &p, int8_t b) {
    if (b == unknown_byte) return;
    uint64_t index = FileIndex(*d, t.mat, p, false);
    // Both sides of a symmetric table land in the one file: slot 1's
    // function numbers the position with the colours exchanged.
    int slot = symmetric ? 0 : p.stm;
    if (index >= uint64_t(d->size[p.stm])) {
      c.outside++;
      return;
    }
    std::atomic_ref<int8_t> entry(entries[slot][index]);
    int8_t was = unknown_byte;
    // On failure the exchange loads the entry's present value into was, so a conflict is counted
    // only when two placements with one index disagree. Relaxed order is enough because the
    // entries are not read as a whole until the threads have joined.
    if (entry.compare_exchange_strong(was, b, std::memory_order_relaxed)) {
      c.placed[slot]++;
    } else {
      c.conflicts += was != b;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; k++)
    pool.emplace_back([&, k] {
      Placement p;
      // Neighbouring ranges share their bounds, so every id is visited once: 524288 ids on 3
      // threads split at 174762 and 349525.
      uint64_t from = t.naive_size * k / threads, to = t.naive_size * (k + 1) / threads;
      for (uint64_t id = from; id < to; id++) {
        if (t.value[id] == unknown_byte) continue;
        DecodeNaive(t.mat, id, &p);
        place(counts[k], p, t.value[id]);
      }
    });
  for (std::thread &th : pool) th.join();
  Placement p;
  // The e.p. nodes are placed after the join, on this thread alone, which is why counts[0] can be
  // reused. A key holds the placement's id above its low 3 bits and the index of the pushed man in
  // them.
  for (size_t k = 0; k < t.ep_keys.size(); k++) {
    DecodeNaive(t.mat, t.ep_keys[k] >> 3, &p);
    p.pushed = int(t.ep_keys[k] & 7);
    place(counts[0], p, t.ep_value[k]);
  }
  for (const Counts &c : counts) {
    r->placed[0] += c.placed[0];
    r->placed[1] += c.placed[1];
    r->outside += c.outside;
    r->conflicts += c.conflicts;
  }
  if (r->outside || r->conflicts) {
    r->error = "positions outside the table or in conflict";
    return false;
  }
  return true;
}

bool KeepIndexedOnly(Table *t, std::string *error) {
  WriteReport report;
  if (!IndexEntries(*t, t->indexed, &report)) {
    *error = report.error;
    return false;
  }
  t->descriptor = DescriptorOf(t->mat.name);
  // Swapping with an empty vector releases the memory, which clear() need not do. It comes last,
  // so after a failure the table still has its values.
  std::vector<int8_t>().swap(t->value);
  return true;
}

// Needs the descriptor and indexed entries that KeepIndexedOnly or ReadTableFiles set up. An index
// beyond the entries gives unknown_byte.
int8_t IndexedValue(const Table &t, const Placement &p) {
  uint64_t index = FileIndex(*t.descriptor, t.mat, p, false);
  const std::vector<int8_t> &entries = t.indexed[t.indexed[1].empty() ? 0 : p.stm];
  return index < entries.size() ? entries[index] : unknown_byte;
}

bool ReadTableFiles(const std::string &name, const std::string &dir, Table *t, std::string *error) {
  const TablebaseDescriptor *d = DescriptorOf(name.c_str());
  if (!d || (d->flags & table_flag_16bit) || !ParseMaterial(name.c_str(), &t->mat)) {
    *error = "no table of 8-bit entries is named " + name;
    return false;
  }
  // Two sides to move times 64 squares per man: three men give 2 * 64^3 = 524288.
  t->naive_size = uint64_t(2) << (6 * t->mat.men);
  t->exits = ExitTables(t->mat);
  t->descriptor = d;
  // A symmetric table has one file and leaves indexed[1] untouched, so t should come in with that
  // slot empty.
  for (int slot = 0; slot < ((d->flags & table_flag_symmetric) ? 1 : 2); slot++) {
    std::string path = TableFilePath(dir, name.c_str(), slot);
    t->indexed[slot].resize(size_t(d->size[slot]));
    FILE *f = fopen(path.c_str(), "rb");
    bool read = f && fread(t->indexed[slot].data(), 1, t->indexed[slot].size(), f) == t->indexed[slot].size();
    if (f) fclose(f);
    if (!read) {
      *error = "cannot read " + path;
      return false;
    }
  }
  return true;
}

bool WriteTableFiles(const Table &t, const std::string &dir, int width, WriteReport *r, bool compressed) {
  std::vector<int8_t> own[2];
  const std::vector<int8_t> *entries = t.indexed;
  // Without the solver's values there is nothing to renumber, so the report is rebuilt from the
  // entries: each one that is not unknown_byte counts as placed.
  if (t.value.empty()) {
    *r = WriteReport();
    r->width = (DescriptorOf(t.mat.name)->flags & table_flag_16bit) ? 2 : 1;
    for (int slot = 0; slot < 2; slot++)
      for (int8_t b : t.indexed[slot]) r->placed[slot] += b != unknown_byte;
  } else {
    if (!IndexEntries(t, own, r)) return false;
    entries = own;
  }
  // A nonzero width overrides the descriptor's. This must follow the steps above, which reset the
  // report.
  if (width) r->width = width;
  for (int slot = 0; slot < 2 && !entries[slot].empty(); slot++) {
    std::string path = TableFilePath(dir, t.mat.name, slot);
    FILE *f = fopen(path.c_str(), "wb");
    bool written = f != nullptr;
    std::vector<uint8_t> bytes;
    const size_t chunk = size_t(1) << 20;
    for (size_t at = 0; written && at < entries[slot].size(); at += chunk) {
      bytes.clear();
      size_t end = std::min(entries[slot].size(), at + chunk);
      for (size_t i = at; i < end; i++) {
        int8_t b = entries[slot][i];
        if (r->width == 2) {
          // Two-byte entries are converted through the score, with the unknown mark mapped
          // separately, and written low byte first.
          int word = b == unknown_byte ? unknown_word : WordOfScore(ScoreOfByte(b));
          bytes.push_back(uint8_t(word & 255));
          bytes.push_back(uint8_t((word >> 8) & 255));
        } else {
          bytes.push_back(uint8_t(b));
        }
      }
      written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
    // write.
    if (f && fclose(f) != 0) written = false;
    if (!written) {
      r->error = "cannot write " + path;
      return false;
    }
    r->entries[slot] = entries[slot].size();
    if (!compressed) continue;
    // The plain file was written a chunk at a time; the encoder takes the
    // whole of it, so it is read back rather than kept beside the table.
    std::string packed = path + ".emd";
    FILE *in = fopen(path.c_str(), "rb");
    bytes.resize(entries[slot].size() * size_t(r->width));
    bool read = in && fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    if (in) fclose(in);
    if (!read || !tbenc::EncodeToFile(bytes.data(), bytes.size(), packed)) {
      r->error = "cannot write " + packed;
      return false;
    }
    std::error_code error;
    r->compressed_bytes[slot] = std::filesystem::file_size(packed, error);
  }
  return true;
}

}  // namespace tbgen
