// Numbers read from command text. A text is a number only when all of it is
// one: trailing junk, overflow and values outside the caller's range are
// refused, and the destination keeps its old value.
#pragma once
#include "core/types.h"

// A decimal integer with an optional sign.
bool ParseInteger(const char *text, i64 low, i64 high, i64 *value);
// A decimal number with an optional sign and fraction ("1.5", ".25"); no
// exponent, so "1e9" is refused.
bool ParseDecimal(const char *text, double low, double high, double *value);
// A clock text: digits with optional ':' separators, each ':' multiplying
// what came before by 60 ("1:30" is 90 of the smaller unit).
bool ParseClockText(const char *text, i64 high, i64 *value);
// A byte count with an optional K (x1024) or M (x1048576) suffix.
bool ParseByteCount(const char *text, u64 high, u64 *value);

// The same readers for command arguments: a refused text is reported with
// the range it must lie in, through the always-shown class.
bool ReadInteger(const char *text, i64 low, i64 high, int *value);
bool ReadInteger(const char *text, i64 low, i64 high, i64 *value);
bool ReadDecimal(const char *text, double low, double high, double *value);
bool ReadClock(const char *text, i64 high, const char *unit, i64 *value);
bool ReadByteCount(const char *text, u64 high, u64 *value);
