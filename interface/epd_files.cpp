// The EPD file commands: each reads an EPD file record by record and
// reports on it or writes a transformed copy. Files are closed on every
// path; a line of any length is one record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include "core/iterate.h"
#include "core/output.h"
#include "core/search_settings.h"
#include "epd/epd_record.h"
#include "epd/kit_memory.h"
#include "epd/kit_san.h"
#include "interface/epd_glue.h"
#include "interface/input.h"
#include "platform/platform.h"

namespace {

// The input and output of a command, and the record being worked on.
struct FileJob {
  // The output stays null for commands that only read and report.
  FILE *in = nullptr, *out = nullptr;
  // Counts lines read, starting at 1 for the first, and includes a line that does not parse.
  u32 record_number = 0;
};

// Nulls both pointers, so closing a job twice does no harm, and a job with only one file open is
// handled too.
void CloseJob(FileJob *job) {
  if (job->in) fclose(job->in);
  if (job->out) fclose(job->out);
  job->in = job->out = nullptr;
}

// Same path text, or the same file reached by another name.
bool SameFile(const char *a, const char *b) {
  if (!strcmp(a, b)) return true;
  // Opens both only for reading, so nothing is altered by the test. An output that does not exist
  // yet fails to open and so counts as a different file.
  FILE *file_a = fopen(a, "r"), *file_b = fopen(b, "r");
  const bool same = file_a && file_b && SameOpenFile(fileno(file_a), fileno(file_b));
  if (file_a) fclose(file_a);
  if (file_b) fclose(file_b);
  return same;
}

// Opens the command's files; messages only when `say` is set.
bool OpenJob(FileJob *job, const char *in_name, const char *out_name, bool say) {
  // Has to come before the output is opened: mode "w" empties the file at once, and the input
  // would be lost. This refusal is printed whether or not `say` is set.
  if (out_name && SameFile(in_name, out_name)) {
    PrintKitLine("input and output are the same file");
    return false;
  }
  job->in = fopen(in_name, "r");
  if (!job->in) {
    if (say) PrintGlueFormat("Can't open %s for reading\n", in_name);
    return false;
  }
  if (out_name) {
    job->out = fopen(out_name, "w");
    if (!job->out) {
      if (say) PrintGlueFormat("Can't open %s for writing\n", out_name);
      // The input is already open at this point and would otherwise stay open.
      CloseJob(job);
      return false;
    }
  }
  return true;
}

// The next record: 1 read, 0 the end of the input, -1 a line that does not
// parse.
int NextRecord(FileJob *job, EpdRecord **record) {
  *record = nullptr;
  char *line = ReadKitLine(job->in);
  if (!line) return 0;
  // Counted before parsing, so messages about a record give its line in the input. The parsed
  // record belongs to the caller.
  job->record_number++;
  *record = ParseEpdRecord(line);
  ReleaseKitMemory(line);
  return *record ? 1 : -1;
}

void WriteRecord(FileJob *job, EpdRecord *record) {
  char *text = EPDEncode(record);
  fputs(text, job->out);
  fputc('\n', job->out);
  ReleaseKitMemory(text);
}

// The text returned still belongs to the record, so it must be used before the operation is
// removed or the record freed. Null covers a missing operation, a missing operand and an operand
// without text.
const char *FirstOperandText(const EpdRecord *record, int code) {
  const EpdOperation *operation = FindOperation(record, epd_opcode_names[code]);
  return operation && operation->first && operation->first->text ? operation->first->text : nullptr;
}

// A count written as the unsigned decimal of its low 32 bits.
void SetCountOperation(EpdRecord *record, int code, u32 value) {
  // The largest value, 4294967295, needs ten digits and the closing null, so 16 bytes are enough.
  char text[16];
  snprintf(text, sizeof text, "%u", value);
  SetSymbolOperation(record, code, text);
}

// Runs visit on every record of the input: 1 at the end of the input, 0 at
// a line that does not parse or a record that visit refuses.
template <typename Visit>
int ForEachRecord(FileJob *job, Visit visit) {
  for (;;) {
    EpdRecord *record;
    const int got = NextRecord(job, &record);
    // Turns the end of the input, 0, into success and a bad line, -1, into failure.
    if (got <= 0) return got == 0;
    const int kept = visit(record);
    // Freed before the verdict is looked at, so a refused record is released too. A visitor must
    // not keep pointers into it.
    FreeEpdRecord(record);
    if (!kept) return 0;
  }
}

// The record-by-record commands that rewrite each record by `rewrite`
// (which may refuse a record, ending the command). A record whose moves or
// depth take the kit past one of its limits is left out with a message, and
// the command goes on with the next one.
int RewriteFile(const char *in_name, const char *out_name, bool say, const char *purge,
                int (*rewrite)(EpdRecord *record, const char *purge)) {
  // Returns 1 when the whole input was read and 0 when a file did not open, a line did not parse
  // or a record was refused. Records written before such a stop remain in the output file.
  FileJob job;
  if (!OpenJob(&job, in_name, out_name, say)) return 0;
  const int result = ForEachRecord(&job, [&](EpdRecord *record) {
    // The watch covers exactly one rewrite and is ended before the refusal test, so it is not left
    // running when the command stops.
    WatchKitLimits();
    const int kept = rewrite(record, purge);
    const int limit = EndKitLimitWatch();
    if (!kept) return 0;
    // A limit costs only this record: the visitor still answers 1 and reading goes on. A refusal
    // by the rewrite itself answers 0 and ends the command.
    if (limit != kit_limit_none)
      PrintGlueFormat("Record on line %u refused: %s reached\n", job.record_number, KitLimitText(limit));
    else
      WriteRecord(&job, record);
    return 1;
  });
  CloseJob(&job);
  return result;
}

// Nothing needs changing here: the normal form comes from parsing the line and encoding it again.
int KeepRecord(EpdRecord *, const char *) { return 1; }

// A record without the opcode passes unchanged. The operation is unlinked before it is freed, so
// the record's list never points at released memory.
int PurgeRecordOpcode(EpdRecord *record, const char *opcode) {
  EpdOperation *operation = FindOperation(record, opcode);
  if (operation) {
    UnlinkOperation(record, operation);
    FreeOperation(operation);
  }
  return 1;
}

// Gathers copies of ce and pv in a second record, empties the original and moves the copies back.
// They are appended as ce first, then pv, whatever their order in the input.
int KeepScoreAndVariation(EpdRecord *record, const char *) {
  EpdRecord *fixed = CopyRecordFields(record);
  for (int code : {epd_ce, epd_pv}) {
    const EpdOperation *operation = FindOperation(record, epd_opcode_names[code]);
    if (operation) AppendOperation(fixed, CopyOperation(operation));
  }
  FreeRecordOperations(record);
  // Each operation is unlinked before it is appended, so it belongs to one list at a time. The
  // helper record is empty when the loop ends, and freeing it does not touch what was moved.
  while (fixed->first) {
    EpdOperation *operation = fixed->first;
    UnlinkOperation(fixed, operation);
    AppendOperation(record, operation);
  }
  FreeEpdRecord(fixed);
  return 1;
}

// One operand rewritten in default SAN when it names a move here.
const KitMove *RepairOperand(EpdOperand *operand) {
  const KitMove *move = operand->text ? LookupSanMove(operand->text) : nullptr;
  if (!move) return nullptr;
  char san[kit_san_size];
  FormatSanMove(move, san);
  if (strcmp(san, operand->text)) ReplaceOperandText(operand, san);
  return move;
}

void RepairAllOperands(EpdRecord *record, int code) {
  EpdOperation *operation = FindOperation(record, epd_opcode_names[code]);
  if (!operation) return;
  // The operands are alternatives for the same position, so no move is played between them.
  // EPDRepairVariation differs in just this.
  for (EpdOperand *operand = operation->first; operand; operand = operand->next) RepairOperand(operand);
}

void RepairFirstOperand(EpdRecord *record, int code) {
  EpdOperation *operation = FindOperation(record, epd_opcode_names[code]);
  if (operation && operation->first) RepairOperand(operation->first);
}

// Each operand is a move in the position reached by the ones before it, so each is repaired and
// then played. The walk stops at the first it cannot read: in "e4 e5 xx Nf3" the first two are
// repaired, while "xx" and "Nf3" stay as they are.
void EPDRepairVariation(EpdRecord *record, int code) {
  EpdOperation *operation = FindOperation(record, epd_opcode_names[code]);
  if (!operation) return;
  for (EpdOperand *operand = operation->first; operand; operand = operand->next) {
    const KitMove *move = RepairOperand(operand);
    if (!move) break;
    KitMove *listed = FindKitMove(move);
    if (!listed) AbortOnEpdError("EPDRepairVariation: can't find move");
    kit_moves.current = listed;
    if (!EPDExecute(listed)) break;
    GenerateKitLegalMoves();
    if (kit_limit_watch.reached) break;
  }
  // Back to the record's own position with a fresh move list, because the repairs that follow read
  // their operands there.
  RetractAllKitMoves();
  GenerateKitLegalMoves();
}

// A position that is not legal refuses the record, which ends the whole command. The history is
// cleared before loading, so that taking back a variation later stops at this record's position.
int RepairRecordMoves(EpdRecord *record, const char *) {
  ClearKitHistory();
  LoadRecordIntoKit(record);
  if (!IsKitPositionLegal()) return 0;
  GenerateKitLegalMoves();
  RepairAllOperands(record, epd_am);
  RepairAllOperands(record, epd_bm);
  RepairFirstOperand(record, epd_pm);
  EPDRepairVariation(record, epd_pv);
  RepairFirstOperand(record, epd_sm);
  EPDRepairVariation(record, epd_sv);
  return 1;
}

struct EnumerateState {
  int depth;
  u32 total;
};
// RewriteFile takes a plain function pointer that carries no context, so the depth and the running
// total reach EnumerateRecord through this variable.
EnumerateState enumerate_state;

int EnumerateRecord(EpdRecord *record, const char *) {
  ClearKitHistory();
  LoadRecordIntoKit(record);
  if (!IsKitPositionLegal()) return 0;
  const time_t start = time(nullptr);
  const u32 count = CountLeafPositions(enumerate_state.depth);
  // A count cut short by the kit's limits is refused by the caller.
  if (kit_limit_watch.reached) return 1;
  // Reached only by complete counts, so records left out at a limit are not in the total. The sum
  // is 32 bits wide and wraps beyond 4294967295.
  enumerate_state.total += count;
  SetCountOperation(record, epd_acd, static_cast<u32>(enumerate_state.depth));
  SetCountOperation(record, epd_acn, count);
  SetCountOperation(record, epd_acs, static_cast<u32>(time(nullptr) - start));
  return 1;
}

// Searches the record's position with the engine and writes the record back with new acd, acn,
// acs, ce and pv operations. It writes the output itself, so it is used with ForEachRecord
// directly and not through RewriteFile.
int AnalyzeRecord(EpdRecord *record, FileJob *job) {
  ClearKitHistory();
  LoadRecordIntoKit(record);
  if (!IsKitPositionLegal()) return 0;
  const char *id = FirstOperandText(record, epd_id);
  PrintGlueFormat("PFGA: EPD record: %u", job->record_number);
  if (id) PrintGlueFormat("   ID: %s", id);
  PrintKitText("\n");
  if (log_file) {
    fprintf(log_file, "PFGA: EPD record: %u", job->record_number);
    if (id) fprintf(log_file, "   ID: %s", id);
    fprintf(log_file, "\n");
    fflush(log_file);
  }
  // The kit parsed the position but the engine searches it, so it has to be copied across before
  // the search.
  CopyKitPositionToEngine();
  SearchBlock *block = search_blocks[0];
  block->ply_state[1] = block->ply_state[0];
  current_iteration = 0;
  ponder_enabled = 0;
  const time_t start = time(nullptr);
  const int side = MapKitColourToEngine(kit_position.colour);
  thinking = 1;
  const int score = SearchKitPosition(side);
  thinking = 0;
  SyncKitFromEngine();
  const u32 seconds = static_cast<u32>(time(nullptr) - start);
  // Depth, nodes and seconds are written as at least 1: a search that ends within the same clock
  // second gets acs 1, not 0. The node count keeps only its low 32 bits.
  SetCountOperation(record, epd_acd, current_iteration ? static_cast<u32>(current_iteration) : 1u);
  const u32 nodes = static_cast<u32>(block->node_count);
  SetCountOperation(record, epd_acn, nodes ? nodes : 1u);
  SetCountOperation(record, epd_acs, seconds ? seconds : 1u);
  SetIntegerOperation(record, epd_ce, ConvertScoreToCe(score));
  // The old pm and pv belong to an earlier analysis. Only pv is built again, from the engine's
  // line.
  RemoveOperationByCode(record, epd_pm);
  RemoveOperationByCode(record, epd_pv);
  EpdOperation *pv = NewOperationByCode(epd_pv);
  ClearKitHistory();
  const PvRecord &path = block->pv_paths[0];
  // The path is numbered from 1 and its length is the last valid index. The move list is generated
  // anew at each step because SAN depends on the other legal moves. A move the kit does not list
  // ends the variation early, and the part before it is kept.
  for (int i = 1; i <= path.pathl; i++) {
    GenerateKitLegalMoves();
    KitMove move = ConvertEngineMoveToKit(path.moves[i]);
    if (!FindKitMove(&move)) break;
    CopyListMoveFlags(&move);
    char san[kit_san_size];
    FormatSanMove(&move, san);
    AppendOperand(pv, NewSymbolOperand(san));
    EPDExecuteUpdate(&move);
  }
  RetractAllKitMoves();
  GenerateKitLegalMoves();
  AppendOperation(record, pv);
  WriteRecord(job, record);
  // Pushes each finished record out of the buffer, so results can be read while a long run goes
  // on.
  fflush(job->out);
  return 1;
}

struct ScoreTally {
  u32 total = 0, solved = 0, unsolved = 0;
  // A flag starts true and is cleared for good by the first tallied record that lacks the field.
  // Sums are therefore reported only for fields that each tallied record has.
  bool has[3] = {true, true, true};  // acd, acn, acs
  u32 sum[3][3] = {};                // [total, solved, unsolved][acd, acn, acs]
};

bool OperandsHold(const EpdRecord *record, int code, const char *text) {
  const EpdOperation *operation = FindOperation(record, epd_opcode_names[code]);
  return operation && FindOperand(operation, text);
}

// Only records with am or bm and a result move are counted. The move is the first operand found in
// the order pv, pm, sv, sm.
void TallyRecord(ScoreTally *tally, const EpdRecord *record) {
  const bool am = FindOperation(record, "am"), bm = FindOperation(record, "bm");
  if (!am && !bm) return;
  const char *result = nullptr;
  for (int code : {epd_pv, epd_pm, epd_sv, epd_sm})
    if (!result && FindOperation(record, epd_opcode_names[code])) result = FirstOperandText(record, code);
  if (!result) return;
  // The move must not be among the am operands and must be among the bm operands, where these
  // exist. With bm "Nf3 d4", a pv starting with d4 is solved and one starting with e4 is not.
  const bool solved = (!am || !OperandsHold(record, epd_am, result)) && (!bm || OperandsHold(record, epd_bm, result));
  tally->total++;
  (solved ? tally->solved : tally->unsolved)++;
  static const int codes[3] = {epd_acd, epd_acn, epd_acs};
  for (int k = 0; k < 3; k++) {
    const char *value = FirstOperandText(record, codes[k]);
    // A missing value clears the flag, and the next line then skips the field, so strtoll never
    // gets a null pointer.
    if (!value) tally->has[k] = false;
    if (!tally->has[k]) continue;
    const u32 number = static_cast<u32>(strtoll(value, nullptr, 10));
    tally->sum[0][k] += number;
    tally->sum[solved ? 1 : 2][k] += number;
  }
}

// The group is the row of the sums: 0 total, 1 solved, 2 unsolved. The count is a divisor and must
// not be zero, which the callers test first.
void ReportGroup(const ScoreTally &tally, int group, const char *name, u32 count) {
  static const char *const fields[3] = {"acd", "acn", "acs"};
  for (int k = 0; k < 3; k++)
    if (tally.has[k])
      PrintGlueFormat("%s %s: %u   mean %s %s: %.2f\n", name, fields[k], tally.sum[group][k], name, fields[k],
                      static_cast<double>(tally.sum[group][k]) / count);
  // Needs both nodes and seconds, and a sum of seconds above zero to divide by. 3000 nodes in 2
  // seconds print as 1500.00 Hz.
  if (tally.has[1] && tally.has[2] && tally.sum[group][2])
    PrintGlueFormat("%s mean node frequency: %.2f Hz\n", name,
                    static_cast<double>(tally.sum[group][1]) / tally.sum[group][2]);
}

}  // namespace

