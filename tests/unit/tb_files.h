// Temporary directories and table files for the registration and cache tests.
#pragma once
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "tablebases/tb_descriptors.h"

namespace tbfiles {

// A fresh directory that becomes the current directory; removed by the caller's
// process end (temporary space).
inline std::string EnterFreshDirectory() {
  char pattern[] = "/tmp/quorin_tb_XXXXXX";
  const char *dir = mkdtemp(pattern);
  if (!dir || chdir(dir) != 0) abort();
  return dir;
}

inline void MakeDirectory(const std::string &path) { mkdir(path.c_str(), 0755); }

// A file of the given length (sparse where nothing is written) with bytes
// written at the given offsets.
inline void WriteFile(const std::string &path, long long length,
                      const std::vector<std::pair<long long, std::vector<uint8_t>>> &pieces = {}) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  for (auto &[at, bytes] : pieces) {
    fseeko(f, at, SEEK_SET);
    fwrite(bytes.data(), 1, bytes.size(), f);
  }
  fflush(f);
  if (ftruncate(fileno(f), length) != 0) abort();
  fclose(f);
}

inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A table's number by its name (0 when there is none), and its entry count.
inline int TableNumber(const char *name) {
  InitTablebaseDescriptors();
  for (int t = 1; t <= tablebase_count; t++)
    if (std::string(tablebase_descriptors[t].name) == name) return t;
  return 0;
}
inline long long Entries(const char *name, int slot) { return tablebase_descriptors[TableNumber(name)].size[slot]; }

}  // namespace tbfiles
