// Sliding-piece lookup: masks, multipliers, shifts and the attack storage.
#include "core/bitboard.h"

// Builds lookup tables that turn a square and the set of occupied squares into the squares a
// bishop or rook attacks. For each square, BuildMagicTables derives a mask of the squares whose
// occupancy matters and claims the next slice of one shared array. FillSlice then traces the
// attacks for each subset of that mask and stores them at a multiplied and shifted index. A lookup
// has to repeat the same mask, multiply and shift, so masks, multipliers, shifts and slices only
// work as a matching set. BuildMagicTables must run before the first lookup, as the masks and
// slice pointers are zero until then.
u64 bishop_masks[64], rook_masks[64];
// Each pointer marks the start of the square's slice in slider_attack_storage; nothing here is
// allocated or needs freeing.
u64 *bishop_attacks[64], *rook_attacks[64];

// Output of tools/magic_finder (run as "magic_finder 30"). Every index has as
// many bits as the mask: the finder's time-limited search found no multiplier
// with one bit fewer for the rook squares a8, b8, c8 and h8.
constexpr u64 bishop_magics[64] = {
    0x0010015004004042ULL, 0x010c088206221520ULL, 0x0008009102040009ULL, 0x1104040880804040ULL,
    0x0604042000000001ULL, 0x2000823041007044ULL, 0x0040aa0110402408ULL, 0x1704420801080230ULL,
    0x0910880218082900ULL, 0x020020480a004240ULL, 0x0000d23805450030ULL, 0x6002082050422020ULL,
    0xc200240420c00180ULL, 0x0280682210110130ULL, 0x0808840101082100ULL, 0x0800010402390408ULL,
    0x0031000411500100ULL, 0x382040ae04154201ULL, 0x4010400204004200ULL, 0x0004284802022051ULL,
    0x1005000690400018ULL, 0x0042000448041420ULL, 0x810040120130090cULL, 0x004200042f040242ULL,
    0x1004100040102124ULL, 0x1210020030228a01ULL, 0x000404010200240aULL, 0x8412012188028020ULL,
    0x3001001101004000ULL, 0x0200a50022010080ULL, 0x00080a400a024a01ULL, 0x0088890a1a0110a0ULL,
    0x0008090400082000ULL, 0x2402280244041000ULL, 0x000a002204100480ULL, 0x0000020080080080ULL,
    0x0004010010040040ULL, 0xb009050200410449ULL, 0x1824240040208801ULL, 0x0414341020004100ULL,
    0x408088044008100cULL, 0x001841088804a000ULL, 0x0100201048011000ULL, 0x0000824200808800ULL,
    0x000010200a000920ULL, 0x000200d001001280ULL, 0xe068411122022c00ULL, 0x0088008882884202ULL,
    0x4162080104100000ULL, 0x1001011690640104ULL, 0x0000184404044c10ULL, 0x1820082020884000ULL,
    0x0e0810c048220200ULL, 0x0102082088008010ULL, 0x400408c228120048ULL, 0x0c90420804518010ULL,
    0x0201050442200410ULL, 0x0034102202126008ULL, 0x0100080200424824ULL, 0x01000802a0420200ULL,
    0x210c089020204120ULL, 0x2631000810840820ULL, 0x8802404302420200ULL, 0x380418081a440040ULL,
};
constexpr u64 rook_magics[64] = {
    0x4180004006209780ULL, 0x504000900ea00040ULL, 0x2100084020001103ULL, 0x2080100280040800ULL,
    0x0980180080020c00ULL, 0x0200020004014890ULL, 0x8200308804011200ULL, 0x0200010482024134ULL,
    0x2349002041008000ULL, 0x0904400040201000ULL, 0x0052002012008044ULL, 0x0100808008001000ULL,
    0x2230800400800800ULL, 0x0c02000810040200ULL, 0x0014000402881001ULL, 0x44c0800040800100ULL,
    0x8080004000402000ULL, 0x8010004000200040ULL, 0x0010012004002802ULL, 0x9000808010000800ULL,
    0x1005010010080004ULL, 0x1003010008020400ULL, 0x0c02440001020810ULL, 0x0113a200040040a1ULL,
    0x0080004040002018ULL, 0x0040200440100040ULL, 0x1410802200420010ULL, 0x0001000b001000a0ULL,
    0x0044100500480100ULL, 0x8a0a020080040080ULL, 0x4000c10400100218ULL, 0x0d80051200208444ULL,
    0x0880400080800020ULL, 0x8120200080804000ULL, 0x0000801000802000ULL, 0x0000080080801002ULL,
    0x2004110005002800ULL, 0x1006000402000810ULL, 0x8080212204001088ULL, 0x1a00204082000104ULL,
    0x8010800040088024ULL, 0x0840500020004000ULL, 0x8009001020010044ULL, 0x1050010813010020ULL,
    0x0006040008008080ULL, 0x022a000410020008ULL, 0x0001000200010004ULL, 0x0810825500a20004ULL,
    0x00008000401c2080ULL, 0x3000804000201480ULL, 0x8b30040020080020ULL, 0x0001002008100100ULL,
    0x8124000480080080ULL, 0x0000800400020080ULL, 0x4400012210482400ULL, 0x00c480010006c480ULL,
    0x8005004010248202ULL, 0xc410400011008021ULL, 0x0024108b00402001ULL, 0x5820100021000409ULL,
    0x0003000800100285ULL, 0x1405000882040001ULL, 0x34001000b1020804ULL, 0x3491040104288042ULL,
};
// 64 minus the shift is the width of the index: 58 gives 6 bits and 64 sets, 55 gives 9 bits and
// 512 sets.
constexpr i32 bishop_shifts[64] = {
    58, 59, 59, 59, 59, 59, 59, 58,
    59, 59, 59, 59, 59, 59, 59, 59,
    59, 59, 57, 57, 57, 57, 59, 59,
    59, 59, 57, 55, 55, 57, 59, 59,
    59, 59, 57, 55, 55, 57, 59, 59,
    59, 59, 57, 57, 57, 57, 59, 59,
    59, 59, 59, 59, 59, 59, 59, 59,
    58, 59, 59, 59, 59, 59, 59, 58,
};
constexpr i32 rook_shifts[64] = {
    52, 53, 53, 53, 53, 53, 53, 52,
    53, 54, 54, 54, 54, 54, 54, 53,
    53, 54, 54, 54, 54, 54, 54, 53,
    53, 54, 54, 54, 54, 54, 54, 53,
    53, 54, 54, 54, 54, 54, 54, 53,
    53, 54, 54, 54, 54, 54, 54, 53,
    53, 54, 54, 54, 54, 54, 54, 53,
    52, 53, 53, 53, 53, 53, 53, 52,
};

