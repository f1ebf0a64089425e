// quorin_tbgen: makes plain endgame table files for the program.
//   quorin_tbgen [-o DIR] [-c] [-j N] TABLE... (names such as kqkr, or all3, all4, all5)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "tools/tablebase_generator/tbgen_files.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: quorin_tbgen [-o DIR] [-c] [-j N] TABLE...\n"
          "  TABLE  a table of three to five men (kqk, kqkr, krpkr, ...), all3, all4 or all5\n"
          "  -o     directory for the files (default: the current one)\n"
          "  -c     check every value against the best of its moves before writing\n"
          "  -j     threads (default: the processors the program may use, at most four)\n");
  return 2;
}

// Tables 1-5 hold three men, 6-35 four, 36-145 five.
void AddRange(int first, int last, std::vector<std::string> *names) {
  for (int t = first; t <= last; t++) names->push_back(tablebase_descriptors[t].name);
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = ".";
  bool check = false;
  std::vector<std::string> names;
  tbgen::DescriptorOf("kqk");  // the descriptor table, for the name lists
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (strcmp(argv[i], "-c") == 0) {
      check = true;
    } else if (strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
      int n = atoi(argv[++i]);
      if (n < 1 || n > 256) return Usage();
      tbgen::solver_threads = unsigned(n);
    } else if (strcmp(argv[i], "all3") == 0) {
      AddRange(1, 5, &names);
    } else if (strcmp(argv[i], "all4") == 0) {
      AddRange(6, 35, &names);
    } else if (strcmp(argv[i], "all5") == 0) {
      if (tbgen::max_generated_men < 5) {
        fprintf(stderr, "quorin_tbgen: five-man tables are made by the 64-bit program only\n");
        return 2;
      }
      AddRange(36, 145, &names);
    } else if (argv[i][0] == '-') {
      return Usage();
    } else if (!tbgen::DescriptorOf(argv[i]) || strlen(argv[i]) > size_t(tbgen::max_generated_men)) {
      // A name's letters are its men, the kings included.
      fprintf(stderr, "quorin_tbgen: %s is no table of three to %d men\n", argv[i], tbgen::max_generated_men);
      return 2;
    } else {
      names.push_back(argv[i]);
    }
  }
  if (names.empty()) return Usage();
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  tbgen::TableStore store;
  store.verbose = true;
  // Five-man tables that later ones need wait on disk, not in memory.
  store.spill_dir = dir + "/quorin_tbgen_spill";
  bool ok = true;
  bool planned = store.GenerateAll(names, [&](const tbgen::Table &t) {
    if (!ok) return;
    if (check) {
      std::string first;
      uint64_t bad = tbgen::CheckTable(store, t, &first);
      if (bad) {
        fprintf(stderr, "quorin_tbgen: %llu values disagree with their moves, first %s\n",
                static_cast<unsigned long long>(bad), first.c_str());
        ok = false;
        return;
      }
    }
    tbgen::WriteReport report;
    if (!tbgen::WriteTableFiles(t, dir, 0, &report)) {
      fprintf(stderr, "quorin_tbgen: %s: %s\n", t.mat.name, report.error.c_str());
      ok = false;
      return;
    }
    printf("%-6s written: %llu + %llu entries of %d byte%s\n", t.mat.name,
           static_cast<unsigned long long>(report.placed[0]), static_cast<unsigned long long>(report.placed[1]),
           report.width, report.width == 1 ? "" : "s");
  });
  if (!planned) {
    fprintf(stderr, "quorin_tbgen: cannot generate the tables asked for\n");
    return 1;
  }
  return ok ? 0 : 1;
}
