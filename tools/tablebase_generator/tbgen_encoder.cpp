/*
 * Compresses a byte array into a table file in two passes over its blocks. The FileCoder
 * constructor splits each block into literals and matches and counts the symbols, which gives the
 * file its one prefix code. Block then codes one block at a time and records its length and
 * checksums, so Header is right only after Block has run for every index. Encode gathers the
 * blocks in memory; EncodeToFile leaves room at the front of the file and goes back to fill it in.
 */
#include "tools/tablebase_generator/tbgen_encoder.h"
#include <algorithm>
#include <queue>
#include "tablebases/tb_compressed.h"

namespace tbenc {

// Bits fill each byte from its top bit down, the highest bit of value first: Put(5, 3) on an empty
// writer leaves the byte 0xA0. A count of zero writes nothing, which callers rely on for symbols
// without extra bits.
void BitWriter::Put(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; i--) {
    if (bits % 8 == 0) bytes.push_back(0);
    if (value >> i & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
    bits++;
  }
}

std::vector<uint8_t> CodeLengths(const std::vector<uint64_t> &freq) {
  std::vector<uint8_t> len(freq.size(), 0);
  std::vector<int> used;
  for (size_t s = 0; s < freq.size(); s++)
    if (freq[s]) used.push_back(int(s));
  if (used.size() == 1) len[size_t(used[0])] = 1;
  if (used.size() <= 1) return len;
  struct Node {
    uint64_t weight;
    int left, right, symbol;
  };
  std::vector<Node> nodes;
  typedef std::pair<uint64_t, int> Item;
  // Items compare by weight and then by node index, so equal weights merge in a fixed order and
  // the same counts give the same lengths.
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (int s : used) nodes.push_back({freq[size_t(s)], -1, -1, s}), queue.push({freq[size_t(s)], int(nodes.size()) - 1});
  while (queue.size() > 1) {
    Item a = queue.top();
    queue.pop();
    Item b = queue.top();
    queue.pop();
    nodes.push_back({a.first + b.first, a.second, b.second, -1});
    queue.push({a.first + b.first, int(nodes.size()) - 1});
  }
  // The last item in the queue is the root, and a symbol's code length is its depth below it.
  std::vector<std::pair<int, int>> stack = {{queue.top().second, 0}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (nodes[size_t(n)].symbol >= 0) {
      len[size_t(nodes[size_t(n)].symbol)] = uint8_t(depth);
    } else {
      stack.push_back({nodes[size_t(n)].left, depth + 1});
      stack.push_back({nodes[size_t(n)].right, depth + 1});
    }
  }
  return len;
}

namespace {

// Appends byte by byte (GCC 12 misreads the bounds of vector::insert here).
void Append(std::vector<uint8_t> *out, const std::vector<uint8_t> &more) {
  for (uint8_t b : more) out->push_back(b);
}

// Canonical codes of the lengths: by length, then by symbol.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t> &len) {
  std::vector<uint32_t> code(len.size(), 0);
  // The counter steps within a length and doubles on the way to the next: lengths 1, 2, 2 get the
  // binary codes 0, 10 and 11.
  uint32_t next = 0;
  for (int l = 1; l < 32; l++) {
    for (size_t s = 0; s < len.size(); s++)
      if (len[s] == l) code[s] = next++;
    next <<= 1;
  }
  return code;
}

int UsedSymbols(const std::vector<uint8_t> &len) {
  return int(std::count_if(len.begin(), len.end(), [](uint8_t x) { return x != 0; }));
}

struct Symbol {
  int value;       // 0..1023
  uint32_t extra;  // extra bits of a long match
  int extra_bits;
};

const int distance_table[24] = {1,  2,  3,  4,   5,   6,   7,   8,   12,   16,   24,   32,
                                48, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096, 6000, 8000};

// A match length as its length code and extra bits.
void LengthCode(int length, int *m, uint32_t *extra, int *bits) {
  *extra = 0, *bits = 0;
  if (length <= 15) {
    *m = length - 1;
    return;
  }
  // From 16 on, code k + 14 covers the 2^k lengths that start at 2^k + 14. Length 20 gives k = 2,
  // code 16 and extra 2 in two bits. The longest match, 8192, gives code 26, so a code fits the 32
  // places each distance class has.
  int k = 1;
  while ((1 << (k + 1)) + 14 <= length) k++;
  *m = k + 14, *bits = k, *extra = uint32_t(length - (1 << k) - 14);
}

// Values below 256 are literal bytes; a match is 256 + 32 * class + length code. The constructor
// and Block both call this for the same block and must get the same symbols, or Block would meet
// one that was never counted and has no code.
std::vector<Symbol> BlockSymbols(const uint8_t *data, int n, bool use_matches) {
  std::vector<Symbol> out;
  for (int i = 0; i < n;) {
    int best = 0, best_class = 0;
    for (int c = 0; use_matches && c < 24; c++) {
      int d = distance_table[c];
      // The distances ascend, so once one reaches back before the block's start the later ones do
      // too. No match leaves its own block.
      if (d > i) break;
      // The source may run into the bytes being matched: ten equal bytes become one literal and a
      // match of length 9 at distance 1, symbol 264.
      int l = 0;
      while (i + l < n && data[i + l - d] == data[i + l] && l < 8192) l++;
      // The strict comparison keeps the shortest distance when several give the same length.
      if (l > best) best = l, best_class = c;
    }
    if (best >= 3) {
      int m, bits;
      uint32_t extra;
      LengthCode(best, &m, &extra, &bits);
      out.push_back({256 + best_class * 32 + m, extra, bits});
      i += best;
    } else {
      out.push_back({data[i], 0, 0});
      i++;
    }
  }
  return out;
}

void PutBig32(uint8_t *at, uint32_t v) {
  for (int i = 0; i < 4; i++) at[i] = uint8_t(v >> (24 - 8 * i));
}

// One file's coder: the symbol counts of every block give the file's code
// first; the blocks are then coded one at a time, each recording its length
// and checksums for the header, which is made last.
class FileCoder {
 public:
  // Only the pointer to the data is kept, so the data must outlive the coder.
  FileCoder(const uint8_t *data, size_t size, bool use_matches, int log2_block, bool block_checksums)
      : data_(data), size_(size), matches_(use_matches), log2_(log2_block), checksums_on_(block_checksums) {
    block_ = 1 << log2_block;
    // Rounds up: 8193 bytes in blocks of 8192 make two blocks, the second of one byte. Empty data
    // makes none.
    count_ = int((size + size_t(block_) - 1) / size_t(block_));
    std::vector<uint64_t> freq(1024, 0);
    for (int i = 0; i < count_; i++)
      for (const Symbol &s : BlockSymbols(data_ + Start(i), Length(i), matches_)) freq[size_t(s.value)]++;
    len_ = CodeLengths(freq);
    code_ = CanonicalCodes(len_);
    used_ = UsedSymbols(len_);
    WriteCodeLengths(&lengths_stream_, len_);
    stored_length_.assign(size_t(count_), 0);
    checksums_.assign(2 * size_t(count_), 0);
  }

