// EPD records in memory: four position fields and a list of operations, each
// with a list of operands; the text parser and encoder, the opcode table and
// the conversions between a record and the kit position.
#pragma once
#include "core/types.h"
#include "epd/kit_memory.h"

struct EpdOperand {
  i16 kind;  // 0 quoted string, 1 bare symbol or number, -1 not set
  char *text;
  EpdOperand *prev, *next;
};

struct EpdOperation {
  char *opcode;
  EpdOperand *first, *last;
  EpdOperation *prev, *next;
};

struct EpdRecord {
  u8 board[32];  // square 2k in the low nibble of byte k, kit piece codes
  i16 colour;    // 0 white, 1 black, 2 not set
  i16 castling;
  i16 ep_square;  // -1 none
  EpdOperation *first, *last;
};

// Opcode numbers of the names the kit reads or writes.
enum EpdOpcode {
  epd_acd = 0, epd_acn = 1, epd_acs = 2, epd_am = 3, epd_bm = 4, epd_c0 = 5, epd_cc = 15, epd_ce = 16,
  epd_dm = 17, epd_draw_accept = 18, epd_draw_claim = 19, epd_draw_offer = 20, epd_draw_reject = 21,
  epd_eco = 22, epd_fmvn = 23, epd_hmvc = 24, epd_id = 25, epd_nic = 26, epd_noop = 27, epd_pm = 28,
  epd_ptp = 29, epd_pv = 30, epd_rc = 31, epd_refcom = 32, epd_refreq = 33, epd_resign = 34, epd_sm = 35,
  epd_sv = 36, epd_tcgs = 37, epd_tcri = 38, epd_tcsi = 39, epd_ts = 40, epd_v0 = 41,
};
constexpr int epd_opcode_count = 51;
extern const char *const epd_opcode_names[epd_opcode_count];

// Referee commands and requests of the slave mode.
constexpr int epd_refcom_count = 7;
extern const char *const epd_refcom_names[epd_refcom_count];  // conclude ... reset
constexpr int epd_refreq_count = 4;
extern const char *const epd_refreq_names[epd_refreq_count];  // fault, reply, sign_on, sign_off

EpdRecord *NewEpdRecord();
void FreeEpdRecord(EpdRecord *record);
void FreeRecordOperations(EpdRecord *record);
EpdRecord *CopyRecordFields(const EpdRecord *record);
EpdRecord *CreateRecordFromKit();
EpdRecord *CreateRecordFromBoard(int colour, int castling, int ep_square);
void LoadRecordIntoKit(const EpdRecord *record);
int RecordSquareCode(const EpdRecord *record, int square);
void SetRecordSquareCode(EpdRecord *record, int square, int code);

EpdOperation *NewOperation();
EpdOperation *NewNamedOperation(const char *opcode);
EpdOperation *NewOperationByCode(int code);
EpdOperation *CopyOperation(const EpdOperation *operation);
void FreeOperation(EpdOperation *operation);
void AppendOperation(EpdRecord *record, EpdOperation *operation);
void UnlinkOperation(EpdRecord *record, EpdOperation *operation);
EpdOperation *FindOperation(const EpdRecord *record, const char *opcode);
int CountOperations(const EpdRecord *record);
void RemoveOperationByCode(EpdRecord *record, int code);
void SetSymbolOperation(EpdRecord *record, int code, const char *text);
void SetIntegerOperation(EpdRecord *record, int code, long value);

EpdOperand *NewOperand();
EpdOperand *NewSymbolOperand(const char *text);
EpdOperand *NewIntegerOperand(long value);
EpdOperand *CopyOperand(const EpdOperand *operand);
void ReplaceOperandText(EpdOperand *operand, const char *text);
void FreeOperand(EpdOperand *operand);
void AppendOperand(EpdOperation *operation, EpdOperand *operand);
void UnlinkOperand(EpdOperation *operation, EpdOperand *operand);
EpdOperand *FindOperand(const EpdOperation *operation, const char *text);
int CountOperands(const EpdOperation *operation);

void SortOperationsByName(EpdRecord *record);
void SortOperandsByText(EpdOperation *operation);
void SortRecordOperations(EpdRecord *record);

// A new record, or null when the text is no valid record.
EpdRecord *ParseEpdRecord(const char *text);
// A new heap string without a line end; the record is sorted first.
char *EPDEncode(EpdRecord *record);
char *EncodeKitPosition(int colour, int castling, int ep_square);
char *EncodeCurrentKitPosition();

int FindRefcomIndex(const char *text);  // 0-6, -1 absent
int GetRecordRefcom(const EpdRecord *record);
