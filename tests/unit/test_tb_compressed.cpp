// Compressed table files: checksums, code tables, round trips through the
// generator's encoder, block checksums, and damaged files.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "tablebases/tb_compressed.h"
#include "tests/unit/test_support.h"
#include "tools/tablebase_generator/tbgen_encoder.h"

namespace {

FILE *FileOf(const std::vector<uint8_t> &bytes) {
  FILE *f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fflush(f);
  return f;
}

// Decodes every block of a compressed file; the code of the first failure.
int DecodeAll(const std::vector<uint8_t> &file, std::vector<uint8_t> *out) {
  FILE *f = FileOf(file);
  CompressedFileInfo *info = nullptr;
  int code = ReadCompressedHeader(&info, f);
  if (code) {
    fclose(f);
    return code;
  }
  DecoderContext *context = nullptr;
  NewDecoderContext(&context, 8192);
  std::vector<uint8_t> area(8192 + decode_slack);
  out->clear();
  for (int n = 0; n < info->block_count && !code; n++) {
    InitDecoderContext(context, 8192, area.data());
    code = ReadCompressedBlock(context, info, f, n);
    if (!code) code = DecodeLoadedBlock(context, info, context->block_size);
    for (int i = 0; !code && i < context->block_size; i++) out->push_back(area[size_t(i)]);
  }
  FreeDecoderContext(context);
  FreeCompressedInfo(info);
  fclose(f);
  return code;
}

size_t HeaderLength(const std::vector<uint8_t> &file) {
  return size_t(file[64]) << 24 | size_t(file[65]) << 16 | size_t(file[66]) << 8 | file[67];
}

std::vector<uint8_t> RandomBytes(size_t n, u64 seed) {
  std::vector<uint8_t> v(n);
  for (auto &b : v) b = uint8_t(NextTestRandom(&seed));
  return v;
}

TEST(TbCompressed, ChecksumTable) {
  const uint8_t abc[] = {'a', 'b', 'c'}, zero[] = {0}, ff[] = {0xff};
  EXPECT_EQ(ComputeTableChecksum(abc, 3), 0xCADBBEC2u);
  EXPECT_EQ(ComputeTableChecksum(zero, 1), 0x2D02EF8Du);  // table entry 0
  EXPECT_EQ(ComputeTableChecksum(ff, 1), 0u);             // table entry 255
}

TEST(TbCompressed, RoundTrips) {
  std::vector<uint8_t> table;  // a generated table: runs and patterns
  for (int i = 0; i < 5 * 8192 + 100; i++) table.push_back(uint8_t((i / 37) % 5 == 0 ? 0 : (i * 7 / 300) % 11));
  struct Case {
    const char *what;
    std::vector<uint8_t> data;
    bool matches;
  } cases[] = {
      {"random bytes, stored blocks", RandomBytes(3 * 8192 + 17, 1), true},
      {"long run of stored blocks", RandomBytes(12 * 8192, 2), true},
      {"constant data", std::vector<uint8_t>(4 * 8192, 0x2a), true},
      {"one symbol, no bits", std::vector<uint8_t>(8192 + 5, 0x11), false},
      {"generated table", table, true},
      {"literals only", table, false},
      {"last block full", std::vector<uint8_t>(table.begin(), table.begin() + 2 * 8192), true},
      {"one short block", std::vector<uint8_t>(table.begin(), table.begin() + 700), true},
      {"one byte", std::vector<uint8_t>(1, 9), true},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> file = tbenc::Encode(c.data, c.matches), back;
    ASSERT_EQ(DecodeAll(file, &back), 0) << c.what;
    EXPECT_EQ(back, c.data) << c.what;
    if (c.data.size() > 4096 && c.what[0] != 'r' && c.what[0] != 'l') {
      EXPECT_LT(file.size(), c.data.size()) << c.what;  // really coded
    }
  }
  // Files whose block checksums are all zero read as before, unchecked.
  std::vector<uint8_t> unchecked = tbenc::Encode(table, true, 13, false), back;
  for (int i = 80; i < 80 + 8 * 6; i++) EXPECT_EQ(unchecked[size_t(i)], 0) << i;
  ASSERT_EQ(DecodeAll(unchecked, &back), 0);
  EXPECT_EQ(back, table);
}

TEST(TbCompressed, HandMadeEdgeCases) {
  // A byte x, then distance 1 length 10: eleven x.
  std::vector<uint8_t> elevens(11, 'x'), back;
  for (char x = 'a'; x <= 'j'; x++) elevens.push_back(uint8_t(x));
  ASSERT_EQ(DecodeAll(tbenc::Encode(elevens), &back), 0);
  EXPECT_EQ(back, elevens);
  // A four-byte copy of length code 3 ending the block at 8,190..8,193.
  std::vector<uint8_t> tail = RandomBytes(8190, 5);
  tail.push_back(tail[100]), tail.push_back(tail[101]);
  for (int i = 0; i < 2; i++) tail[8186 + size_t(i)] = tail[100 + size_t(i)];
  ASSERT_EQ(DecodeAll(tbenc::Encode(tail), &back), 0);
  EXPECT_EQ(back, tail);
  // Code tables: one length-1 symbol decodes without bits; an incomplete or
  // a lone longer code is broken; lengths of 32 are broken.
  i16 table[256 + 128];
  u8 lone[4] = {0, 1, 0, 0}, lone2[4] = {0, 2, 0, 0}, incomplete[4] = {1, 2, 0, 0}, complete[4] = {1, 2, 2, 0},
     long_length[4] = {32, 1, 1, 0};
  EXPECT_EQ(BuildHuffmanTable(table, lone, 4, 8), 0);
  EXPECT_EQ(table[0], 1 * 32 + 0);
  EXPECT_EQ(table[255], 1 * 32 + 0);
  EXPECT_EQ(BuildHuffmanTable(table, lone2, 4, 8) & 255, error_broken);
  EXPECT_EQ(BuildHuffmanTable(table, incomplete, 4, 8) & 255, error_broken);
  EXPECT_EQ(BuildHuffmanTable(table, long_length, 4, 8) & 255, error_broken);
  ASSERT_EQ(BuildHuffmanTable(table, complete, 4, 8), 0);
  EXPECT_EQ(table[0x00], 0 * 32 + 1);  // code 0
  EXPECT_EQ(table[0x80], 1 * 32 + 2);  // code 10
  EXPECT_EQ(table[0xc0], 2 * 32 + 2);  // code 11
  // Short-form code lengths: a zero with a run past the count is broken.
  tbenc::BitWriter w;
  w.Put(0, 1), w.Put(3, 5), w.Put(1, 3), w.Put(0, 3), w.Put(15, 4);
  BitReader r = {w.bytes.data(), w.bytes.size(), 0, false};
  u8 lengths[8];
  EXPECT_EQ(DecodeCodeLengths(&r, lengths, 8) & 255, error_broken);
  // All lengths zero with the leading bit.
  tbenc::BitWriter z;
  z.Put(1, 1);
  BitReader rz = {z.bytes.data(), z.bytes.size(), 0, false};
  lengths[3] = 7;
  EXPECT_EQ(DecodeCodeLengths(&rz, lengths, 8), 0);
  EXPECT_EQ(lengths[3], 0);
  // Runs of 34, 35 and 36 equal lengths in the long form.
  std::vector<uint8_t> runs(1024, 0);
  for (int i = 0; i < 34; i++) runs[size_t(100 + i)] = 3;
  for (int i = 0; i < 35; i++) runs[size_t(200 + i)] = 4;
  for (int i = 0; i < 36; i++) runs[size_t(300 + i)] = 5;
  tbenc::BitWriter lw;
  tbenc::WriteCodeLengths(&lw, runs);
  BitReader lr = {lw.bytes.data(), lw.bytes.size(), 0, false};
  u8 decoded[1024];
  ASSERT_EQ(DecodeCodeLengths(&lr, decoded, 1024), 0);
  EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + 1024), runs);
}

