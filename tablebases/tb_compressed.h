// Compressed table files: the header, the block offsets and the block
// decoder with its contexts.
#pragma once
#include <cstdio>
#include "core/types.h"

typedef int16_t i16;

constexpr int compressed_header_fixed = 80;
constexpr int distance_classes = 24;
constexpr int block_symbols = 1024;
constexpr u32 format_mark = 0x004001F5;
constexpr u32 info_tag = 0x5abc947f;
constexpr u32 context_magic = 0x79a3f29d;
constexpr int decode_table_size = 8192 + 2048;
constexpr int max_block_bytes = 8192;
// Bytes the decoder may write past a block's end (short match copies).
constexpr int decode_slack = 36;

// Error kinds, in the low byte of a code; the upper bits name the check.
constexpr int error_read = 2;
constexpr int error_memory = 5;
constexpr int error_broken = 6;
constexpr int error_argument = 7;
inline int ErrorCode(int kind, int check) { return kind | (check << 8); }

extern const char compressed_banner[64];

struct CompressedFileInfo {
  i16 decode_table[decode_table_size];
  i32 distances[distance_classes];  // negated: source = output position + entry
  u32 *block_offsets;               // N + 1 file offsets, the last one the end of the data
  // Per block the checksum of its decoded bytes, then of its compressed
  // bytes; null for a file whose checksums are all zero (written without).
  u32 *block_checksums;
  i32 log2_block_size;
  i32 block_size;
  i32 last_block_size;
  i32 block_count;
  u32 tag;
};

struct DecoderContext {
  u8 *result;
  i32 ready;
  i32 result_size;
  i32 loaded_block;
  u8 *output;
  i32 block_size;
  u8 *input;
  i32 compressed_length;
  u8 *position;
  const u8 *pending_source;
  i32 pending_length;
  i32 bit_position;  // next bit of the input to decode; -1 before the first symbol
  i32 block_number;
  u32 magic;
  u8 input_buffer[max_block_bytes + 8];  // padded for the bit reader
};

// Bytes of compressed-file infos and decoder contexts held now.
extern u64 decompression_memory;

u32 ComputeTableChecksum(const u8 *bytes, size_t length);
void BuildChecksumTable();

// Reads and checks a header from the start of file; *info stays null on error.
int ReadCompressedHeader(CompressedFileInfo **info, FILE *file);
void FreeCompressedInfo(CompressedFileInfo *info);
u32 GetBlockOffset(const CompressedFileInfo *info, int n);

int NewDecoderContext(DecoderContext **context, int block_size);
int InitDecoderContext(DecoderContext *context, int block_size, u8 *output);
void FreeDecoderContext(DecoderContext *context);
int ReadCompressedBlock(DecoderContext *context, const CompressedFileInfo *info, FILE *file, int n);
int DecodeLoadedBlock(DecoderContext *context, const CompressedFileInfo *info, int target);

// Bit reader over a byte range, most significant bit first; reading past
// the end marks it overrun.
struct BitReader {
  const u8 *bytes;
  size_t length;
  size_t bit;
  bool overrun;
};
u32 ReadBits(BitReader *reader, int count);
int DecodeCodeLengths(BitReader *reader, u8 *lengths, int count);
int BuildHuffmanTable(i16 *table, const u8 *lengths, int count, int width);
