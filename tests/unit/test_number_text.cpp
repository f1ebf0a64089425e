// Numbers read from command text: whole-text readers with range checks.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include "core/number_text.h"
#include "tests/unit/test_support.h"

namespace {

// Tables of texts run through the parsers for whole numbers, decimals, clock times and byte
// counts, checking both the verdict and the output variable. Each Parse test presets that variable
// with a marker and expects it untouched after a refusal. The last test turns to the Read
// functions, which also print, and compares the captured message letter for letter, with nothing
// printed on success.
TEST(NumberText, IntegersAreWholeAndInRange) {
  struct Case {
    const char *text;
    i64 low, high;
    bool taken;
    i64 value;
  } cases[] = {
      {"20", 1, 20, true, 20},
      {"20x", 1, 20, false, 0},
      {"21", 1, 20, false, 0},
      {"-5", -10, 10, true, -5},
      {"+7", 0, 10, true, 7},
      {"", 0, 10, false, 0},
      {"-", -10, 10, false, 0},
      {" 5", 0, 10, false, 0},
      {"5 ", 0, 10, false, 0},
      {"1e9", 0, INT64_MAX, false, 0},
      {"0x10", 0, 100, false, 0},
      {"2147483647", INT32_MIN, INT32_MAX, true, INT32_MAX},
      {"2147483648", INT32_MIN, INT32_MAX, false, 0},
      {"-2147483648", INT32_MIN, INT32_MAX, true, INT32_MIN},
      {"9223372036854775807", INT64_MIN, INT64_MAX, true, INT64_MAX},
      {"9223372036854775808", INT64_MIN, INT64_MAX, false, 0},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, true, INT64_MIN},
      {"-9223372036854775809", INT64_MIN, INT64_MAX, false, 0},
      {"99999999999999999999999", INT64_MIN, INT64_MAX, false, 0},
  };
  for (const Case &c : cases) {
    // No case has 12345 as its value, so a parser that stored a partial result, such as 20 from
    // "20x", before refusing would be caught.
    i64 value = 12345;
    EXPECT_EQ(ParseInteger(c.text, c.low, c.high, &value), c.taken) << c.text;
    EXPECT_EQ(value, c.taken ? c.value : 12345) << c.text;
  }
}

TEST(NumberText, DecimalsHaveNoExponentOrJunk) {
  struct Case {
    const char *text;
    bool taken;
    double value;
  } cases[] = {
      {"1.5", true, 1.5}, {".25", true, 0.25}, {"3.", true, 3.0},   {"-2", true, -2.0},  {"1e9", false, 0},
      {"nan", false, 0},  {"inf", false, 0},   {".", false, 0},     {"1.5s", false, 0},  {"1001", false, 0},
      {"1000", true, 1000}, {"0000000000000000000000000000000000000000000001", false, 0},
  };
  for (const Case &c : cases) {
    double value = -7;
    // Both bounds are inclusive: "1000" passes and "1001" does not. The long run of zeros ending
    // in 1 is in range by value and still refused, so range alone does not decide.
    EXPECT_EQ(ParseDecimal(c.text, -1000, 1000, &value), c.taken) << c.text;
    EXPECT_DOUBLE_EQ(value, c.taken ? c.value : -7) << c.text;
  }
}

// Each colon multiplies the sum so far by 60: "1:00:00" gives (1 * 60 + 0) * 60 + 0 = 3600, and
// the empty field in "2:" counts as zero, giving 120. The limit applies to the total, so "100:01"
// is 6001 and fails against 6000. A field too long for 64 bits must be refused, not wrapped into
// range.
TEST(NumberText, ClockTextsMultiplyBySixtyAtEachColon) {
  struct Case {
    const char *text;
    i64 high;
    bool taken;
    i64 value;
  } cases[] = {
      {"1:30", 1000, true, 90},     {"45", 1000, true, 45},         {"1:00:00", 10000, true, 3600},
      {"2:", 1000, true, 120},      {"1x30", 1000, false, 0},       {"", 1000, false, 0},
      {"a:b", 1000, false, 0},      {"6000", 6000, true, 6000},     {"6001", 6000, false, 0},
      {"100:01", 6000, false, 0},   {"99999999999", 6000, false, 0}, {"99999999999999999999:1", INT32_MAX, false, 0},
      {"-5", 1000, false, 0},
  };
  for (const Case &c : cases) {
    i64 value = -1;
    EXPECT_EQ(ParseClockText(c.text, c.high, &value), c.taken) << c.text;
    EXPECT_EQ(value, c.taken ? c.value : -1) << c.text;
  }
}

// K is 1024 and M is 1048576, with at most one suffix. The limit holds after scaling: "1024M" is
// exactly 1 << 30 and passes, "1025M" does not.
TEST(NumberText, ByteCountsKeepTheirSuffixes) {
  struct Case {
    const char *text;
    bool taken;
    u64 value;
  } cases[] = {
      {"48K", true, 48 * 1024}, {"48k", true, 48 * 1024},   {"3M", true, 3 * 1048576ull}, {"3145728", true, 3145728},
      {"1e9", false, 0},        {"20x", false, 0},          {"M", false, 0},              {"4KK", false, 0},
      {"-1", false, 0},         {"1024M", true, 1ull << 30}, {"1025M", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case &c : cases) {
    u64 value = 99;
    EXPECT_EQ(ParseByteCount(c.text, 1ull << 30, &value), c.taken) << c.text;
    EXPECT_EQ(value, c.taken ? c.value : 99u) << c.text;
  }
}

// The inner expectations run while stdout is captured, so verdict and message come from the same
// call. ReadClock has two refusals, one for a bad character and one for a total above the limit.
TEST(NumberText, RefusalsNameTheTextAndTheRange) {
  int value = 3;
  std::string shown = CaptureStdout([&] { EXPECT_FALSE(ReadInteger("20x", 1, 20, &value)); });
  EXPECT_EQ(shown, "ERROR.  \"20x\" is not a whole number from 1 to 20.\n");
  EXPECT_EQ(value, 3);
  double seconds = 0;
  shown = CaptureStdout([&] { EXPECT_FALSE(ReadDecimal("1e9", 0, 3600, &seconds)); });
  EXPECT_EQ(shown, "ERROR.  \"1e9\" is not a number from 0 to 3600.\n");
  i64 minutes = 0;
  shown = CaptureStdout([&] { EXPECT_FALSE(ReadClock("1x30", 6000, "minutes", &minutes)); });
  EXPECT_EQ(shown, "illegal character in time, please re-enter\n");
  shown = CaptureStdout([&] { EXPECT_FALSE(ReadClock("99999999999", 6000, "minutes", &minutes)); });
  EXPECT_EQ(shown, "ERROR.  \"99999999999\" is more than 6000 minutes.\n");
  u64 bytes = 0;
  shown = CaptureStdout([&] { EXPECT_FALSE(ReadByteCount("1e9", 1ull << 40, &bytes)); });
  EXPECT_EQ(shown, "ERROR.  \"1e9\" is not a size in bytes (with K or M) up to 1099511627776.\n");
  // The same variable kept 3 through the earlier refusal and changes only here, on success.
  shown = CaptureStdout([&] { EXPECT_TRUE(ReadInteger("20", 1, 20, &value)); });
  EXPECT_EQ(shown, "");
  EXPECT_EQ(value, 20);
}

}  // namespace
