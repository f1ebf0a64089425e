// quorin_tbgen: makes endgame table files for the program.
//   quorin_tbgen [-o DIR] [-c] [-z] [-n] [-j N] TABLE... (names such as kqkr, or all3, all4, all5)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>
#include "tools/tablebase_generator/tbgen_files.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: quorin_tbgen [-o DIR] [-c] [-z] [-n] [-j N] TABLE...\n"
          "  TABLE  a table of three to five men (kqk, kqkr, krpkr, ...), all3, all4 or all5\n"
          "  -o     directory for the files (default: the current one)\n"
          "  -c     check every value against the best of its moves before writing\n"
          "  -z     also write each file compressed (the plain name with .emd added)\n"
          "  -n     write only the tables named, not the smaller ones their captures\n"
          "         and promotions lead to\n"
          "  -j     threads (default: the processors the program may use, at most four)\n");
  return 2;
}

// Tables 1-5 hold three men, 6-35 four, 36-145 five.
void AddRange(int first, int last, std::vector<std::string> *names) {
  // Reads the descriptor array directly, so the array must be filled before the first call; main
  // sees to that.
  for (int t = first; t <= last; t++) names->push_back(tablebase_descriptors[t].name);
}

// The table a name means when it gives a side's men in another order or the
// weaker side first ("krkq" for kqkr); empty when it means none.
std::string MeantName(const char *name) {
  // A table name is a k, the first side's men, a second k and the other side's men, so anything
  // without exactly two kings is turned away here. For "krkq" the second k is at offset 2 and the
  // sides are "r" and "q".
  const char *second = name[0] == 'k' ? strchr(name + 1, 'k') : nullptr;
  if (!second || strchr(second + 1, 'k')) return "";
  const char *strength = "pnbrq";
  std::string sides[2] = {std::string(name + 1, second), std::string(second + 1)};
  for (std::string &side : sides) {
    if (side.find_first_not_of(strength) != std::string::npos) return "";
    // Descending by place in "pnbrq", so "rq" becomes "qr".
    std::sort(side.begin(), side.end(), [&](char a, char b) { return strchr(strength, a) > strchr(strength, b); });
  }
  // The sides are tried in the given order first and exchanged only when that order is not
  // canonical: "krkq" is refused and becomes "kqkr".
  std::string meant = "k" + sides[0] + "k" + sides[1];
  if (!tbgen::CanonicalName(meant.c_str())) meant = "k" + sides[1] + "k" + sides[0];
  // A name that is already right gives an empty result too, so that main goes on to accept it.
  if (meant == name || !tbgen::DescriptorOf(meant.c_str())) return "";
  return meant;
}

