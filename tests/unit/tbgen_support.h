// Shared checks of the tablebase generator's tests: positions written as
// square names, and the files read back at the program's index.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "tests/unit/test_support.h"
#include "tools/tablebase_generator/tbgen_files.h"

namespace tbgen_test {

inline int Sq(const char *name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

// Squares in the table's order: white king, black king, White's men, Black's.
inline tbgen::Placement At(int stm, std::vector<const char *> squares) {
  tbgen::Placement p;
  p.stm = stm;
  p.pushed = -1;
  for (size_t i = 0; i < squares.size(); i++) p.sq[i] = Sq(squares[i]);
  return p;
}

inline std::vector<uint8_t> ReadWholeFile(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

// The process's own directory (made by mkdtemp): two checkouts running the
// same test at once must not rewrite each other's files. Removed when the
// program ends.
inline const char *ProcessDirectory() {
  static char root[512];
  if (!root[0]) {
    snprintf(root, sizeof root, "%squorin_tbgen_XXXXXX", testing::TempDir().c_str());
    if (!mkdtemp(root)) abort();
    atexit([] {
      std::string remove = std::string("rm -rf '") + root + "'";
      if (system(remove.c_str()) != 0) fprintf(stderr, "could not remove %s\n", root);
    });
  }
  return root;
}

inline std::string FreshDirectory(const std::string &leaf) {
  std::string dir = std::string(ProcessDirectory()) + "/" + leaf;
  std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  EXPECT_EQ(system(command.c_str()), 0);
  return dir;
}

// Writes the table and reads it back: every placement of `every`-th index
// (and every e.p. node) is found, in both colour orientations, at the index
// of the program's function with the generator's value; entries no position
// reaches hold "unknown".
inline void ExpectFilesHoldTable(const tbgen::Table &t, int width, uint64_t every) {
  std::string dir = FreshDirectory(std::string(t.mat.name) + (width == 2 ? "_16" : ""));
  tbgen::WriteReport report;
  ASSERT_TRUE(tbgen::WriteTableFiles(t, dir, width, &report)) << t.mat.name << ": " << report.error;
  const TablebaseDescriptor *d = tbgen::DescriptorOf(t.mat.name);
  ASSERT_TRUE(d);
  bool symmetric = d->flags & table_flag_symmetric;
  int w = report.width;
  std::vector<uint8_t> files[2];
  for (int slot = 0; slot < (symmetric ? 1 : 2); slot++) {
    files[slot] = ReadWholeFile(tbgen::TableFilePath(dir, t.mat.name, slot));
    ASSERT_EQ(files[slot].size(), uint64_t(d->size[slot]) * uint64_t(w)) << t.mat.name << " slot " << slot;
    uint64_t known = 0;
    for (uint64_t i = 0; i < uint64_t(d->size[slot]); i++) {
      int v = w == 1 ? int(int8_t(files[slot][i])) : int(int16_t(files[slot][2 * i] | files[slot][2 * i + 1] << 8));
      known += v != (w == 1 ? tbgen::unknown_byte : tbgen::unknown_word);
    }
    EXPECT_EQ(known, report.placed[slot]) << t.mat.name << " slot " << slot;
  }
  uint64_t compared = 0;
  auto compare = [&](const tbgen::Placement &p, int8_t b) {
    if (b == tbgen::unknown_byte) return;
    int score = tbgen::ScoreOfByte(b);
    int want = w == 1 ? int(b) : tbgen::WordOfScore(score);
    const std::vector<uint8_t> &file = files[symmetric ? 0 : p.stm];
    for (int invert = 0; invert < 2; invert++) {
      uint64_t index = tbgen::FileIndex(*d, t.mat, p, invert);
      ASSERT_LT(index * w, file.size()) << t.mat.name;
      int got = w == 1 ? int(int8_t(file[index])) : int(int16_t(file[2 * index] | file[2 * index + 1] << 8));
      ASSERT_EQ(got, want) << t.mat.name << " placement " << tbgen::NaiveIndex(t.mat, p) << " pushed " << p.pushed
                           << " invert " << invert;
    }
    compared++;
  };
  tbgen::Placement p;
  // A failed assertion ends only the lambda: stop at the first, or a broken
  // file reports every one of millions of positions.
  for (uint64_t id = 0; id < t.naive_size && !testing::Test::HasFatalFailure(); id += every) {
    tbgen::DecodeNaive(t.mat, id, &p);
    compare(p, t.value[id]);
  }
  for (size_t k = 0; k < t.ep_keys.size() && !testing::Test::HasFatalFailure(); k++) {
    tbgen::DecodeNaive(t.mat, t.ep_keys[k] >> 3, &p);
    p.pushed = int(t.ep_keys[k] & 7);
    compare(p, t.ep_value[k]);
  }
  EXPECT_GT(compared, t.legal / every / 2) << t.mat.name;
}

inline void ExpectConsistent(const tbgen::TableStore &store, const tbgen::Table &t, uint64_t stride = 1) {
  std::string first;
  EXPECT_EQ(tbgen::CheckTable(store, t, &first, stride), 0u) << first;
}

}  // namespace tbgen_test
