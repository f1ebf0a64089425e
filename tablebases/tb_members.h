// Compile-time reading of a table's name into its men's types, so that every
// table and slot binds to the instance of its family's formula.
#pragma once
#include <cstddef>
#include <utility>
#include "tablebases/tb_enumeration.h"
#include "tablebases/tb_table_sizes.h"

struct TableMenTypes {
  int w[3];  // first side's men, strongest first; 0 when absent
  int b[3];
  int wn, bn;
};

constexpr int LetterType(char c) {
  return c == 'q' ? 5 : c == 'r' ? 4 : c == 'b' ? 3 : c == 'n' ? 2 : 1;
}

constexpr TableMenTypes TableMen(const char *name) {
  TableMenTypes m{};
  int i = 1;
  for (; name[i] != 'k'; i++) m.w[m.wn++] = LetterType(name[i]);
  for (i++; name[i]; i++) m.b[m.bn++] = LetterType(name[i]);
  return m;
}

// Fills fn[first .. first + count - 1] with Member<table, slot> of a family.
#define TB_BIND_MEMBERS(fn, first, count, Member)                                        \
  [&]<size_t... I>(std::index_sequence<I...>) {                                          \
    ((fn[first + I][0] = &Member<first + I, 0>, fn[first + I][1] = &Member<first + I, 1>), \
     ...);                                                                                 \
  }(std::make_index_sequence<count>())

void BindSmallIndexFunctions(IndexFunction (*fn)[2]);
void BindPairIndexFunctions(IndexFunction (*fn)[2]);
void BindTrioIndexFunctions(IndexFunction (*fn)[2]);
