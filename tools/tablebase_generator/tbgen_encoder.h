// A writer of compressed table files in the program's format: greedy
// matches over the 24 distance classes, one canonical prefix code per file,
// stored blocks where coding does not pay, and the header with its streams,
// its block checksums and its own checksum. The generator writes its
// compressed files with it; the tests build damaged files from it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tbenc {

struct BitWriter {
  std::vector<uint8_t> bytes;
  size_t bits = 0;
  void Put(uint32_t value, int count);
};

// Huffman code lengths of the used symbols (a lone symbol gets length 1).
std::vector<uint8_t> CodeLengths(const std::vector<uint64_t> &freq);

// The code-length stream of the 1,024 block symbols: 128 inner lengths in
// the short form, then the lengths with runs as repeats.
void WriteCodeLengths(BitWriter *w, const std::vector<uint8_t> &len);

// A whole compressed file of data; use_matches false gives literals only.
// block_checksums false leaves the per-block checksums zero, as files made
// before they were filled in have them.
std::vector<uint8_t> Encode(const uint8_t *data, size_t size, bool use_matches = true, int log2_block = 13,
                            bool block_checksums = true);
inline std::vector<uint8_t> Encode(const std::vector<uint8_t> &data, bool use_matches = true, int log2_block = 13,
                                   bool block_checksums = true) {
  return Encode(data.data(), data.size(), use_matches, log2_block, block_checksums);
}

// Writes the compressed file of data to path block by block, so that only
// one block's code is held at a time; false on a file error.
bool EncodeToFile(const uint8_t *data, size_t size, const std::string &path);

// Rewrites the header checksum after a test changed header bytes.
void Reseal(std::vector<uint8_t> *file);

}  // namespace tbenc
