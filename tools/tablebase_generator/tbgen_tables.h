// Tables of the generator: one value per placement and side to move (no
// symmetry), plus the e.p. nodes, solved by retrograde analysis ply by ply.
// Captures and promotions leave a table for smaller tables (or, from a
// promotion, for tables of as many men), which are generated first and held
// in memory: a table of five men only at the program's file index, which
// holds each position once instead of every placement.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "tablebases/tb_descriptors.h"
#include "tools/tablebase_generator/tbgen_board.h"

namespace tbgen {

// A result as a score in plies: win in p plies 1000 - p, loss in p plies
// (0 = checkmated) p - 1000, draw 0. The stored forms: the file byte (win in
// n moves 127 - n, loss in n moves n - 126, the scale's ends -128 for a win
// in 127 and -127 for a loss in 126; 127 unknown) and the 16-bit word (win
// 32767 - n, loss n - 32766, 32767 unknown).
constexpr int win_score = 1000;
constexpr int8_t unknown_byte = 127;
constexpr int unknown_word = 32767;
int8_t ByteOfScore(int score);
int ScoreOfByte(int8_t b);
int WordOfScore(int score);
// Moves to mate: positive for a win, negative for a loss; a side mated now
// gives 0 like a draw, so callers tell the two apart by the score's sign.
int MovesOfScore(int score);
// The mover's score of a move that leads to a position scored s for the
// opponent.
inline int BackedUp(int s) { return s > 0 ? 1 - s : s < 0 ? -1 - s : 0; }

struct Table {
  Material mat;
  uint64_t naive_size = 0;            // 2 x 64^men
  std::vector<int8_t> value;          // file byte per placement; 127 when illegal
  // Tables of more than four men, once solved: the file byte at the file
  // index per slot (127 where no position lands) in place of `value`.
  std::vector<int8_t> indexed[2];
  const TablebaseDescriptor *descriptor = nullptr;  // set with `indexed`
  std::vector<uint64_t> ep_keys;      // placement index x 8 + pushed man, ascending
  std::vector<int8_t> ep_value;
  uint64_t legal = 0, wins = 0, draws = 0, losses = 0;
  int longest_win[2] = {0, 0};  // moves, by the winner's colour
  double seconds = 0;
  std::vector<std::string> exits;  // tables it leaves into
};

uint64_t NaiveIndex(const Material &m, const Placement &p);
void DecodeNaive(const Material &m, uint64_t index, Placement *p);
// The byte of a placement (e.p. nodes included); 127 when illegal.
int8_t ValueOf(const Table &t, const Placement &p);
// The byte of a legal placement without e.p. node, of either form.
int8_t LegalValueOf(const Table &t, const Placement &p);

// Worker threads of the solver and the file index; 0: as many as the
// process may run on, at most four.
extern unsigned solver_threads;
unsigned SolverThreads();
unsigned ProcessorsAvailable();
// The largest table made: five men, kings included (2^31 placements, out
// of a 32-bit program's reach).
constexpr int max_generated_men = sizeof(void *) >= 8 ? 5 : 4;

// True when White's men are the table's first side: more men, or as many
// and the stronger when compared strongest first.
bool CanonicalName(const char *name);
// Tables that a material's captures and promotions lead to (canonical
// names, bare kings left out).
std::vector<std::string> ExitTables(const Material &m);

class TableStore {
 public:
  // The table, generated with the tables it leaves into when not held; null
  // for a name that is no canonical table of at most five men.
  const Table *Get(const std::string &name);
  const Table *Find(const std::string &name) const;
  void Drop(const std::string &name);
  // Generates every target in an order that frees each table as soon as no
  // later one needs it; `done` sees each target once it is ready.
  bool GenerateAll(const std::vector<std::string> &targets, const std::function<void(const Table &)> &done);
  // Prints one line per table generated.
  bool verbose = false;
  // Tables of this many men or more are held at the file index once solved.
  int indexed_from_men = 5;
  // When set, GenerateAll holds only the tables that the next table leaves
  // into: the others held at the file index wait in plain files in this
  // directory (removed when empty) and are read back when a later table
  // needs them.
  std::string spill_dir;

 private:
  bool Spill(const std::string &name);
  const Table *Load(const std::string &name);
  std::map<std::string, std::unique_ptr<Table>> tables_;
  std::set<std::string> spilled_;
};

// The Bellman check: every legal node's value equals the best over its
// moves (the tables it leaves into held by the store). Every stride-th
// placement and every e.p. node; returns how many disagree, the first in
// *first.
uint64_t CheckTable(const TableStore &store, const Table &t, std::string *first, uint64_t stride = 1);

}  // namespace tbgen
