/*
 * Fills the fixed part of each tablebase descriptor: number, name, entry counts, file flags and
 * the two index functions. InitTablebaseDescriptors takes names and sizes from table_size_entries,
 * derives the flags from the name lists and number ranges below, and copies the functions that the
 * three Bind calls put into a local array. Table numbers index all of these arrays alike, so their
 * order must agree. The first call has to finish before the records are read.
 */
#include "tablebases/tb_descriptors.h"
#include <cstring>
#include "tablebases/tb_members.h"
#include "tablebases/tb_table_sizes.h"

TablebaseDescriptor tablebase_descriptors[tablebase_count + 1];

namespace {

bool descriptors_ready = false;

const char *const symmetric_tables[] = {"knkn",   "kbkb",   "krkr",   "kqkq",   "knnknn", "kbbkbb", "krrkrr",
                                        "kqqkqq", "kbnkbn", "krnkrn", "krbkrb", "kqnkqn", "kqbkqb", "kqrkqr",
                                        "kppkpp", "knpknp", "kbpkbp", "krpkrp", "kqpkqp"};
const char *const sixteen_bit_tables[] = {
    "krnknn", "krnkbb", "krbknn", "kqnkrr", "krnkbn", "kppkpp", "knpkpp", "knnkpp", "knnknp", "kbpkpp", "kbpknp",
    "kbpknn", "kbnkpp", "kbnknp", "kbbknp", "krpkpp", "krpknp", "krpknn", "krpkbp", "krpkbn", "krpkbb", "krnkpp",
    "krnknp", "krnkbp", "krbkpp", "krbknp", "krrkpp", "krrknp", "kqpkpp", "kqpkrb", "kqpkrr", "kqpkqp", "kqnkpp",
    "kqnkqp", "kqbkqp", "kqrkqp", "kpppkp", "knppkp", "kbppkp", "kbnpkp", "kbbpkp", "krppkp", "krnpkp", "krbpkp",
    "krrpkp", "kqppkp", "kqnpkp", "kqbpkp", "kbppkr", "kbnpkr", "kbbpkr", "kpppkq", "knppkq", "kbppkq", "kbnpkq",
    "kbbpkq", "krppkq", "krnpkq", "krbpkq", "krrpkq", "kqppkq", "kqnpkq", "kqbpkq", "kqrpkq"};
const char *const split_tables[] = {"krnkbn", "krbkbn", "kqnkrn", "kqnkrb", "kqbkrn", "kqbkrb", "kqbnkq"};
// Split tables by range, with the exceptions of each range.
struct SplitRange {
  int first, last;
  const char *except[5];
};
// Bounds are inclusive and refer to table numbers, so renumbering tables means changing them too.
// The nullptr pads a shorter exception list, and Listed skips it.
const SplitRange split_ranges[] = {
    {201, 265, {"kppkpp", "knnkpp", "kbbkpp", "krrkpp", "kqqkpp"}},
    {346, 380, {"kpppkp", "knnnkp", "kbbbkp", "krrrkp", "kqqqkp"}},
    {381, 440, {"kpppkn", "kpppkb", "kpppkr", "kpppkq", nullptr}},
};

template <size_t N>
bool Listed(const char *const (&list)[N], const char *name) {
  for (const char *entry : list) {
    if (entry && strcmp(entry, name) == 0) return true;
  }
  return false;
}

// A name in split_tables wins over the ranges. Otherwise the range holding the number decides, and
// a table outside the ranges is not split.
bool SplitTable(int number, const char *name) {
  if (Listed(split_tables, name)) return true;
  for (const SplitRange &range : split_ranges) {
    if (number >= range.first && number <= range.last) return !Listed(range.except, name);
  }
  return false;
}

}  // namespace

void InitTablebaseDescriptors() {
  if (descriptors_ready) return;
  descriptors_ready = true;
  static IndexFunction functions[tablebase_count + 1][2];
  // The array is static, so a slot that no Bind call fills stays null.
  BindSmallIndexFunctions(functions);
  BindPairIndexFunctions(functions);
  BindTrioIndexFunctions(functions);
  for (int t = 0; t <= tablebase_count; t++) {
    TablebaseDescriptor &d = tablebase_descriptors[t];
    const char *name = table_size_entries[t].name;
    d.number = t;
    strcpy(d.name, name);
    d.size[0] = i64(table_size_entries[t].size[0]);
    d.size[1] = i64(table_size_entries[t].size[1]);
    // The placeholder record keeps null index functions.
    if (t == 0) {
      d.flags = table_flag_symmetric;
      continue;
    }
    // The flags are separate bits: krnkbn is in both sixteen_bit_tables and split_tables but not
    // in symmetric_tables, giving 2 + 4 = 6.
    d.flags = (Listed(symmetric_tables, name) ? table_flag_symmetric : 0) |
              (Listed(sixteen_bit_tables, name) ? table_flag_16bit : 0) |
              (SplitTable(t, name) ? table_flag_split : 0);
    d.fn[0] = functions[t][0];
    d.fn[1] = functions[t][1];
  }
}