// The names with every table their captures and promotions lead to.
std::vector<std::string> WithSmallerTables(const std::vector<std::string> &names) {
  // A worklist: each name taken off is recorded once and its exit tables are queued. kpk brings in
  // knk, kbk, krk and kqk, which lead only to bare kings and add nothing more. It ends because
  // every exit has fewer men or fewer pawns.
  std::set<std::string> all;
  std::vector<std::string> pending = names, out;
  while (!pending.empty()) {
    std::string name = pending.back();
    pending.pop_back();
    if (!all.insert(name).second) continue;
    out.push_back(name);
    tbgen::Material m;
    if (!tbgen::ParseMaterial(name.c_str(), &m)) continue;  // refused when generated
    for (const std::string &sub : tbgen::ExitTables(m)) pending.push_back(sub);
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = ".";
  bool check = false, compressed = false, only_named = false;
  std::vector<std::string> names;
  // Called for its side effect alone. AddRange reads the descriptor array without going through
  // DescriptorOf, so this has to come before the arguments are read.
  tbgen::DescriptorOf("kqk");  // the descriptor table, for the name lists
  for (int i = 1; i < argc; i++) {
    // An -o or -j that is the last argument has no value; it drops through to the test for a
    // leading dash and gets the usage text.
    if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (strcmp(argv[i], "-c") == 0) {
      check = true;
    } else if (strcmp(argv[i], "-z") == 0) {
      compressed = true;
    } else if (strcmp(argv[i], "-n") == 0) {
      only_named = true;
    } else if (strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
      int n = atoi(argv[++i]);
      // atoi gives 0 for text that is no number, so such text is refused by the same test.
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
    } else if (std::string meant = MeantName(argv[i]); !meant.empty() && meant.size() <= size_t(tbgen::max_generated_men)) {
      fprintf(stderr,
              "quorin_tbgen: %s is no table name: the stronger side comes first, each side's men strongest first; "
              "the table meant is %s\n",
              argv[i], meant.c_str());
      return 2;
    } else if (!tbgen::DescriptorOf(argv[i]) || strlen(argv[i]) > size_t(tbgen::max_generated_men)) {
      // A name's letters are its men, the kings included.
      fprintf(stderr, "quorin_tbgen: %s is no table of three to %d men\n", argv[i], tbgen::max_generated_men);
      return 2;
    } else {
      names.push_back(argv[i]);
    }
  }
  if (names.empty()) return Usage();
  // With -n the smaller tables are still generated, as the larger ones cannot be solved without
  // them; they are just not targets, so the callback below never sees them.
  if (!only_named) names = WithSmallerTables(names);
  std::error_code error;
  // The error_code form reports trouble without throwing, and a directory that already exists is
  // no error.
  std::filesystem::create_directories(dir, error);
  tbgen::TableStore store;
  store.verbose = true;
  // Five-man tables that later ones need wait on disk, not in memory.
  store.spill_dir = dir + "/quorin_tbgen_spill";
  bool ok = true;
  bool planned = store.GenerateAll(names, [&](const tbgen::Table &t) {
    // The callback has no way to stop GenerateAll, so after a failure it does nothing for the
    // remaining targets and the exit status carries the result.
    if (!ok) return;
    if (check) {
      std::string first;
      // The check looks up the smaller tables in the store. GenerateAll drops them only after this
      // callback returns, so it cannot be put off until later.
      uint64_t bad = tbgen::CheckTable(store, t, &first);
      if (bad) {
        fprintf(stderr, "quorin_tbgen: %llu values disagree with their moves, first %s\n",
                static_cast<unsigned long long>(bad), first.c_str());
        ok = false;
        return;
      }
      printf("%-6s checked: each of %llu legal positions and %llu e.p. nodes has the value of its best move\n",
             t.mat.name, static_cast<unsigned long long>(t.legal),
             static_cast<unsigned long long>(t.ep_keys.size()));
    }
    tbgen::WriteReport report;
    // Width 0 leaves the entry size to the table's descriptor.
    if (!tbgen::WriteTableFiles(t, dir, 0, &report, compressed)) {
      fprintf(stderr, "quorin_tbgen: %s: %s\n", t.mat.name, report.error.c_str());
      ok = false;
      return;
    }
    std::string files;
    for (int slot = 0; slot < 2; slot++) {
      if (!report.entries[slot]) continue;
      char text[200];
      snprintf(text, sizeof text, "%s%s %llu entries of %d byte%s, %llu positions placed", files.empty() ? "" : "; ",
               tbgen::TableFilePath("", t.mat.name, slot).c_str(), static_cast<unsigned long long>(report.entries[slot]),
               report.width, report.width == 1 ? "" : "s", static_cast<unsigned long long>(report.placed[slot]));
      files += text;
      if (compressed) {
        snprintf(text, sizeof text, ", compressed %llu bytes",
                 static_cast<unsigned long long>(report.compressed_bytes[slot]));
        files += text;
      }
    }
    printf("%-6s written: %s\n", t.mat.name, files.c_str());
  });
  // False for a target that cannot be planned or a table that cannot be spilled. Exit status 1
  // stands for failed work, 2 for a bad command line.
  if (!planned) {
    fprintf(stderr, "quorin_tbgen: cannot generate the tables asked for\n");
    return 1;
  }
  return ok ? 0 : 1;
}
