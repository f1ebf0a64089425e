/*
 * Solves chess endgame tables by retrograde analysis and keeps them in a store that makes each
 * table after the smaller ones it leaves into. A Solver scores or counts the moves of every node,
 * then works back from mate one ply at a time, losses at even plies and wins at odd ones. Captures
 * and promotions take their scores from finished tables through an ExitMap, so those tables must
 * be in memory before solving or checking starts. GenerateAll orders the work, calls back for the
 * targets, and drops or spills tables between steps. CheckTable recomputes values from the moves
 * as a separate test.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include "platform/platform.h"
#include "tools/tablebase_generator/tbgen_files.h"
#include "tools/tablebase_generator/tbgen_tables.h"

namespace tbgen {

// 0 leaves the choice to SolverThreads. It must not change while a table is solved: Run sizes its
// per-thread counters by one call and ForRanges starts its threads by another.
unsigned solver_threads = 0;

// Counts the processors in this thread's mask; an empty mask falls back to the number online, and
// the result is at least 1.
unsigned ProcessorsAvailable() {
  ProcessorMask mask = ThreadProcessorMask();
  if (mask) return unsigned(__builtin_popcountll(mask));
  return unsigned(std::max(1, OnlineProcessorCount()));
}

unsigned SolverThreads() { return solver_threads ? solver_threads : std::min(4u, ProcessorsAvailable()); }

// A win in n moves is 127 - n, so mate in one is 126 and a win in 126 is 1. A side already mated
// is -126 and a loss in 125 moves is -1. The two bytes left at the bottom hold a win in 127 (-128)
// and a loss in 126 (-127).
int8_t ByteOfScore(int score) {
  int n = MovesOfScore(score);
  if (score > 0) return int8_t(n <= 126 ? 127 - n : -128);
  if (score < 0) return int8_t(-n <= 125 ? -n - 126 : -127);
  return 0;
}

// The inverse of ByteOfScore, in plies: a win in n moves takes 2n - 1 and a loss 2n. Byte 126
// gives win_score - 1, and byte -125, a loss in one move, gives 2 - win_score. The two special
// bytes must be tested before the general formulas.
int ScoreOfByte(int8_t b) {
  if (b == 0) return 0;
  if (b == -128) return win_score - (2 * 127 - 1);
  if (b == -127) return 2 * 126 - win_score;
  if (b > 0) return win_score - (2 * (127 - b) - 1);
  return 2 * (b + 126) - win_score;
}

// The same scale with 16 bits: mate in one is 32766, a side already mated -32766, a draw 0.
int WordOfScore(int score) {
  int n = MovesOfScore(score);
  return score > 0 ? 32767 - n : score < 0 ? -n - 32766 : 0;
}

// Full moves to mate, negative for the losing side. A win in 3 plies gives (3 + 1) / 2 = 2, a loss
// in 4 plies gives -2. A side already mated gives 0 like a draw, so callers must look at the sign
// of the score as well.
int MovesOfScore(int score) {
  if (score > 0) return (win_score - score + 1) / 2;
  if (score < 0) return -(score + win_score) / 2;
  return 0;
}

// The side to move is on top, then six bits per man with man 0 highest. Three men need 19 bits,
// five need 31. The e.p. state is not part of the index.
uint64_t NaiveIndex(const Material &m, const Placement &p) {
  uint64_t index = uint64_t(p.stm);
  for (int i = 0; i < m.men; i++) index = index << 6 | uint64_t(p.sq[i]);
  return index;
}

// Takes the men off from the last to the first, after which only the side to move is left in the
// index. It always sets pushed to -1; callers with an e.p. key put the pawn back themselves.
void DecodeNaive(const Material &m, uint64_t index, Placement *p) {
  for (int i = m.men - 1; i >= 0; i--, index >>= 6) p->sq[i] = int(index & 63);
  p->stm = int(index);
  p->pushed = -1;
}

namespace {

// A binary search, which relies on ep_keys being ascending as FindEpNodes leaves them. -1 when the
// position has no e.p. node.
int64_t EpSlot(const Table &t, uint64_t key) {
  auto at = std::lower_bound(t.ep_keys.begin(), t.ep_keys.end(), key);
  if (at == t.ep_keys.end() || *at != key) return -1;
  return at - t.ep_keys.begin();
}

[[noreturn]] void Fail(const char *table, const char *what) {
  fprintf(stderr, "tablebase generator: %s: %s\n", table, what);
  exit(1);
}

// A table that a capture or promotion leads to, with the men of the mover's
// position that become its men.
struct ExitMap {
  bool ready = false;
  const Table *table = nullptr;  // null: bare kings, a draw
  // The smaller table has the colours exchanged, so squares and side to move must be flipped
  // before it is read.
  bool swap = false;
  // For each man of the smaller table, the index in the mover's position of the man that takes its
  // place.
  int src[max_men];
};

// The men left after a capture (-1 for none) and a promotion (promoter -1
// for none), and the canonical name of their table; true when that name
// has the colours exchanged.
bool MenAfter(const Material &m, int captured, int promoter, int promotion, int *type, int *colour, int *from, int *n,
              char *name) {
  *n = 0;
  for (int i = 0; i < m.men; i++) {
    if (i == captured) continue;
    type[*n] = i == promoter ? promotion : m.type[i];
    colour[*n] = m.colour[i];
    from[(*n)++] = i;
  }
  char swapped[16];
  NameOfMen(*n, type, colour, name);
  // NameOfMen keeps the colours as they are. If White is left the weaker side, as when kqkr loses
  // its queen, the name kkr is not canonical and krk with exchanged colours is used.
  if (CanonicalName(name)) return false;
  SwappedName(name, swapped);
  strcpy(name, swapped);
  return true;
}

ExitMap MakeExitMap(const TableStore &store, const Material &m, int captured, int promoter, int promotion) {
  ExitMap e;
  e.ready = true;
  int type[max_men] = {}, colour[max_men] = {}, from[max_men] = {}, n = 0;
  char name[16];
  e.swap = MenAfter(m, captured, promoter, promotion, type, colour, from, &n, name);
  // Only the kings are left: table stays null and ExitScore answers with a draw.
  if (n == 2) return e;
  e.table = store.Find(name);
  if (!e.table) Fail(m.name, "a table it leaves into is missing");
  const Material &sub = e.table->mat;
  bool used[max_men] = {};
  // Pairs the men by type and colour, the colour flipped when swapped. The used marks keep two
  // like men, such as two rooks, from both taking the same source.
  for (int k = 0; k < sub.men; k++) {
    e.src[k] = -1;
    for (int i = 0; i < n && e.src[k] < 0; i++) {
      if (used[i] || type[i] != sub.type[k] || (colour[i] ^ int(e.swap)) != sub.colour[k]) continue;
      used[i] = true;
      e.src[k] = from[i];
    }
  }
  return e;
}

// The mover's score of a capture or promotion.
int ExitScore(const ExitMap &e, const Material &m, const int *after, int stm_after) {
  if (!e.table) return 0;
  Placement q;
  q.stm = e.swap ? 1 - stm_after : stm_after;
  q.pushed = -1;
  // Exclusive or with 56 mirrors the rank and keeps the file, the board as the other colour sees
  // it: square 4 becomes 60.
  for (int k = 0; k < e.table->mat.men; k++) q.sq[k] = after[e.src[k]] ^ (e.swap ? 56 : 0);
  // The move was legal, so the position after it is legal too and the legality test can be
  // skipped. A capture or promotion is no double step, hence pushed is -1.
  int8_t b = LegalValueOf(*e.table, q);
  if (b == unknown_byte) Fail(m.name, "a move leads to an illegal position of a smaller table");
  return BackedUp(ScoreOfByte(b));
}

// Makes each ExitMap the first time a move needs it. Filling is not locked, so each thread has its
// own cache. The maps point into the store's tables, which must stay there as long as the cache is
// used.
class ExitCache {
 public:
  ExitCache(const TableStore &store, const Material &m) : store_(store), m_(m) {}
  const ExitMap &Map(const Move &mv) {
    // Index 0 stands for no capture in the first dimension and for no promoter in the second.
    ExitMap &e = maps_[mv.captured + 1][mv.promotion ? mv.man + 1 : 0][mv.promotion];
    if (!e.ready) e = MakeExitMap(store_, m_, mv.captured, mv.promotion ? mv.man : -1, mv.promotion);
    return e;
  }

 private:
  const TableStore &store_;
  const Material &m_;
  ExitMap maps_[max_men + 1][max_men + 1][man_queen + 1];
};

// Node states while solving: res 0 unresolved, 1 + plies when final, 254
// a draw fixed from the start, 255 illegal; cnt holds the moves inside the
// table whose result is not yet a win for the opponent, with two flags in
// its top bits (16-bit counts for men that can have more than 63 moves).
constexpr uint8_t res_draw = 254, res_illegal = 255;
// With 1 + plies the highest result is 253, one below res_draw.
constexpr int max_plies = 252;

// A bound on the moves inside the table of either side: no capture, no
// promotion.
int MaxQuietMoves(const Material &m) {
  // Indexed by man type, with the most moves each can have on an open board. Two queens and a king
  // come to 27 + 27 + 8 = 62, which an 8-bit count still holds; a third queen needs 16 bits.
  const int reach[] = {0, 2, 8, 13, 14, 27, 8};
  int most = 0;
  for (int c = 0; c < 2; c++) {
    int n = 0;
    for (int i = 0; i < m.men; i++)
      if (m.colour[i] == c) n += reach[m.type[i]];
    most = std::max(most, n);
  }
  return most;
}

// A stretch of node numbers owned by another array, which must not change while the level is
// propagated.
struct Span {
  const uint32_t *nodes;
  size_t size;
};

template <class Count>
class Solver {
  // With 8 bits the win flag is 64, the draw flag 128 and the count mask 63; with 16 bits the mask
  // is 16383.
  static constexpr Count flag_win_exit = Count(1u << (8 * sizeof(Count) - 2));
  static constexpr Count flag_draw_exit = Count(1u << (8 * sizeof(Count) - 1));
  static constexpr Count count_mask = Count(flag_win_exit - 1);

 public:
  Solver(const TableStore &store, Table *t) : store_(store), t_(*t), m_(t->mat) {}

  void Run() {
    // Must come first: the e.p. nodes are numbered after the naive ones, so total_ and every e.p.
    // lookup depend on the finished key list.
    FindEpNodes();
    total_ = t_.naive_size + t_.ep_keys.size();
    res_.assign(total_, 0);
    cnt_.assign(total_, 0);
    pend_.assign(total_, 0);
    InitAll();
    // Nodes whose level is known before the analysis reaches it: results
    // fixed by the moves alone (bucket 2 x level), and the levels that exits
    // promise (2 x level + 1). One array in bucket order, counted first, as
    // these nodes can be a large share of a big table.
    auto bucket = [this](uint64_t id) {
      uint8_t r = res_[id];
      // Nodes with neither a winning exit nor a losing one get no bucket; only propagation can
      // settle them.
      if (r == 0) return (cnt_[id] & flag_win_exit) || pend_[id] > 0 ? 2 * int(pend_[id]) + 1 : -1;
      return r != res_draw && r != res_illegal ? 2 * (int(r) - 1) : -1;
    };
    // Each thread counts and then fills its own range of nodes, so the
    // buckets keep the nodes in ascending order.
    constexpr size_t buckets = 2 * (max_plies + 2);
    unsigned threads = SolverThreads();
    std::vector<uint64_t> counts(size_t(threads) * buckets, 0);
    ForRanges(total_, [&](unsigned k, uint64_t from, uint64_t to) {
      for (uint64_t id = from; id < to; id++) {
        int b = bucket(id);
        if (b >= 0) counts[k * buckets + size_t(b)]++;
      }
    });
    // Turns the counts into places: start[b] is where bucket b begins and fill is where each
    // thread writes within it. If two threads found 3 and 2 nodes for bucket 0, they write from 0
    // and from 3, and bucket 1 starts at 5. Both passes must split the nodes alike for this to
    // hold.
    std::vector<uint64_t> start(buckets + 1, 0);
    std::vector<uint64_t> fill(size_t(threads) * buckets);
    for (size_t b = 0; b < buckets; b++) {
      start[b + 1] = start[b];
      for (unsigned k = 0; k < threads; k++) {
        fill[k * buckets + b] = start[b + 1];
        start[b + 1] += counts[k * buckets + b];
      }
    }
    // Node numbers are kept in 32 bits, enough for the 2^31 placements of five men with their e.p.
    // nodes on top.
    std::vector<uint32_t> known(start.back());
    ForRanges(total_, [&](unsigned k, uint64_t from, uint64_t to) {
      for (uint64_t id = from; id < to; id++) {
        int b = bucket(id);
        if (b >= 0) known[fill[k * buckets + size_t(b)]++] = uint32_t(id);
      }
    });
    // A level's nodes: the threads' finds of the level before, the fixed
    // nodes of the level and the due ones that it settles, read in place.
    std::vector<std::vector<uint32_t>> now;
    std::vector<uint32_t> settled;
    for (int d = 0; d <= max_plies; d++) {
      now.swap(next_);
      next_.clear();
      settled.clear();
      for (uint64_t k = start[2 * d + 1]; k < start[2 * d + 2]; k++) {
        uint32_t id = known[k];
        Count c = cnt_[id];
        // A winning exit settles the node here if nothing quicker has resolved it. A losing exit
        // does so only when no draw exit and no move inside the table is left; otherwise
        // PropagatePart settles the node when its last move is refuted.
        if (res_[id] != 0 || (!(c & flag_win_exit) && (c & (flag_draw_exit | count_mask)))) continue;
        res_[id] = uint8_t(d + 1);
        settled.push_back(id);
      }
      std::vector<Span> level;
      for (const std::vector<uint32_t> &part : now) level.push_back({part.data(), part.size()});
      level.push_back({known.data() + start[2 * d], size_t(start[2 * d + 1] - start[2 * d])});
      level.push_back({settled.data(), settled.size()});
      PropagateLevel(level, d);
      bool more = false;
      for (const std::vector<uint32_t> &part : next_) more |= !part.empty();
      // A find at this level would be stored as 254, the value of res_draw, so the solver has to
      // stop.
      if (more && d == max_plies) Fail(m_.name, "mates beyond the 8-bit scale");
    }
    // Swapping with an empty vector really gives the memory back, which clear would not. It is
    // done before Store allocates the table's values; res_ is still needed there.
    std::vector<uint32_t>().swap(known);
    std::vector<std::vector<uint32_t>>().swap(now);
    std::vector<std::vector<uint32_t>>().swap(next_);
    std::vector<Count>().swap(cnt_);
    std::vector<uint8_t>().swap(pend_);
    Store();
  }

 private:
  Placement PlacementOf(uint64_t id) const {
    Placement p;
    if (id < t_.naive_size) {
      DecodeNaive(m_, id, &p);
    } else {
      // A key is the naive index shifted left by three with the number of the pushed pawn in the
      // low bits.
      uint64_t key = t_.ep_keys[id - t_.naive_size];
      DecodeNaive(m_, key >> 3, &p);
      p.pushed = int(key & 7);
    }
    return p;
  }
  uint64_t NodeOf(const Placement &p) const {
    uint64_t index = NaiveIndex(m_, p);
    if (p.pushed < 0) return index;
    int64_t slot = EpSlot(t_, index << 3 | uint64_t(p.pushed));
    if (slot < 0) Fail(m_.name, "an e.p. node is missing");
    return t_.naive_size + uint64_t(slot);
  }

  void FindEpNodes() {
    // An e.p. capture needs a pawn on both sides.
    if (!m_.pawns[0] || !m_.pawns[1]) return;
    Placement p;
    for (uint64_t id = 0; id < t_.naive_size; id++) {
      DecodeNaive(m_, id, &p);
      bool maybe = false;
      for (int j = 2; j < m_.men; j++) maybe |= m_.type[j] == man_pawn && m_.colour[j] != p.stm;
      if (!maybe || !PlacementLegal(m_, p)) continue;
      // Men 0 and 1 are the kings. One placement can give several nodes, one for each pawn that
      // may have just moved two squares. Placements and men are both visited upwards, so the keys
      // come out sorted.
      for (int j = 2; j < m_.men; j++)
        if (EpCandidate(m_, p, j)) t_.ep_keys.push_back(id << 3 | uint64_t(j));
    }
    t_.ep_value.assign(t_.ep_keys.size(), 0);
  }

  // f(thread, from, to) over SolverThreads() contiguous ranges of [0, n).
  template <class F>
  static void ForRanges(uint64_t n, F f) {
    unsigned threads = SolverThreads();
    std::vector<std::thread> pool;
    // The same n and thread count always give the same ranges, which Run's two passes depend on.
    // With n = 10 and 4 threads they start at 0, 2, 5 and 7.
    for (unsigned k = 0; k < threads; k++) pool.emplace_back([&, k] { f(k, n * k / threads, n * (k + 1) / threads); });
    for (std::thread &th : pool) th.join();
  }

  // Every node's moves; the nodes are independent, so threads share them,
  // in runs of nodes so that no two threads write one cache line.
  void InitAll() {
    unsigned threads = SolverThreads();
    std::atomic<uint64_t> next_run{0};
    constexpr uint64_t run = 1 << 16;
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; k++)
      pool.emplace_back([this, &next_run] {
        ExitCache exits(store_, m_);
        // Runs are handed out on demand, since illegal placements cost far less than legal ones
        // and equal ranges could keep some threads waiting.
        for (uint64_t first; (first = next_run.fetch_add(run)) < total_;)
          for (uint64_t id = first; id < std::min(total_, first + run); id++) Init(id, &exits);
      });
    for (std::thread &th : pool) th.join();
  }

  // The moves of one node: a result fixed by them, or its count and exits.
  void Init(uint64_t id, ExitCache *exits) {
    Placement p = PlacementOf(id);
    // E.p. nodes were found legal when they were listed, so only naive ones are tested.
    if (id < t_.naive_size && !PlacementLegal(m_, p)) {
      res_[id] = res_illegal;
      return;
    }
    int count = 0, win_exit = max_plies + 1, loss_exit = 0;
    bool draw_exit = false, any = false;
    ForEachMove(m_, p, [&](const Move &mv, const int *after) {
      any = true;
      // Moves that stay in the table are only counted; their results are not known yet.
      if (mv.captured < 0 && !mv.promotion) {
        count++;
        return;
      }
      int s = ExitScore(exits->Map(mv), m_, after, 1 - p.stm);
      // The mover wants the quickest win and the slowest loss, so the wins keep the fewest plies
      // and the losses the most.
      if (s > 0) win_exit = std::min(win_exit, win_score - s);
      if (s < 0) loss_exit = std::max(loss_exit, s + win_score);
      if (s == 0) draw_exit = true;
    });
    if (!any) {
      // No move at all: mate is a loss at 0 plies, stored as 1, and stalemate a draw.
      res_[id] = InCheck(m_, p.sq, p.stm) ? 1 : res_draw;
      return;
    }
    if (count > count_mask) Fail(m_.name, "more moves than a count holds");
    // The win is only promised: a move inside the table may still win sooner, so the node stays
    // open until level win_exit. Drawing exits no longer matter.
    if (win_exit <= max_plies) {
      cnt_[id] = Count(count | flag_win_exit);
      pend_[id] = uint8_t(win_exit);
      return;
    }
    if (count == 0) {
      // With no moves inside the table the exits decide at once: a draw if there is one, otherwise
      // the longest loss. A loss in 10 plies is stored as 11.
      res_[id] = draw_exit ? res_draw : uint8_t(loss_exit + 1);
      return;
    }
    // A draw exit rules out a loss, yet the node can still become a win. If it never does, it
    // stays at 0 and Final reads it as a draw.
    cnt_[id] = Count(count | (draw_exit ? flag_draw_exit : 0));
    pend_[id] = uint8_t(loss_exit);
  }

  // The nodes of `now` are final at d plies: a loss makes each predecessor
  // a win, a win takes one move off each predecessor's count. Threads share
  // the level through atomic updates; each gathers predecessors in batches
  // and fetches them ahead, as the arrays are far larger than the caches.
  // Each thread takes an equal share of the level's spans laid end to end;
  // its finds become one part of the next level, never copied together.
  void PropagateLevel(const std::vector<Span> &level, int d) {
    size_t total = 0;
    for (const Span &span : level) total += span.size;
    // Small levels are done by one thread, as starting more would cost more than it saves.
    unsigned threads = total < 4096 ? 1 : SolverThreads();
    next_.assign(threads, {});
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; k++)
      pool.emplace_back([&, k] {
        // With 10000 nodes and 4 threads, thread 1 takes 2500 to 5000. If the first span has 3000
        // nodes, that is its nodes 2500 to 2999 and then nodes 0 to 1999 of the second.
        size_t from = k * total / threads, to = (k + 1) * total / threads, at = 0;
        for (const Span &span : level) {
          size_t lo = std::max(from, at), hi = std::min(to, at + span.size);
          if (lo < hi) PropagatePart(span.nodes, lo - at, hi - at, d, &next_[k]);
          at += span.size;
        }
      });
    for (std::thread &th : pool) th.join();
  }

  void PropagatePart(const uint32_t *now, size_t from, size_t to, int d, std::vector<uint32_t> *found) {
    // Even levels hold nodes lost for the side to move, odd levels won ones.
    bool loss = d % 2 == 0;
    std::vector<uint32_t> batch;
    for (size_t first = from; first < to; first += 256) {
      batch.clear();
      size_t last = std::min(to, first + 256);
      for (size_t k = first; k < last; k++)
        ForEachPredecessor(m_, PlacementOf(now[k]), [&](const Placement &p) {
          uint32_t pid = uint32_t(NodeOf(p));
          __builtin_prefetch(&res_[pid]);
          __builtin_prefetch(&cnt_[pid]);
          batch.push_back(pid);
        });
      for (uint32_t pid : batch) {
        std::atomic_ref<uint8_t> res(res_[pid]);
        // Relaxed order is enough: each entry stands by itself, and joining the threads separates
        // one level from the next.
        if (res.load(std::memory_order_relaxed) != 0) continue;
        if (loss) {
          uint8_t unresolved = 0;
          // Several threads can reach the same predecessor; only the one whose exchange succeeds
          // lists it, so a node enters the next level once.
          if (res.compare_exchange_strong(unresolved, uint8_t(d + 2), std::memory_order_relaxed)) found->push_back(pid);
          continue;
        }
        Count c = std::atomic_ref<Count>(cnt_[pid]).fetch_sub(1, std::memory_order_relaxed);
        // c is the value before the subtraction. A zero count here means ForEachPredecessor took
        // back a move that ForEachMove did not count, and going on would borrow from the flags.
        if (!(c & count_mask)) Fail(m_.name, "moves and retracted moves disagree");
        c--;
        if ((c & count_mask) || (c & (flag_win_exit | flag_draw_exit))) continue;
        // The last move is refuted, so the node is lost, in the longest of its losses. If an exit
        // holds out longer than d + 1 plies, the node waits for level pend_, where Run settles it.
        // Only one thread can bring the count to zero, so a plain store will do.
        if (pend_[pid] <= d + 1) {
          res.store(uint8_t(d + 2), std::memory_order_relaxed);
          found->push_back(pid);
        }
      }
    }
  }

  struct Tally {
    uint64_t legal = 0, wins = 0, draws = 0, losses = 0;
    int longest_win[2] = {0, 0};
  };

  // Turns a solved node into its byte and counts it for the caller's tally. A stored 2 is 1 ply, a
  // win in one, byte 126; a stored 1 is mate on the board, byte -126. Nodes never resolved are
  // draws.
  int8_t Final(uint64_t id, Tally *tally) const {
    uint8_t r = res_[id];
    int stm = int(id < t_.naive_size ? id >> (6 * m_.men) : t_.ep_keys[id - t_.naive_size] >> (6 * m_.men + 3));
    if (r == res_illegal) return unknown_byte;
    int score = 0;
    if (r != 0 && r != res_draw) {
      int plies = r - 1;
      score = plies % 2 ? win_score - plies : plies - win_score;
    }
    tally->legal++;
    if (score > 0) {
      tally->wins++;
      tally->longest_win[stm] = std::max(tally->longest_win[stm], MovesOfScore(score));
    } else if (score < 0) {
      tally->losses++;
    } else {
      tally->draws++;
    }
    return ByteOfScore(score);
  }

  void Store() {
    t_.value.resize(t_.naive_size);
    // One tally per thread, so none is shared, and a last one for the e.p. nodes, which are done
    // on this thread.
    std::vector<Tally> tallies(SolverThreads() + 1);
    ForRanges(t_.naive_size, [&](unsigned k, uint64_t from, uint64_t to) {
      for (uint64_t id = from; id < to; id++) t_.value[id] = Final(id, &tallies[k]);
    });
    for (size_t k = 0; k < t_.ep_keys.size(); k++) t_.ep_value[k] = Final(t_.naive_size + k, &tallies.back());
    for (const Tally &tally : tallies) {
      t_.legal += tally.legal;
      t_.wins += tally.wins;
      t_.draws += tally.draws;
      t_.losses += tally.losses;
      for (int c = 0; c < 2; c++) t_.longest_win[c] = std::max(t_.longest_win[c], tally.longest_win[c]);
    }
  }

  const TableStore &store_;
  Table &t_;
  const Material &m_;
  uint64_t total_ = 0;
  std::vector<uint8_t> res_;
  std::vector<Count> cnt_;
  std::vector<uint8_t> pend_;
  std::vector<std::vector<uint32_t>> next_;  // nodes final at the next level, by thread
};

}  // namespace

// Works for both ways a table is held. Once the naive array is gone, legality has to be tested
// first, because IndexedValue takes legal placements only.
int8_t ValueOf(const Table &t, const Placement &p) {
  uint64_t index = NaiveIndex(t.mat, p);
  if (p.pushed < 0) {
    if (!t.value.empty()) return t.value[index];
    return PlacementLegal(t.mat, p) ? IndexedValue(t, p) : unknown_byte;
  }
  int64_t slot = EpSlot(t, index << 3 | uint64_t(p.pushed));
  return slot < 0 ? unknown_byte : t.ep_value[size_t(slot)];
}

// For callers that know the placement is legal; pushed is not looked at.
int8_t LegalValueOf(const Table &t, const Placement &p) {
  return t.value.empty() ? IndexedValue(t, p) : t.value[NaiveIndex(t.mat, p)];
}

// Expects a name with two kings. The side with more men comes first; with equal numbers the first
// differing man decides, so kqkr is canonical and krkq is not. Equal sides such as krkr count as
// canonical.
bool CanonicalName(const char *name) {
  size_t white = strchr(name + 1, 'k') - name - 1, black = strlen(name) - white - 2;
  if (white != black) return white > black;
  // Letters strongest first: compare by strength, q over r over b over n over p.
  auto strength = [](char c) { return int(strchr("pnbrq", c) - "pnbrq"); };
  for (size_t i = 0; i < white; i++) {
    int a = strength(name[1 + i]), b = strength(name[white + 2 + i]);
    if (a != b) return a > b;
  }
  return true;
}

// Tries each capture, each promotion and each promotion that captures an enemy man. The set drops
// repeats, as when either queen of kqqk is taken, and bare kings are left out because they have no
// table.
std::vector<std::string> ExitTables(const Material &m) {
  std::set<std::string> names;
  auto add = [&](int captured, int promoter, int promotion) {
    int type[max_men] = {}, colour[max_men] = {}, from[max_men] = {}, n = 0;
    char name[16];
    MenAfter(m, captured, promoter, promotion, type, colour, from, &n, name);
    if (n > 2) names.insert(name);
  };
  for (int c = 2; c < m.men; c++) add(c, -1, 0);
  for (int i = 2; i < m.men; i++) {
    if (m.type[i] != man_pawn) continue;
    for (int t = man_knight; t <= man_queen; t++) {
      add(-1, i, t);
      for (int c = 2; c < m.men; c++)
        if (m.colour[c] != m.colour[i]) add(c, i, t);
    }
  }
  return {names.begin(), names.end()};
}

const Table *TableStore::Find(const std::string &name) const {
  auto at = tables_.find(name);
  return at == tables_.end() ? nullptr : at->second.get();
}

void TableStore::Drop(const std::string &name) {
  tables_.erase(name);
  // The name is still read after the erase above, so it must not be a reference to the map's own
  // key.
  if (!spilled_.erase(name)) return;
  for (int slot = 0; slot < 2; slot++) remove(TableFilePath(spill_dir, name.c_str(), slot).c_str());
}

bool TableStore::Spill(const std::string &name) {
  const Table *t = Find(name);
  if (!t) return true;
  // The files stay after a table is loaded again, so a second spill only frees the memory. They
  // are written with 8-bit entries because ReadTableFiles reads no other kind.
  if (!spilled_.count(name)) {
    std::error_code error;
    std::filesystem::create_directories(spill_dir, error);
    WriteReport report;
    if (!WriteTableFiles(*t, spill_dir, 1, &report)) {
      fprintf(stderr, "tablebase generator: %s: %s\n", name.c_str(), report.error.c_str());
      return false;
    }
    spilled_.insert(name);
  }
  tables_.erase(name);
  return true;
}

const Table *TableStore::Load(const std::string &name) {
  auto t = std::make_unique<Table>();
  std::string error;
  if (!ReadTableFiles(name, spill_dir, t.get(), &error)) Fail(name.c_str(), error.c_str());
  return (tables_[name] = std::move(t)).get();
}

// Returns the table from memory, from its spill files, or newly solved, in that order; null when
// the name cannot be generated. The pointer holds until the table is dropped or spilled.
const Table *TableStore::Get(const std::string &name) {
  if (const Table *held = Find(name)) return held;
  if (spilled_.count(name)) return Load(name);
  Material m;
  if (!ParseMaterial(name.c_str(), &m) || m.men > max_generated_men || !CanonicalName(name.c_str())) return nullptr;
  auto t = std::make_unique<Table>();
  t->mat = m;
  t->exits = ExitTables(m);
  // This also brings spilled tables back into memory. The solver looks its exits up with Find,
  // which loads nothing, so all of them must be held before Run.
  for (const std::string &sub : t->exits)
    if (!Get(sub)) return nullptr;
  auto start = std::chrono::steady_clock::now();
  t->naive_size = uint64_t(2) << (6 * m.men);
  if (MaxQuietMoves(m) > 63) {
    Solver<uint16_t>(*this, t.get()).Run();
  } else {
    Solver<uint8_t>(*this, t.get()).Run();
  }
  // Five men: 2^31 placements, but a quarter of that or less at the file
  // index, which is what the tables promoting into this one need.
  std::string error;
  if (m.men >= indexed_from_men && !KeepIndexedOnly(t.get(), &error)) Fail(m.name, error.c_str());
  t->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (verbose) {
    printf("%-6s %9llu legal positions, %6llu e.p. nodes, longest wins %3d (White) %3d (Black), %.1f s\n",
           m.name, static_cast<unsigned long long>(t->legal), static_cast<unsigned long long>(t->ep_keys.size()),
           t->longest_win[men_white], t->longest_win[men_black], t->seconds);
    fflush(stdout);
  }
  return (tables_[name] = std::move(t)).get();
}

bool TableStore::GenerateAll(const std::vector<std::string> &targets,
                             const std::function<void(const Table &)> &done) {
  // Order: every table after the tables it leaves into; a table is dropped
  // once it is written (if a target) and every later user has been made.
  std::vector<std::string> order;
  std::map<std::string, int> users;
  std::set<std::string> seen, wanted(targets.begin(), targets.end());
  // Depth first, so that a table is listed after all its exits. Every target is examined before
  // any table is made, so an impossible name fails without work being done.
  std::function<bool(const std::string &)> visit = [&](const std::string &name) {
    if (seen.count(name)) return true;
    Material m;
    if (!ParseMaterial(name.c_str(), &m) || m.men > max_generated_men || !CanonicalName(name.c_str())) return false;
    seen.insert(name);
    for (const std::string &sub : ExitTables(m)) {
      if (!visit(sub)) return false;
      // Counted once per using table, since seen lets each table through once.
      users[sub]++;
    }
    order.push_back(name);
    return true;
  };
  for (const std::string &name : targets)
    if (!visit(name)) return false;
  for (size_t k = 0; k < order.size(); k++) {
    const std::string &name = order[k];
    const Table *t = Get(name);
    if (!t) return false;
    // Before the drops below, because the callback may check the table and then needs its exits in
    // memory.
    if (wanted.count(name)) done(*t);
    for (const std::string &sub : t->exits)
      if (--users[sub] == 0) Drop(sub);
    if (users[name] == 0) Drop(name);
    if (spill_dir.empty() || k + 1 == order.size()) continue;
    Material next;
    ParseMaterial(order[k + 1].c_str(), &next);
    // Only the exits of the next table stay in memory; other tables held at the file index go to
    // disk. Their names are copied into out first, as Spill erases from the map being walked.
    std::vector<std::string> keep = ExitTables(next), out;
    for (const auto &[held, table] : tables_)
      if (!table->indexed[0].empty() && std::find(keep.begin(), keep.end(), held) == keep.end()) out.push_back(held);
    for (const std::string &held : out)
      if (!Spill(held)) return false;
  }
  if (!spill_dir.empty()) {
    std::error_code error;
    std::filesystem::remove(spill_dir, error);  // only when empty
  }
  return true;
}

// Compares each value, distance to mate included, with the best backed-up score of its moves and
// returns the number that differ. A stride above 1 samples the placements, but the e.p. nodes are
// all checked. stride must not be 0, and first may be null.
uint64_t CheckTable(const TableStore &store, const Table &t, std::string *first, uint64_t stride) {
  const Material &m = t.mat;
  // Threads take contiguous shares of the placements; the first share with
  // a disagreement names the first one.
  struct Share {
    uint64_t bad = 0;
    std::string first;
  };
  auto check = [&](ExitCache &exits, Share &share, const Placement &p, int8_t stored) {
    if (stored == unknown_byte) return;
    int best = -2 * win_score;
    ForEachMove(m, p, [&](const Move &mv, const int *after) {
      int s;
      if (mv.captured >= 0 || mv.promotion) {
        s = ExitScore(exits.Map(mv), m, after, 1 - p.stm);
      } else {
        Placement q;
        q.stm = 1 - p.stm;
        for (int i = 0; i < m.men; i++) q.sq[i] = after[i];
        q.pushed = -1;
        // A double step that allows an e.p. capture leads to the e.p. node, whose value can differ
        // from that of the bare placement.
        if (mv.double_step && EpCandidate(m, q, mv.man)) q.pushed = mv.man;
        s = BackedUp(ScoreOfByte(ValueOf(t, q)));
      }
      best = std::max(best, s);
    });
    // best was never raised, so there is no legal move: mate or stalemate.
    if (best == -2 * win_score) best = InCheck(m, p.sq, p.stm) ? -win_score : 0;
    if (best == ScoreOfByte(stored)) return;
    if (share.bad++ == 0) {
      char text[160];
      snprintf(text, sizeof text, "%s node %llu pushed %d: stored %d, best move %d", m.name,
               static_cast<unsigned long long>(NaiveIndex(m, p)), p.pushed, ScoreOfByte(stored), best);
      share.first = text;
    }
  };
  unsigned threads = SolverThreads();
  // Rounded up so that the tail is covered: 10 placements with stride 4 give 3 steps, at 0, 4 and
  // 8.
  uint64_t steps = (t.naive_size + stride - 1) / stride;
  std::vector<Share> shares(threads + 1);
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; k++)
    pool.emplace_back([&, k] {
      ExitCache exits(store, m);
      Placement p;
      for (uint64_t step = steps * k / threads; step < steps * (k + 1) / threads; step++) {
        DecodeNaive(m, step * stride, &p);
        check(exits, shares[k], p, ValueOf(t, p));
      }
    });
  for (std::thread &th : pool) th.join();
  ExitCache exits(store, m);
  Placement p;
  for (size_t k = 0; k < t.ep_keys.size(); k++) {
    DecodeNaive(m, t.ep_keys[k] >> 3, &p);
    p.pushed = int(t.ep_keys[k] & 7);
    check(exits, shares.back(), p, t.ep_value[k]);
  }
  uint64_t bad = 0;
  for (const Share &share : shares) {
    // Shares are in placement order with the e.p. nodes last, so the first one with a disagreement
    // holds the earliest.
    if (!bad && share.bad && first) *first = share.first;
    bad += share.bad;
  }
  return bad;
}

}  // namespace tbgen
