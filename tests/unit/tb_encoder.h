// A test-side writer of compressed table files: greedy matches over the 24
// distance classes, one canonical prefix code per file, stored blocks where
// coding does not pay, and the header with its streams and checksum.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <queue>
#include <string>
#include <vector>
#include "tablebases/tb_compressed.h"

namespace tbenc {

// Appends byte by byte (GCC 12 misreads the bounds of vector::insert here).
inline void Append(std::vector<uint8_t> *out, const std::vector<uint8_t> &more) {
  for (uint8_t b : more) out->push_back(b);
}

// Bits fill each byte from the top down, and the unused low bits of the last byte stay zero.
// Put(5, 3) on an empty writer leaves 0xA0. A count of 0 writes nothing, which symbols without
// extra bits rely on.
struct BitWriter {
  std::vector<uint8_t> bytes;
  size_t bits = 0;
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) {
      if (bits % 8 == 0) bytes.push_back(0);
      if (value >> i & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
      bits++;
    }
  }
};

// Huffman code lengths of the used symbols (a lone symbol gets length 1).
inline std::vector<uint8_t> CodeLengths(const std::vector<uint64_t> &freq) {
  std::vector<uint8_t> len(freq.size(), 0);
  std::vector<int> used;
  for (size_t s = 0; s < freq.size(); s++)
    if (freq[s]) used.push_back(int(s));
  if (used.size() == 1) len[size_t(used[0])] = 1;
  // Nothing to merge here: with no used symbol all lengths stay 0, and the queue below needs at
  // least one entry.
  if (used.size() <= 1) return len;
  struct Node {
    uint64_t weight;
    int left, right, symbol;
  };
  std::vector<Node> nodes;
  typedef std::pair<uint64_t, int> Item;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  // Leaves carry their symbol, merged nodes -1. The queue orders by weight, then node index, so
  // equal weights always merge the same way and the output is repeatable.
  for (int s : used) nodes.push_back({freq[size_t(s)], -1, -1, s}), queue.push({freq[size_t(s)], int(nodes.size()) - 1});
  while (queue.size() > 1) {
    Item a = queue.top();
    queue.pop();
    Item b = queue.top();
    queue.pop();
    nodes.push_back({a.first + b.first, a.second, b.second, -1});
    queue.push({a.first + b.first, int(nodes.size()) - 1});
  }
  // Walks down from the root, the last queue entry; a leaf's depth is its code length. Frequencies
  // 1, 1, 2 give lengths 2, 2, 1.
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

// Canonical codes of the lengths: by length, then by symbol.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t> &len) {
  std::vector<uint32_t> code(len.size(), 0);
  uint32_t next = 0;
  // Length 0 means unused and gets no code; lengths must stay below 32. Lengths 2, 1, 2 give
  // symbol 1 the code 0, then symbols 0 and 2 the codes 10 and 11.
  for (int l = 1; l < 32; l++) {
    for (size_t s = 0; s < len.size(); s++)
      if (len[s] == l) code[s] = next++;
    next <<= 1;
  }
  return code;
}

// Values below 256 are literal bytes; a match is 256 + distance class * 32 + length code.
struct Symbol {
  int value;          // 0..1023
  uint32_t extra;     // extra bits of a long match
  int extra_bits;
};

// Must stay ascending: the match search stops at the first distance that reaches before the block.
const int distance_table[24] = {1,  2,  3,  4,   5,   6,   7,   8,   12,   16,   24,   32,
                                48, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096, 6000, 8000};

// A match length as its length code and extra bits.
inline void LengthCode(int length, int *m, uint32_t *extra, int *bits) {
  *extra = 0, *bits = 0;
  if (length <= 15) {
    *m = length - 1;
    return;
  }
  // Code k + 14 covers lengths 2^k + 14 to 2^(k+1) + 13, with k extra bits for the offset. Length
  // 20 gives k = 2, code 16 and extra 2.
  int k = 1;
  while ((1 << (k + 1)) + 14 <= length) k++;
  *m = k + 14, *bits = k, *extra = uint32_t(length - (1 << k) - 14);
}