  int BlockCount() const { return count_; }
  // Has to agree with what Header builds. The count_ + 25 fields of log2_ bits are one length per
  // block, the last block's decoded length and the 24 distances; the final 4 bytes are the
  // header's own checksum.
  size_t HeaderSize() const {
    return compressed_header_fixed + 8 * size_t(count_) + (size_t(log2_) * size_t(count_ + 25) + 7) / 8 +
           lengths_stream_.bytes.size() + 4;
  }

  // The bytes of block i as the file holds them.
  std::vector<uint8_t> Block(int i) {
    int dlen = Length(i);
    const uint8_t *raw = data_ + Start(i);
    BitWriter w;
    for (const Symbol &s : BlockSymbols(raw, dlen, matches_)) {
      if (used_ > 1) w.Put(code_[size_t(s.value)], len_[size_t(s.value)]);
      w.Put(s.extra, s.extra_bits);
    }
    // When the file uses a single symbol its code takes no bits, and a block can come out empty.
    // The extra byte keeps every recorded length above zero.
    if (w.bytes.empty()) w.bytes.push_back(0);
    // A coded block is kept only if it is shorter than its data, so a recorded length equal to the
    // decoded length always means raw bytes.
    if (int(w.bytes.size()) >= dlen) {  // stored
      w.bytes.clear();
      for (int k = 0; k < dlen; k++) w.bytes.push_back(raw[k]);
    }
    stored_length_[size_t(i)] = uint32_t(w.bytes.size());
    if (checksums_on_) {
      checksums_[2 * size_t(i)] = ComputeTableChecksum(raw, size_t(dlen));
      checksums_[2 * size_t(i) + 1] = ComputeTableChecksum(w.bytes.data(), w.bytes.size());
    }
    return w.bytes;
  }

