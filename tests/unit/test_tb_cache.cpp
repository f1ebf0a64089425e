// The block cache and value reader over table files made in a temporary
// directory: values, block and part boundaries, hits and evictions counted
// by the block-read counter, failures, and reads from several threads.
#define _FILE_OFFSET_BITS 64
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "tablebases/tb_cache.h"
#include "tablebases/tb_descriptors.h"
#include "tablebases/tb_registration.h"
#include "tests/unit/tb_files.h"
#include "tests/unit/test_support.h"
#include "tools/tablebase_generator/tbgen_encoder.h"

namespace {

using tbfiles::WriteFile;

using tbfiles::Entries;
int Number(const char *name) { return tbfiles::TableNumber(name); }

std::vector<uint8_t> cache_memory;
void Cache(u64 bytes) {
  cache_memory.assign(size_t(bytes), 0);
  SetBlockCacheSize(cache_memory.data(), bytes);
}
u64 NodeBytes() { return sizeof(CacheBlockNode) + cache_data_bytes; }

// The value of a stored byte.
int ByteValue(int8_t b) {
  if (b == 0) return 0;
  if (b == 127) return 32767;
  if (b == -127) return -32640;
  if (b == -128) return 32640;
  return b > 0 ? b + 32640 : b - 32640;
}

std::vector<uint8_t> Pattern(size_t n, u64 seed) {
  std::vector<uint8_t> v(n);
  for (auto &b : v) b = uint8_t(NextTestRandom(&seed));
  return v;
}

// Tables used below, made once in a fresh directory.
struct Files {
  std::vector<uint8_t> kpk0, kpk1, kqk0;
  Files() {
    tbfiles::EnterFreshDirectory();
    tbfiles::MakeDirectory("tb");
    kpk0 = Pattern(size_t(Entries("kpk", 0)), 1), kpk1 = Pattern(size_t(Entries("kpk", 1)), 2);
    for (int i = 0; i < 8; i++) kpk0[size_t(i)] = uint8_t(std::vector<int>{0, 1, 126, -126, -1, -127, -128, 127}[size_t(i)]);
    tbfiles::WriteBytes("tb/kpk.nbw", kpk0);
    tbfiles::WriteBytes("tb/kpk.nbb", kpk1);
    kqk0 = Pattern(size_t(Entries("kqk", 0)), 3);
    for (size_t i = 0; i < kqk0.size(); i++)
      if ((i / 64) % 3 == 0) kqk0[i] = uint8_t(i / 512);  // runs, so that blocks are coded
    tbfiles::WriteBytes("tb/kqk.nbw.emd", tbenc::Encode(kqk0));
    // A 16-bit table (plain sizes unchecked): one full block and a short one.
    std::vector<uint8_t> wide = Pattern(8192 + 100, 4);
    wide[8190] = 0x34, wide[8191] = 0x12;  // entry 4095 = 0x1234
    wide[0] = 0x00, wide[1] = 0x80;        // entry 0 = -32768: outside the value range
    tbfiles::WriteBytes("tb/krnknn.nbw", wide);
    // Split tables: part 0 sparse, part 1 with its first entry.
    WriteFile("tb/knpknp.0.nbw", 1LL << 31);
    WriteFile("tb/knpknp.1.nbw", 100, {{0, {5}}});
    WriteFile("tb/krnkbn.0.nbw", 1LL << 31);
    WriteFile("tb/krnkbn.1.nbw", 100, {{0, {0x10, 0x00}}});
    WriteFile("tb/kppkp.nbb", Entries("kppkp", 1));
    EXPECT_EQ(SetUpTablebases("tb"), 6);
  }
};
Files &TestFiles() {
  static Files files;
  return files;
}

TEST(TbCache, SizesOfTheCache) {
  TestFiles();
  Cache(55);
  EXPECT_EQ(cache_node_count, 0);
  EXPECT_EQ(ReadTableValue(Number("kpk"), 0, 1), 32767);
  cache_memory.assign(size_t(NodeBytes() - 1), 0);
  EXPECT_TRUE(SetBlockCacheSize(cache_memory.data(), NodeBytes() - 1));
  EXPECT_EQ(cache_node_count, 0);
  EXPECT_EQ(ReadTableValue(Number("kpk"), 0, 1), 32767);
  EXPECT_FALSE(SetBlockCacheSize(cache_memory.data(), sizeof(CacheBlockNode) - 1));
  Cache(1048576);
  EXPECT_EQ(cache_node_count, int(1048576 / NodeBytes()));
  EXPECT_EQ(cache_node_count, 126);  // 8,284 bytes a block with 8-byte pointers, fewer with 4
}

TEST(TbCache, ValuesAndBoundaries) {
  Files &f = TestFiles();
  Cache(1 << 20);
  int kpk = Number("kpk");
  for (int i = 0; i < 8; i++) EXPECT_EQ(ReadTableValue(kpk, 0, u64(i)), ByteValue(int8_t(f.kpk0[size_t(i)]))) << i;
  for (u64 i : {8191ULL, 8192ULL, 81663ULL})
    EXPECT_EQ(ReadTableValue(kpk, 0, i), ByteValue(int8_t(f.kpk0[size_t(i)]))) << i;
  // Equal block numbers of another slot are other blocks.
  EXPECT_EQ(ReadTableValue(kpk, 1, 5), ByteValue(int8_t(f.kpk1[5])));
  // Compressed blocks read like plain ones.
  int kqk = Number("kqk");
  for (u64 i = 0; i < f.kqk0.size(); i += 97) ASSERT_EQ(ReadTableValue(kqk, 0, i), ByteValue(int8_t(f.kqk0[i]))) << i;
  // A block beyond the compressed file is unknown and the table stays.
  EXPECT_EQ(ReadTableValue(kqk, 0, 10 * 8192), 32767);
  EXPECT_EQ(ReadTableValue(kqk, 0, 3), ByteValue(int8_t(f.kqk0[3])));
  // 16-bit entries: entry 4095 is bytes 8190 and 8191; the short last
  // block gives unknown past its end; values below -32766 are unknown.
  int krnknn = Number("krnknn");
  EXPECT_EQ(ReadTableValue(krnknn, 0, 4095), 0x1234);
  EXPECT_EQ(ReadTableValue(krnknn, 0, 0), 32767);
  EXPECT_NE(ReadTableValue(krnknn, 0, 4096 + 49), 32767);
  EXPECT_EQ(ReadTableValue(krnknn, 0, 4096 + 50), 32767);
  // The first entry of part 1: index 2^31 (8-bit), 2^30 (16-bit).
  EXPECT_EQ(ReadTableValue(Number("knpknp"), 0, 1ULL << 31), 5 + 32640);
  EXPECT_EQ(ReadTableValue(Number("knpknp"), 1, 1ULL << 31), 5 + 32640);  // symmetric: slot 0's file
  EXPECT_EQ(ReadTableValue(Number("krnkbn"), 0, 1ULL << 30), 0x10);
}

TEST(TbCache, HitsAndEvictions) {
  TestFiles();
  int kpk = Number("kpk");
  Cache(3 * NodeBytes());
  ASSERT_EQ(cache_node_count, 3);
  u64 reads = cache_block_reads;
  ReadTableValue(kpk, 0, 10);
  ReadTableValue(kpk, 0, 20);
  EXPECT_EQ(cache_block_reads - reads, 1u);  // the same block twice: one read
  ReadTableValue(kpk, 0, 8192);
  ReadTableValue(kpk, 0, 2 * 8192);
  ReadTableValue(kpk, 0, 0);  // refreshes block 0
  EXPECT_EQ(cache_block_reads - reads, 3u);
  ReadTableValue(kpk, 0, 3 * 8192);  // evicts block 1, the least recent
  EXPECT_EQ(cache_block_reads - reads, 4u);
  ReadTableValue(kpk, 0, 0);
  EXPECT_EQ(cache_block_reads - reads, 4u);
  ReadTableValue(kpk, 0, 8192);
  EXPECT_EQ(cache_block_reads - reads, 5u);
}

TEST(TbCache, FailuresGiveUnknown) {
  TestFiles();
  Cache(1 << 20);
  // Fixed losses of kppkp with Black to move, even when the file is gone.
  ASSERT_EQ(unlink("tb/kppkp.nbb"), 0);
  EXPECT_EQ(ReadTableValue(36, 1, 56802428), -32639);
  EXPECT_EQ(ReadTableValue(36, 1, 71071628), -32639);
  EXPECT_EQ(ReadTableValue(36, 1, 5), 32767);
  EXPECT_EQ(tablebase_descriptors[36].partName[1][0], nullptr);  // forgotten
  u64 reads = cache_block_reads;
  EXPECT_EQ(ReadTableValue(36, 1, 9), 32767);
  EXPECT_EQ(cache_block_reads, reads);
  EXPECT_EQ(ReadTableValue(Number("kpkp"), 0, 1), 32767);  // never registered
}

// Eight threads read through a small cache and see what one thread sees.
TEST(TbCacheThreads, EightReadersEqualOne) {
  Files &f = TestFiles();
  Cache(6 * NodeBytes());
  int kqk = Number("kqk"), kpk = Number("kpk");
  const int reads = 2000;
  auto query = [&](u64 *rng, int *table, u64 *i) {
    *table = NextTestRandom(rng) % 2 ? kqk : kpk;
    *i = NextTestRandom(rng) % u64(*table == kqk ? f.kqk0.size() : f.kpk0.size());
  };
  // The single-thread pass over each reader's sequence.
  std::vector<std::vector<int>> single(8);
  for (int t = 0; t < 8; t++) {
    u64 rng = u64(t + 1) * 0x9E3779B97F4A7C15ULL;
    for (int n = 0; n < reads; n++) {
      int table;
      u64 i;
      query(&rng, &table, &i);
      single[size_t(t)].push_back(ReadTableValue(table, 0, i));
      ASSERT_EQ(single[size_t(t)].back(), ByteValue(int8_t(table == kqk ? f.kqk0[size_t(i)] : f.kpk0[size_t(i)])));
    }
  }
  Cache(6 * NodeBytes());
  std::vector<int> failures(8, 0);
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; t++) {
    readers.emplace_back([&, t] {
      u64 rng = u64(t + 1) * 0x9E3779B97F4A7C15ULL;
      for (int n = 0; n < reads; n++) {
        int table;
        u64 i;
        query(&rng, &table, &i);
        if (ReadTableValue(table, 0, i) != single[size_t(t)][size_t(n)]) failures[size_t(t)]++;
      }
    });
  }
  for (auto &r : readers) r.join();
  for (int t = 0; t < 8; t++) EXPECT_EQ(failures[size_t(t)], 0) << t;
}

}  // namespace