int RunNormalizeCommand() {
  // The count includes the command's own name as token 0, so 3 means the name and two file names.
  if (CountGlueTokens() != 3) return RefuseGlueTokenCount(3);
  return RewriteFile(GetGlueToken(1), GetGlueToken(2), false, nullptr, KeepRecord);
}

int RunPurgeCommand() {
  if (CountGlueTokens() != 4) return RefuseGlueTokenCount(4);
  // The opcode is token 1, so the file names move up to tokens 2 and 3.
  return RewriteFile(GetGlueToken(2), GetGlueToken(3), false, GetGlueToken(1), PurgeRecordOpcode);
}

int RunFixCommand() {
  if (CountGlueTokens() != 3) return RefuseGlueTokenCount(3);
  return RewriteFile(GetGlueToken(1), GetGlueToken(2), true, nullptr, KeepScoreAndVariation);
}

int RunRepairCommand() {
  if (CountGlueTokens() != 3) return RefuseGlueTokenCount(3);
  const int result = RewriteFile(GetGlueToken(1), GetGlueToken(2), false, nullptr, RepairRecordMoves);
  ClearKitHistory();
  return result;
}

int RunEnumerateCommand() {
  if (CountGlueTokens() != 4) return RefuseGlueTokenCount(4);
  // A word that is not a number reads as 0 and gives a valid depth. The range is checked while the
  // value is still a long, so the later cast to int cannot cut it.
  const long depth = strtol(GetGlueToken(1), nullptr, 10);
  if (depth < 0) {
    PrintKitLine("The depth must not be negative.");
    return 0;
  }
  // The walk holds one played move per ply on the kit's stack.
  if (depth > kit_played_stack_size - 1) {
    PrintGlueFormat("The depth must not exceed %d, the deepest the kit can enumerate.\n", kit_played_stack_size - 1);
    return 0;
  }
  enumerate_state.depth = static_cast<int>(depth);
  // Depth and total are set before the file is processed, because the state outlives a command and
  // would still hold the previous total.
  enumerate_state.total = 0;
  const int result = RewriteFile(GetGlueToken(2), GetGlueToken(3), false, nullptr, EnumerateRecord);
  if (result) PrintGlueFormat("Enumeration to depth %ld totals %u\n", depth, enumerate_state.total);
  return result;
}

