#include "import/import_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/records.h"
#include "util/encoding.h"

namespace orvane::import {
namespace {

std::string g(std::u16string_view s) { return util::utf16ToGbk(s); }

ImportFormat format(ImportKind kind, std::u16string name) {
  ImportFormat f;
  f.kind = kind;
  f.extension = kind == ImportKind::Csv ? u"csv" : u"xls";
  f.displayName = std::move(name);
  return f;
}

std::vector<ImportFormat> sampleFormats() {
  return {format(ImportKind::Marketplace, u"速卖通文件"), format(ImportKind::Spreadsheet, u"表格"),
          format(ImportKind::Csv, u"文本"), format(ImportKind::Csv, u"文本"), format(ImportKind::Csv, u"文本")};
}

TEST(ImportChoice, TypeListHasOneEntryPerFormatInListOrder) {
  const std::vector<std::u16string> filters = importFileFilters(sampleFormats());
  // Workbook formats take both workbook kinds; a repeated name is told apart by its place, so
  // the entry the clerk picks is known by its text.
  const std::vector<std::u16string> expected = {u"速卖通文件 (*.xls *.xlsx)", u"表格 (*.xls *.xlsx)", u"文本 (*.csv)",
                                                u"文本 [4] (*.csv)", u"文本 [5] (*.csv)"};
  EXPECT_EQ(filters, expected);
  EXPECT_EQ(importDefaultSuffix(sampleFormats()), u"xls");
  EXPECT_TRUE(importFileFilters({}).empty());
  EXPECT_EQ(importDefaultSuffix({}), u"");
}

TEST(ImportChoice, ChosenEntryAndPathSelectTheFormatOrNothing) {
  const std::vector<ImportFormat> formats = sampleFormats();
  struct Case {
    int entry;  // 0-based, as the dialog lists them
    std::u16string path;
    std::optional<std::size_t> format;
  };
  const Case cases[] = {
      {1, u"/data/订单.xls", 1},
      {1, u"/data/订单.XLSX", 1},                 // case ignored; a workbook format takes .xlsx
      {0, u"/data/orders.xlsx", 0},              // the marketplace export is a workbook too
      {2, u"/data/a.CSV", 2},
      {3, u"/data/a.csv", 3},                    // the same name at another place is another format
      {2, u"/data/a.xls", std::nullopt},         // the extension must be the format's
      {1, u"/data/a.csv", std::nullopt},
      {2, u"/data/a.csvx", std::nullopt},        // only workbooks have a four-letter form
      {1, u"/data/a.xlsm", std::nullopt},
      {1, u"xl", std::nullopt},                  // shorter than an extension
      {-1, u"/data/a.csv", std::nullopt},        // an entry the list does not have
      {5, u"/data/a.csv", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(util::utf16ToUtf8(c.path) + " entry " + std::to_string(c.entry));
    EXPECT_EQ(chosenImportFormat(formats, c.entry, c.path), c.format);
  }
}

TEST(ImportChoice, TemplateTakesTheFormsKindSenderAndDestination) {
  server::BaseData data;
  for (const char16_t* name : {u"标准快递", u"特快"}) {
    server::ExpressKind k;
    k.name = g(name);
    k.code = "K";
    data.mutableKinds().push_back(k);
  }
  const entry::LocalDate today{2026, 3, 9};
  using F = entry::FieldId;

  entry::FormValues form;
  form[F::EMSKIND] = u"特快";
  form[F::SNAME] = u" 王五 ";
  form[F::SUNIT] = std::u16string(70, u'公');  // 140 bytes: more than SUNIT takes
  form[F::SCITY] = u"Zürich";                  // folded as a save folds it
  form[F::DEPART] = u"二部";
  form[F::ADDRFROM] = u"深圳";
  form[F::DES] = u"北京市";
  form[F::RNAME] = u"张三";                    // receiver fields are the rows' own
  ImportTemplate t = templateFromForm(form, data, today);
  EXPECT_EQ(store::getText(t.record.EMSKIND), g(u"特快"));
  EXPECT_EQ(store::getText(t.record.SNAME), g(u"王五"));
  EXPECT_EQ(store::getText(t.record.SUNIT), g(std::u16string(63, u'公'))) << "cut at a whole character";
  EXPECT_EQ(store::getText(t.record.SCITY), "Zurich");
  EXPECT_EQ(store::getText(t.record.DEPART), g(u"二部"));
  EXPECT_EQ(store::getText(t.record.ADDRFROM), g(u"深圳"));
  EXPECT_EQ(store::getText(t.record.RNAME), "");
  EXPECT_EQ(store::getText(t.record.DES), "") << "the destination is the option's to give";
  EXPECT_EQ(t.formDestination, g(u"北京市"));
  EXPECT_EQ(t.record.DATE_YEAR, 2026);
  EXPECT_EQ(t.record.DATE_MONTH, 3);
  EXPECT_EQ(t.record.DATE_DAY, 9);

  // A kind the reference data does not know, or none: the first kind.
  for (const char16_t* typed : {u"", u"海运"}) {
    form[F::EMSKIND] = typed;
    t = templateFromForm(form, data, today);
    EXPECT_EQ(store::getText(t.record.EMSKIND), g(u"标准快递")) << util::utf16ToUtf8(typed);
  }
}

}  // namespace
}  // namespace orvane::import