// Matches look back only within the block, so each block decodes without its neighbours. A match
// may overlap its own output: ten equal bytes become one literal and a match of length 9 at
// distance 1.
inline std::vector<Symbol> BlockSymbols(const uint8_t *data, int n, bool use_matches) {
  std::vector<Symbol> out;
  for (int i = 0; i < n;) {
    int best = 0, best_class = 0;
    for (int c = 0; use_matches && c < 24; c++) {
      int d = distance_table[c];
      if (d > i) break;
      int l = 0;
      while (i + l < n && data[i + l - d] == data[i + l] && l < 8192) l++;
      // Strictly longer, so the nearest distance wins a tie.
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

// The code-length stream of the 1,024 block symbols: 128 inner lengths in
// the short form, then the lengths with runs as repeats.
inline void WriteCodeLengths(BitWriter *w, const std::vector<uint8_t> &len) {
  w->Put(0, 1);
  struct Item {
    int a, b;  // symbol of table A, of table B (-1 none)
    uint32_t extra;
    int bits;
  };
  // Table A holds a single length as itself and a run as 32 + length, so lengths must be below 32.
  // Table B holds the run's size.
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
        // Runs above 33 use k extra bits: a run of 40 gives k = 2, symbol 34 and extra 3.
        int k = 0;
        while ((1 << (k + 1)) + 33 <= r) k++;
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
  for (size_t i = 0; i < inner.size();) {
    w->Put(inner[i], 5);
    if (inner[i] == 0) {
      // The 4-bit count is of further zeros, so 20 zeros are written as 0, 15, 0, 3.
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
    int used = int(std::count_if(l.begin(), l.end(), [](uint8_t x) { return x != 0; }));
    if (used > 1) w->Put(c[size_t(s)], l[size_t(s)]);
  };
  for (auto &it : items) {
    put(la, ca, it.a);
    if (it.b >= 0) {
      put(lb, cb, it.b);
      w->Put(it.extra, it.bits);
    }
  }
}

inline void PutBig32(std::vector<uint8_t> *out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*out)[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A whole compressed file of data; use_matches false gives literals only.
inline std::vector<uint8_t> Encode(const std::vector<uint8_t> &data, bool use_matches = true, int log2_block = 13) {
  int block = 1 << log2_block;
  int n = int((data.size() + size_t(block) - 1) / size_t(block));
  std::vector<std::vector<Symbol>> symbols;
  // Counted over all blocks before any is coded, because they share one code.
  std::vector<uint64_t> freq(1024, 0);
  for (int i = 0; i < n; i++) {
    int len = std::min<int>(block, int(data.size()) - i * block);
    symbols.push_back(BlockSymbols(data.data() + size_t(i) * size_t(block), len, use_matches));
    for (auto &s : symbols.back()) freq[size_t(s.value)]++;
  }
  std::vector<uint8_t> len = CodeLengths(freq);
  std::vector<uint32_t> code = CanonicalCodes(len);
  int used = int(std::count_if(len.begin(), len.end(), [](uint8_t x) { return x != 0; }));
  std::vector<std::vector<uint8_t>> blocks;
  for (int i = 0; i < n; i++) {
    int dlen = std::min<int>(block, int(data.size()) - i * block);
    BitWriter w;
    for (auto &s : symbols[size_t(i)]) {
      if (used > 1) w.Put(code[size_t(s.value)], len[size_t(s.value)]);
      w.Put(s.extra, s.extra_bits);
    }
    // With a single symbol in use a block may need no bits. It still gets one byte, since a size
    // of 0 would read as a full block below.
    if (w.bytes.empty()) w.bytes.push_back(0);
    const uint8_t *raw = data.data() + size_t(i) * size_t(block);
    if (int(w.bytes.size()) >= dlen) w.bytes.assign(raw, raw + dlen);  // stored
    blocks.push_back(w.bytes);
  }
  BitWriter s1;
  // A full block's size wraps to 0 to fit the field: 8192 is written as 0 in 13 bits.
  for (int i = 0; i < n; i++) s1.Put(uint32_t(blocks[size_t(i)].size()) & uint32_t(block - 1), log2_block);
  // 20000 bytes in blocks of 8192 make three blocks, the last of 3616.
  int last = int(data.size()) - (n - 1) * block;
  s1.Put(uint32_t(last) & uint32_t(block - 1), log2_block);
  // Capping makes the distance fit its field; no match uses a capped one, as it would reach before
  // the block.
  for (int d : distance_table) s1.Put(uint32_t(std::min(d, block - 1)), log2_block);
  BitWriter s2;
  WriteCodeLengths(&s2, len);
  std::vector<uint8_t> out;
  out.reserve(1 << 16);
  for (int i = 0; i < 80; i++) out.push_back(i < 64 ? uint8_t(compressed_banner[i]) : 0);
  out[70] = uint8_t(log2_block);
  out[71] = 24;
  PutBig32(&out, 72, uint32_t(n));
  PutBig32(&out, 76, format_mark);
  for (int i = 0; i < 8 * n; i++) out.push_back(0);
  Append(&out, s1.bytes);
  Append(&out, s2.bytes);
  out.resize(out.size() + 4);
  // The length counts the checksum's four bytes but not the blocks. It must be set before the
  // checksum, which covers it.
  PutBig32(&out, 64, uint32_t(out.size()));
  PutBig32(&out, out.size() - 4, ComputeTableChecksum(out.data(), out.size() - 4));
  for (auto &b : blocks) Append(&out, b);
  return out;
}

// Rewrites the header checksum after a test changed header bytes.
inline void Reseal(std::vector<uint8_t> *file) {
  // The length is read back from the header, so it must still be right for the checksum to land in
  // its place.
  uint32_t l = uint32_t((*file)[64]) << 24 | uint32_t((*file)[65]) << 16 | uint32_t((*file)[66]) << 8 | (*file)[67];
  PutBig32(file, l - 4, ComputeTableChecksum(file->data(), l - 4));
}

}  // namespace tbenc