  // The header, once every block has been coded.
  std::vector<uint8_t> Header() const {
    std::vector<uint8_t> out(compressed_header_fixed + 8 * size_t(count_), 0);
    for (int i = 0; i < 64; i++) out[size_t(i)] = uint8_t(compressed_banner[i]);
    out[70] = uint8_t(log2_);
    out[71] = distance_classes;
    PutBig32(&out[72], uint32_t(count_));
    PutBig32(&out[76], format_mark);
    for (size_t k = 0; k < checksums_.size(); k++) PutBig32(&out[compressed_header_fixed + 4 * k], checksums_[k]);
    BitWriter s1;
    // A stored block of full size does not fit in log2_ bits and is written as 0 (8192 & 8191).
    // Since no block is empty, 0 has no other meaning here.
    for (uint32_t length : stored_length_) s1.Put(length & uint32_t(block_ - 1), log2_);
    s1.Put(count_ ? uint32_t(Length(count_ - 1)) & uint32_t(block_ - 1) : 0, log2_);
    // With small blocks the larger distances would not fit in log2_ bits. The clamped ones are
    // never used, since BlockSymbols stops at distances beyond the position in the block.
    for (int d : distance_table) s1.Put(uint32_t(std::min(d, block_ - 1)), log2_);
    Append(&out, s1.bytes);
    Append(&out, lengths_stream_.bytes);
    out.resize(out.size() + 4);
    // The total length includes the 4 checksum bytes and is itself covered by the checksum, so it
    // is set after the resize and before the sum is taken.
    PutBig32(&out[64], uint32_t(out.size()));
    PutBig32(&out[out.size() - 4], ComputeTableChecksum(out.data(), out.size() - 4));
    return out;
  }

 private:
  size_t Start(int i) const { return size_t(i) * size_t(block_); }
  int Length(int i) const { return int(std::min<size_t>(size_t(block_), size_ - Start(i))); }

  const uint8_t *data_;
  size_t size_;
  bool matches_;
  int log2_, block_, count_;
  bool checksums_on_;
  std::vector<uint8_t> len_;
  std::vector<uint32_t> code_;
  int used_;
  BitWriter lengths_stream_;
  std::vector<uint32_t> stored_length_;
  std::vector<uint32_t> checksums_;  // per block: decoded bytes, then compressed bytes
};

}  // namespace