namespace {

// Runs at compile time to size the storage, with the same 64 - shift widths by which
// BuildMagicTables advances, so the slices fill the array exactly.
constexpr int SliceEntries(const i32 *shifts) {
  int total = 0;
  for (int s = 0; s < 64; s++) total += 1 << (64 - shifts[s]);
  return total;
}
constexpr int SmallestShift(const i32 *shifts) {
  int smallest = 64;
  for (int s = 0; s < 64; s++) smallest = shifts[s] < smallest ? shifts[s] : smallest;
  return smallest;
}
// The 32-bit lookup takes the index from the product's high half.
static_assert(SmallestShift(bishop_shifts) >= 32 && SmallestShift(rook_shifts) >= 32);
// 4 * 64 + 44 * 32 + 12 * 128 + 4 * 512 = 5248 sets.
constexpr int bishop_entries = SliceEntries(bishop_shifts);
// 4 * 4096 + 24 * 2048 + 36 * 1024 = 102400 sets.
constexpr int rook_entries = SliceEntries(rook_shifts);

// One area for both pieces; each square owns a slice of 2^(64 - shift) sets.
u64 slider_attack_storage[bishop_entries + rook_entries];

const u64 edge_files = 0x8181818181818181ULL, edge_ranks = 0xFF000000000000FFULL;

// The multiplier must never send two subsets with different attacks to one index, since the later
// write would replace the earlier one unnoticed.
void FillSlice(int square, u64 mask, u64 magic, int shift, u64 *slice, u64 (*trace)(int, u64)) {
  // Twelve is the largest mask, that of a rook in a corner: six squares along the rank and six
  // along the file.
  int squares[12], count = 0;
  for (u64 m = mask; m; m &= m - 1) squares[count++] = FindLowestBit(m);
  for (int subset = 0; subset < (1 << count); subset++) {
    u64 occupancy = 0;
    // Bit b of the counter stands for the b-th mask square: with squares 9, 18 and so on, subset 2
    // gives an occupancy of square 18 alone.
    for (int b = 0; b < count; b++)
      if (subset & (1 << b)) occupancy |= u64(1) << squares[b];
    // The product wraps at 64 bits and its top bits form the index. For the bishop on square 0, a
    // lone blocker on 9 lands at index 8 and one on 18 at index 1.
    slice[(occupancy * magic) >> shift] = trace(square, occupancy);
  }
}

}  // namespace

void BuildMagicTables() {
  u64 *next = slider_attack_storage;
  for (int s = 0; s < 64; s++) {
    // A ray ends at the board edge whether or not that square is occupied, so edge squares are
    // left out to keep the index short.
    bishop_masks[s] = TraceBishopRays(s, 0) & ~(edge_files | edge_ranks);
    bishop_attacks[s] = next;
    next += u64(1) << (64 - bishop_shifts[s]);
    FillSlice(s, bishop_masks[s], bishop_magics[s], bishop_shifts[s], bishop_attacks[s], TraceBishopRays);
  }
  for (int s = 0; s < 64; s++) {
    u64 rays = TraceRookRays(s, 0);
    u64 rank = u64(0xFF) << (8 * Rank(s)), file = u64(0x0101010101010101ULL) << File(s);
    // Rank and file are trimmed separately: a rook on an edge moves along it, and removing all
    // edge squares at once would lose blockers there.
    rook_masks[s] = (rays & rank & ~edge_files) | (rays & file & ~edge_ranks);
    // Rook slices follow the bishop slices, because next carries on from the first loop.
    rook_attacks[s] = next;
    next += u64(1) << (64 - rook_shifts[s]);
    FillSlice(s, rook_masks[s], rook_magics[s], rook_shifts[s], rook_attacks[s], TraceRookRays);
  }
}