TEST(TbCompressed, PartialDecodeInTwoSteps) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 8192; i++) data.push_back(uint8_t(i % 300 < 150 ? 'a' : i % 7));
  std::vector<uint8_t> file = tbenc::Encode(data);
  FILE *f = FileOf(file);
  CompressedFileInfo *info = nullptr;
  ASSERT_EQ(ReadCompressedHeader(&info, f), 0);
  DecoderContext *context = nullptr;
  NewDecoderContext(&context, 8192);
  std::vector<uint8_t> area(8192 + decode_slack, 0);
  InitDecoderContext(context, 8192, area.data());
  ASSERT_EQ(ReadCompressedBlock(context, info, f, 0), 0);
  ASSERT_EQ(DecodeLoadedBlock(context, info, 1000), 0);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1000, area.begin()));
  ASSERT_EQ(DecodeLoadedBlock(context, info, 8192), 0);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), area.begin()));
  EXPECT_EQ(DecodeLoadedBlock(context, info, 8193) & 255, error_argument);
  EXPECT_EQ(ReadCompressedBlock(context, info, f, 1) & 255, error_argument);  // beyond N
  FreeDecoderContext(context);
  FreeCompressedInfo(info);
  fclose(f);
}

// Damaged files give their kind and nothing is read past a buffer.
TEST(TbCompressed, CorruptionMatrix) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 3 * 8192; i++) data.push_back(uint8_t((i / 5) % 9));
  const std::vector<uint8_t> good = tbenc::Encode(data);
  struct Case {
    const char *what;
    void (*damage)(std::vector<uint8_t> *);
    int kind;
  } cases[] = {
      {"banner", [](std::vector<uint8_t> *f) { (*f)[63] = 1; }, error_read},
      {"banner text", [](std::vector<uint8_t> *f) { (*f)[3] ^= 0x20; }, error_read},
      {"header checksum", [](std::vector<uint8_t> *f) { (*f)[90] ^= 1; }, error_broken},
      {"format mark", [](std::vector<uint8_t> *f) { (*f)[79] = 0xF6, tbenc::Reseal(f); }, error_broken},
      {"distance classes", [](std::vector<uint8_t> *f) { (*f)[71] = 23, tbenc::Reseal(f); }, error_broken},
      {"block size over 2^16", [](std::vector<uint8_t> *f) { (*f)[70] = 17, tbenc::Reseal(f); }, error_broken},
      {"short header", [](std::vector<uint8_t> *f) { f->resize(70); }, error_read},
      {"header cut", [](std::vector<uint8_t> *f) { f->resize(100); }, error_read},
      {"a distance of 0",
       [](std::vector<uint8_t> *f) {
         // The last distance class: 13 bits after the N + 1 lengths and 23 distances.
         uint32_t n = uint32_t((*f)[75]);
         size_t bit = (80 + 8 * size_t(n)) * 8 + (n + 1 + 23) * 13;
         for (size_t b = bit; b < bit + 13; b++) (*f)[b / 8] &= uint8_t(~(0x80 >> (b % 8)));
         tbenc::Reseal(f);
       },
       error_broken},
      {"header length past the streams", [](std::vector<uint8_t> *f) { (*f)[67] = 84, (*f)[66] = 0, (*f)[65] = 0; },
       error_broken},
      {"a block's decoded-bytes checksum", [](std::vector<uint8_t> *f) { (*f)[80 + 8 * 1] ^= 0x10, tbenc::Reseal(f); },
       error_broken},
      {"a block's compressed-bytes checksum",
       [](std::vector<uint8_t> *f) { (*f)[80 + 8 * 2 + 7] ^= 1, tbenc::Reseal(f); }, error_broken},
      {"one bit of a block", [](std::vector<uint8_t> *f) { (*f)[HeaderLength(*f) + 5] ^= 0x08; }, error_broken},
      {"200 random bits after the header",
       [](std::vector<uint8_t> *f) {
         u64 seed = 200;
         size_t from = HeaderLength(*f) * 8, bits = f->size() * 8 - from;
         for (int i = 0; i < 200; i++) {
           size_t bit = from + NextTestRandom(&seed) % bits;
           (*f)[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
         }
       },
       error_broken},
      {"incomplete code",
       [](std::vector<uint8_t> *f) {
         // The first inner width becomes 4: the lengths no longer make a code.
         uint32_t n = uint32_t((*f)[75]);
         size_t second = 80 + 8 * n + (13 * (n + 25) + 7) / 8;
         (*f)[second] ^= 0x04;
         tbenc::Reseal(f);
       },
       error_broken},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> file = good, back;
    c.damage(&file);
    int code = DecodeAll(file, &back);
    EXPECT_EQ(code & 255, c.kind) << c.what;
  }
  // A truncated data area: a read error for the block that is cut.
  std::vector<uint8_t> cut = good, back;
  cut.resize(cut.size() - 10);
  EXPECT_EQ(DecodeAll(cut, &back) & 255, error_read);
  // Garbage in the blocks: a broken block, never a crash. Files written
  // without block checksums (all zero) are read without the check, so there
  // garbage may also decode into wrong bytes.
  std::vector<uint8_t> noisy = good;
  uint32_t header = uint32_t(HeaderLength(noisy));
  for (size_t i = header; i < noisy.size(); i++) noisy[i] = uint8_t(i * 131);
  EXPECT_EQ(DecodeAll(noisy, &back) & 255, error_broken);
  noisy = tbenc::Encode(data, true, 13, false);
  uint32_t l = uint32_t(noisy[66]) << 8 | noisy[67];
  for (size_t i = l; i < noisy.size(); i++) noisy[i] = uint8_t(i * 131);
  int code = DecodeAll(noisy, &back);
  EXPECT_TRUE(code == 0 || (code & 255) == error_broken);
}

}  // namespace