void WriteCodeLengths(BitWriter *w, const std::vector<uint8_t> &len) {
  w->Put(0, 1);
  struct Item {
    int a, b;  // symbol of table A, of table B (-1 none)
    uint32_t extra;
    int bits;
  };
  // Table A codes a single length as 0 to 31 and a repeated one as 32 to 63; table B codes how
  // long the repeat is.
  std::vector<Item> items;
  for (size_t i = 0; i < len.size();) {
    size_t run = 1;
    while (i + run < len.size() && len[i + run] == len[i]) run++;
    if (run >= 2) {
      run = std::min<size_t>(run, 33 + 65536);
      int r = int(run);
      if (r <= 33) {
        items.push_back({32 + len[i], r - 2, 0, 0});
      } else {
        int k = 0;
        while ((1 << (k + 1)) + 33 <= r) k++;
        // A run of 40 gives k = 2: symbol 34 in table B and extra 3 in two bits, since 40 = 4 + 33
        // + 3.
        items.push_back({32 + len[i], 32 + k, uint32_t(r - (1 << k) - 33), k});
      }
    } else {
      items.push_back({len[i], -1, 0, 0});
    }
    i += run;
  }
  std::vector<uint64_t> fa(64, 0), fb(64, 0);
  for (auto &it : items) {
    fa[size_t(it.a)]++;
    if (it.b >= 0) fb[size_t(it.b)]++;
  }
  std::vector<uint8_t> la = CodeLengths(fa), lb = CodeLengths(fb);
  std::vector<uint8_t> inner(la);
  Append(&inner, lb);
  // Inner lengths, short form: width 5, zeros followed by a 4-bit run.
  w->Put(0, 1);
  w->Put(5, 5);
  // A zero and its 4-bit count stand for 1 to 16 zeros; 20 zeros are written as a count of 15 and
  // then a count of 3.
  for (size_t i = 0; i < inner.size();) {
    w->Put(inner[i], 5);
    if (inner[i] == 0) {
      size_t r = 0;
      while (r < 15 && i + 1 + r < inner.size() && inner[i + 1 + r] == 0) r++;
      w->Put(uint32_t(r), 4);
      i += 1 + r;
    } else {
      i++;
    }
  }
  std::vector<uint32_t> ca = CanonicalCodes(la), cb = CanonicalCodes(lb);
  auto put = [&](const std::vector<uint8_t> &l, const std::vector<uint32_t> &c, int s) {
    // A lone symbol of length 1 takes no bits.
    if (UsedSymbols(l) > 1) w->Put(c[size_t(s)], l[size_t(s)]);
  };
  for (auto &it : items) {
    put(la, ca, it.a);
    if (it.b >= 0) {
      put(lb, cb, it.b);
      w->Put(it.extra, it.bits);
    }
  }
}

std::vector<uint8_t> Encode(const uint8_t *data, size_t size, bool use_matches, int log2_block, bool block_checksums) {
  FileCoder coder(data, size, use_matches, log2_block, block_checksums);
  std::vector<uint8_t> blocks;
  for (int i = 0; i < coder.BlockCount(); i++) Append(&blocks, coder.Block(i));
  // Has to follow the loop, which fills in the lengths and checksums that the header holds.
  std::vector<uint8_t> out = coder.Header();
  Append(&out, blocks);
  return out;
}

bool EncodeToFile(const uint8_t *data, size_t size, const std::string &path) {
  FileCoder coder(data, size, true, 13, true);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // Room for the header, which is written once the blocks are known.
  std::vector<uint8_t> room(coder.HeaderSize(), 0);
  bool ok = fwrite(room.data(), 1, room.size(), f) == room.size();
  for (int i = 0; ok && i < coder.BlockCount(); i++) {
    std::vector<uint8_t> block = coder.Block(i);
    ok = fwrite(block.data(), 1, block.size(), f) == block.size();
  }
  if (ok) {
    std::vector<uint8_t> header = coder.Header();
    // A header of another size would overwrite the first block or leave a gap before it, so that
    // counts as a failure.
    ok = header.size() == room.size() && fseek(f, 0, SEEK_SET) == 0 &&
         fwrite(header.data(), 1, header.size(), f) == header.size();
  }
  // The close comes first in the test so that the file is closed on failure too.
  return fclose(f) == 0 && ok;
}

// Finds the header's end from the big-endian length in bytes 64 to 67, so those must still hold
// the true header length.
void Reseal(std::vector<uint8_t> *file) {
  uint32_t l = uint32_t((*file)[64]) << 24 | uint32_t((*file)[65]) << 16 | uint32_t((*file)[66]) << 8 | (*file)[67];
  PutBig32(&(*file)[l - 4], ComputeTableChecksum(file->data(), l - 4));
}

}  // namespace tbenc