int RunAnalyzeFileCommand() {
  if (CountGlueTokens() != 3) return RefuseGlueTokenCount(3);
  FileJob job;
  if (!OpenJob(&job, GetGlueToken(1), GetGlueToken(2), true)) return 0;
  CommandRunsToEnd runs_to_end;
  const int result = ForEachRecord(&job, [&](EpdRecord *record) { return AnalyzeRecord(record, &job); });
  CloseJob(&job);
  return result;
}

int RunLocateCooksCommand() {
  if (CountGlueTokens() != 2) return RefuseGlueTokenCount(2);
  FileJob job;
  if (!OpenJob(&job, GetGlueToken(1), nullptr, true)) return 0;
  // A record is reported when ce is above 30719 and the first pv move is not among the bm
  // operands; a ce of exactly 30719 does not qualify. Records lacking ce, pv or bm are passed
  // over, and the visitor always answers 1, so only a line that does not parse stops the scan.
  const int result = ForEachRecord(&job, [&](EpdRecord *record) {
    const char *ce = FirstOperandText(record, epd_ce);
    const char *candidate = FirstOperandText(record, epd_pv);
    const EpdOperation *bm = FindOperation(record, "bm");
    if (ce && strtol(ce, nullptr, 10) > 30719 && candidate && bm && !FindOperand(bm, candidate)) {
      PrintGlueFormat("PFLC: record %u:   cook: %s", job.record_number, candidate);
      const char *id = FirstOperandText(record, epd_id);
      if (id) PrintGlueFormat("   ID: %s", id);
      PrintKitText("\n");
    }
    return 1;
  });
  CloseJob(&job);
  return result;
}

