#include "tools/tablebase_generator/tbgen_files.h"
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>
#include "tablebases/tb_enumeration.h"
#include "tools/tablebase_generator/tbgen_encoder.h"

namespace tbgen {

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
  int flip = invert ? 56 : 0;
  for (int i = 0; i < m.men; i++) {
    int c = m.colour[i], t = m.type[i];
    int slot = t == man_king ? king_slot : (t - 1) * 3 + used[c][t]++;
    lists[c][slot] = p.sq[i] ^ flip;
  }
  int ep = no_ep_square;
  if (p.pushed >= 0) ep = (p.sq[p.pushed] + (m.colour[p.pushed] == men_white ? -8 : 8)) ^ flip;
  return d.fn[p.stm](lists[0], lists[1], ep, invert ? 1 : 0);
}

bool WriteTableFiles(const Table &t, const std::string &dir, int width, WriteReport *r, bool compressed) {
  *r = WriteReport();
  const TablebaseDescriptor *d = DescriptorOf(t.mat.name);
  if (!d) {
    r->error = std::string("no table is named ") + t.mat.name;
    return false;
  }
  bool symmetric = d->flags & table_flag_symmetric;
  r->width = width ? width : (d->flags & table_flag_16bit) ? 2 : 1;
  constexpr int16_t no_entry = -32768;  // scores of the entries, this for unknown
  std::vector<int16_t> entries[2];
  std::vector<bool> placed[2];
  for (int slot = 0; slot < 2; slot++) {
    entries[slot].assign(size_t(d->size[slot]), no_entry);
    placed[slot].assign(size_t(d->size[slot]), false);
  }
  auto place = [&](const Placement &p, int8_t b) {
    if (b == unknown_byte) return;
    uint64_t index = FileIndex(*d, t.mat, p, false);
    // Both sides of a symmetric table land in the one file: slot 1's
    // function numbers the position with the colours exchanged.
    int slot = symmetric ? 0 : p.stm;
    if (index >= uint64_t(d->size[p.stm])) {
      r->outside++;
      return;
    }
    int16_t v = int16_t(ScoreOfByte(b));
    if (placed[slot][index]) {
      r->conflicts += entries[slot][index] != v;
      return;
    }
    placed[slot][index] = true;
    entries[slot][index] = v;
    r->placed[slot]++;
  };
  Placement p;
  for (uint64_t id = 0; id < t.naive_size; id++) {
    DecodeNaive(t.mat, id, &p);
    place(p, t.value[id]);
  }
  for (size_t k = 0; k < t.ep_keys.size(); k++) {
    DecodeNaive(t.mat, t.ep_keys[k] >> 3, &p);
    p.pushed = int(t.ep_keys[k] & 7);
    place(p, t.ep_value[k]);
  }
  if (r->outside || r->conflicts) {
    r->error = "positions outside the table or in conflict";
    return false;
  }
  for (int slot = 0; slot < (symmetric ? 1 : 2); slot++) {
    std::string path = TableFilePath(dir, t.mat.name, slot);
    std::vector<uint8_t> bytes;
    bytes.reserve(entries[slot].size() * size_t(r->width));
    for (int16_t score : entries[slot]) {
      if (r->width == 2) {
        int w = score == no_entry ? unknown_word : WordOfScore(score);
        bytes.push_back(uint8_t(w & 255));
        bytes.push_back(uint8_t((w >> 8) & 255));
      } else {
        bytes.push_back(uint8_t(score == no_entry ? unknown_byte : ByteOfScore(score)));
      }
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      if (f) fclose(f);
      r->error = "cannot write " + path;
      return false;
    }
    if (fclose(f) != 0) {
      r->error = "cannot write " + path;
      return false;
    }
    r->entries[slot] = entries[slot].size();
    if (!compressed) continue;
    std::string packed = path + ".emd";
    if (!tbenc::EncodeToFile(bytes.data(), bytes.size(), packed)) {
      r->error = "cannot write " + packed;
      return false;
    }
    std::error_code error;
    r->compressed_bytes[slot] = std::filesystem::file_size(packed, error);
  }
  return true;
}

}  // namespace tbgen
