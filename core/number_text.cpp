/*
 * Turns command text into numbers in two layers. The Parse functions do the reading and report
 * success as a bool; the Read functions call them and print an error when they refuse.
 * Whole-number parts go through ReadDigits, which moves a cursor past the digits so that its
 * caller can look at what follows, be it a sign of trailing junk, a colon or a size suffix.
 */
#include "core/number_text.h"
#include <cstdio>
#include "core/output.h"

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from *text on, into *value, stopping at the first non-digit; false
// when there is no digit or the number passes limit.
bool ReadDigits(const char **text, u64 limit, u64 *value) {
  // Works on a copy of the cursor, so a refused run leaves both *text and *value as they were.
  const char *c = *text;
  u64 n = 0;
  if (!IsDigit(*c)) return false;
  for (; IsDigit(*c); c++) {
    u64 digit = static_cast<u64>(*c - '0');
    if (n > (limit - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *text = c;
  *value = n;
  return true;
}

}  // namespace

bool ParseInteger(const char *text, i64 low, i64 high, i64 *value) {
  if (!text) return false;
  const char *c = text;
  bool negative = *c == '-';
  if (*c == '-' || *c == '+') c++;
  // The magnitude of the most negative 64-bit number is one more than the largest.
  u64 limit = negative ? (1ull << 63) : (1ull << 63) - 1;
  u64 magnitude;
  if (!ReadDigits(&c, limit, &magnitude) || *c) return false;
  // The negation is done unsigned because the magnitude 2^63 has no positive signed counterpart: 0
  // - 2^63 wraps to 2^63, which converts to the lowest i64.
  i64 n = negative ? static_cast<i64>(0 - magnitude) : static_cast<i64>(magnitude);
  if (n < low || n > high) return false;
  *value = n;
  return true;
}

bool ParseDecimal(const char *text, double low, double high, double *value) {
  if (!text) return false;
  const char *c = text;
  bool negative = *c == '-';
  if (*c == '-' || *c == '+') c++;
  double n = 0;
  int digits = 0;
  // Long digit runs are refused by the range test below, never overflow a double.
  for (; IsDigit(*c) && digits < 40; c++, digits++) n = n * 10 + (*c - '0');
  if (*c == '.') {
    c++;
    double scale = 0.1;
    for (; IsDigit(*c); c++, digits++, scale /= 10) n += (*c - '0') * scale;
  }
  // Needs at least one digit, so "." is refused while "5." and ".5" pass. The loop for the whole
  // part stops after 40 digits, so a longer run leaves a digit here and is refused as trailing
  // text.
  if (!digits || *c) return false;
  if (negative) n = -n;
  if (!(n >= low && n <= high)) return false;
  *value = n;
  return true;
}

// A part without digits counts as zero: ":30" gives 30 and "1:" gives 60.
bool ParseClockText(const char *text, i64 high, i64 *value) {
  if (!text || !*text || high < 0) return false;
  const char *c = text;
  u64 total = 0;
  for (;;) {
    u64 part = 0;
    if (IsDigit(*c) && !ReadDigits(&c, static_cast<u64>(high), &part)) return false;
    if (part > static_cast<u64>(high) - total) return false;
    total += part;
    if (!*c) break;
    if (*c != ':') return false;
    c++;
    // Dividing the limit instead of multiplying the total keeps the test free of overflow. With
    // high = 100, "1:30" passes as 1 <= 100 / 60, then 30 <= 100 - 60, giving 90.
    if (total > static_cast<u64>(high) / 60) return false;
    total *= 60;
  }
  *value = static_cast<i64>(total);
  return true;
}

bool ParseByteCount(const char *text, u64 high, u64 *value) {
  if (!text) return false;
  const char *c = text;
  u64 n;
  if (!ReadDigits(&c, ~0ull, &n)) return false;
  u64 unit = 1;
  if (*c == 'K' || *c == 'k') unit = 1024, c++;
  else if (*c == 'M' || *c == 'm') unit = 1048576, c++;
  // Comparing with high / unit avoids overflow in n * unit. With high = 1048576, "2048K" is
  // refused because 2048 is more than 1024.
  if (*c || n > high / unit) return false;
  *value = n * unit;
  return true;
}

bool ReadInteger(const char *text, i64 low, i64 high, i64 *value) {
  if (ParseInteger(text, low, high, value)) return true;
  EmitMessage(4095, "ERROR.  \"%s\" is not a whole number from %lld to %lld.\n", text ? text : "",
              static_cast<long long>(low), static_cast<long long>(high));
  return false;
}

// The range must itself fit an int, since the accepted value is narrowed by a plain cast.
bool ReadInteger(const char *text, i64 low, i64 high, int *value) {
  i64 n;
  if (!ReadInteger(text, low, high, &n)) return false;
  *value = static_cast<int>(n);
  return true;
}

bool ReadDecimal(const char *text, double low, double high, double *value) {
  if (ParseDecimal(text, low, high, value)) return true;
  EmitMessage(4095, "ERROR.  \"%s\" is not a number from %g to %g.\n", text ? text : "", low, high);
  return false;
}

bool ReadClock(const char *text, i64 high, const char *unit, i64 *value) {
  if (ParseClockText(text, high, value)) return true;
  // Separates the two messages: null, empty or foreign characters get the first, and a well-formed
  // text that was refused gets the range message.
  bool characters_ok = text && *text;
  for (const char *c = text; characters_ok && *c; c++) characters_ok = IsDigit(*c) || *c == ':';
  if (!characters_ok) {
    EmitMessage(4095, "illegal character in time, please re-enter\n");
    return false;
  }
  EmitMessage(4095, "ERROR.  \"%s\" is more than %lld %s.\n", text ? text : "",
              static_cast<long long>(high), unit);
  return false;
}

bool ReadByteCount(const char *text, u64 high, u64 *value) {
  if (ParseByteCount(text, high, value)) return true;
  EmitMessage(4095, "ERROR.  \"%s\" is not a size in bytes (with K or M) up to %llu.\n", text ? text : "",
              static_cast<unsigned long long>(high));
  return false;
}
