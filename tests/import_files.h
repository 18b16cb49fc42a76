#pragma once
// Large import files for the tests and the benchmark that import many rows: N consignments of
// 20 columns (every third row with three goods split at commas), as a GBK CSV text or the
// sheet data of an .xlsx, and the import formats of a home that read them ("CSV20" and
// "XLS20", columns found by their header texts, which are the import field names).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::test {

// One generated row as the import should store it.
struct ImportRowExpectation {
  std::string num;                     // NUM, ASCII, 13 bytes, unique in the file
  std::vector<std::string> goodsUtf8;  // the goods lines' names; empty when the row has one goods
  std::vector<int> quantities;         // their quantities
};

inline const std::vector<std::string>& importColumnNames() {
  static const std::vector<std::string> names = {
      "运单号", "参考号",   "目的地",   "网络渠道", "件数",     "重量",     "收件人",   "收件单位", "收件地址", "收件电话",
      "收件邮编", "收件城市", "收件省州", "物品描述", "物品数量", "物品单价", "计价货币", "付款方式", "备注",     "发件人"};
  return names;
}

// The cells (UTF-8) of row `i` (1-based) and what the import should make of it.
inline std::vector<std::string> importRowCells(int i, ImportRowExpectation* expect = nullptr) {
  static const char* const kPlaces[] = {"美国", "日本", "英国", "德国", "法国"};
  static const char* const kCities[] = {"New York", "Tokyo", "London", "Berlin", "Paris"};
  char num[16];
  std::snprintf(num, sizeof num, "IM%09dCN", 100000000 + i);
  const bool split = i % 3 == 0;
  std::vector<std::string> cells = {
      num,
      "R" + std::to_string(i),
      kPlaces[i % 5],
      "国际EMS",
      "1",
      std::to_string(i % 20) + ".25",
      "Receiver " + std::to_string(i),
      "Trading Company No. " + std::to_string(i % 97),
      std::to_string(i % 900 + 1) + " Market Street, Suite " + std::to_string(i % 40),
      "+1 415 555 " + std::to_string(1000 + i % 9000),
      std::to_string(10000 + i % 80000),
      kCities[i % 5],
      "CA",
      split ? "茶杯,茶壶,茶叶" : "真丝围巾",
      split ? "2,1,3" : "1",
      split ? "5.5,30,12" : "25",
      "USD",
      i % 2 ? "现付" : "到付",
      "第" + std::to_string(i) + "行",
      "王晓明"};
  if (expect) {
    expect->num = num;
    expect->goodsUtf8 = split ? std::vector<std::string>{"茶杯", "茶壶", "茶叶"} : std::vector<std::string>{};
    expect->quantities = split ? std::vector<int>{2, 1, 3} : std::vector<int>{};
  }
  return cells;
}

inline std::string csvCell(const std::string& text) {
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

inline std::string gbkOf(const std::string& utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }

// The whole CSV file (GBK, CR LF): the header row, then `rows` rows.
inline std::string importCsvText(int rows, std::vector<ImportRowExpectation>* expect = nullptr) {
  std::string text;
  text.reserve(static_cast<std::size_t>(rows) * 260);
  auto line = [&text](const std::vector<std::string>& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) text += (c ? "," : "") + csvCell(cells[c]);
    text += "\r\n";
  };
  line(importColumnNames());
  if (expect) expect->assign(static_cast<std::size_t>(rows), {});
  for (int i = 1; i <= rows; ++i) line(importRowCells(i, expect ? &(*expect)[static_cast<std::size_t>(i - 1)] : nullptr));
  return gbkOf(text);
}

inline std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Column letters of a 1-based column up to 26 (the files have 20).
inline std::string columnLetter(int column) { return std::string(1, static_cast<char>('A' + column - 1)); }

// The <sheetData> content of the same rows as inline strings (the header in row 1).
inline std::string importSheetData(int rows) {
  std::string sheet;
  sheet.reserve(static_cast<std::size_t>(rows) * 1200);
  auto row = [&sheet](int r, const std::vector<std::string>& cells) {
    const std::string n = std::to_string(r);
    sheet += "<row r=\"" + n + "\">";
    for (std::size_t c = 0; c < cells.size(); ++c)
      sheet += "<c r=\"" + columnLetter(static_cast<int>(c) + 1) + n + "\" t=\"inlineStr\"><is><t>" +
               xmlEscaped(cells[c]) + "</t></is></c>";
    sheet += "</row>";
  };
  row(1, importColumnNames());
  for (int i = 1; i <= rows; ++i) row(i + 1, importRowCells(i));
  return sheet;
}

inline bool writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// input_set.txt with the formats "XLS20" (spreadsheet) and "CSV20" (CSV, code page 936), and
// their definitions, in `home`. False when a file could not be written.
inline bool writeImportFormats(const std::string& home) {
  std::string csvDefinition = "<导入格式定义开始>\r\n";
  for (const std::string& name : importColumnNames()) csvDefinition += name + "=" + name + "\r\n";
  csvDefinition += "<导入格式定义结束>\r\n";
  const std::string sheetDefinition =
      "列字段识别模式=1\r\n记录数据开始行=2\r\n<列字段对应关系定义开始>\r\n目的地=目的地\r\n<列字段对应关系定义结束>\r\n";
  const std::string formats =
      "<运单记录导入格式配置开始>\r\nXLS,\"xls20.txt\",\"XLS20\",0\r\nCSV,\"csv20.txt\",\"CSV20\",936\r\n"
      "<运单记录导入格式配置结束>\r\n";
  return writeBytes(home + "/input_set.txt", gbkOf(formats)) && writeBytes(home + "/csv20.txt", gbkOf(csvDefinition)) &&
         writeBytes(home + "/xls20.txt", gbkOf(sheetDefinition));
}

}  // namespace orvane::test
