/*
 * Loads the header of a compressed table file and expands its blocks, which are coded as literals
 * and back-references under one prefix code. ReadCompressedHeader builds a CompressedFileInfo with
 * block offsets, optional checksums, match distances and the decoding table; block reads do not
 * modify it. The changing state of a read lives in a DecoderContext, which goes through
 * InitDecoderContext with an output buffer, then ReadCompressedBlock, then DecodeLoadedBlock.
 * Functions that can fail return 0 on success and an ErrorCode otherwise.
 */
#include "tablebases/tb_compressed.h"
#include <cstdlib>
#include <cstring>
#include "platform/table_files.h"

// 58 printable characters, CR, LF and four zero bytes.
const char compressed_banner[64] = "Quorin endgame table: 8192-byte blocks, prefix-coded LZ77.\r\n\0\0\0";
static_assert(sizeof("Quorin endgame table: 8192-byte blocks, prefix-coded LZ77.") - 1 == 58);

u64 decompression_memory = 0;

namespace {

u32 checksum_table[256];
bool checksum_table_ready = false;

u32 BigEndian32(const u8 *p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

// Takes bits from the top of each byte down: 3 bits of 0xB0 give 101, or 5. Bits past the end read
// as zero, so a wide lookup near the end of a stream still works.
u32 PeekBits(const BitReader *r, int count) {
  u32 v = 0;
  for (int i = 0; i < count; i++) {
    size_t bit = r->bit + size_t(i);
    u32 b = bit / 8 < r->length ? (r->bytes[bit / 8] >> (7 - bit % 8)) & 1 : 0;
    v = v << 1 | b;
  }
  return v;
}

// Overrun is set when bits past the end are consumed, not when they are peeked at, and it stays
// set.
void SkipBits(BitReader *r, int count) {
  r->bit += size_t(count);
  if (r->bit > r->length * 8) r->overrun = true;
}

// One symbol through a table of the given lookup width; -1 on a bad code.
int DecodeSymbol(BitReader *r, const i16 *table, int width) {
  int e = table[PeekBits(r, width)];
  if (e >= 0) {
    SkipBits(r, e & 31);
    return e >> 5;
  }
  // A negative entry is the negated index of a pair of entries. Each further bit picks one of the
  // pair until a plain symbol number turns up.
  SkipBits(r, width);
  for (int steps = 0; e < 0 && steps < 32; steps++) e = table[-e + int(ReadBits(r, 1))];
  return e < 0 ? -1 : e;
}

}  // namespace

u32 ReadBits(BitReader *reader, int count) {
  u32 v = PeekBits(reader, count);
  SkipBits(reader, count);
  return v;
}

void BuildChecksumTable() {
  // ReadCompressedHeader calls this before it hands out an info, so block checks find the table
  // already built.
  if (checksum_table_ready) return;
  for (u32 t = 0; t < 256; t++) {
    u32 v = t;
    for (int i = 0; i < 8; i++) v = (v & 1) ? v >> 1 : (v >> 1) ^ 0xEDB88320u;
    checksum_table[t] = v;
  }
  checksum_table_ready = true;
}

u32 ComputeTableChecksum(const u8 *bytes, size_t length) {
  BuildChecksumTable();
  u32 h = 0;
  for (size_t i = 0; i < length; i++) h = (h >> 8) ^ checksum_table[(h ^ bytes[i]) & 255];
  return h;
}

// The table needs 2^width direct entries plus 2 * count for the pairs that continue codes longer
// than width. A width of 8 with 64 symbols takes 256 + 128.
int BuildHuffmanTable(i16 *table, const u8 *lengths, int count, int width) {
  int direct = 1 << width, nonzero = 0, only = 0;
  int per_length[32] = {};
  for (int s = 0; s < count; s++) {
    if (lengths[s] >= 32) return ErrorCode(error_broken, 1);
    if (lengths[s]) nonzero++, only = s, per_length[lengths[s]]++;
  }
  if (nonzero <= 1) {
    if (nonzero == 1 && lengths[only] != 1) return ErrorCode(error_broken, 2);
    // A lone symbol gets length 0 in its entries, so decoding it consumes no bits. With no lengths
    // at all, symbol 0 is returned.
    for (int i = 0; i < direct; i++) table[i] = i16(only * 32);
    return 0;
  }
  // Folds the code tree from the longest length up; a full tree ends as one root. Lengths 1, 2, 2
  // go 2 to 1, then 1 + 1 to 1; three codes of length 2 fail as odd. Incomplete codes must be
  // refused because DecodeSymbol would follow an unset entry out of the table.
  u32 running = 0;
  for (int l = 31; l >= 1; l--) {
    running += u32(per_length[l]);
    if (running & 1) return ErrorCode(error_broken, 3);
    running /= 2;
  }
  if (running != 1) return ErrorCode(error_broken, 4);
  const i16 unset = -32768;
  for (int i = 0; i < direct + 2 * count; i++) table[i] = unset;
  // Canonical codes: by length, then by symbol number.
  u32 code = 0;
  int next_node = direct;
  for (int l = 1; l < 32; l++) {
    for (int s = 0; s < count; s++) {
      if (lengths[s] != l) continue;
      if (l <= width) {
        // Every index that begins with the code gets the entry: with width 8, the 3-bit code 5
        // fills 160 to 191.
        u32 first = code << (width - l);
        for (u32 i = 0; i < (1u << (width - l)); i++) table[first + i] = i16(s * 32 + l);
      } else {
        // The first width bits select a direct entry, and each later bit steps through a pair,
        // created on first use. With width 8, a 10-bit code uses one direct entry and two pairs;
        // its symbol is stored without a length because the walk has consumed the bits already.
        u32 prefix = code >> (l - width);
        int at = int(prefix);
        for (int bit = l - width - 1; bit >= -1; bit--) {
          if (bit < 0) {
            table[at] = i16(s);
            break;
          }
          if (table[at] == unset) {
            table[at] = i16(-next_node);
            next_node += 2;
          }
          at = -table[at] + int((code >> bit) & 1);
        }
      }
      code++;
    }
    // Lengths 1, 2, 2 give the codes 0, 10 and 11.
    code <<= 1;
  }
  return 0;
}

// A leading 1 bit means all lengths are zero. Up to 128 lengths are stored plainly at a fixed
// width, each zero followed by a 4-bit count of further zeros; longer lists are themselves
// prefix-coded.
int DecodeCodeLengths(BitReader *reader, u8 *lengths, int count) {
  if (ReadBits(reader, 1)) {
    memset(lengths, 0, size_t(count));
    return reader->overrun ? ErrorCode(error_broken, 10) : 0;
  }
  int i = 0;
  if (count <= 128) {
    int w = int(ReadBits(reader, 5));
    while (i < count && !reader->overrun) {
      int v = int(ReadBits(reader, w));
      lengths[i++] = u8(v);
      if (v == 0) {
        int r = int(ReadBits(reader, 4));
        if (i + r > count) return ErrorCode(error_broken, 11);
        memset(lengths + i, 0, size_t(r));
        i += r;
      }
    }
    for (int s = 0; s < count; s++)
      if (lengths[s] >= 32) return ErrorCode(error_broken, 12);
  } else {
    u8 inner[128];
    i16 table_a[256 + 128], table_b[256 + 128];
    // The recursion is one level deep, since 128 lengths take the plain branch. The two halves
    // describe separate codes, for lengths and for repeat counts.
    if (DecodeCodeLengths(reader, inner, 128) || BuildHuffmanTable(table_a, inner, 64, 8) ||
        BuildHuffmanTable(table_b, inner + 64, 64, 8))
      return ErrorCode(error_broken, 13);
    while (i < count && !reader->overrun) {
      int a = DecodeSymbol(reader, table_a, 8);
      if (a < 0) return ErrorCode(error_broken, 14);
      if (a < 32) {
        lengths[i++] = u8(a);
        continue;
      }
      int e = DecodeSymbol(reader, table_b, 8);
      if (e < 0) return ErrorCode(error_broken, 14);
      // The ranges join up: e from 0 to 31 repeats 2 to 33 times, 32 gives 34, and 33 gives 35 or
      // 36 with its extra bit.
      int repeat = e < 32 ? e + 2 : (1 << (e - 32)) + int(ReadBits(reader, e - 32)) + 33;
      if (i + repeat > count) return ErrorCode(error_broken, 15);
      memset(lengths + i, a - 32, size_t(repeat));
      i += repeat;
    }
  }
  return reader->overrun ? ErrorCode(error_broken, 16) : 0;
}

// Also takes a half-built info: calloc left its unset pointers null, which free accepts.
void FreeCompressedInfo(CompressedFileInfo *info) {
  if (!info) return;
  free(info->block_offsets);
  free(info->block_checksums);
  free(info);
}

int ReadCompressedHeader(CompressedFileInfo **info_out, FILE *file) {
  *info_out = nullptr;
  BuildChecksumTable();
  u8 fixed[compressed_header_fixed];
  if (fseek(file, 0, SEEK_SET) != 0 || fread(fixed, 1, sizeof fixed, file) != sizeof fixed)
    return ErrorCode(error_read, 1);
  if (memcmp(fixed, compressed_banner, 64) != 0) return ErrorCode(error_read, 2);
  u32 length = BigEndian32(fixed + 64), b = fixed[70], n = BigEndian32(fixed + 72);
  if (b > 16 || length < 84) return ErrorCode(error_broken, 20);
  if (fixed[71] != distance_classes) return ErrorCode(error_broken, 21);
  if (BigEndian32(fixed + 76) != format_mark) return ErrorCode(error_broken, 22);
  // Sizes are checked before anything is allocated: a part holds at most
  // 2^31 bytes, and the header must hold every stream it announces.
  if (n == 0 || n > (1u << 19) || length > (1u << 24)) return ErrorCode(error_broken, 23);
  // Two checksums per block come first, then the b-bit fields, then the code lengths, with 4 bytes
  // of header checksum at the end. With n = 3 and b = 13 the streams start at 80 + 24 = 104 and
  // 104 + 46 = 150.
  u64 first_stream = 80 + 8 * u64(n), second_stream = first_stream + (u64(b) * (n + 25) + 7) / 8;
  if (second_stream + 4 > length) return ErrorCode(error_broken, 24);
  u8 *header = (u8 *)malloc(length);
  if (!header) return ErrorCode(error_memory, 25);
  memcpy(header, fixed, sizeof fixed);
  int code = 0;
  CompressedFileInfo *info = nullptr;
  if (fread(header + 80, 1, length - 80, file) != length - 80) {
    code = ErrorCode(error_read, 26);
  } else if (ComputeTableChecksum(header, length - 4) != BigEndian32(header + length - 4)) {
    code = ErrorCode(error_broken, 27);
  } else if (!(info = (CompressedFileInfo *)calloc(1, sizeof(CompressedFileInfo)))) {
    code = ErrorCode(error_memory, 28);
  } else if (!(info->block_offsets = (u32 *)malloc(sizeof(u32) * (n + 1)))) {
    code = ErrorCode(error_memory, 29);
  }
  bool checksums = false;
  // If all of these bytes are zero the file carries no block checksums; block_checksums stays null
  // and the block checks are skipped.
  for (u32 i = 0; code == 0 && i < 8 * n && !checksums; i++) checksums = header[80 + i] != 0;
  if (checksums && !(info->block_checksums = (u32 *)malloc(sizeof(u32) * 2 * n))) code = ErrorCode(error_memory, 34);
  for (u32 i = 0; code == 0 && checksums && i < 2 * n; i++) info->block_checksums[i] = BigEndian32(header + 80 + 4 * i);
  if (code == 0) {
    BitReader r = {header + first_stream, size_t(second_stream - first_stream), 0, false};
    u32 full = 1u << b;
    u64 offset = length;
    for (u32 i = 0; i <= n; i++) {
      u32 v = ReadBits(&r, int(b));
      // A full size of 2^b does not fit in b bits, so zero stands for it: 8192 when b is 13.
      if (v == 0) v = full;
      if (i < n) {
        info->block_offsets[i] = u32(offset);
        // Blocks follow the header back to back. With a header of 200 bytes and sizes 5000 and
        // 8192 the offsets are 200, 5200 and 13392. The sum is kept in 64 bits so that the test
        // below can catch one too large for u32.
        offset += v;
      } else {
        info->last_block_size = i32(v);
      }
    }
    info->block_offsets[n] = u32(offset);
    // Distances are stored negated, ready to be added to the write position. Zero is refused
    // below, as a match would then copy from bytes not yet written.
    for (int i = 0; i < distance_classes; i++) info->distances[i] = -i32(ReadBits(&r, int(b)));
    BitReader lr = {header + second_stream, size_t(length - 4 - second_stream), 0, false};
    u8 lengths[block_symbols];
    if (r.overrun || offset > 0xffffffffu) {
      code = ErrorCode(error_broken, 30);
    } else if (DecodeCodeLengths(&lr, lengths, block_symbols)) {
      code = ErrorCode(error_broken, 31);
    } else if (BuildHuffmanTable(info->decode_table, lengths, block_symbols, 13)) {
      code = ErrorCode(error_broken, 32);
    }
    for (int i = 0; code == 0 && i < distance_classes; i++)
      if (info->distances[i] == 0) code = ErrorCode(error_broken, 33);
  }
  free(header);
  if (code) {
    FreeCompressedInfo(info);
    return code;
  }
  info->log2_block_size = i32(b);
  info->block_size = i32(1u << b);
  info->block_count = i32(n);
  // Set once everything has succeeded; ReadCompressedBlock refuses an info without it.
  info->tag = info_tag;
  decompression_memory += sizeof(CompressedFileInfo) + sizeof(u32) * (n + 1) + (checksums ? sizeof(u32) * 2 * n : 0);
  *info_out = info;
  return 0;
}

u32 GetBlockOffset(const CompressedFileInfo *info, int n) { return info->block_offsets[n]; }

int NewDecoderContext(DecoderContext **context, int block_size) {
  *context = (DecoderContext *)calloc(1, sizeof(DecoderContext));
  if (!*context) return ErrorCode(error_memory, 40);
  decompression_memory += sizeof(DecoderContext);
  // There is no output buffer yet, so InitDecoderContext must supply one before a block is read.
  return InitDecoderContext(*context, block_size, nullptr);
}

void FreeDecoderContext(DecoderContext *context) { free(context); }

// Allocates nothing, so a context can be reused for block after block. The -1 in loaded_block
// makes DecodeLoadedBlock refuse to run before a read.
int InitDecoderContext(DecoderContext *context, int block_size, u8 *output) {
  if (!context) return ErrorCode(error_argument, 41);
  context->output = output;
  context->input = context->input_buffer;
  context->magic = context_magic;
  context->ready = context->result_size = context->loaded_block = context->block_number = -1;
  context->result = nullptr;
  context->block_size = block_size;
  context->bit_position = -1;
  context->pending_length = 0;
  return 0;
}

int ReadCompressedBlock(DecoderContext *context, const CompressedFileInfo *info, FILE *file, int n) {
  if (!context || context->magic != context_magic || !info || info->tag != info_tag) return ErrorCode(error_argument, 50);
  if (n < 0 || n >= info->block_count) return ErrorCode(error_argument, 51);
  context->block_number = n;
  context->block_size = n == info->block_count - 1 ? info->last_block_size : info->block_size;
  u32 start = GetBlockOffset(info, n), end = GetBlockOffset(info, n + 1);
  u32 bytes = end - start;
  // A block is never stored larger than its unpacked size, and the size is checked before the read
  // so that the input buffer cannot overflow.
  if (bytes > u32(max_block_bytes) || bytes > u32(context->block_size) || bytes == 0)
    return ErrorCode(error_broken, 52);
  if (SeekTableFile(file, start) != 0 || fread(context->input, 1, bytes, file) != bytes) return ErrorCode(error_read, 53);
  if (info->block_checksums && ComputeTableChecksum(context->input, bytes) != info->block_checksums[2 * n + 1])
    return ErrorCode(error_broken, 54);
  memset(context->input + bytes, 0, 8);
  context->compressed_length = i32(bytes);
  context->position = context->output;
  // Equal sizes mean the block was stored uncompressed. It is copied as it is, and a nonzero ready
  // makes DecodeLoadedBlock skip the expansion.
  if (i32(bytes) == context->block_size) {
    memcpy(context->output, context->input, bytes);
    context->ready = i32(bytes);
    context->position = context->output + bytes;
  } else {
    context->ready = 0;
  }
  context->loaded_block = n;
  context->pending_length = 0;
  context->bit_position = -1;
  return 0;
}

namespace {

// Copies a match byte by byte up to end; what is left stays pending.
void CopyMatch(DecoderContext *c, const u8 *source, int length, u8 *end) {
  while (length > 0 && c->position < end) *c->position++ = *source++, length--;
  c->pending_source = source;
  c->pending_length = length;
}

// Can stop at end and go on in a later call, because the write position, bit position and any
// unfinished match are kept in the context.
int ExpandBlockSymbols(const CompressedFileInfo *info, DecoderContext *c, u8 *end) {
  if (c->position >= end) return 0;
  BitReader r = {c->input, size_t(c->compressed_length), size_t(c->bit_position < 0 ? 0 : c->bit_position), false};
  // A match cut off by the previous target is finished before another symbol is read.
  if (c->bit_position >= 0 && c->pending_length > 0) CopyMatch(c, c->pending_source, c->pending_length, end);
  while (c->position < end) {
    int s = DecodeSymbol(&r, info->decode_table, 13);
    if (s < 0 || r.overrun) return ErrorCode(error_broken, 60);
    if (s < 256) {
      *c->position++ = u8(s);
      continue;
    }
    // Symbols from 256 up hold a distance class and a length code: 300 is class 1 with code 12, a
    // match of 13 bytes.
    const u8 *source = c->position + info->distances[(s - 256) / 32];
    if (source < c->output) return ErrorCode(error_broken, 61);
    int m = s % 32, length;
    if (m <= 3) {
      // Four bytes, advance by the length; the rest is overwritten or slack.
      for (int i = 0; i < 4; i++) c->position[i] = source[i];
      c->position += m + 1;
      continue;
    }
    if (m <= 14) {
      length = m + 1;
    } else {
      int k = m - 14;
      // Codes from 15 up take k extra bits and carry on from length 15: code 15 covers 16 and 17,
      // code 16 covers 18 to 21.
      length = (1 << k) + int(ReadBits(&r, k)) + 14;
    }
    if (r.overrun) return ErrorCode(error_broken, 62);
    CopyMatch(c, source, length, end);
  }
  c->bit_position = int(r.bit);
  return 0;
}

}  // namespace

int DecodeLoadedBlock(DecoderContext *context, const CompressedFileInfo *info, int target) {
  if (!context || context->magic != context_magic) return ErrorCode(error_argument, 70);
  if (target < 1 || target > context->block_size || context->loaded_block < 0) return ErrorCode(error_argument, 71);
  if (context->ready == 0) {
    int code = ExpandBlockSymbols(info, context, context->output + target);
    if (code) return code;
  }
  // A whole block must give the bytes it was made from.
  const u32 *sums = info->block_checksums;
  // The stored sum covers the whole block, so a partial target cannot be checked. Even entries are
  // for unpacked bytes, odd ones for the packed bytes tested in ReadCompressedBlock.
  if (sums && target == context->block_size &&
      ComputeTableChecksum(context->output, size_t(target)) != sums[2 * context->loaded_block])
    return ErrorCode(error_broken, 72);
  context->result = context->output;
  context->result_size = context->block_size;
  return 0;
}