int RunScoreCommand() {
  if (CountGlueTokens() != 2) return RefuseGlueTokenCount(2);
  FileJob job;
  if (!OpenJob(&job, GetGlueToken(1), nullptr, false)) return 0;
  ScoreTally tally;
  const int result = ForEachRecord(&job, [&](EpdRecord *record) {
    TallyRecord(&tally, record);
    return 1;
  });
  CloseJob(&job);
  // A line that does not parse suppresses the whole report, even for the records already tallied.
  if (!result) return 0;
  PrintGlueFormat("total: %u\n", tally.total);
  // With nothing tallied the command still succeeds, but stops before the divisions by the total.
  if (!tally.total) return 1;
  ReportGroup(tally, 0, "total", tally.total);
  // Solved and unsolved add up to the total: 3 solved of 4 print as 75.00 and 25.00 percent. A
  // group without records gets its percentage line but no means, since its count would be the
  // divisor.
  PrintGlueFormat("solve: %u   solve percent: %.2f\n", tally.solved, 100.0 * tally.solved / tally.total);
  if (tally.solved) ReportGroup(tally, 1, "solve", tally.solved);
  PrintGlueFormat("unsol: %u   unsol percent: %.2f\n", tally.unsolved, 100.0 * tally.unsolved / tally.total);
  if (tally.unsolved) ReportGroup(tally, 2, "unsol", tally.unsolved);
  return 1;
}
