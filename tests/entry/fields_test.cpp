/*
 * Exercises the entry field checks through their public calls. takeText trims, converts and
 * length-checks a text value against the definition fieldDef returns, and takeDate parses a typed
 * date. cycleDate steps the date box, and readHundredths, readInteger and readDecimal parse
 * numbers. Each check returns nothing on success and otherwise an error carrying message text,
 * caption and field, so the tests compare message text. Text limits are counted in bytes of the
 * stored form, so Chinese characters count double.
 */
#include "entry/fields.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::entry {
namespace {

std::string utf8(std::u16string_view s) { return util::utf16ToUtf8(s); }

// What saving a single text field reports: "" when it passes.
std::u16string check(FieldId id, std::u16string_view value) {
  // The converted bytes are discarded; only the verdict matters here.
  std::string gbk;
  auto error = takeText(fieldDef(id), value, gbk);
  return error ? error->text : std::u16string();
}

// Limits are in stored bytes. Eight 快 are 16 GBK bytes against a limit of 15, and 128 品 are 256
// against 254. 中文a is exactly the five-byte minimum of RADDR. Eight 가 stored as eight-byte
// references make 64, over RNAME's 62. Where a passing case sits next to a failing one, both sides
// of a limit are shown, as 30 and 31 nines for NUM and 63 and 64 ones for TRANSNOTE.
TEST(EntryFields, LengthChecksNameTheFieldByItsMessageLabel) {
  struct Case {
    FieldId id;
    std::u16string value;
    std::u16string message;
  } cases[] = {
      {FieldId::NUM, u"123456", u"[运单号]不得短于 7 字符。"},
      {FieldId::NUM, u"  1234567  ", u""},  // trimmed before counting
      {FieldId::NUM, std::u16string(30, u'9'), u""},
      {FieldId::NUM, std::u16string(31, u'9'), u"[运单号]长度不得超过 30 字符。"},
      {FieldId::RADDR, u"abcd", u"[收件地址]不得短于 5 字符。"},
      {FieldId::RADDR, u"中文a", u""},  // two characters of two bytes and one of one
      {FieldId::RNAME, u"   ", u"[收件人]不得短于 1 字符。"},
      {FieldId::RPHONE, u"123456", u"[收件电话]不得短于 7 字符。"},
      {FieldId::EMSKIND, std::u16string(8, u'快'), u"[快递类别]长度不得超过 15 字符。"},
      {FieldId::TRANSNOTE, std::u16string(63, u'1'), u""},
      {FieldId::TRANSNOTE, std::u16string(64, u'1'), u"[托运备注]长度不得超过 63 字符。"},
      {FieldId::PAYDIR, u"PPPP", u"[结算指示]长度不得超过 3 字符。"},
      {FieldId::SCITY, std::u16string(63, u'c'), u""},
      {FieldId::GOODS, std::u16string(128, u'品'), u"[物品名称]长度不得超过 254 字符。"},
      {FieldId::GOODSA, std::u16string(255, u'a'), u"[物品别名]长度不得超过 254 字符。"},
      {FieldId::SIDCARD, std::u16string(31, u'1'), u"[发件证照号]长度不得超过 30 字符。"},
      {FieldId::REMAIL, std::u16string(63, u'e'), u"[收件E-Mail]长度不得超过 62 字符。"},
      {FieldId::BY5, std::u16string(255, u'5'), u"[备用五]长度不得超过 254 字符。"},
      {FieldId::ORIGIN, u"CHN1", u"[原产地]长度不得超过 3 字符。"},
      // A reference counts its full length: 13 hangul syllables are 13 × 8 bytes.
      {FieldId::RNAME, std::u16string(8, u'가'), u"[收件人]长度不得超过 62 字符。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(check(c.id, c.value)), utf8(c.message)) << utf8(c.value);
  }
}

// Receiver fields store characters GBK cannot hold as decimal numeric references and keep accented
// letters GBK does hold. SNAME and SCITY fold accents to plain ASCII instead, so the same Zürich
// is stored differently in RCITY and SCITY.
TEST(EntryFields, ReceiverFieldsKeepReferencesOthersFoldAccents) {
  struct Case {
    FieldId id;
    std::u16string value;
    std::string stored;
  } cases[] = {
      {FieldId::RNAME, u"김철수", "&#44608;&#52384;&#49688;"},   // hangul has no GBK form
      {FieldId::RNAME, u"ｱｲ", "&#65393;&#65394;"},              // half-width kana neither
      {FieldId::RNAME, u"アイ", "\xA5\xA2\xA5\xA4"},            // full-width kana are GBK
      {FieldId::SNAME, u"José", "Jose"},                          // folded, not '?'
      {FieldId::RADDR, u"José Street", "Jos\xA8\xA6 Street"},     // é is in GBK (pinyin)
      {FieldId::RCITY, u"Zürich", "Z\xA8\xB9rich"},
      {FieldId::SCITY, u"Zürich", "Zurich"},
  };
  for (const Case& c : cases) {
    std::string gbk;
    // ASSERT ends the whole test at the first refused value.
    ASSERT_FALSE(takeText(fieldDef(c.id), c.value, gbk)) << utf8(c.value);
    EXPECT_EQ(gbk, c.stored) << utf8(c.value);
  }
}

// Dates accept dashes, dots or 年月日 between digit runs and need at least eight characters. Days
// past the month's end are refused unless the year is a leap year, as are years below 1900, years
// too large to read and a single run of digits. A trailing separator is ignored.
TEST(EntryFields, TypedDates) {
  struct Case {
    std::u16string text;
    std::optional<LocalDate> date;
    std::u16string message;
  } cases[] = {
      {u"2017-3-5", LocalDate{2017, 3, 5}, u""},
      {u"2017.03.05", LocalDate{2017, 3, 5}, u""},
      {u"2017年3月5日", LocalDate{2017, 3, 5}, u""},
      {u"2016.02.29", LocalDate{2016, 2, 29}, u""},  // leap year
      {u"2017.02.29", std::nullopt, u"业务日期数据不合法。"},
      {u"2017.02.30", std::nullopt, u"业务日期数据不合法。"},
      {u"2017.13.01", std::nullopt, u"业务日期数据不合法。"},
      {u"2017.3", std::nullopt, u"[业务日期]不得短于 8 字符。"},
      {u"17.3.5", std::nullopt, u"[业务日期]不得短于 8 字符。"},
      {u"0017.3.5", std::nullopt, u"业务日期数据不合法。"},  // a year below 1900
      {u"1899.12.31", std::nullopt, u"业务日期数据不合法。"},
      {u"20170305", std::nullopt, u"业务日期数据不合法。"},  // one run of digits is a year only
      {u"99999999999999999999.1.1", std::nullopt, u"业务日期数据不合法。"},
      {u"2017.03.05.", LocalDate{2017, 3, 5}, u""},
  };
  for (const Case& c : cases) {
    LocalDate d;
    auto error = takeDate(c.text, d);
    EXPECT_EQ(utf8(error ? error->text : u""), utf8(c.message)) << utf8(c.text);
    // Refused cases check only the message, since d is not compared then.
    if (c.date) {
      EXPECT_EQ(d, *c.date) << utf8(c.text);
    }
  }
}

// With today at 2016-12-30 the action steps through today, tomorrow and the day after, across the
// year end, then back to today. A date outside the cycle or an empty box jumps to today. Output is
// zero-padded whatever the input form.
TEST(EntryFields, DateQuickActionCyclesThreeDays) {
  const LocalDate today{2016, 12, 30};
  EXPECT_EQ(cycleDate(u"2016.12.30", today), u"2016.12.31");
  EXPECT_EQ(cycleDate(u"2016.12.31", today), u"2017.01.01");
  EXPECT_EQ(cycleDate(u"2017.01.01", today), u"2016.12.30");
  EXPECT_EQ(cycleDate(u"2015.1.1", today), u"2016.12.30");
  EXPECT_EQ(cycleDate(u"", today), u"2016.12.30");
}

TEST(EntryFields, TypedNumbers) {
  std::int32_t units = -1;
  // Money becomes int32 hundredths: 2.50 gives 250 and 12.345 gives 1234. An empty or non-numeric
  // box reads as 0 without an error.
  EXPECT_FALSE(readHundredths(fieldDef(FieldId::GPRICE), u"2.50", units));
  EXPECT_EQ(units, 250);
  EXPECT_FALSE(readHundredths(fieldDef(FieldId::GPRICE), u"12.345", units));
  EXPECT_EQ(units, 1234);
  EXPECT_FALSE(readHundredths(fieldDef(FieldId::DVALUE), u"", units));
  EXPECT_EQ(units, 0);
  EXPECT_FALSE(readHundredths(fieldDef(FieldId::DVALUE), u"abc", units));
  EXPECT_EQ(units, 0);
  // 99999999 is 9999999900 hundredths, above the int32 maximum 2147483647, so DVALUE refuses it
  // and names itself as the field to focus.
  auto error = readHundredths(fieldDef(FieldId::DVALUE), u"99999999", units);
  ASSERT_TRUE(error);
  EXPECT_EQ(utf8(error->text), "[申明价]数值超出范围。");
  EXPECT_EQ(error->caption, u"数据错误");
  EXPECT_EQ(error->field, FieldId::DVALUE);

  std::int32_t n = 0;
  EXPECT_FALSE(readInteger(fieldDef(FieldId::QUANTITY), u" 12 ", n));
  EXPECT_EQ(n, 12);
  // 2147483648 is one past the int32 maximum and is refused; the minimum itself is accepted.
  EXPECT_TRUE(readInteger(fieldDef(FieldId::QUANTITY), u"2147483648", n));
  EXPECT_FALSE(readInteger(fieldDef(FieldId::QUANTITY), u"-2147483648", n));
  // The usual way to write the int32 minimum as an int expression.
  EXPECT_EQ(n, -2147483647 - 1);

  double d = 0;
  // Text after the number is ignored once the number is read.
  EXPECT_FALSE(readDecimal(fieldDef(FieldId::WEIGHT), u"1.5kg", d));
  EXPECT_EQ(d, 1.5);
  // 1e300 is a finite double yet is still refused for AMOUNT, so the range check applies after
  // parsing; 1e999 does not fit a double at all.
  EXPECT_TRUE(readDecimal(fieldDef(FieldId::AMOUNT), u"1e300", d));
  EXPECT_TRUE(readDecimal(fieldDef(FieldId::AMOUNT), u"1e999", d));
}

}  // namespace
}  // namespace orvane::entry
